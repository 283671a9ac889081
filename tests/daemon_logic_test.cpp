// The daemon's own rules without a board: options, the day test, process verdicts, the log.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <unistd.h>
#include <cstdlib>
#include <sys/resource.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim_board.h"
#include "board_rounds.h"
#include "cycle_checks.h"
#include "daemon_main.h"
#include "discovery.h"
#include "restart_policy.h"
#include "settings_file.h"
#include "watch_dog.h"

namespace {

// A log file of our own for each test, removed afterwards.
class LogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/wdlog.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/runlog.txt";
        wd_.log.path = path_.c_str();
    }
    void TearDown() override
    {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    std::string log() const { return unstamp(read_file(path_)); }
    std::string dir_, path_;
    watch_dog wd_;  // a fresh daemon state for each test, its log in the test's folder
};

// ---- options ----

struct OptionCase {
    std::vector<const char*> words;
    int64_t tens, scan, days, now;
    const char* bad_word;     // the word refused while reading, or null
    const char* out_of_range;  // the option refused by its range, or null
};

TEST(Options, StrictWordsAndRanges)
{
    const OptionCase cases[] = {
        // the usage text's own example: short forms of the first three options
        {{"-t", "180", "-s", "30", "-r", "1"}, 18, 30, 1, 0, nullptr, nullptr},
        {{"-t", "600", "-s", "10", "-r", "7"}, 60, 10, 7, 0, nullptr, nullptr},
        {{"-timeout", "180", "-process_scan", "30"}, 18, 30, 1, 0, nullptr, nullptr},
        {{"-timeout", "15"}, 1, 30, 1, 0, nullptr, nullptr},
        {{"-timeout", "9"}, 0, 30, 1, 0, nullptr, "-timeout"},
        {{"-timeout", "1279"}, 127, 30, 1, 0, nullptr, nullptr},
        {{"-timeout", "1280"}, 128, 30, 1, 0, nullptr, "-timeout"},
        {{"-timeout", "-5"}, 0, 30, 1, 0, nullptr, "-timeout"},
        {{"-process_scan", "0"}, 18, 0, 1, 0, nullptr, nullptr},
        {{"-process_scan", "5"}, 18, 5, 1, 0, nullptr, "-process_scan"},
        {{"-process_scan", "-5"}, 18, -5, 1, 0, nullptr, "-process_scan"},
        {{"-process_scan", "10"}, 18, 10, 1, 0, nullptr, nullptr},
        {{"-restart_days", "0"}, 18, 30, 0, 0, nullptr, nullptr},
        {{"-restart_days", "-2"}, 18, 30, -2, 0, nullptr, nullptr},
        {{"-restart_days", "99"}, 18, 30, 99, 0, nullptr, nullptr},
        {{"-restart_days", "100"}, 18, 30, 100, 0, nullptr, "-restart_days"},
        {{"-restart_now", "255"}, 18, 30, 1, 255, nullptr, nullptr},
        {{"-restart_now", "244"}, 18, 30, 1, 244, nullptr, nullptr},
        // the disable switch and the feed bytes are no pending command
        {{"-restart_now", "253"}, 18, 30, 1, 253, nullptr, "-restart_now"},
        {{"-restart_now", "18"}, 18, 30, 1, 18, nullptr, "-restart_now"},
        {{"-restart_now", "256"}, 18, 30, 1, 256, nullptr, "-restart_now"},
        {{"-check_timeout", "0"}, 18, 30, 1, 0, nullptr, "-check_timeout"},
        {{"-check_timeout", "3601"}, 18, 30, 1, 0, nullptr, "-check_timeout"},
        // numbers in range or refused: nothing wraps around
        {{"-timeout", "4294967396"}, 429496739, 30, 1, 0, nullptr, "-timeout"},
        {{"-restart_days", "4294967297"}, 18, 30, 4294967297, 0, nullptr, "-restart_days"},
        {{"-process_scan", "4294967306"}, 18, 4294967306, 1, 0, nullptr, "-process_scan"},
        {{"-timeout", "99999999999999999999"}, 18, 30, 1, 0, "-timeout", nullptr},
        // words that are not options or not whole numbers
        {{"-timout", "1270"}, 18, 30, 1, 0, "-timout", nullptr},
        {{"-timeout", " 200abc"}, 18, 30, 1, 0, "-timeout", nullptr},
        {{"-timeout", "1e3"}, 18, 30, 1, 0, "-timeout", nullptr},
        {{"-timeout", ""}, 18, 30, 1, 0, "-timeout", nullptr},
        {{"x", "-timeout", "180"}, 18, 30, 1, 0, "x", nullptr},
        {{"-timeout", "-process_scan", "30"}, 18, 30, 1, 0, "-timeout", nullptr},
        {{"-process_scan", "30", "-timeout"}, 18, 30, 1, 0, "-timeout", nullptr},
        // a later value wins
        {{"-timeout", "100", "-t", "200"}, 20, 30, 1, 0, nullptr, nullptr},
    };
    for (const OptionCase& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("uart_watchdog")};
        for (const char* w : c.words)
            argv.push_back(const_cast<char*>(w));
        std::string line;
        for (const char* w : c.words)
            line += std::string("'") + w + "' ";
        watch_dog_options o = parse_options(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(o.timeout_tens, c.tens) << line;
        EXPECT_EQ(o.process_scan, c.scan) << line;
        EXPECT_EQ(o.restart_days, c.days) << line;
        EXPECT_EQ(o.restart_now, c.now) << line;
        EXPECT_STREQ(o.bad_word, c.bad_word) << line;
        if (c.bad_word == nullptr) {
            EXPECT_STREQ(option_out_of_range(o), c.out_of_range) << line;
        }
    }
}

