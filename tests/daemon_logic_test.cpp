// The daemon's own rules without a board: options, the day test, process verdicts, the log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim_board.h"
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
        log_file_path = path_.c_str();
        monitor_count = 0;
    }
    void TearDown() override
    {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    std::string log() const { return unstamp(read_file(path_)); }
    std::string dir_, path_;
};

// ---- options ----

struct OptionCase {
    std::vector<const char*> words;
    int32_t tens, scan, days, now;
    bool accepted;
};

TEST(Options, WalkAndRanges)
{
    const OptionCase cases[] = {
        // short forms are not options: the defaults apply
        {{"-t", "180", "-s", "30", "-r", "1"}, 18, 30, 1, 0, true},
        {{"-timeout", "180", "-process_scan", "30"}, 18, 30, 1, 0, true},
        {{"-timeout", "15", "x", "y"}, 1, 30, 1, 0, true},
        {{"-timeout", "9", "x", "y"}, 0, 30, 1, 0, false},
        {{"-timeout", "1279", "x", "y"}, 127, 30, 1, 0, true},
        {{"-timeout", "1280", "x", "y"}, 128, 30, 1, 0, false},
        {{"-timeout", "2570", "x", "y"}, 257, 30, 1, 0, false},
        {{"-timeout", "-5", "x", "y"}, 0, 30, 1, 0, false},
        {{"-timeout", " 200abc", "x", "y"}, 20, 30, 1, 0, true},  // read as atoi reads
        {{"-process_scan", "0", "x", "y"}, 18, 0, 1, 0, true},
        {{"-process_scan", "5", "x", "y"}, 18, 5, 1, 0, false},
        {{"-process_scan", "-5", "x", "y"}, 18, -5, 1, 0, false},
        {{"-process_scan", "10", "x", "y"}, 18, 10, 1, 0, true},
        {{"-restart_days", "0", "x", "y"}, 18, 30, 0, 0, true},
        {{"-restart_days", "-2", "x", "y"}, 18, 30, -2, 0, true},
        {{"-restart_days", "99", "x", "y"}, 18, 30, 99, 0, true},
        {{"-restart_days", "100", "x", "y"}, 18, 30, 100, 0, false},
        {{"-restart_now", "255", "x", "y"}, 18, 30, 1, 255, true},
        // an option word as the last word keeps the default
        {{"x", "y", "z", "-timeout"}, 18, 30, 1, 0, true},
        // a later value wins
        {{"-timeout", "100", "-timeout", "200"}, 20, 30, 1, 0, true},
        // a value word that is itself an option word is taken as that option as well
        {{"-timeout", "-process_scan", "30", "x"}, 0, 30, 1, 0, false},
        // a number too large for an int does not upset the reading
        {{"-timeout", "99999999999999999999", "x", "y"}, 0, 30, 1, 0, false},
    };
    for (const OptionCase& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("uart_watchdog")};
        for (const char* w : c.words)
            argv.push_back(const_cast<char*>(w));
        std::string line;
        for (const char* w : c.words)
            line += std::string(w) + " ";
        watch_dog_options o = parse_options(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(o.timeout_tens, c.tens) << line;
        EXPECT_EQ(o.process_scan, c.scan) << line;
        EXPECT_EQ(o.restart_days, c.days) << line;
        EXPECT_EQ(o.restart_now, c.now) << line;
        EXPECT_EQ(options_accepted(o), c.accepted) << line;
    }
}

TEST(Options, DevicesAndLogFileInTheSameWalk)
{
    const char* words[] = {"uart_watchdog", "-devices", "/dev/ttyACM*", "-log_file", "/tmp/x.txt",
                           "-timeout", "60"};
    watch_dog_options o = parse_options(7, const_cast<char**>(words));
    EXPECT_STREQ(o.devices, "/dev/ttyACM*");
    EXPECT_STREQ(o.log_file, "/tmp/x.txt");
    EXPECT_EQ(o.timeout_tens, 6);

    watch_dog_options d = parse_options(1, const_cast<char**>(words));
    EXPECT_STREQ(d.devices, "/dev/ttyUSB*");
    EXPECT_STREQ(d.log_file, "/var/log/runlog.txt");
}

// ---- day test ----

class DayTest : public ::testing::Test {
protected:
    void use_zone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }
    void TearDown() override
    {
        unsetenv("TZ");
        tzset();
    }
    static time_t local(int year, int mon, int mday, int hour, int min, int sec)
    {
        struct tm t = {};
        t.tm_year = year - 1900;
        t.tm_mon = mon - 1;
        t.tm_mday = mday;
        t.tm_hour = hour;
        t.tm_min = min;
        t.tm_sec = sec;
        t.tm_isdst = -1;
        return mktime(&t);
    }
    // Runs cycles of `step` seconds from `from` to `to`; the days counted.
    static int days_counted(day_clock* c, time_t from, time_t to, double step)
    {
        int days = 0;
        for (double t = double(from) + step; t <= double(to); t += step)
            days += count_day(c, static_cast<time_t>(t)) ? 1 : 0;
        return days;
    }
};

