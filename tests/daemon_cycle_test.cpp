// The daemon's cycle step by step with a clock of the test's own: keep-alive rounds on simulated
// boards, the list drop, the 21st board, the pending command, the process check as a child,
// the scheduled restart and what follows a restart that does not happen, and stopping.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "plain_file.h"
#include "protocol.h"
#include "restart_budget.h"
#include "sim_board.h"
#include "video_cards.h"
#include "board_rounds.h"
#include "cycle_checks.h"
#include "daemon_main.h"
#include "discovery.h"
#include "restart_policy.h"
#include "version.h"
#include "watch_dog.h"

namespace {

using Commands = std::vector<std::vector<uint8_t>>;

void write_file(const std::string& path, const std::string& text, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

size_t count_rx(const SimBoard& board, uint8_t cmd)
{
    size_t n = 0;
    for (const auto& b : board.received())
        n += b.size() == 1 && b[0] == cmd;
    return n;
}

// The count once it reaches want, or after 2 s. The simulator is a process of its own: a byte the
// daemon wrote last (no reply behind it) may not be in its log yet when the call returns.
size_t count_rx(const SimBoard& board, uint8_t cmd, size_t want)
{
    wait_until([&] { return count_rx(board, cmd) >= want; }, 2.0);
    return count_rx(board, cmd);
}

// A private folder as the daemon's working directory, log file, board links and PATH (a fake
// shutdown first, the real one nowhere on it). Stdout is captured: the trace is not looked at.
class Cycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/wdcycle.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        mkdir((dir_ + "/bin").c_str(), 0755);
        set_shutdown("exit 0");
        old_cwd_ = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        old_path_ = getenv("PATH");
        setenv("PATH", (dir_ + "/bin:/usr/bin:/bin").c_str(), 1);
        log_path_ = dir_ + "/runlog.txt";
        pattern_ = dir_ + "/board*";
        testing::internal::CaptureStdout();
    }

    void TearDown() override
    {
        // The failure messages went into the capture too: show them with the trace.
        trace_ = testing::internal::GetCapturedStdout();
        if (HasFailure())
            std::fputs(trace_.c_str(), stdout);
        check_abandon(&wd_.check);
        for (int i = 0; i < wd_.count; ++i)
            close_uart(wd_.boards[i].fd);
        boards_.clear();
        setenv("PATH", old_path_.c_str(), 1);
        if (chdir(old_cwd_) != 0)
            ADD_FAILURE() << "cannot go back to " << old_cwd_;
        free(old_cwd_);
        std::system(("rm -rf " + dir_).c_str());
    }

    // The fake shutdown records its words, then runs the given shell text.
    void set_shutdown(const std::string& then)
    {
        write_file(dir_ + "/bin/shutdown",
                   "#!/bin/sh\necho \"$*\" >> \"" + dir_ + "/shutdown.txt\"\n" + then + "\n", 0755);
    }

    SimBoard& plug(const std::string& node, std::vector<std::string> args = {})
    {
        boards_.push_back(std::make_unique<SimBoard>(std::move(args), dir_ + "/" + node));
        return *boards_.back();
    }

    void init(std::vector<const char*> words = {})
    {
        // The test's own log and nodes; a word of the test's comes later and wins.
        // The restart record in the test's folder: every restart asked is recorded.
        state_dir_ = dir_ + "/state";
        words.insert(words.begin(), {"uart_watchdog", "-log_file", log_path_.c_str(), "-devices",
                                     pattern_.c_str(), "-state_dir", state_dir_.c_str()});
        watch_dog_options o = parse_options(static_cast<int>(words.size()), const_cast<char**>(words.data()));
        ASSERT_EQ(o.bad_word, nullptr);
        ASSERT_TRUE(options_accepted(o));
        watch_dog_init(&wd_, o, 0, time(nullptr));
    }

    // Lets the fake shutdown end and the daemon see how it ended.
    void settle_restart(int64_t now_ms)
    {
        for (double end = mono_now() + 10; wd_.shutdown_pid > 0 && mono_now() < end;) {
            usleep(10 * 1000);
            restart_step(&wd_, now_ms);
        }
    }

    std::string log() const { return unstamp(read_file(log_path_)); }
    std::string shutdowns() const { return read_file(dir_ + "/shutdown.txt"); }

    std::string dir_, log_path_, pattern_, old_path_, trace_, state_dir_;
    char* old_cwd_ = nullptr;
    watch_dog wd_;
    std::vector<std::unique_ptr<SimBoard>> boards_;
};

TEST_F(Cycle, RoundFeedsEveryBoardAndASuccessClearsTheFailures)
{
    SimBoard& a = plug("board0");
    SimBoard& late = plug("board1", {"--late", "50", "--wire-baud", "9600"});
    init({"-timeout", "180"});
    ASSERT_EQ(auto_scan(&wd_, 0), 2);
    send_timeouts(&wd_);
    wd_.boards[1].fails = 1;  // one missed reply earlier
    keepalive_round(&wd_);
    EXPECT_EQ(wd_.count, 2);
    EXPECT_EQ(wd_.boards[1].fails, 0) << "a success starts the count again";
    for (SimBoard* b : {&a, &late})
        EXPECT_EQ(b->received(),
                  (Commands{{CMD_PROBE}, {CMD_SOUND_ON}, {CMD_PROBE}, {CMD_QUERY_RESETS, 0x03}, {0x12},
                            {CMD_PROBE}}));
    EXPECT_EQ(shutdowns(), "");
}

TEST_F(Cycle, TwoMissedRoundsDropThatBoardAloneItIsProbedEveryRoundAndTakenBackWhenItAnswers)
{
    // Quiet from 1 s to 4 s after it starts, then answering again: the scan is done well before
    // the mute, and the four rounds below well within it.
    SimBoard& slow = plug("board0", {"--mute-after", "1", "--mute-for", "3"});
    SimBoard& good = plug("board1");
    init({"-timeout", "180"});
    ASSERT_EQ(auto_scan(&wd_, 0), 2);
    send_timeouts(&wd_);
    ASSERT_TRUE(
        slow.wait_for([](const auto& ev) { return !ev.empty() && ev.back().kind == "mute"; }, 5));
    keepalive_round(&wd_);
    EXPECT_EQ(wd_.count, 2) << "one miss is no reason to let go";
    keepalive_round(&wd_);
    ASSERT_EQ(wd_.count, 1) << "the second in a row drops that board";
    EXPECT_EQ(std::string(wd_.boards[0].name), dir_ + "/board1") << "the other keeps its place";
    EXPECT_NE(log().find("board0 missed 2 keep-alives in a row: left out of the list, probed at "
                         "every round.\n"),
              std::string::npos)
        << log();
    EXPECT_EQ(wd_.stats.devices[0].drops, 1u);

    // While it stays quiet, every round still probes it (a probe feeds it) and feeds the other
    // without a rescan: the other gets no second sound-on or timeout byte.
    size_t probes = count_rx(slow, CMD_PROBE);
    cycle_boards(&wd_, 1000);
    cycle_boards(&wd_, 2000);
    EXPECT_EQ(count_rx(slow, CMD_PROBE, probes + 2), probes + 2);
    EXPECT_EQ(wd_.count, 1);
    EXPECT_EQ(count_rx(good, CMD_SOUND_ON, 1u), 1u);
    EXPECT_EQ(count_rx(good, 0x12, 1u), 1u);

    ASSERT_TRUE(slow.wait_for(
        [](const auto& ev) { return !ev.empty() && ev.back().kind == "unmute"; }, 10));
    cycle_boards(&wd_, 3000);
    ASSERT_EQ(wd_.count, 2) << "taken back at the first round it answers";
    EXPECT_EQ(std::string(wd_.boards[1].name), dir_ + "/board0");
    EXPECT_EQ(count_rx(slow, 0x12, 2u), 2u) << "armed again with the timeout byte";
    EXPECT_NE(log().find("watch_dog found again, " + dir_ + "/board0 ****\n"), std::string::npos)
        << log();
    EXPECT_TRUE(wd_.stats.devices[0].linked);
    EXPECT_EQ(wd_.lost_count, 0);
}

// The daemon's wait between two cycles, ms long: the lines watched, then waits until it is over.
void wait_between_cycles(watch_dog* wd, int ms)
{
    watch_lines(wd);
    for (double end = mono_now() + ms / 1000.0; mono_now() < end;)
        wait_step(wd, static_cast<int64_t>((end - mono_now()) * 1000) + 1, nullptr);
}