TEST(Options, PathsFlagsAndDefaults)
{
    const char* words[] = {"uart_watchdog", "-devices", "/dev/ttyACM*", "-log_file", "/tmp/x.txt",
                           "-timeout", "60", "-lock_file", "/tmp/l", "-quiet", "-check_timeout", "5"};
    watch_dog_options o = parse_options(12, const_cast<char**>(words));
    EXPECT_STREQ(o.devices, "/dev/ttyACM*");
    EXPECT_STREQ(o.log_file, "/tmp/x.txt");
    EXPECT_STREQ(o.lock_file, "/tmp/l");
    EXPECT_EQ(o.timeout_tens, 6);
    EXPECT_EQ(o.check_timeout, 5);
    EXPECT_TRUE(o.quiet);
    EXPECT_FALSE(o.disable);
    EXPECT_EQ(o.bad_word, nullptr);

    watch_dog_options d = parse_options(1, const_cast<char**>(words));
    EXPECT_STREQ(d.devices, "/dev/ttyUSB*");
    EXPECT_STREQ(d.log_file, "/var/log/runlog.txt");
    EXPECT_STREQ(d.lock_file, "/run/uart_watchdog.lock");
    EXPECT_EQ(d.check_timeout, 60);
    EXPECT_FALSE(d.quiet);

    // The log file is known even when another word is refused: the refusal is logged there.
    const char* bad[] = {"uart_watchdog", "-timout", "5", "-log_file", "/tmp/y.txt", "-disable"};
    watch_dog_options b = parse_options(6, const_cast<char**>(bad));
    EXPECT_STREQ(b.bad_word, "-timout");
    EXPECT_STREQ(b.log_file, "/tmp/y.txt");
    EXPECT_TRUE(b.disable);
}

// ---- process verdicts ----