TEST_F(DayTest, StartTimeOfDayReachedSinceThePreviousTest)
{
    use_zone("UTC");
    day_clock c = start_day_clock(local(2026, 6, 1, 10, 0, 0));
    struct Case {
        const char* what;
        time_t prev, now;
        bool passed;
    };
    const Case cases[] = {
        {"one cycle after start", local(2026, 6, 1, 10, 0, 0), local(2026, 6, 1, 10, 0, 1), false},
        {"exact second a day later", local(2026, 6, 2, 9, 59, 59), local(2026, 6, 2, 10, 0, 0), true},
        {"a cycle stepping over it", local(2026, 6, 2, 9, 59, 59), local(2026, 6, 2, 10, 0, 1), true},
        {"just after it", local(2026, 6, 2, 10, 0, 0), local(2026, 6, 2, 10, 0, 2), false},
        {"a stall of a whole day", local(2026, 6, 2, 11, 0, 0), local(2026, 6, 3, 11, 0, 0), true},
        {"the clock set back", local(2026, 6, 2, 10, 0, 5), local(2026, 6, 2, 9, 0, 0), false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(start_time_passed(c, k.prev, k.now), k.passed) << k.what;

    day_clock late = start_day_clock(local(2026, 6, 1, 23, 59, 59));
    EXPECT_TRUE(start_time_passed(late, local(2026, 6, 2, 23, 59, 58), local(2026, 6, 3, 0, 0, 0)))
        << "a step over midnight";
}

TEST_F(DayTest, SteppingCyclesCountOneDayADay)
{
    use_zone("UTC");
    time_t start = local(2026, 6, 1, 10, 0, 0);
    // A cycle is a little over a second, so it steps over clock seconds now and then.
    for (double step : {1.0, 1.02, 1.3, 2.7}) {
        day_clock c = start_day_clock(start);
        EXPECT_EQ(days_counted(&c, start, start + 3 * 86400 - 5, step), 2) << "step " << step;
        EXPECT_EQ(days_counted(&c, start + 3 * 86400 - 5, start + 3 * 86400 + 5, step), 1)
            << "step " << step;
    }
}

TEST_F(DayTest, DaylightSavingChangesCountOnce)
{
    use_zone("Europe/Berlin");
    // 2:30 does not exist on 29 March 2026 and happens twice on 25 October 2026.
    for (auto [from, to] : {std::pair{local(2026, 3, 27, 2, 30, 0), local(2026, 3, 31, 2, 29, 0)},
                            std::pair{local(2026, 10, 23, 2, 30, 0), local(2026, 10, 27, 2, 29, 0)}}) {
        day_clock c = start_day_clock(from);
        EXPECT_EQ(days_counted(&c, from, to, 1.3), 3);
    }
}

TEST_F(DayTest, ClockSetBackDoesNotCountTwice)
{
    use_zone("UTC");
    day_clock c = start_day_clock(local(2026, 6, 1, 10, 0, 0));
    c.last_test = local(2026, 6, 2, 9, 59, 59);
    EXPECT_TRUE(count_day(&c, local(2026, 6, 2, 10, 0, 0)));
    c.last_test = local(2026, 6, 2, 9, 0, 0);  // time service sets the clock back an hour
    EXPECT_FALSE(count_day(&c, local(2026, 6, 2, 10, 0, 1)));
    c.last_test = local(2026, 6, 3, 9, 59, 59);
    EXPECT_TRUE(count_day(&c, local(2026, 6, 3, 10, 0, 0)));
}

// ---- process verdicts ----

TEST_F(LogFile, SixDownAnswersInARowRequestTheRestart)
{
    for (int i = 1; i <= 5; ++i) {
        EXPECT_FALSE(judge_process_output("pid none\nis_run=false\n"));
        EXPECT_EQ(monitor_count, i);
        EXPECT_FALSE(judge_process_output(""));  // no verdict: neither counts nor clears
        EXPECT_EQ(monitor_count, i);
    }
    EXPECT_TRUE(judge_process_output("is_run=false"));
    EXPECT_EQ(monitor_count, 0);
    std::string want;
    for (int i = 1; i <= 6; ++i)
        want += "[ T ] : process is not running. monitor_count :" + std::to_string(i) + "\n";
    want += "[ T ] : process is not running. restart now.\n[ T ] : reboot computer.\n";
    EXPECT_EQ(log(), want);
}

TEST_F(LogFile, RunningAnswerClearsTheSeries)
{
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(judge_process_output("is_run=false"));
    EXPECT_FALSE(judge_process_output("is_run=true"));
    EXPECT_EQ(monitor_count, 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(judge_process_output("is_run=false"));
    // both markers: counted, then cleared
    EXPECT_FALSE(judge_process_output("is_run=false is_run=true"));
    EXPECT_EQ(monitor_count, 0);
}

// ---- run log ----

TEST_F(LogFile, EntriesAreStampedAppendedAndBounded)
{
    write_log("WDG_VERSION: %02x \n ", WDG_VERSION);
    write_log("reboot computer.");
    write_log("watch_dog is connected, %s ****\n", "/dev/ttyUSB0");
    EXPECT_EQ(log(), "[ T ] : WDG_VERSION: 201 \n [ T ] : reboot computer.[ T ] : "
                     "watch_dog is connected, /dev/ttyUSB0 ****\n");

    std::string huge(5000, 'x');
    write_log("Usage Error. watch dog time : %s, scan process time : %s.\n", huge.c_str(), "30");
    std::string raw = read_file(path_);
    size_t last = raw.rfind("[ ");
    EXPECT_EQ(raw.size() - last, 1023u) << "a long entry is cut at the buffer's size";
}

TEST_F(LogFile, MissingDirectoryIsReportedAndSurvived)
{
    std::string missing = dir_ + "/no/such/dir/runlog.txt";
    log_file_path = missing.c_str();
    testing::internal::CaptureStdout();
    write_log("reboot computer.");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "open " + missing + " failed, can't write log to file.\n");
}

}  // namespace