// A reply that comes after its round gave up lands in the wait before the next round. Seen there,
// or not yet looked at when the round comes, it is flushed: never the next round's answer. A
// line the wait saw silent keeps being fed.
TEST_F(Cycle, ALateReplyIsNeverTheNextRoundsAnswer)
{
    plug("board0");
    init({"-timeout", "180"});
    ASSERT_EQ(auto_scan(&wd_, 0), 1);
    // A board that answers past the exchange's 200 ms deadline: no scan takes it, so it joins
    // the list by hand.
    const std::string slow_path = dir_ + "/slow0";
    plug("slow0", {"--late", "300"});
    board& slow = wd_.boards[wd_.count++];
    slow.fd = init_uart(slow_path.c_str(), LINE_RATE);
    ASSERT_GE(slow.fd, 0);
    slow.fails = 0;
    slow.stats = stats_for(&wd_.stats, slow_path.c_str());
    snprintf(slow.name, sizeof slow.name, "%s", slow_path.c_str());

    keepalive_round(&wd_);  // its reply comes 100 ms after this round has given up
    struct Step {
        const char* what;
        int wait_ms;  // the wait before the round; -1: a cycle that ran long, no time to look
    };
    const Step steps[] = {
        {"the last round's reply, come during the wait", 600},
        {"the last round's reply, come before a wait that had no time to look", -1},
    };
    for (const Step& step : steps) {
        if (step.wait_ms >= 0) {
            wait_between_cycles(&wd_, step.wait_ms);
        } else {
            usleep(600 * 1000);
            watch_lines(&wd_);
        }
        wd_.boards[1].fails = 0;
        keepalive_round(&wd_);
        ASSERT_EQ(wd_.count, 2) << step.what;
        EXPECT_EQ(wd_.boards[1].fails, 1) << step.what << ": a stale reply was taken for this round's";
        EXPECT_EQ(wd_.boards[0].fails, 0) << step.what;
    }
}

// With nothing new beside a list, the folder is still looked at only every 10 s, not every round
// (a look found nothing new once used to start one at every round after).
TEST_F(Cycle, BesideAListTheFolderIsLookedAtEveryTenSecondsEvenWhenNothingIsNew)
{
    plug("board0");
    init({"-timeout", "180"});
    ASSERT_EQ(auto_scan(&wd_, 0), 1);
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    for (int64_t t = 1000; t <= 30 * 1000; t += 1000)
        cycle_boards(&wd_, t);
    std::string trace = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    // The log made in the folder since counts as a change: a look may become a scan.
    EXPECT_EQ(count_of(trace, "auto_scan: nothing new on") + count_of(trace, "auto_scan enter."),
              3u)
        << "looked at 10, 20 and 30 s";
    EXPECT_GE(count_of(trace, "auto_scan: nothing new on"), 1u);
}

TEST_F(Cycle, BesideAListNewNodesAreLookedForEveryTenSecondsAndTheTimeoutByteGoesOutEveryMinute)
{
    SimBoard& first = plug("board0");
    SimBoard& silent = plug("board1", {"--silent"});
    init({"-timeout", "180"});
    ASSERT_EQ(auto_scan(&wd_, 0), 1);
    send_timeouts(&wd_);
    SimBoard& later = plug("board2");
    for (int64_t t = 1000; t < 10 * 1000; t += 1000)
        cycle_boards(&wd_, t);
    EXPECT_EQ(count_rx(later, CMD_PROBE, 0u), 0u) << "a scan beside a list waits its 10 s";
    EXPECT_EQ(count_rx(silent, CMD_PROBE, 1u), 1u);
    cycle_boards(&wd_, 10 * 1000);
    EXPECT_EQ(wd_.count, 2) << "found beside a board that answers";
    EXPECT_EQ(count_rx(later, 0x12, 1u), 1u);
    EXPECT_EQ(count_rx(silent, CMD_PROBE, 2u), 2u) << "a silent node is probed again after 10 s";

    for (int64_t t = 11 * 1000; t < 60 * 1000; t += 1000)
        cycle_boards(&wd_, t);
    EXPECT_EQ(count_rx(first, 0x12, 1u), 1u);
    cycle_boards(&wd_, 60 * 1000);
    EXPECT_EQ(count_rx(first, 0x12, 2u), 2u) << "every board gets its timeout byte once a minute";
    EXPECT_EQ(count_rx(later, 0x12, 2u), 2u);
}

TEST_F(Cycle, AListingLongerThanOneScanIsProbedInTurns)
{
    // 600 silent terminals (more than one scan opens, and more than the quiet nodes
    // remembered), then the board, last in order. Each is a pseudo-terminal of its own: names
    // for one device would be one port, which the daemon locks at its first name.
    std::vector<int> silent;
    for (int i = 0; i < 600; ++i) {
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        silent.push_back(master);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        char node[64];
        snprintf(node, sizeof node, "%s/board%03d", dir_.c_str(), i);
        ASSERT_EQ(symlink(ptsname(master), node), 0);
    }
    plug("board600");
    init();
    EXPECT_EQ(auto_scan(&wd_, 0), 0) << "the first turn ends before the board";
    EXPECT_EQ(auto_scan(&wd_, 1000), 0);
    EXPECT_EQ(auto_scan(&wd_, 2000), 1) << "each turn goes on where the last one stopped";
    EXPECT_EQ(std::string(wd_.boards[0].name), dir_ + "/board600");
    for (int master : silent)
        close(master);
}

TEST_F(Cycle, TheTwentyFirstBoardIsDisabledNotArmed)
{
    for (int i = 0; i <= MAX_BOARDS; ++i) {
        char node[16];
        snprintf(node, sizeof node, "board%02d", i);
        plug(node);
    }
    init();
    EXPECT_EQ(auto_scan(&wd_, 0), MAX_BOARDS);
    SimBoard& last = *boards_.back();
    EXPECT_TRUE(last.wait_for([](const auto& ev) {
        return !ev.empty() && ev.back().kind == "rx" && ev.back().name == "DISABLE";
    }, 10.0));
    EXPECT_EQ(last.received(), (Commands{{CMD_PROBE}, {CMD_DISABLE}}));
    EXPECT_EQ(boards_.front()->received(),
              (Commands{{CMD_PROBE}, {CMD_SOUND_ON}, {CMD_PROBE}, {CMD_QUERY_RESETS, 0x03}}));
    std::string l = log();
    EXPECT_NE(l.find("[ T ] : Error: too much equipment.\n[ T ] : " + dir_ +
                     "/board20 not used: more than 20 boards; disabled.\n"),
              std::string::npos)
        << l;
    EXPECT_EQ(l.find("watch_dog is connected, " + dir_ + "/board20"), std::string::npos) << l;
    EXPECT_EQ(count_of(l, "watch_dog is connected"), 20u);
}

TEST_F(Cycle, QuietNodesAreLeftAloneForAWhileThenProbedAgain)
{
    SimBoard& silent = plug("board0", {"--silent"});
    init();
    auto probes = [&] { return count_rx(silent, CMD_PROBE); };
    EXPECT_EQ(auto_scan(&wd_, 0), 0);
    EXPECT_EQ(probes(), 1u);
    EXPECT_EQ(auto_scan(&wd_, 1000), 0);
    EXPECT_EQ(auto_scan(&wd_, IDLE_REPROBE_MS - 1), 0);
    EXPECT_EQ(probes(), 1u) << "unchanged and recent: not opened again";
    EXPECT_EQ(auto_scan(&wd_, IDLE_REPROBE_MS), 0);
    EXPECT_EQ(probes(), 2u) << "probed again once its time is up";

    // Another device at the same place is probed at once.
    boards_.clear();
    SimBoard& board = plug("board0");
    EXPECT_EQ(auto_scan(&wd_, IDLE_REPROBE_MS + 1000), 1);
    EXPECT_EQ(count_rx(board, CMD_PROBE, 2u), 2u);
}

TEST_F(Cycle, PendingCommandIsSentAtMostThreeTimes)
{
    SimBoard& board = plug("board0");
    init({"-restart_now", "244"});  // sound off: the board never answers it
    ASSERT_EQ(auto_scan(&wd_, 0), 1);
    for (int i = 0; i < 5; ++i)
        keepalive_round(&wd_);
    const size_t tries = PENDING_TRIES;
    EXPECT_EQ(count_rx(board, CMD_SOUND_OFF, tries), tries);
    EXPECT_EQ(count_rx(board, CMD_PROBE, 7u), 7u);
    EXPECT_NE(log().find("-restart_now 244 not acknowledged after 3 tries: given up.\n"),
              std::string::npos);
}