TEST_F(LogFile, SixDownAnswersInARowRequestTheRestart)
{
    for (int i = 1; i <= 5; ++i) {
        EXPECT_FALSE(judge_process_output(&wd_, "pid none\nis_run=false\n"));
        EXPECT_EQ(wd_.monitor_count, i);
        EXPECT_FALSE(judge_process_output(&wd_, ""));  // no verdict: neither counts nor clears
        EXPECT_EQ(wd_.monitor_count, i);
    }
    EXPECT_TRUE(judge_process_output(&wd_, "is_run=false"));
    EXPECT_EQ(wd_.monitor_count, 0);
    std::string want;
    for (int i = 1; i <= 6; ++i)
        want += "[ T ] : process is not running. monitor_count :" + std::to_string(i) + "\n";
    want += "[ T ] : process is not running. restart now.\n[ T ] : reboot computer.\n";
    EXPECT_EQ(log(), want);
}

TEST_F(LogFile, RunningAnswerClearsTheSeries)
{
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(judge_process_output(&wd_, "is_run=false"));
    EXPECT_FALSE(judge_process_output(&wd_, "is_run=true"));
    EXPECT_EQ(wd_.monitor_count, 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(judge_process_output(&wd_, "is_run=false"));
    // both markers: counted, then cleared
    EXPECT_FALSE(judge_process_output(&wd_, "is_run=false is_run=true"));
    EXPECT_EQ(wd_.monitor_count, 0);
}

// ---- run log ----

TEST_F(LogFile, EntriesAreStampedAppendedAndBounded)
{
    write_log(&wd_.log, "WDG_VERSION: %02x \n ", WDG_VERSION);
    write_log(&wd_.log, "reboot computer.");
    write_log(&wd_.log, "watch_dog is connected, %s ****\n", "/dev/ttyUSB0");
    EXPECT_EQ(log(), "[ T ] : WDG_VERSION: 201 \n [ T ] : reboot computer.[ T ] : "
                     "watch_dog is connected, /dev/ttyUSB0 ****\n");

    std::string huge(5000, 'x');
    write_log(&wd_.log, "Usage Error. watch dog time : %s, scan process time : %s.\n", huge.c_str(), "30");
    std::string raw = read_file(path_);
    size_t last = raw.rfind("[ ");
    EXPECT_EQ(raw.size() - last, 1023u) << "a long entry is cut at the buffer's size";
}

TEST_F(LogFile, FailuresAreSaidOnceUntilTheFileWorksAgain)
{
    std::string missing = dir_ + "/no/such/dir/runlog.txt";
    const std::string said = "open " + missing + " failed, can't write log to file.\n";
    wd_.log.path = missing.c_str();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 5; ++i)
        write_log(&wd_.log, "reboot computer.");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), said) << "said once, not every entry";

    wd_.log.path = path_.c_str();
    write_log(&wd_.log, "back.\n");
    wd_.log.path = missing.c_str();
    testing::internal::CaptureStdout();
    write_log(&wd_.log, "gone again.\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), said) << "said again after it worked";
    EXPECT_EQ(log(), "[ T ] : back.\n");
}

TEST_F(LogFile, AFailedWriteOrADeviceIsSaidOnce)
{
    // A write the file cannot take (a size limit fails it with EFBIG, as a full filesystem fails
    // it with ENOSPC). The limit is past the trace's capture file, which stays smaller.
    std::ofstream(path_) << std::string(8192, '.');
    struct rlimit old_limit, limit = {8192, 8192};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i)
        write_log(&wd_.log, "process is not running. monitor_count :%d\n", i);
    std::string said = testing::internal::GetCapturedStdout();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(said, "write to " + path_ + " failed (File too large), log entries are lost.\n");

    // /dev/full would take the open and fail every write: a device is not even opened.
    wd_.log.path = "/dev/full";
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i)
        write_log(&wd_.log, "process is not running. monitor_count :%d\n", i);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "/dev/full is not a regular file (a FIFO, a device?): log entries are not written there.\n");
}

// ---- safety paths: the log on the disk, the usage, the boot clock ----

// Every entry is synced before write_log returns: the next thing may be a hard reset.
int syncs = 0;
int counting_sync(int fd)
{
    ++syncs;
    return fsync(fd);
}