TEST_F(Cycle, ResetNowIsLoggedBeforeItIsSent)
{
    SimBoard& board = plug("board0");
    init({"-restart_now", "255"});
    ASSERT_EQ(auto_scan(&wd_, 0), 1);
    keepalive_round(&wd_);
    keepalive_round(&wd_);
    EXPECT_EQ(count_rx(board, CMD_RESET_NOW, 1u), 1u);
    std::string want = "[ T ] : reset now asked of " + dir_ + "/board0 (-restart_now 255).\n"
                       "[ T ] : -restart_now 255 acknowledged by " + dir_ + "/board0.\n";
    EXPECT_NE(log().find(want), std::string::npos) << log();
}

TEST_F(Cycle, VersionZeroAsksTheRestartAndSaysWhyFirst)
{
    plug("board0", {"--version", "0000"});
    init();
    EXPECT_EQ(auto_scan(&wd_, 0), 1) << "taken all the same";
    settle_restart(0);
    EXPECT_EQ(shutdowns(), "-r now\n");
    EXPECT_NE(log().find(dir_ + "/board0 says it is not a watchdog board (version 0000): restart.\n"),
              std::string::npos)
        << log();
    EXPECT_EQ(wd_.restart, RESTART_ASKED);
}

TEST_F(Cycle, ScheduledRestartCountsRunningTimeNotTheWallClock)
{
    plug("board0");
    init({"-restart_days", "2"});
    ASSERT_EQ(auto_scan(&wd_, 0), 1);
    day_step(&wd_, DAY_MS);
    EXPECT_EQ(wd_.days_count, 1);
    day_step(&wd_, 2 * DAY_MS - 1000);
    EXPECT_EQ(wd_.restart, RESTART_NONE);
    day_step(&wd_, 2 * DAY_MS);
    EXPECT_EQ(wd_.restart, RESTART_ASKED);
    day_step(&wd_, 3 * DAY_MS);  // asked once only
    settle_restart(2 * DAY_MS);
    EXPECT_EQ(shutdowns(), "-r now\n");
    EXPECT_EQ(log(), "[ T ] : DISABLE_REBOOT_24R, " + dir_ + "/board0 ****\n"
                     "[ T ] : watch_dog is connected, " + dir_ + "/board0 ****\n"
                     "[ T ] : board reset count 0, " + dir_ + "/board0\n"
                     "[ T ] : the machine has run 2 day(s) since the daemon started (-restart_days 2).\n"
                     "[ T ] : reboot computer.");
}