TEST_F(LogFile, EachEntryIsSyncedBeforeWriteLogReturns)
{
    syncs = 0;
    wd_.log.sync = counting_sync;
    for (int i = 1; i <= 3; ++i) {
        write_log(&wd_.log, "process is not running. monitor_count :%d\n", i);
        EXPECT_EQ(syncs, i);
    }
}

// The usage names every option word the parser takes, short forms included.
TEST(Options, UsageNamesEveryOptionTheParserTakes)
{
    testing::internal::CaptureStdout();
    print_usage("uart_watchdog");
    const std::string usage = testing::internal::GetCapturedStdout() + " ";
    ASSERT_GT(OPTION_WORD_COUNT, 0);
    for (int i = 0; i < OPTION_WORD_COUNT; ++i) {
        const option_word& w = OPTION_WORDS[i];
        for (const char* word : {w.word, w.short_word}) {
            if (word == nullptr)
                continue;
            bool named = false;
            for (const char* after : {" ", "|", ";", "\n"})
                named = named || usage.find(std::string(word) + after) != std::string::npos;
            EXPECT_TRUE(named) << word << " missing from:\n" << usage;
            // and the parser really takes it
            const char* words[] = {"uart_watchdog", word, "10"};
            EXPECT_EQ(parse_options(w.flag != nullptr ? 2 : 3, const_cast<char**>(words)).bad_word,
                      nullptr)
                << word;
        }
    }
}

// A settings file's lines become the option words they name; the first line it cannot take is
// named with its number, and nothing after it is read.
TEST(Options, SettingsFileLinesBecomeOptionWords)
{
    using words = std::vector<std::string>;
    const struct {
        const char* text;
        words want;
        int bad_line;
        const char* why;  // part of what is said about bad_line
    } cases[] = {
        {"# shipped\n\ntimeout = 180\n  process_scan=0  \r\nmetrics_file = /var/x y.prom\n"
         "check_gpus = yes\nquiet = no\nrestart_days=0 # off\n",
         {"-timeout", "180", "-process_scan", "0", "-metrics_file", "/var/x y.prom", "-check_gpus",
          "-restart_days", "0"},
         0, ""},
        {"timeout = 180\n\n-timeout = 20\n", {"-timeout", "180"}, 3, "unknown setting \"-timeout\""},
        {"timeout 180\n", {}, 1, "not a \"name = value\" line"},
        {"timeout =\n", {}, 1, "timeout wants a value"},
        {"timeout = # none\n", {}, 1, "timeout wants a value"},
        {"log_file = /var/log/a#b.txt\n", {"-log_file", "/var/log/a#b.txt"}, 0, ""},
        {"check_gpus = 1\n", {}, 1, "check_gpus is yes or no"},
        {"status = yes\n", {}, 1, "unknown setting \"status\""},
        {"config = /etc/other.conf\n", {}, 1, "unknown setting \"config\""},
        {"disable = yes\n", {}, 1, "unknown setting"},
        {"help = yes\n", {}, 1, "unknown setting"},
        {"timout = 180\nprocess_scan = 0\n", {}, 1, "unknown setting \"timout\""},
        {"t = 20\n", {}, 1, "unknown setting \"t\""},  // the names are the long ones
    };
    static settings_words got;  // 16 KiB: not on the test's stack
    for (const auto& c : cases) {
        EXPECT_EQ(settings_from_text(c.text, strlen(c.text), &got), c.bad_line == 0) << c.text;
        EXPECT_EQ(got.bad_line, c.bad_line) << c.text;
        if (c.bad_line == 0) {
            EXPECT_EQ(words(got.words, got.words + got.count), c.want) << c.text;
        }
        EXPECT_NE(std::string(got.why).find(c.why), std::string::npos) << got.why;
    }

    // The file's words come first, the command line's after them: the command line wins.
    const char* file = "timeout = 600\nprocess_scan = 30\nlog_file = /a\n";
    ASSERT_TRUE(settings_from_text(file, strlen(file), &got));
    const char* line[] = {"uart_watchdog", "-config", "f", "-timeout", "120"};
    command_words all;
    combine_words(&got, 5, const_cast<char**>(line), &all);
    watch_dog_options o = parse_options(all.argc, all.argv);
    EXPECT_EQ(all.argc, 11);
    EXPECT_EQ(all.argv[11], nullptr);
    EXPECT_EQ(o.timeout_tens, 12);
    EXPECT_EQ(o.process_scan, 30);
    EXPECT_STREQ(o.log_file, "/a");
    EXPECT_EQ(o.bad_word, nullptr);
    release_words(&all);

    // An old command line said as settings lines (what the package moves on upgrade): every
    // number, and the texts and switches given; read back it gives the same settings.
    const char* old[] = {"uart_watchdog", "-timeout", "605", "-process_scan", "0", "-restart_days",
                         "1", "-max_restarts", "3", "-check_gpus", "-metrics_file", "/m.prom"};
    watch_dog_options before = parse_options(12, const_cast<char**>(old));
    char text[1024];
    settings_text(before, text, sizeof text);
    EXPECT_STREQ(text, "timeout = 600\nprocess_scan = 0\nrestart_days = 1\nrestart_now = 0\n"
                       "check_timeout = 60\nmax_restarts = 3\nmetrics_file = /m.prom\ncheck_gpus = yes\n");
    ASSERT_TRUE(settings_from_text(text, strlen(text), &got));
    combine_words(&got, 1, const_cast<char**>(old), &all);
    watch_dog_options after = parse_options(all.argc, all.argv);
    EXPECT_EQ(after.timeout_tens, 60);
    EXPECT_EQ(after.process_scan, 0);
    EXPECT_EQ(after.max_restarts, 3);
    EXPECT_TRUE(after.check_gpus);
    EXPECT_STREQ(after.metrics_file, "/m.prom");
    release_words(&all);
}

// The daemon's clock counts from boot, suspended time included. In a time namespace whose boot
// clock is set ten days ahead of the monotonic one, the two tell apart (root only).
TEST(BootClock, IsTheBootClockNotTheMonotonicOne)
{
    constexpr long AHEAD_S = 10 * 24 * 3600;
    if (getenv("WD_IN_TIME_NAMESPACE") != nullptr) {
        watch_dog fresh;
        struct timespec mono;
        clock_gettime(CLOCK_MONOTONIC, &mono);
        int64_t mono_ms = static_cast<int64_t>(mono.tv_sec) * 1000 + mono.tv_nsec / 1000000;
        EXPECT_GE(fresh.boot_now() - mono_ms, AHEAD_S * 1000);
        EXPECT_GE(boot_ms() - mono_ms, AHEAD_S * 1000);
        return;
    }
    if (geteuid() != 0 || system("unshare --time --boottime 1 --fork true 2>/dev/null") != 0)
        GTEST_SKIP() << "needs root and time namespaces";
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const std::string run = "WD_IN_TIME_NAMESPACE=1 unshare --time --boottime " +
                            std::to_string(AHEAD_S) + " --fork '" + self +
                            "' --gtest_filter=BootClock.IsTheBootClockNotTheMonotonicOne "
                            ">/dev/null 2>&1";
    EXPECT_EQ(system(run.c_str()), 0) << "the same test inside the namespace failed: " << run;
}

// A node whose line cannot be set up (here a device that is no terminal) is left out, and the
// call that failed is named on standard error: no speed is set on settings never read.
TEST(SerialSetUp, AFailingCallIsSaidAndTheNodeLeftOut)
{
    testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_EQ(init_uart("/dev/null", 9600), -1);
    EXPECT_EQ(errno, ENOTTY);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("SetupSerial speed: ", 0), 0u) << said;
    EXPECT_EQ(said.find("SetupSerial 1"), std::string::npos) << "nothing more tried: " << said;
}

}  // namespace