TEST_F(Cycle, ARestartThatDoesNotHappenStopsTheKeepAlives)
{
    struct Case {
        const char* what;
        const char* shutdown;  // what the fake shutdown does after recording
        int64_t check_at;      // when the daemon looks again
        const char* entry;
    };
    const Case cases[] = {
        {"shutdown fails", "exit 1", 1000, "shutdown -r now failed (exit status 1)"},
        {"no shutdown to be found", nullptr, 1000, "shutdown -r now failed (exit status 127)"},
        {"the machine stays up", "exit 0", RESTART_GRACE_MS,
         "the machine is still up 300 s after the restart was asked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.shutdown != nullptr)
            set_shutdown(c.shutdown);
        else
            std::remove((dir_ + "/bin/shutdown").c_str());
        SimBoard& board = plug("board0");
        init();
        ASSERT_EQ(auto_scan(&wd_, 0), 1);
        send_timeouts(&wd_);
        request_restart(&wd_, 0, REASON_PROCESS_CHECK, "a test asks for it.\n");
        settle_restart(0);
        restart_step(&wd_, c.check_at - 1);
        if (c.check_at > 1000) {
            EXPECT_EQ(wd_.restart, RESTART_ASKED) << "the machine still has time to go down";
        }
        restart_step(&wd_, c.check_at);
        EXPECT_EQ(wd_.restart, RESTART_STARVING);
        EXPECT_NE(log().find(std::string(c.entry) +
                             "; the keep-alives stop: the boards reset the machine within their "
                             "timeout.\n"),
                  std::string::npos)
            << log();
        size_t probes = count_rx(board, CMD_PROBE);
        cycle_boards(&wd_, c.check_at + 1000);
        EXPECT_EQ(count_rx(board, CMD_PROBE, probes), probes) << "no keep-alive any more";
        close_uart(wd_.boards[0].fd);
        wd_.count = 0;
        boards_.clear();
        std::remove(log_path_.c_str());
        std::remove((dir_ + "/shutdown.txt").c_str());
    }
}

TEST_F(Cycle, StoppingGivesEveryBoardTheLongestTimeout)
{
    SimBoard& a = plug("board0");
    SimBoard& b = plug("board1");
    init();
    ASSERT_EQ(auto_scan(&wd_, 0), 2);
    stop_daemon(&wd_, SIGTERM);
    EXPECT_EQ(wd_.count, 0);
    for (SimBoard* s : {&a, &b}) {
        EXPECT_TRUE(s->wait_for([](const auto& ev) {
            return !ev.empty() && ev.back().kind == "tx" &&
                   ev.back().bytes == std::vector<uint8_t>{STOP_TIMEOUT_BYTE};
        }, 2.0)) << s->log_text();
    }
    EXPECT_NE(log().find("[ T ] : stopped by signal 15: 2 of 2 boards set to 1270 s.\n"),
              std::string::npos)
        << log();
}

// ---- the process check ----

class Check : public Cycle {
protected:
    // Runs check_step at a fixed time until the counter moves or seconds pass.
    bool step_until_counted(int64_t now_ms, double seconds)
    {
        for (double end = mono_now() + seconds; mono_now() < end; usleep(10 * 1000)) {
            check_step(&wd_, now_ms);
            if (wd_.monitor_count > 0)
                return true;
        }
        return false;
    }
    void run_due_check(int64_t now_ms)
    {
        for (int i = 0; i < 10; ++i)
            check_step(&wd_, now_ms);
    }
};

TEST_F(Check, AHangingScriptIsKilledAndCountsAsDown)
{
    write_file(dir_ + "/monitor_process.sh", "sleep 1000 &\necho $! > child.pid\nwait\n");
    init({"-process_scan", "10", "-check_timeout", "5"});
    run_due_check(0);
    ASSERT_GT(wd_.check.pid, 0);
    ASSERT_TRUE(wait_until([&] { return !read_file(dir_ + "/child.pid").empty(); }, 30));
    check_step(&wd_, 4999);
    EXPECT_EQ(wd_.monitor_count, 0) << "not before its time";
    check_step(&wd_, 5000);
    EXPECT_EQ(wd_.monitor_count, 1);
    EXPECT_LT(wd_.check.pid, 0);
    EXPECT_NE(log().find("[ T ] : process check ran out of time (5 s): counted as not running.\n"
                         "[ T ] : process is not running. monitor_count :1\n"),
              std::string::npos)
        << log();
    // What the script started went with it.
    pid_t child = static_cast<pid_t>(std::atoi(read_file(dir_ + "/child.pid").c_str()));
    ASSERT_GT(child, 0);
    EXPECT_TRUE(wait_until(
        [&] {
            std::string stat = read_file("/proc/" + std::to_string(child) + "/stat");
            return stat.empty() || stat.find(") Z ") != std::string::npos;
        },
        10));
}

TEST_F(Check, ScriptOutputsAreJudgedWhateverTheirSize)
{
    struct Case {
        const char* what;
        const char* script;
        int32_t count;
    };
    const Case cases[] = {
        {"down", "echo is_run=false\n", 1},
        {"up", "echo is_run=true\n", 0},
        {"no verdict", "exit 3\n", 0},
        // the marker first, then megabytes: the rest must be read away or the script never ends
        {"megabytes after the verdict", "echo is_run=false\nhead -c 5000000 /dev/zero | tr '\\0' x\n", 1},
        {"the verdict after 500 bytes is not seen", "head -c 600 /dev/zero | tr '\\0' x\necho is_run=false\n", 0},
    };
    for (const Case& c : cases) {
        // The script leaves a file behind, printing nothing: a short one may have ended and
        // been judged within the steps that started it, so its pid says nothing.
        std::remove((dir_ + "/ran").c_str());
        write_file(dir_ + "/monitor_process.sh", std::string(": > ran\n") + c.script);
        init({"-process_scan", "10"});
        run_due_check(0);
        ASSERT_EQ(wd_.cycles_since_check, 0) << c.what << ": the check was due";
        for (double end = mono_now() + 90; wd_.check.pid > 0 && mono_now() < end; usleep(10 * 1000))
            check_step(&wd_, 0);
        EXPECT_TRUE(std::ifstream(dir_ + "/ran").good()) << c.what << ": the script ran";
        EXPECT_LT(wd_.check.pid, 0) << c.what << ": the script ended";
        EXPECT_EQ(wd_.monitor_count, c.count) << c.what;
    }
}

TEST_F(Check, AMissingScriptIsSaidOnce)
{
    init({"-process_scan", "10"});
    for (int i = 0; i < 3; ++i)
        run_due_check(i * 10000);
    EXPECT_EQ(count_of(log(), "monitor_process.sh not found in " + dir_ +
                                  ": the process check gives no verdict.\n"),
              1u)
        << log();
    EXPECT_EQ(wd_.monitor_count, 0);
    write_file(dir_ + "/monitor_process.sh", "echo is_run=false\n");
    run_due_check(40000);
    EXPECT_TRUE(step_until_counted(40000, 10));
}

TEST_F(Check, SixDownChecksAskTheRestartOnce)
{
    write_file(dir_ + "/monitor_process.sh", "echo is_run=false\n");
    init({"-process_scan", "10", "-restart_days", "0"});
    for (int i = 1; i <= 6; ++i) {
        run_due_check(i * 10000);
        for (double end = mono_now() + 10; wd_.check.pid > 0 && mono_now() < end; usleep(10 * 1000))
            check_step(&wd_, i * 10000);
    }
    settle_restart(60000);
    EXPECT_EQ(wd_.restart, RESTART_ASKED);
    EXPECT_EQ(shutdowns(), "-r now\n");
    EXPECT_NE(log().find("[ T ] : process is not running. monitor_count :6\n"
                         "[ T ] : process is not running. restart now.\n[ T ] : reboot computer.\n"),
              std::string::npos)
        << log();
}

// ---- for fleets: metrics, status, the restart budget, the board's reset count, video cards ----

int64_t fake_wall = 1800000000;
int64_t fake_now()
{
    return fake_wall;
}

TEST_F(Cycle, MetricsFileShowsTheBoardsAndPassesPromtool)
{
    SimBoard& board = plug("board0", {"--resets", "7"});
    plug("board1", {"--version", "0102"});
    std::string prom = dir_ + "/uart_watchdog.prom";
    init({"-metrics_file", prom.c_str(), "-restart_days", "0"});
    wd_.wall_now = fake_now;
    ASSERT_EQ(auto_scan(&wd_, 0), 2);
    keepalive_round(&wd_);
    metrics_step(&wd_, 0);
    EXPECT_NE(log().find("board reset count 7, " + dir_ + "/board0\n"), std::string::npos) << log();
    EXPECT_EQ(board.received().back(), (std::vector<uint8_t>{CMD_PROBE}));
    const std::vector<uint8_t> query = {CMD_QUERY_RESETS, 0x03};
    bool asked = false;
    for (const auto& b : board.received())
        asked = asked || b == query;
    EXPECT_TRUE(asked) << "E3 with the version's high byte";

    std::string text = read_file(prom);
    const std::string d0 = "{device=\"" + dir_ + "/board0\"}";
    for (const std::string& line :
         {std::string("uart_watchdog_boards_linked 2\n"),
          "uart_watchdog_board_info{device=\"" + dir_ + "/board1\",firmware=\"0102\"} 1\n",
          "uart_watchdog_board_resets" + d0 + " 7\n",
          "uart_watchdog_board_last_keepalive_time_seconds" + d0 + " 1800000000\n",
          "uart_watchdog_board_keepalive_failures_total" + d0 + " 0\n",
          std::string("uart_watchdog_restart_requests_total{reason=\"process_check\"} 0\n"),
          std::string("# TYPE uart_watchdog_check_timeouts_total counter\n")})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    EXPECT_FALSE(std::ifstream(prom + ".tmp").good()) << "the temporary file is renamed";

    std::string out;
    EXPECT_EQ(run_shell("promtool check metrics < " + prom, &out), 0) << out;
    EXPECT_EQ(out, "") << "no lint findings";
}

// The file byte for byte: every kind of line, label escapes, extreme numbers; and a file of
// every board slot with the longest names, larger than the writer's buffer, by its length and
// FNV-1a hash (of the text the stdio writer made before the file was formatted by hand).
constexpr size_t FULL_SIZE = 85878;
constexpr uint64_t FULL_HASH = 2682845848493965886ULL;

TEST_F(Cycle, MetricsFileTextIsExact)
{
    std::string prom = dir_ + "/exact.prom";
    daemon_stats st;
    st.start_time = 1800000000;
    st.state = STATE_BUDGET_SPENT;
    st.boards_linked = 1;
    device_stats* d = stats_for(&st, "/dev/ttyUSB0");
    d->linked = true;
    d->firmware = 0x0a3f;
    d->last_keepalive = 1800000009;
    d->failures = UINT64_MAX;
    d->drops = 2;
    d->reset_count = 7;
    d->resets_since = 1;
    d = stats_for(&st, "/dev/a\\b\"q\"\nc");
    d->reset_count = -1;
    d->last_keepalive = -5;
    st.check_failures_in_row = 3;
    st.check_last_verdict = 1800000005;
    st.check_last_good = 0;
    st.check_timeouts = 1;
    st.restarts[REASON_PROCESS_CHECK] = 2;
    st.restarts[REASON_VIDEO_CARDS] = UINT64_MAX;
    st.budget_spent = true;
    st.last_restart_time = 1799999000;
    snprintf(st.last_restart_reason, sizeof st.last_restart_reason, "process_check");
    st.max_restarts = 3;
    st.video_cards = 1;
    st.video_cards_expected = 2;
    ASSERT_TRUE(write_metrics(st, prom.c_str(), INT64_MIN));
    const std::string v = "\"" + std::to_string(WDG_VERSION / 256) + std::to_string(WDG_VERSION / 16 % 16) +
                          std::to_string(WDG_VERSION % 16) + "\"";
    const std::string odd = "{device=\"/dev/a\\\\b\\\"q\\\"\\nc\"}";
    const std::string usb = "{device=\"/dev/ttyUSB0\"}";
    EXPECT_EQ(read_file(prom),
              "# HELP uart_watchdog_info The daemon's version.\n# TYPE uart_watchdog_info gauge\n"
              "uart_watchdog_info{version=" + v + "} 1\n"
              "# HELP uart_watchdog_start_time_seconds When the daemon started, as a unix time.\n"
              "# TYPE uart_watchdog_start_time_seconds gauge\nuart_watchdog_start_time_seconds 1800000000\n"
              "# HELP uart_watchdog_metrics_time_seconds When this state was written, as a unix time.\n"
              "# TYPE uart_watchdog_metrics_time_seconds gauge\n"
              "uart_watchdog_metrics_time_seconds -9223372036854775808\n"
              "# HELP uart_watchdog_boards_linked Boards the daemon keeps alive now.\n"
              "# TYPE uart_watchdog_boards_linked gauge\nuart_watchdog_boards_linked 1\n"
              "# HELP uart_watchdog_state What the daemon is doing: 1 for its state, 0 for the others.\n"
              "# TYPE uart_watchdog_state gauge\n"
              "uart_watchdog_state{state=\"feeding\"} 0\nuart_watchdog_state{state=\"no_board\"} 0\n"
              "uart_watchdog_state{state=\"stopped\"} 0\nuart_watchdog_state{state=\"disabled\"} 0\n"
              "uart_watchdog_state{state=\"restart_pending\"} 0\nuart_watchdog_state{state=\"starving\"} 0\n"
              "uart_watchdog_state{state=\"budget_spent\"} 1\n"
              "# HELP uart_watchdog_board_info A board the daemon found: its firmware version.\n"
              "# TYPE uart_watchdog_board_info gauge\n"
              "uart_watchdog_board_info{device=\"/dev/ttyUSB0\",firmware=\"0a3f\"} 1\n"
              "uart_watchdog_board_info{device=\"/dev/a\\\\b\\\"q\\\"\\nc\",firmware=\"0000\"} 1\n"
              "# HELP uart_watchdog_board_linked 1 while the board is kept alive, 0 once it is lost.\n"
              "# TYPE uart_watchdog_board_linked gauge\n"
              "uart_watchdog_board_linked" + usb + " 1\nuart_watchdog_board_linked" + odd + " 0\n"
              "# HELP uart_watchdog_board_last_keepalive_time_seconds When the board last answered a "
              "keep-alive, as a unix time.\n# TYPE uart_watchdog_board_last_keepalive_time_seconds gauge\n"
              "uart_watchdog_board_last_keepalive_time_seconds" + usb + " 1800000009\n"
              "uart_watchdog_board_last_keepalive_time_seconds" + odd + " -5\n"
              "# HELP uart_watchdog_board_keepalive_failures_total Keep-alives the board did not answer in time.\n"
              "# TYPE uart_watchdog_board_keepalive_failures_total counter\n"
              "uart_watchdog_board_keepalive_failures_total" + usb + " -1\n"
              "uart_watchdog_board_keepalive_failures_total" + odd + " 0\n"
              "# HELP uart_watchdog_board_resets Resets the board says it has done.\n"
              "# TYPE uart_watchdog_board_resets gauge\nuart_watchdog_board_resets" + usb + " 7\n"
              "# HELP uart_watchdog_board_drops_total Times the board left the list (keep-alives missed in a "
              "row, or its line hung up).\n# TYPE uart_watchdog_board_drops_total counter\n"
              "uart_watchdog_board_drops_total" + usb + " 2\nuart_watchdog_board_drops_total" + odd + " 0\n"
              "# HELP uart_watchdog_board_resets_since_last_run How often the board reset the machine since "
              "the daemon last saw it (its count's rise).\n"
              "# TYPE uart_watchdog_board_resets_since_last_run gauge\n"
              "uart_watchdog_board_resets_since_last_run" + usb + " 1\n"
              "# HELP uart_watchdog_check_consecutive_failures Process checks in a row that said the process "
              "is not running.\n# TYPE uart_watchdog_check_consecutive_failures gauge\n"
              "uart_watchdog_check_consecutive_failures 3\n"
              "# HELP uart_watchdog_check_last_verdict_time_seconds When a process check last gave a verdict, "
              "as a unix time (0: never).\n# TYPE uart_watchdog_check_last_verdict_time_seconds gauge\n"
              "uart_watchdog_check_last_verdict_time_seconds 1800000005\n"
              "# HELP uart_watchdog_check_last_good_time_seconds When a process check last said the process "
              "runs, as a unix time (0: never).\n# TYPE uart_watchdog_check_last_good_time_seconds gauge\n"
              "uart_watchdog_check_last_good_time_seconds 0\n"
              "# HELP uart_watchdog_check_timeouts_total Process checks killed for running too long.\n"
              "# TYPE uart_watchdog_check_timeouts_total counter\nuart_watchdog_check_timeouts_total 1\n"
              "# HELP uart_watchdog_restart_requests_total Machine restarts the daemon asked for, by reason.\n"
              "# TYPE uart_watchdog_restart_requests_total counter\n"
              "uart_watchdog_restart_requests_total{reason=\"process_check\"} 2\n"
              "uart_watchdog_restart_requests_total{reason=\"scheduled\"} 0\n"
              "uart_watchdog_restart_requests_total{reason=\"not_a_board\"} 0\n"
              "uart_watchdog_restart_requests_total{reason=\"video_cards\"} 18446744073709551615\n"
              "# HELP uart_watchdog_last_restart_time_seconds When the last restart on the record was asked "
              "for (unix time), and why.\n# TYPE uart_watchdog_last_restart_time_seconds gauge\n"
              "uart_watchdog_last_restart_time_seconds{reason=\"process_check\"} 1799999000\n"
              "# HELP uart_watchdog_restart_budget Restarts allowed in 24 hours (0: no limit).\n"
              "# TYPE uart_watchdog_restart_budget gauge\nuart_watchdog_restart_budget 3\n"
              "# HELP uart_watchdog_restart_budget_spent 1 while the restart budget is spent: no restart is "
              "asked for.\n# TYPE uart_watchdog_restart_budget_spent gauge\nuart_watchdog_restart_budget_spent 1\n"
              "# HELP uart_watchdog_video_cards Display-class PCI devices counted now.\n"
              "# TYPE uart_watchdog_video_cards gauge\nuart_watchdog_video_cards 1\n"
              "# HELP uart_watchdog_video_cards_expected Display-class PCI devices counted at start.\n"
              "# TYPE uart_watchdog_video_cards_expected gauge\nuart_watchdog_video_cards_expected 2\n");

    daemon_stats full;
    full.start_time = 1;
    for (int i = 0; i < MAX_DEVICE_STATS; ++i) {
        std::string name = "/dev/" + std::to_string(i) + std::string(DEVICE_NAME_MAX, '"');
        device_stats* b = stats_for(&full, name.c_str());
        b->linked = true;
        b->firmware = 0xffff;
        b->last_keepalive = INT64_MAX;
        b->failures = UINT64_MAX;
        b->drops = UINT64_MAX;
        b->reset_count = INT32_MAX;
        b->resets_since = INT32_MAX;
    }
    const std::string small = read_file(prom);
    ASSERT_TRUE(write_metrics(full, prom.c_str(), INT64_MAX));
    std::string text = read_file(prom);
    uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : text)
        hash = (hash ^ c) * 1099511628211ULL;
    EXPECT_EQ(text.size(), FULL_SIZE) << text.substr(0, 400);
    EXPECT_EQ(hash, FULL_HASH) << text.substr(0, 400);

    // The two files take turns: the earlier text is put aside and written over next time, cut
    // to the new text's length.
    struct stat first, now;
    ASSERT_EQ(stat((prom + ".tmp").c_str(), &first), 0);
    EXPECT_EQ(read_file(prom + ".tmp"), small) << "the earlier text is put aside";
    ASSERT_TRUE(write_metrics(st, prom.c_str(), INT64_MIN));
    EXPECT_EQ(read_file(prom), small);
    ASSERT_EQ(stat(prom.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, first.st_ino) << "the file put aside is reused, not made anew";
    EXPECT_EQ(read_file(prom + ".tmp").size(), FULL_SIZE);
    ASSERT_TRUE(write_metrics(st, prom.c_str(), INT64_MIN));
    EXPECT_EQ(read_file(prom), small) << "nothing of the longer text is left";
}

TEST_F(Cycle, StatusSaysWhetherEveryBoardIsFed)
{
    std::string prom = dir_ + "/state.prom";
    daemon_stats st;
    st.start_time = 1000;
    st.boards_linked = 1;
    st.state = STATE_FEEDING;
    device_stats* d = stats_for(&st, "/dev/ttyUSB0");
    d->linked = true;
    d->last_keepalive = 1995;
    d->reset_count = 3;
    ASSERT_TRUE(write_metrics(st, prom.c_str(), 2000));
    struct Case {
        const char* what;
        int64_t now;
        int status;
    };
    const Case cases[] = {
        {"fed 5 s before a fresh write", 2003, 0},
        {"the file is stale: the daemon stopped writing", 2000 + 60, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(print_status(prom.c_str(), c.now), c.status) << c.what;
    // Every other state is said, and none of them is feeding, however fresh its keep-alives.
    for (int i = 0; i < STATE_COUNT; ++i) {
        st.state = static_cast<daemon_state>(i);
        ASSERT_TRUE(write_metrics(st, prom.c_str(), 2000));
        std::string before = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        EXPECT_EQ(print_status(prom.c_str(), 2003), i == STATE_FEEDING ? 0 : 1) << state_label(st.state);
        std::string said = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        std::printf("%s", before.c_str());
        EXPECT_NE(said.find(std::string("  state: ") + state_label(st.state) + ".\n"), std::string::npos) << said;
    }
    st.state = STATE_FEEDING;

    d->last_keepalive = 1980;  // linked, but not fed for 20 s
    ASSERT_TRUE(write_metrics(st, prom.c_str(), 2000));
    EXPECT_EQ(print_status(prom.c_str(), 2001), 1);
    st.boards_linked = 0;
    d->linked = false;
    ASSERT_TRUE(write_metrics(st, prom.c_str(), 2000));
    EXPECT_EQ(print_status(prom.c_str(), 2001), 1) << "no board linked";
    EXPECT_EQ(print_status((dir_ + "/none.prom").c_str(), 2001), 2);
    std::string said = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_NE(said.find("  /dev/ttyUSB0: last keep-alive 5 s before that, 0 failed in all, board resets 3.\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("feeding: NO\n"), std::string::npos);
}

// Spoilt metrics files: nothing in them may read as "feeding: yes", and nothing out of range
// may reach a number "-status" prints (each row once broke it under the fuzzer).
TEST_F(Cycle, StatusTrustsNoSpoiltFile)
{
    const std::string prom = dir_ + "/spoilt.prom";
    const std::string fed =
        "uart_watchdog_board_linked{device=\"/dev/ttyUSB0\"} 1\n"
        "uart_watchdog_board_last_keepalive_time_seconds{device=\"/dev/ttyUSB0\"} 1999\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a metrics time of 1e300", "uart_watchdog_metrics_time_seconds 1e300\nuart_watchdog_boards_linked 1\n"},
        {"inf", "uart_watchdog_metrics_time_seconds inf\nuart_watchdog_boards_linked 1\n" + fed},
        {"nan", "uart_watchdog_metrics_time_seconds 2000\nuart_watchdog_boards_linked nan\n" + fed},
        {"a negative count", "uart_watchdog_metrics_time_seconds 2000\nuart_watchdog_boards_linked -3\n" + fed},
        {"a count beyond any int", "uart_watchdog_metrics_time_seconds 2000\nuart_watchdog_boards_linked 1\n"
                                   "uart_watchdog_check_consecutive_failures 1e50\n" + fed},
        {"written in the future", "uart_watchdog_metrics_time_seconds 2600\nuart_watchdog_boards_linked 1\n"
                                  "uart_watchdog_board_linked{device=\"/dev/ttyUSB0\"} 1\n"
                                  "uart_watchdog_board_last_keepalive_time_seconds{device=\"/dev/ttyUSB0\"} 2599\n"},
        {"a keep-alive after the write", "uart_watchdog_metrics_time_seconds 2000\nuart_watchdog_boards_linked 1\n"
                                         "uart_watchdog_board_linked{device=\"/dev/ttyUSB0\"} 1\n"
                                         "uart_watchdog_board_last_keepalive_time_seconds{device=\"/dev/ttyUSB0\"} 9e9\n"},
        {"started after the write", "uart_watchdog_metrics_time_seconds 2000\nuart_watchdog_start_time_seconds 3000\n"
                                    "uart_watchdog_boards_linked 1\n" + fed},
    };
    for (const auto& c : cases) {
        std::ofstream(prom, std::ios::trunc) << c.text;
        EXPECT_EQ(print_status(prom.c_str(), 2001), 2) << c.what;
    }
    std::string said = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_EQ(said.find("feeding: yes"), std::string::npos) << said;
}

// A spoilt restart record spends no budget: times out of range, negative or unreadable count
// for nothing, and a line of any length is one entry.
TEST_F(Cycle, RestartRecordCountsOnlyWhatItCanRead)
{
    const std::string state = dir_ + "/record";
    ASSERT_EQ(mkdir(state.c_str(), 0755), 0);
    const int64_t now = 1800000000;
    const struct {
        const char* what;
        std::string text;
        int count;
    } cases[] = {
        {"the smallest long long", "-9223372036854775808 process check\n", 0},
        {"beyond a long long", "99999999999999999999999 x\n-99999999999999999999999 y\n", 0},
        {"not a number", "soon scheduled\n\n", 0},
        {"a long reason", "1799999000 " + std::string(400, 'r') + "\n1799999500 scheduled\n", 2},
        {"one of each", "1799999000 ok\n-9223372036854775808 x\n1800000100 future\n", 1},
    };
    for (const auto& c : cases) {
        std::ofstream(state + "/restarts", std::ios::trunc) << c.text;
        EXPECT_EQ(restarts_in_window(state.c_str(), now), c.count) << c.what;
    }
}

// The record keeps the last restart however old, never grows past MAX_RECORDED lines, and
// hands on only what it can read; the boards' counts likewise.
TEST_F(Cycle, RestartRecordKeepsTheLastAndStaysSmall)
{
    const std::string state = dir_ + "/record";
    ASSERT_EQ(mkdir(state.c_str(), 0755), 0);
    const int64_t now = 1800000000;
    int64_t when = 0;
    char reason[32];
    std::ofstream(state + "/restarts", std::ios::trunc)
        << "1700000000 process_check\n1800000500 future\n" << std::string(5000, '9') << " x\n";
    ASSERT_TRUE(last_restart(state.c_str(), now, &when, reason, sizeof reason));
    EXPECT_EQ(when, 1700000000);
    EXPECT_STREQ(reason, "process_check");
    EXPECT_EQ(restarts_in_window(state.c_str(), now), 0) << "older than a day: no budget spent";

    std::ofstream big(state + "/restarts", std::ios::trunc);
    for (int i = 0; i < 3 * MAX_RECORDED; ++i)
        big << now - 3 * MAX_RECORDED + i << " scheduled\n";
    big << now - 1 << " a\"b{\xff}\n";
    big.close();
    ASSERT_TRUE(last_restart(state.c_str(), now, &when, reason, sizeof reason));
    EXPECT_STREQ(reason, "a_b___") << "a label in the metrics: nothing to escape";
    ASSERT_TRUE(record_restart(state.c_str(), now, "video_cards"));
    EXPECT_EQ(count_of(read_file(state + "/restarts"), "\n"), static_cast<size_t>(MAX_RECORDED));
    ASSERT_TRUE(last_restart(state.c_str(), now, &when, reason, sizeof reason));
    EXPECT_EQ(when, now);
    EXPECT_STREQ(reason, "video_cards");

    std::ofstream(state + "/board_resets", std::ios::trunc)
        << "3 /dev/ttyUSB0\n-1 /dev/a\n99999999999 /dev/b\nabc /dev/c\n5 \n7\n" << std::string(400, '1')
        << " /dev/d\n4 /dev/ttyUSB1\n";
    board_counts counts;
    read_board_counts(state.c_str(), &counts);
    ASSERT_EQ(counts.n, 2);
    EXPECT_STREQ(counts.entries[0].device, "/dev/ttyUSB0");
    EXPECT_EQ(counts.entries[0].count, 3);
    EXPECT_EQ(counts.entries[1].count, 4);
}

TEST_F(Cycle, RestartBudgetSurvivesTheDaemonAndItsWindowSlides)
{
    std::string state = dir_ + "/state";
    plug("board0");
    int64_t t0 = fake_wall;
    // Each run is a new daemon (the machine restarted): only the file remembers.
    struct Run {
        int64_t at;
        bool asked;
    };
    const Run runs[] = {{t0, true}, {t0 + 3600, true}, {t0 + 7200, false}, {t0 + 24 * 3600 + 1, true}};
    for (const Run& r : runs) {
        fake_wall = r.at;
        init({"-max_restarts", "2", "-state_dir", state.c_str()});
        wd_.wall_now = fake_now;
        EXPECT_EQ(request_restart(&wd_, 0, REASON_PROCESS_CHECK, nullptr), r.asked) << r.at - t0;
        settle_restart(0);
        if (!r.asked) {
            EXPECT_TRUE(wd_.stats.budget_spent);
            EXPECT_EQ(wd_.restart, RESTART_NONE);
            cycle_boards(&wd_, 0);  // and the keep-alives go on
            EXPECT_GT(wd_.count, 0);
            close_uart(wd_.boards[0].fd);
            wd_.count = 0;
        }
    }
    fake_wall = t0;
    EXPECT_EQ(shutdowns(), "-r now\n-r now\n-r now\n");
    EXPECT_EQ(count_of(log(), "restart budget spent: 2 restarts asked for in 24 hours; no more.\n"), 1u);
    // Entries older than a day count for nothing, but stay: the last restart is told at start
    // however long ago it was.
    EXPECT_EQ(count_of(read_file(state + "/restarts"), "\n"), 3u) << read_file(state + "/restarts");
    EXPECT_EQ(restarts_in_window(state.c_str(), t0 + 24 * 3600 + 1), 2);
}

TEST_F(Cycle, VideoCardsFallingOffTheBusAskTheRestart)
{
    std::string pci = dir_ + "/pci";
    mkdir(pci.c_str(), 0755);
    const std::pair<const char*, const char*> devices[] = {
        {"0000:01:00.0", "0x030000"}, {"0000:02:00.0", "0x030200"}, {"0000:00:1f.0", "0x060100"}};
    for (const auto& [slot, cls] : devices) {
        mkdir((pci + "/" + slot).c_str(), 0755);
        write_file(pci + "/" + slot + "/class", std::string(cls) + "\n");
    }
    EXPECT_EQ(count_video_cards(pci.c_str()), 2);
    EXPECT_EQ(count_video_cards((dir_ + "/nothing").c_str()), -1);

    init({"-check_gpus", "-pci_devices", pci.c_str(), "-process_scan", "0"});
    EXPECT_EQ(wd_.stats.video_cards_expected, 2);
    auto counts = [&](int n) {
        for (int i = 0; i < n * VIDEO_CARD_PERIOD_CYCLES; ++i)
            video_card_step(&wd_, 0);
    };
    std::system(("rm -r " + pci + "/0000:02:00.0").c_str());
    counts(2);
    write_file(pci + "/0000:02:00.0.class", "");  // unrelated file: no card
    EXPECT_EQ(wd_.restart, RESTART_NONE) << "two low counts are not yet three";
    counts(1);
    settle_restart(0);
    EXPECT_EQ(wd_.restart, RESTART_ASKED);
    EXPECT_EQ(wd_.stats.restarts[REASON_VIDEO_CARDS], 1u);
    EXPECT_NE(log().find("video card count 1, expected 2\n"), std::string::npos) << log();
}

// The daemon's own files with a FIFO nobody reads or a device in their place: every open would
// wait for ever (the keep-alives with it). Each is refused at once and said once.
TEST_F(Cycle, OwnFilesThatAreNotRegularFilesAreRefusedWithoutWaiting)
{
    alarm(20);  // a blocked open ends the test here instead of hanging it
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);

    // Said once until an entry goes in again.
    for (const char* path : {fifo.c_str(), fifo.c_str(), log_path_.c_str(), "/dev/null",
                             log_path_.c_str()}) {
        wd_.log.path = path;
        write_log(&wd_.log, "entry\n");
    }
    EXPECT_EQ(log(), "[ T ] : entry\n[ T ] : entry\n");

    daemon_stats st;
    errno = 0;
    EXPECT_FALSE(write_metrics(st, fifo.c_str(), 2000));
    EXPECT_EQ(errno, NOT_A_REGULAR_FILE);
    EXPECT_EQ(print_status(fifo.c_str(), 2000), 2);
    // A FIFO left under the temporary's name is replaced by a file of our own.
    const std::string prom = dir_ + "/state.prom";
    ASSERT_EQ(mkfifo((prom + ".tmp").c_str(), 0644), 0);
    EXPECT_TRUE(write_metrics(st, prom.c_str(), 2000));
    EXPECT_NE(read_file(prom).find("uart_watchdog_metrics_time_seconds 2000\n"), std::string::npos);
    // Nor is a link under that name written through: a symbolic one, or a second name of a file
    // that is not the daemon's alone.
    const std::string victim = dir_ + "/victim";
    for (int hard = 0; hard < 2; ++hard) {
        write_file(victim, "someone's\n");
        unlink((prom + ".tmp").c_str());
        ASSERT_EQ(hard ? link(victim.c_str(), (prom + ".tmp").c_str()) : symlink(victim.c_str(), (prom + ".tmp").c_str()), 0);
        EXPECT_TRUE(write_metrics(st, prom.c_str(), 2001 + hard));
        EXPECT_EQ(read_file(victim), "someone's\n") << (hard ? "hard link" : "symbolic link");
        EXPECT_NE(read_file(prom).find("uart_watchdog_metrics_time_seconds " + std::to_string(2001 + hard) + "\n"),
                  std::string::npos);
    }

    const std::string state = dir_ + "/state";
    mkdir(state.c_str(), 0755);
    ASSERT_EQ(mkfifo((state + "/restarts").c_str(), 0644), 0);
    EXPECT_EQ(restarts_in_window(state.c_str(), 2000), 0);
    EXPECT_FALSE(restart_record_writable(state.c_str()));
    errno = 0;
    EXPECT_FALSE(record_restart(state.c_str(), 2000, "process_check"));
    EXPECT_EQ(errno, NOT_A_REGULAR_FILE);
    alarm(0);

    std::string said = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_EQ(count_of(said, fifo + " is not a regular file (a FIFO, a device?): log entries are "
                              "not written there.\n"), 1u) << said;
    EXPECT_EQ(count_of(said, "/dev/null is not a regular file"), 1u) << said;
}

// The metrics file's files and folder stay open between rewrites; whatever is done to them in
// between, each rewrite lands at the path as it leads now, and nothing but the daemon's own
// file is ever written.
TEST_F(Cycle, AKeptMetricsFileFollowsItsPath)
{
    const std::string folder = dir_ + "/metrics", prom = folder + "/u.prom", tmp = prom + ".tmp";
    const std::string victim = dir_ + "/victim", second_name = dir_ + "/second";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    auto open_fds = [] {
        int n = 0;
        for (int fd = 0; fd < 1024; ++fd)
            n += fcntl(fd, F_GETFD) != -1;
        return n;
    };
    const int fds_before = open_fds();
    auto time_line = [](int64_t t) { return "uart_watchdog_metrics_time_seconds " + std::to_string(t) + "\n"; };
    auto inode = [](const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    daemon_stats st;
    kept_replacement k;
    int64_t t = 1000;
    for (; t < 1003; ++t)
        ASSERT_TRUE(write_metrics(st, prom.c_str(), t, &k));
    // Two files take turns: the one put aside keeps the earlier text, and nothing is made anew.
    ino_t earlier = inode(tmp);
    ASSERT_TRUE(write_metrics(st, prom.c_str(), t, &k));
    EXPECT_EQ(inode(prom), earlier);
    EXPECT_NE(read_file(tmp).find(time_line(t - 1)), std::string::npos);

    struct Case {
        const char* what;
        std::function<void()> meddle;
    };
    const Case cases[] = {
        {"nothing", [] {}},
        {"a symbolic link under the temporary's name",
         [&] {
             unlink(tmp.c_str());
             symlink(victim.c_str(), tmp.c_str());
         }},
        {"a second name given to the temporary", [&] { link(tmp.c_str(), second_name.c_str()); }},
        {"the file removed", [&] { unlink(prom.c_str()); }},
        {"the file replaced by another", [&] {
             write_file(dir_ + "/other", "other\n");
             rename((dir_ + "/other").c_str(), prom.c_str());
         }},
        {"the folder moved away and made anew", [&] {
             rename(folder.c_str(), (folder + ".old").c_str());
             mkdir(folder.c_str(), 0755);
         }},
    };
    for (const Case& c : cases) {
        write_file(victim, "someone's\n");
        unlink(second_name.c_str());
        c.meddle();
        std::string second_before = read_file(second_name);
        ++t;
        ASSERT_TRUE(write_metrics(st, prom.c_str(), t, &k)) << c.what;
        EXPECT_NE(read_file(prom).find(time_line(t)), std::string::npos) << c.what;
        EXPECT_EQ(read_file(victim), "someone's\n") << c.what;
        EXPECT_EQ(read_file(second_name), second_before) << c.what;
        ++t;
        ASSERT_TRUE(write_metrics(st, prom.c_str(), t, &k)) << c.what << ", the write after";
        EXPECT_NE(read_file(prom).find(time_line(t)), std::string::npos) << c.what << ", the write after";
    }
    EXPECT_EQ(read_file(folder + ".old/u.prom").find(time_line(t)), std::string::npos)
        << "the moved folder is left as it was";

    // A FIFO put in the file's place is refused and left there; the file comes back once it goes.
    unlink(prom.c_str());
    ASSERT_EQ(mkfifo(prom.c_str(), 0644), 0);
    errno = 0;
    EXPECT_FALSE(write_metrics(st, prom.c_str(), ++t, &k));
    EXPECT_EQ(errno, NOT_A_REGULAR_FILE);
    struct stat fifo;
    EXPECT_TRUE(stat(prom.c_str(), &fifo) == 0 && S_ISFIFO(fifo.st_mode));
    unlink(prom.c_str());
    EXPECT_TRUE(write_metrics(st, prom.c_str(), ++t, &k));
    EXPECT_NE(read_file(prom).find(time_line(t)), std::string::npos);

    drop_kept(&k);
    EXPECT_EQ(open_fds(), fds_before) << "a descriptor left open";
}

// An unwritable state folder (here under a regular file, which even root cannot write into):
// said in the run log at start and when a restart goes unrecorded; the restart is asked anyway.
TEST_F(Cycle, AnUnwritableStateFolderIsSaidInTheLog)
{
    write_file(dir_ + "/file", "");
    const std::string state = dir_ + "/file/state";
    EXPECT_FALSE(restart_record_writable(state.c_str()));
    EXPECT_TRUE(restart_record_writable((dir_ + "/new").c_str())) << "made when first needed";
    init({"-max_restarts", "2", "-state_dir", state.c_str()});
    EXPECT_TRUE(request_restart(&wd_, 0, REASON_PROCESS_CHECK, nullptr));
    settle_restart(0);
    EXPECT_EQ(shutdowns(), "-r now\n");
    EXPECT_EQ(count_of(log(), "[ T ] : can't record the restart in " + state +
                                  "/restarts (Not a directory): -max_restarts does not count it.\n"),
              1u)
        << log();
}

// ---- safety paths: what asks a restart, how often, and on which clock ----

// A second reason while a restart is already under way (the process check, then the day test)
// asks nothing more: shutdown runs once.
TEST_F(Cycle, ASecondRestartRequestRunsNoSecondShutdown)
{
    init({"-restart_days", "1"});
    EXPECT_TRUE(request_restart(&wd_, 0, REASON_PROCESS_CHECK, nullptr));
    EXPECT_FALSE(request_restart(&wd_, 1000, REASON_VIDEO_CARDS, "video card count 1, expected 2\n"));
    day_step(&wd_, DAY_MS + 1);
    settle_restart(2000);
    EXPECT_EQ(wd_.restart, RESTART_ASKED);
    EXPECT_EQ(shutdowns(), "-r now\n");
    EXPECT_EQ(wd_.stats.restarts[REASON_PROCESS_CHECK] + wd_.stats.restarts[REASON_VIDEO_CARDS] +
                  wd_.stats.restarts[REASON_SCHEDULED],
              1u);
}

// "-max_restarts 1" from an empty record: the first restart is written down, so the daemon of
// the next boot asks none (a reboot loop ends there).
TEST_F(Cycle, OneRestartAllowedIsRecordedAndTheNextRunAsksNone)
{
    const std::string state = dir_ + "/state";
    init({"-max_restarts", "1", "-state_dir", state.c_str()});
    wd_.wall_now = fake_now;
    EXPECT_TRUE(request_restart(&wd_, 0, REASON_PROCESS_CHECK, nullptr));
    settle_restart(0);
    EXPECT_EQ(restarts_in_window(state.c_str(), fake_wall), 1);

    init({"-max_restarts", "1", "-state_dir", state.c_str()});  // the machine came back
    wd_.wall_now = fake_now;
    EXPECT_FALSE(request_restart(&wd_, 0, REASON_SCHEDULED, nullptr));
    EXPECT_TRUE(wd_.stats.budget_spent);
    EXPECT_EQ(shutdowns(), "-r now\n");
}

// "restart now." and "reboot computer." once per restart that goes out: not again for the
// process series that follows, nor the day that comes while it is pending; a spent budget is
// said once and logs no reboot line.
TEST_F(Cycle, RestartLinesAreSaidOncePerRequest)
{
    auto twelve_failed_checks_and_two_days = [this]() {
        for (int i = 0; i < 2 * PROCESS_RESTART_THRESHOLD; ++i)
            if (judge_process_output(&wd_, "is_run=false"))
                request_restart(&wd_, i * 1000, REASON_PROCESS_CHECK, nullptr);
        day_step(&wd_, DAY_MS + 1);
        day_step(&wd_, 2 * DAY_MS + 1);
    };
    init({"-restart_days", "1"});
    twelve_failed_checks_and_two_days();
    settle_restart(0);
    EXPECT_EQ(count_of(log(), "restart now."), 1u) << log();
    EXPECT_EQ(count_of(log(), "reboot computer."), 1u) << log();
    EXPECT_EQ(current_state(&wd_), STATE_RESTART_PENDING);

    const std::string state = dir_ + "/spent";
    ASSERT_EQ(mkdir(state.c_str(), 0755), 0);
    write_file(state + "/restarts", std::to_string(fake_wall - 60) + " process_check\n");
    std::remove(log_path_.c_str());
    init({"-restart_days", "1", "-max_restarts", "1", "-state_dir", state.c_str()});
    wd_.wall_now = fake_now;
    twelve_failed_checks_and_two_days();
    EXPECT_EQ(count_of(log(), "restart budget spent"), 1u) << log();
    EXPECT_EQ(count_of(log(), "reboot computer."), 0u) << log();
    EXPECT_EQ(count_of(log(), "restart now."), 0u) << log();
    EXPECT_EQ(current_state(&wd_), STATE_BUDGET_SPENT);
    EXPECT_EQ(shutdowns(), "-r now\n");
}

// The metrics say how many checks in a row failed at the moment of the restart: 6, not the
// counter already cleared for the next series.
TEST_F(Check, TheSixthFailedCheckShowsSixInTheMetrics)
{
    const std::string prom = dir_ + "/state.prom";
    write_file(dir_ + "/monitor_process.sh", "echo is_run=false\n");
    init({"-process_scan", "10", "-restart_days", "0", "-metrics_file", prom.c_str()});
    for (int i = 1; i <= 6; ++i) {
        run_due_check(i * 10000);
        for (double end = mono_now() + 10; wd_.check.pid > 0 && mono_now() < end; usleep(10 * 1000))
            check_step(&wd_, i * 10000);
        EXPECT_EQ(wd_.stats.check_failures_in_row, i) << "check " << i;
    }
    EXPECT_EQ(wd_.restart, RESTART_ASKED);
    EXPECT_EQ(wd_.monitor_count, 0) << "the next series starts afresh";
    metrics_step(&wd_, 60000);
    EXPECT_NE(read_file(prom).find("\nuart_watchdog_check_consecutive_failures 6\n"),
              std::string::npos)
        << read_file(prom);
    settle_restart(60000);
}

// The days are counted on the cycle's own clock (wd->boot_now), whatever the wall clock says.
int64_t fake_boot = 0;
int64_t fake_boot_now()
{
    return fake_boot;
}

TEST_F(Cycle, TheDayCountFollowsTheCyclesClock)
{
    init({"-restart_days", "2"});
    wd_.boot_now = fake_boot_now;
    const struct {
        int64_t at;
        int32_t days;
        restart_state restart;
    } steps[] = {{DAY_MS - 1, 0, RESTART_NONE},
                 {DAY_MS, 1, RESTART_NONE},
                 {2 * DAY_MS - 1, 1, RESTART_NONE},
                 {2 * DAY_MS, 2, RESTART_ASKED}};
    for (const auto& step : steps) {
        fake_boot = step.at;
        run_cycle(&wd_);
        EXPECT_EQ(wd_.days_count, step.days) << step.at;
        EXPECT_EQ(wd_.restart, step.restart) << step.at;
    }
    settle_restart(fake_boot);
    EXPECT_EQ(shutdowns(), "-r now\n");
}

// "-disable" that disables nothing (no node, or only a device that is no board) ends with 1:
// a script or an operator must not read it as the boards being off.
TEST_F(Cycle, DisableThatFindsNoBoardFails)
{
    const std::string lock = dir_ + "/lock";
    const char* words[] = {"uart_watchdog", "-disable", "-devices", pattern_.c_str(),
                           "-log_file", log_path_.c_str(), "-lock_file", lock.c_str()};
    watch_dog_options o = parse_options(8, const_cast<char**>(words));
    EXPECT_EQ(disable_boards(o), 1) << "no node at all";
    plug("board0", {"--version", "0000"});
    EXPECT_EQ(disable_boards(o), 1) << "a device that is no board";
    EXPECT_EQ(log(), "");
    SimBoard& board = plug("board1");
    EXPECT_EQ(disable_boards(o), 0);
    EXPECT_EQ(count_rx(board, CMD_DISABLE, 1u), 1u);
}


}  // namespace
