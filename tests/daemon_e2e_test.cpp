// The real uart_watchdog binary against simulated boards: start sequence, keep-alive, pending
// command, list drop and rescan, unplugging, the process check and option errors.
// A fake shutdown comes first on PATH and the real one is not on it at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "protocol.h"
#include "sim_board.h"

constexpr uint8_t STOP_BYTE = 0x7F;

namespace {

using Bytes = std::vector<uint8_t>;
using Commands = std::vector<Bytes>;

void write_file(const std::string& path, const std::string& text, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

double rx_time(const std::vector<SimEvent>& events, size_t nth)
{
    size_t seen = 0;
    for (const SimEvent& e : events)
        if (e.kind == "rx" && seen++ == nth)
            return e.t;
    return -1;
}

const Bytes PROBE = {CMD_PROBE};
const Bytes SOUND_ON = {CMD_SOUND_ON};
const Bytes FEED_180 = {0x12};
const Bytes RESET_NOW = {CMD_RESET_NOW};
const Bytes QUERY = {CMD_QUERY_RESETS, 0x03};

// A private folder with the daemon's working directory, its fake shutdown, its log file and
// the places where simulated boards appear (dir/ttyUSB0 ...).
class Daemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/wde2e.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        mkdir((dir_ + "/bin").c_str(), 0755);
        write_file(dir_ + "/bin/shutdown",
                   "#!/bin/sh\necho \"$*\" >> \"" + dir_ + "/shutdown.txt\"\n", 0755);
        write_file(dir_ + "/monitor_process.sh", "echo is_run=true\n");
    }

    void TearDown() override
    {
        stop();
        boards_.clear();
        if (!HasFailure())
            std::system(("rm -rf " + dir_).c_str());
        else
            std::printf("kept %s for a look\n", dir_.c_str());
    }

    // Plugs a simulated board in at dir/<node>.
    SimBoard& plug(const std::string& node, std::vector<std::string> args = {})
    {
        boards_.push_back(std::make_unique<SimBoard>(std::move(args), dir_ + "/" + node));
        return *boards_.back();
    }

    // Starts uart_watchdog with "-state_dir" into the folder (the test's words win), these
    // words, then "-devices dir/ttyUSB*", "-log_file" and "-lock_file" into the folder; its
    // output goes to trace.txt, or to out_fd when given, or nowhere with standard input, output
    // and error closed (CLOSED_STDIO).
    static constexpr int CLOSED_STDIO = -2;
    pid_t start(std::vector<std::string> words, bool with_paths = true, int out_fd = -1)
    {
        if (with_paths) {
            words.insert(words.end(), {"-devices", dir_ + "/ttyUSB*", "-log_file", log_path(),
                                       "-lock_file", dir_ + "/lock"});
            words.insert(words.begin(), {"-state_dir", dir_ + "/state"});
        }
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.c_str()) != 0)
                _exit(127);
            // The real shutdown lives in /usr/sbin and /sbin: neither is on this PATH.
            setenv("PATH", (dir_ + "/bin:/usr/bin:/bin").c_str(), 1);
            for (const auto& [name, value] : env_)
                setenv(name.c_str(), value.c_str(), 1);
            if (out_fd == CLOSED_STDIO) {
                for (int fd = 0; fd <= 2; ++fd)
                    close(fd);
            } else {
                int out = out_fd >= 0 ? out_fd
                                      : open((dir_ + "/trace.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(out, 1);
                dup2(out, 2);
            }
            std::vector<char*> argv = {const_cast<char*>(UART_WATCHDOG_PATH)};
            for (std::string& w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(UART_WATCHDOG_PATH, argv.data());
            _exit(127);
        }
        if (pid_ <= 0)
            pid_ = pid;
        return pid;
    }

    // Waits for a daemon (the first by default) to end by itself; its exit status, or -1 if it
    // had to be killed.
    int exit_status(double seconds, pid_t pid = 0)
    {
        if (pid == 0)
            pid = pid_;
        for (double end = mono_now() + seconds; mono_now() < end; usleep(10000)) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                if (pid == pid_)
                    pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (pid == pid_)
            pid_ = -1;
        return -1;
    }

    // Stops the first daemon: SIGTERM, and SIGKILL should it still run 10 s later (a daemon
    // stuck in a system call must fail the test, not hang it).
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            exit_status(10);
        }
    }

    bool trace_has(const std::string& text, double seconds)
    {
        for (double end = mono_now() + seconds; mono_now() < end; usleep(20000))
            if (trace().find(text) != std::string::npos)
                return true;
        return false;
    }

    std::string log_path() const { return dir_ + "/runlog.txt"; }
    std::string log() const { return unstamp(read_file(log_path())); }
    std::string trace() const { return read_file(dir_ + "/trace.txt"); }
    std::string shutdowns() const { return read_file(shutdowns_path()); }
    std::string shutdowns_path() const { return dir_ + "/shutdown.txt"; }

    std::string start_entries(long long timeout, long long scan, long long days) const
    {
        return "[ T ] : [ T ] : *******system start*********.\n"
               "[ T ] : WDG_VERSION: 201 \n "
               "[ T ] : timeout_restart(s):" + std::to_string(timeout) +
               ",scan process time(s):" + std::to_string(scan) +
               ",restart pc days:" + std::to_string(days) + ".\n";
    }
    std::string connected_entries(const std::string& node) const
    {
        return "[ T ] : DISABLE_REBOOT_24R, " + dir_ + "/" + node + " ****\n"
               "[ T ] : watch_dog is connected, " + dir_ + "/" + node + " ****\n"
               "[ T ] : board reset count 0, " + dir_ + "/" + node + "\n";
    }

    std::string dir_;
    pid_t pid_ = -1;
    std::vector<std::unique_ptr<SimBoard>> boards_;
    std::vector<std::pair<std::string, std::string>> env_;  // set in the daemon's environment
};

TEST_F(Daemon, StartSequenceThenKeepAliveEverySecond)
{
    SimBoard& board = plug("ttyUSB0", {"--wire-baud", "9600"});
    start({"-timeout", "180", "-process_scan", "0"});
    ASSERT_TRUE(board.wait_for([](const auto& ev) { return rx_time(ev, 10) > 0; }, 15))
        << board.log_text();

    Commands got = board.received();
    got.resize(11);
    EXPECT_EQ(got, (Commands{PROBE, SOUND_ON, PROBE, QUERY, FEED_180, PROBE, PROBE, PROBE, PROBE,
                             PROBE, PROBE}));
    // Six keep-alives from the first on: one a second on average (a late one may be followed
    // by a short gap; the grid holds over the window), none more than half a second late.
    std::vector<SimEvent> ev = board.events();
    RxWindow kept = rx_window(ev, PROBE, rx_time(ev, 5));
    EXPECT_GE(kept.count, 6u) << board.log_text();
    EXPECT_NEAR(kept.mean_gap(), 1.0, 0.1) << board.log_text();
    EXPECT_LT(kept.widest, 1.5) << board.log_text();
    EXPECT_EQ(log(), start_entries(180, 0, 1) + connected_entries("ttyUSB0"));
    std::string t = trace();
    EXPECT_NE(t.find("Version:0384.\n"), std::string::npos) << t;
    EXPECT_NE(t.find("set timeout successful, timeout = 180.\n"
                     "timeout_restart(s):180,scan process time(s):0,restart pc days:1.\n"
                     "set timeout successful.\n"),
              std::string::npos)
        << t;
    EXPECT_EQ(shutdowns(), "");
}

TEST_F(Daemon, PendingCommandReachesTheFirstBoardOnlyInListingOrder)
{
    // ls order: ttyUSB10 comes before ttyUSB2.
    SimBoard& second = plug("ttyUSB2");
    SimBoard& first = plug("ttyUSB10");
    start({"-timeout", "600", "-restart_now", "255", "-process_scan", "0"});
    ASSERT_TRUE(second.wait_for([](const auto& ev) { return rx_time(ev, 7) > 0; }, 15));

    // Both were probed at once; the listing's order shows in who got the pending command.
    Commands a = first.received(), b = second.received();
    a.resize(8);
    b.resize(8);
    const Bytes FEED_600 = {60};
    EXPECT_EQ(a, (Commands{PROBE, SOUND_ON, PROBE, QUERY, FEED_600, PROBE, RESET_NOW, PROBE}));
    EXPECT_EQ(b, (Commands{PROBE, SOUND_ON, PROBE, QUERY, FEED_600, PROBE, PROBE, PROBE}));
    EXPECT_TRUE(first.wait_for([](const auto& ev) {
        for (const SimEvent& e : ev)
            if (e.kind == "reset" && e.detail == "command")
                return true;
        return false;
    }, 2));
    EXPECT_EQ(log(), start_entries(600, 0, 1) + connected_entries("ttyUSB10") +
                         connected_entries("ttyUSB2") + "[ T ] : reset now asked of " + dir_ +
                         "/ttyUSB10 (-restart_now 255).\n[ T ] : -restart_now 255 acknowledged by " +
                         dir_ + "/ttyUSB10.\n");
}

TEST_F(Daemon, AGoneBoardLeavesTheListAloneAndTheOthersKeepTheirKeepAlives)
{
    SimBoard& gone = plug("ttyUSB0", {"--hangup-after", "2.5"});
    SimBoard& stays = plug("ttyUSB1");
    start({"-timeout", "180", "-process_scan", "0"});
    ASSERT_TRUE(gone.wait_for([&](const auto&) { return !gone.running(); }, 10));
    ASSERT_TRUE(trace_has("hung up: left out of the list", 10)) << trace();
    const size_t seen = stays.received().size();
    ASSERT_TRUE(stays.wait_for([&](const auto& ev) { return ev.size() > seen + 2 * 4; }, 10));

    // The board that stayed was fed every second all along, and never scanned or armed again.
    std::vector<SimEvent> ev = stays.events();
    double widest = 0;
    for (size_t i = 1; rx_time(ev, i) > 0; ++i)
        widest = std::max(widest, rx_time(ev, i) - rx_time(ev, i - 1));
    size_t feeds = 0, sounds = 0;
    for (const Bytes& b : stays.received()) {
        feeds += b == FEED_180;
        sounds += b == SOUND_ON;
    }
    EXPECT_LT(widest, 1.5);
    EXPECT_EQ(feeds, 1u);
    EXPECT_EQ(sounds, 1u);
    std::string t = trace();
    EXPECT_EQ(t.find("there is not uart device."), std::string::npos) << t;
    EXPECT_EQ(log(), start_entries(180, 0, 1) + connected_entries("ttyUSB0") +
                         connected_entries("ttyUSB1") + "[ T ] : " + dir_ +
                         "/ttyUSB0 hung up: left out of the list, looked for at every round.\n");
}

TEST_F(Daemon, UnpluggedBoardIsFoundAgainWhenPluggedBack)
{
    SimBoard& board = plug("ttyUSB0", {"--hangup-after", "2"});
    start({"-timeout", "180", "-process_scan", "0"});
    ASSERT_TRUE(board.wait_for([&](const auto&) { return !board.running(); }, 10));
    // A few empty rounds.
    ASSERT_TRUE(wait_until([&] { return count_of(trace(), "there is not uart device.") >= 2; }, 10))
        << trace();

    SimBoard& again = plug("ttyUSB0");
    const double plugged = mono_now();
    ASSERT_TRUE(again.wait_for([](const auto& ev) { return rx_time(ev, 3) > 0; }, 10));
    std::vector<SimEvent> ev = again.events();
    EXPECT_LT(rx_time(ev, 0) - plugged, 2.5) << "probed at the first rounds after its return";
    Commands got = again.received();
    got.resize(4);
    EXPECT_EQ(got, (Commands{PROBE, FEED_180, PROBE, PROBE}));
    EXPECT_EQ(log(), start_entries(180, 0, 1) + connected_entries("ttyUSB0") + "[ T ] : " + dir_ +
                         "/ttyUSB0 hung up: left out of the list, looked for at every round.\n" +
                         "[ T ] : watch_dog found again, " + dir_ + "/ttyUSB0 ****\n");
}

TEST_F(Daemon, FalseBoardRequestsRestartAndSilentDeviceIsSkipped)
{
    SimBoard& impostor = plug("ttyUSB0", {"--version", "0000"});
    SimBoard& silent = plug("ttyUSB1", {"--silent"});
    start({"-timeout", "180", "-process_scan", "0"});
    ASSERT_TRUE(impostor.wait_for([](const auto& ev) { return rx_time(ev, 6) > 0; }, 15));

    EXPECT_EQ(shutdowns(), "-r now\n");
    Commands got = impostor.received();
    got.resize(7);
    EXPECT_EQ(got, (Commands{PROBE, SOUND_ON, PROBE, Bytes{CMD_QUERY_RESETS, 0x00}, FEED_180, PROBE, PROBE}));
    EXPECT_EQ(silent.received(), (Commands{PROBE}));
    std::string t = trace();
    EXPECT_NE(t.find("isn't_zarvon_watchdog,reboot computer.\n"), std::string::npos) << t;
    EXPECT_NE(t.find("count = 1.\n"), std::string::npos) << t;
    EXPECT_EQ(log(), start_entries(180, 0, 1) + "[ T ] : DISABLE_REBOOT_24R, " + dir_ +
                         "/ttyUSB0 ****\n[ T ] : " + dir_ +
                         "/ttyUSB0 says it is not a watchdog board (version 0000): restart.\n"
                         "[ T ] : watch_dog is connected, " + dir_ + "/ttyUSB0 ****\n"
                         "[ T ] : board reset count 0, " + dir_ + "/ttyUSB0\n");
}

// With standard output the journal's stream (JOURNAL_STREAM names this very socket) every line
// starts with its syslog priority; named another socket, the trace stays bare.
TEST_F(Daemon, TraceLinesCarryTheirPriorityOnlyWhenOutputIsTheJournal)
{
    plug("ttyUSB0", {"--version", "0000"});
    auto run = [this](bool ours) {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        struct stat st;
        fstat(sv[ours ? 1 : 0], &st);
        env_ = {{"JOURNAL_STREAM", std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)}};
        std::remove(shutdowns_path().c_str());
        start({"-timeout", "180", "-process_scan", "0", "-restart_days", "0"}, true, sv[1]);
        close(sv[1]);
        std::string text;
        for (double end = mono_now() + 15; mono_now() < end &&
                                           text.find("reboot computer.\n") == std::string::npos;) {
            struct pollfd p = {sv[0], POLLIN, 0};
            char buf[4096];
            if (poll(&p, 1, 100) == 1) {
                ssize_t n = read(sv[0], buf, sizeof buf);
                if (n > 0)
                    text.append(buf, static_cast<size_t>(n));
            }
        }
        stop();
        close(sv[0]);
        return text;
    };
    const std::string journal = run(true);
    // The priority in front of the line that holds each text.
    auto priority = [&journal](const std::string& text) {
        size_t at = journal.find(text);
        if (at == std::string::npos)
            return std::string("missing");
        size_t start = journal.rfind('\n', at);
        return journal.substr(start == std::string::npos ? 0 : start + 1, 3);
    };
    const std::pair<const char*, const char*> rows[] = {
        {"*******system start", "<6>"},
        {"watch dog time : 180,", "<6>"},  // after the version line's stray blank
        {"DISABLE_REBOOT_24R", "<4>"},
        {"isn't_zarvon_watchdog,reboot computer.", "<3>"},
        {"send_to_uart enter.", "<7>"},  // an exchange: the once-a-second kind
    };
    for (const auto& [text, want] : rows)
        EXPECT_EQ(priority(text), want) << text << " in:\n" << journal;
    std::istringstream lines(journal);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.size() >= 3 && line[0] == '<' && line[2] == '>') << "bare line: " << line;

    const std::string plain = run(false);
    EXPECT_NE(plain.find("\nisn't_zarvon_watchdog,reboot computer.\n"), std::string::npos) << plain;
    EXPECT_EQ(plain.find('<'), std::string::npos) << plain;
}

TEST_F(Daemon, ProcessDownSixChecksInARowRequestsTheRestart)
{
    write_file(dir_ + "/monitor_process.sh", "echo watched: nothing\necho is_run=false\n");
    SimBoard& board = plug("ttyUSB0");
    start({"-timeout", "180", "-process_scan", "10", "-restart_days", "0"});
    ASSERT_TRUE(trace_has("process is not running, restart now : 0.", 90)) << trace();
    ASSERT_TRUE(trace_has("reboot computer.", 5));
    ASSERT_TRUE(wait_until([&] { return !shutdowns().empty(); }, 10)) << trace();

    EXPECT_EQ(shutdowns(), "-r now\n");
    std::string want = start_entries(180, 10, 0) + connected_entries("ttyUSB0");
    for (int i = 1; i <= 6; ++i)
        want += "[ T ] : process is not running. monitor_count :" + std::to_string(i) + "\n";
    want += "[ T ] : process is not running. restart now.\n[ T ] : reboot computer.\n";
    EXPECT_EQ(log(), want);
    EXPECT_NE(trace().find("watched: nothing\nis_run=false\n\ntmp_buffer 30.\n"), std::string::npos);
    // Keep-alives went on all the while: about one a second for the minute of checks.
    EXPECT_GE(board.received().size(), 55u);
}

TEST_F(Daemon, OptionErrorsExitWith255BeforeAnyBoardIsOpened)
{
    const std::string dev = dir_ + "/ttyUSB*", log_file = log_path();
    const std::string usage = std::string("Usage: ") + UART_WATCHDOG_PATH +
                              " watch_dog_timeout(second,10-1270), scan_process_time(second), "
                              "restart_pc_days(days).\nfor example: " + UART_WATCHDOG_PATH +
                              " -t 180 -s 30 -r 1\n";
    const std::string started = "[ T ] : [ T ] : *******system start*********.\n"
                                "[ T ] : WDG_VERSION: 201 \n ";
    struct Case {
        std::vector<std::string> words;
        std::string trace_line;
        std::string log;
    };
    const Case cases[] = {
        {{"-log_file", log_file, "-timeout"}, usage, started},
        {{"-timeout", "9", "-process_scan", "30", "-devices", dev, "-log_file", log_file},
         "Usage Error. -timeout 9 is out of its range: 10 to 1279 seconds",
         start_entries(0, 30, 1) +
             "[ T ] : Usage Error. watch dog time : 9, scan process time : 30, restart pc days : 1.\n"},
        {{"-process_scan", "5", "-restart_days", "3", "-devices", dev, "-log_file", log_file},
         "Usage Error. -process_scan 5 is out of its range: 0 (off) or 10 to",
         start_entries(180, 5, 3) +
             "[ T ] : Usage Error. watch dog time : 180, scan process time : 5, restart pc days : 3.\n"},
        {{"-timeout", "1280", "-restart_days", "100", "-devices", dev, "-log_file", log_file},
         "Usage Error. -timeout 1280 is out of its range: 10 to 1279 seconds",
         start_entries(1280, 30, 100) +
             "[ T ] : Usage Error. watch dog time : 1280, scan process time : 30, restart pc days : 100.\n"},
        // numbers that would wrap in 32 bits
        {{"-timeout", "4294967396", "-restart_days", "4294967297", "-devices", dev, "-log_file", log_file},
         "Usage Error. -timeout 4294967396 is out of its range",
         start_entries(4294967390, 30, 4294967297) +
             "[ T ] : Usage Error. watch dog time : 4294967396, scan process time : 30, "
             "restart pc days : 4294967297.\n"},
        {{"-timout", "1270", "-process_scan", "30", "-devices", dev, "-log_file", log_file},
         "Usage Error. unknown option \"-timout\".\n" + usage,
         started + "[ T ] : Usage Error. unknown option \"-timout\".\n"},
        {{"-timeout", "180x", "-process_scan", "30", "-log_file", log_file},
         "Usage Error. -timeout wants a whole number, not \"180x\".\n",
         started + "[ T ] : Usage Error. -timeout wants a whole number, not \"180x\".\n"},
        {{"-restart_now", "253", "-process_scan", "30", "-devices", dev, "-log_file", log_file},
         "Usage Error. -restart_now 253 is out of its range: 0 (none) or a command byte 128 to 255, not 253.\n",
         start_entries(180, 30, 1) + "[ T ] : Usage Error. -restart_now : 253.\n"},
        {{"-restart_days", "100", "-devices", dev, "-log_file", log_file},
         "Usage Error. -restart_days 100 is out of its range: -2147483648 to 99 days",
         start_entries(180, 30, 100) +
             "[ T ] : Usage Error. watch dog time : 180, scan process time : 30, restart pc days : 100.\n"},
        {{"-max_restarts", "1001", "-devices", dev, "-log_file", log_file},
         "Usage Error. -max_restarts 1001 is out of its range: 0 (no limit) to 1000.\n",
         start_entries(180, 30, 1) +
             "[ T ] : Usage Error. watch dog time : 180, scan process time : 30, restart pc days : 1.\n"},
        // a video-card check that could never count the cards
        {{"-check_gpus", "-pci_devices", dir_ + "/no-such-folder", "-devices", dev, "-log_file", log_file,
          "-lock_file", dir_ + "/lock"},
         "Usage Error. -check_gpus: can't read the devices folder " + dir_ + "/no-such-folder",
         start_entries(180, 30, 1) + "[ T ] : Usage Error. -check_gpus: can't read the devices folder " +
             dir_ + "/no-such-folder (No such file or directory).\n"},
    };
    SimBoard& board = plug("ttyUSB0");
    for (const Case& c : cases) {
        std::remove(log_path().c_str());
        start(c.words, false);
        EXPECT_EQ(exit_status(10), 255) << c.words[0];
        std::string t = trace();
        EXPECT_NE(t.find(c.trace_line), std::string::npos) << t;
        EXPECT_EQ(t.find("auto_scan"), std::string::npos) << t;
        EXPECT_EQ(log(), c.log);
    }
    EXPECT_TRUE(board.received().empty());
}

// -h, --help and --version answer on standard output with 0 and touch nothing: no log entry,
// no lock file, no port; a real start with the same paths then logs as usual.
TEST_F(Daemon, HelpAndVersionAnswerAndTouchNothing)
{
    SimBoard& board = plug("ttyUSB0");
    const std::string usage_start = std::string("Usage: ") + UART_WATCHDOG_PATH + " watch_dog_timeout";
    const struct {
        std::vector<std::string> words;
        std::string out;
    } cases[] = {
        {{"-h"}, usage_start},
        {{"--help"}, usage_start},
        {{"-timeout", "180", "--help", "-process_scan", "30"}, usage_start},
        {{"--version"}, "uart_watchdog 2.0.1\n"},
    };
    for (const auto& c : cases) {
        start(c.words);
        EXPECT_EQ(exit_status(10), 0) << c.words[0];
        const std::string out = trace();
        EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;
        if (c.out == usage_start) {
            EXPECT_NE(out.find("-h|--help"), std::string::npos) << out;
        }
        struct stat st;
        EXPECT_NE(stat(log_path().c_str(), &st), 0) << c.words[0] << " wrote the log";
        EXPECT_NE(stat((dir_ + "/lock").c_str(), &st), 0) << c.words[0] << " made the lock";
    }
    EXPECT_TRUE(board.received().empty());
}

bool received_last(const SimBoard& board, const Bytes& bytes, double seconds)
{
    return board.wait_for([&](const auto& ev) {
        for (auto it = ev.rbegin(); it != ev.rend(); ++it)
            if (it->kind == "rx")
                return it->bytes == bytes;
        return false;
    }, seconds);
}

TEST_F(Daemon, StopSignalsGiveTheBoardsTheLongestTimeoutAndSigpipeIsIgnored)
{
    const Bytes FEED_1270 = {STOP_BYTE};
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        SimBoard& board = plug("ttyUSB0");
        start({"-timeout", "180", "-process_scan", "0"});
        ASSERT_TRUE(board.wait_for([](const auto& ev) { return rx_time(ev, 5) > 0; }, 15));
        // Still there and feeding after the broken pipe.
        double piped = mono_now();
        kill(pid_, SIGPIPE);
        ASSERT_TRUE(board.wait_for(
            [&](const auto& ev) { return rx_window(ev, PROBE, piped).count >= 2; }, 10))
            << board.log_text();
        kill(pid_, sig);
        EXPECT_EQ(exit_status(5), 0);
        EXPECT_TRUE(received_last(board, FEED_1270, 2)) << board.log_text();
        EXPECT_NE(log().find("stopped by signal " + std::to_string(sig) +
                             ": 1 of 1 boards set to 1270 s.\n"),
                  std::string::npos)
            << log();
        boards_.clear();
        std::remove(log_path().c_str());
    }
}

TEST_F(Daemon, ASecondCopyTouchesNoPort)
{
    SimBoard& board = plug("ttyUSB0");
    start({"-timeout", "180", "-process_scan", "0"});
    ASSERT_TRUE(board.wait_for([](const auto& ev) { return rx_time(ev, 4) > 0; }, 15));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t second = start({"-timeout", "180", "-process_scan", "0"}, true, out[1]);
    close(out[1]);
    EXPECT_EQ(exit_status(10, second), 1);
    char buf[4096] = {};
    ssize_t n = read(out[0], buf, sizeof buf - 1);
    close(out[0]);
    std::string said(buf, n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_NE(said.find("uart_watchdog already runs (pid " + std::to_string(pid_) + ", lock " + dir_ +
                        "/lock): this copy touches no port.\n"),
              std::string::npos)
        << said;
    size_t sound = 0;
    for (const Bytes& b : board.received())
        sound += b == SOUND_ON;
    EXPECT_EQ(sound, 1u) << "only the first copy scanned";
    EXPECT_EQ(count_of(log(), "system start"), 1u) << "the second copy wrote nothing in the log";
}

TEST_F(Daemon, DisableSwitchesTheBoardsOffUntilTheNextStart)
{
    SimBoard& board = plug("ttyUSB0", {"--unit-ms", "100"});
    SimBoard& impostor = plug("ttyUSB1", {"--version", "0000"});
    start({"-disable"});
    EXPECT_EQ(exit_status(10), 0);
    // The simulator, a process of its own, may log the last byte after the exit.
    EXPECT_TRUE(board.wait_for([](const auto& ev) {
        return !ev.empty() && ev.back().kind == "rx" && ev.back().name == "DISABLE";
    }, 5.0)) << board.log_text();
    EXPECT_EQ(board.received(), (Commands{PROBE, {CMD_DISABLE}}));
    EXPECT_EQ(impostor.received(), (Commands{PROBE})) << "not a board: left alone";
    usleep(2500 * 1000);  // 18 units of 100 ms would have run out by now
    for (const SimEvent& e : board.events())
        EXPECT_NE(e.kind, "reset") << board.log_text();
    EXPECT_EQ(log(), "[ T ] : DISABLE, " + dir_ +
                         "/ttyUSB0: the board counts nothing until uart_watchdog starts again.\n");
    EXPECT_EQ(shutdowns(), "");
}

TEST_F(Daemon, AStalledTraceReaderNeverStopsTheKeepAlives)
{
    // A pipe nobody reads, full before the daemon starts: every trace line would block.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    fcntl(out[0], F_SETPIPE_SZ, 4096);
    fcntl(out[1], F_SETFL, O_NONBLOCK);
    std::string filler(4096, '.');
    while (write(out[1], filler.data(), filler.size()) > 0) {
    }
    fcntl(out[1], F_SETFL, 0);
    SimBoard& board = plug("ttyUSB0", {"--unit-ms", "300"});
    start({"-timeout", "60", "-process_scan", "0"}, true, out[1]);
    close(out[1]);
    ASSERT_TRUE(board.wait_for([](const auto& ev) { return rx_time(ev, 8) > 0; }, 15))
        << board.log_text();
    for (const SimEvent& e : board.events())
        EXPECT_NE(e.kind, "reset") << board.log_text();

    // Once the reader catches up, the daemon says how much it had to drop.
    std::string seen;
    char buf[65536];
    for (double end = mono_now() + 5; mono_now() < end && seen.find("lines dropped") == std::string::npos;) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n > 0)
            seen.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    EXPECT_NE(seen.find("lines dropped while nobody read them.\n"), std::string::npos);
}

TEST_F(Daemon, QuietTraceKeepsTheEventsButNotTheSeconds)
{
    SimBoard& board = plug("ttyUSB0");
    start({"-timeout", "180", "-process_scan", "0", "-quiet"});
    ASSERT_TRUE(board.wait_for([](const auto& ev) { return rx_time(ev, 7) > 0; }, 15));
    std::string t = trace();
    EXPECT_NE(t.find("watch_dog is connected: " + dir_ + "/ttyUSB0"), std::string::npos) << t;
    EXPECT_NE(t.find("Version:0384.\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("send_to_uart enter."), std::string::npos) << t;
    EXPECT_EQ(count_of(t, "day:"), 1u) << "the start's line only\n" << t;
    EXPECT_EQ(count_of(t, "set feed_dog successful"), 0u) << t;
}

// A port of 127.0.0.1 that nothing listens on right now.
int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// GET path from 127.0.0.1:port; the whole answer, or "" when nothing answered.
std::string http_get(int port, const std::string& path)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buf[65536];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0)
                answer.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return answer;
}

// node_exporter, killed at the end of the test however it ends.
struct Exporter {
    pid_t pid = -1;
    ~Exporter()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// One node_exporter for the whole test, and the daemon walked through every state it exports:
// each is scraped from node_exporter's /metrics (its textfile collector reading the daemon's
// folder) and said by -status.
TEST_F(Daemon, MetricsReachPrometheusThroughNodeExporterAndStatusReadsThem)
{
    const std::string textfiles = dir_ + "/textfiles", prom = textfiles + "/uart_watchdog.prom";
    const std::string status = std::string(UART_WATCHDOG_PATH) + " -status -metrics_file " + prom +
                               " -lock_file " + dir_ + "/lock";
    mkdir(textfiles.c_str(), 0755);
    SimBoard* board = &plug("ttyUSB0", {"--resets", "4"});
    start({"-timeout", "180", "-process_scan", "0", "-metrics_file", prom});
    ASSERT_TRUE(board->wait_for([](const auto& ev) { return rx_time(ev, 6) > 0; }, 15));

    Exporter exporter;
    int port = free_port();
    exporter.pid = fork();
    if (exporter.pid == 0) {
        int log_fd = open((dir_ + "/exporter.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log_fd, 1);
        dup2(log_fd, 2);
        execlp("prometheus-node-exporter", "prometheus-node-exporter",
               ("--web.listen-address=127.0.0.1:" + std::to_string(port)).c_str(),
               "--collector.disable-defaults", "--collector.textfile",
               ("--collector.textfile.directory=" + textfiles).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // What node_exporter serves once it has the line (or after 15 s).
    auto scrape_until = [&](const std::string& line) {
        std::string scraped;
        for (double end = mono_now() + 15; mono_now() < end && scraped.find(line) == std::string::npos;
             usleep(200 * 1000))
            scraped = http_get(port, "/metrics");
        return scraped;
    };
    std::string scraped = scrape_until("uart_watchdog_board_resets");
    EXPECT_NE(scraped.find("uart_watchdog_boards_linked 1\n"), std::string::npos) << scraped;
    EXPECT_NE(scraped.find("uart_watchdog_board_resets{device=\"" + dir_ + "/ttyUSB0\"} 4\n"),
              std::string::npos)
        << scraped;
    EXPECT_NE(scraped.find("\nnode_textfile_scrape_error 0\n"), std::string::npos)
        << scraped << read_file(dir_ + "/exporter.txt");

    std::string said;
    EXPECT_EQ(run_shell(status, &said), 0) << said;
    EXPECT_NE(said.find("feeding: yes"), std::string::npos) << said;

    // Two restarts allowed in 24 hours; the board at ttyUSB1 says it is none, so every start
    // beside it asks for a restart (the fake shutdown records it, or fails).
    const std::vector<std::string> restarting = {"-timeout", "180", "-process_scan", "0", "-metrics_file",
                                                 prom, "-max_restarts", "2"};
    const std::string shutdown = dir_ + "/bin/shutdown";
    struct Step {
        const char* state;
        std::function<void()> reach;
    };
    const Step steps[] = {
        {"feeding", [] {}},
        // The board goes: the list is dropped, the state says so at once, and status says no.
        {"no_board", [&] { board->stop(); }},
        {"stopped",
         [&] {
             board = &plug("ttyUSB0", {"--resets", "4"});
             ASSERT_TRUE(board->wait_for([](const auto& ev) { return rx_time(ev, 2) > 0; }, 15));
             stop();
         }},
        {"disabled",
         [&] {
             start({"-disable", "-metrics_file", prom});
             EXPECT_EQ(exit_status(10), 0);
         }},
        {"restart_pending",
         [&] {
             plug("ttyUSB1", {"--version", "0000"});
             start(restarting);
         }},
        {"starving",
         [&] {
             stop();
             write_file(shutdown, "#!/bin/sh\necho \"$*\" >> \"" + shutdowns_path() + "\"\nexit 1\n", 0755);
             start(restarting);
         }},
        {"budget_spent",
         [&] {
             stop();
             write_file(shutdown, "#!/bin/sh\necho \"$*\" >> \"" + shutdowns_path() + "\"\n", 0755);
             start(restarting);
         }},
    };
    for (const Step& step : steps) {
        step.reach();
        const std::string line = std::string("uart_watchdog_state{state=\"") + step.state + "\"} 1\n";
        scraped = scrape_until(line);
        EXPECT_NE(scraped.find(line), std::string::npos) << step.state << "\n" << scraped;
        int states = 0, set = 0;
        std::istringstream lines(scraped);
        for (std::string l; std::getline(lines, l);) {
            if (l.rfind("uart_watchdog_state{", 0) == 0) {
                ++states;
                set += l.size() > 2 && l.compare(l.size() - 2, 2, " 1") == 0;
            }
        }
        EXPECT_EQ(states, 7) << scraped;
        EXPECT_EQ(set, 1) << "one state at a time\n" << scraped;
        said.clear();
        run_shell(status, &said);
        EXPECT_NE(said.find(std::string("  state: ") + step.state + ".\n"), std::string::npos)
            << step.state << "\n" << said;
        if (std::string(step.state) == "no_board") {
            EXPECT_NE(said.find(dir_ + "/ttyUSB0: lost, board resets 4.\n"), std::string::npos) << said;
            EXPECT_NE(said.find("feeding: NO"), std::string::npos) << said;
        }
    }
    EXPECT_EQ(shutdowns(), "-r now\n-r now\n") << "no restart asked for with the budget spent";
    said.clear();
    EXPECT_EQ(run_shell(std::string(UART_WATCHDOG_PATH) + " -status -metrics_file " + dir_ + "/none -lock_file " + dir_ + "/lock", &said), 2);
}

// -status asks the daemon's lock: a daemon killed outright is "not running" at once, though
// its last state says feeding; a clean stop and -disable leave their state in the metrics file.
TEST_F(Daemon, StatusKnowsADeadDaemonAndTheStateItLeft)
{
    const std::string prom = dir_ + "/state.prom";
    const std::string status = std::string(UART_WATCHDOG_PATH) + " -status -metrics_file " + prom +
                               " -lock_file " + dir_ + "/lock";
    SimBoard& board = plug("ttyUSB0");
    std::string said;
    auto run = [&]() {
        said.clear();
        return run_shell(status, &said);
    };
    auto metric = [&](const std::string& line) {
        return read_file(prom).find(line + "\n") != std::string::npos;
    };
    const std::vector<std::string> words = {"-timeout", "180", "-process_scan", "0", "-metrics_file", prom};
    start(words);
    ASSERT_TRUE(board.wait_for([](const auto& ev) { return rx_time(ev, 6) > 0; }, 15));
    ASSERT_EQ(run(), 0) << said;
    EXPECT_TRUE(metric("uart_watchdog_state{state=\"feeding\"} 1")) << read_file(prom);

    kill(pid_, SIGKILL);
    double killed = mono_now();
    exit_status(5);
    EXPECT_EQ(run(), 1) << said;
    EXPECT_LT(mono_now() - killed, 2.0);
    EXPECT_NE(said.find("uart_watchdog: not running"), std::string::npos) << said;
    EXPECT_NE(said.find("feeding: NO"), std::string::npos) << said;

    start(words);
    ASSERT_TRUE(board.wait_for([](const auto& ev) { return rx_time(ev, 12) > 0; }, 15));
    ASSERT_EQ(run(), 0) << said;
    stop();
    EXPECT_TRUE(metric("uart_watchdog_state{state=\"stopped\"} 1")) << read_file(prom);
    EXPECT_TRUE(metric("uart_watchdog_state{state=\"feeding\"} 0")) << read_file(prom);
    EXPECT_EQ(run(), 1) << said;
    EXPECT_NE(said.find("  state: stopped.\n"), std::string::npos) << said;

    start({"-disable", "-metrics_file", prom});
    EXPECT_EQ(exit_status(10), 0);
    EXPECT_TRUE(metric("uart_watchdog_state{state=\"disabled\"} 1")) << read_file(prom);
    EXPECT_EQ(run(), 1) << said;
    EXPECT_NE(said.find("  state: disabled.\n"), std::string::npos) << said;
    std::string out;
    EXPECT_EQ(run_shell("promtool check metrics < " + prom, &out), 0) << out;
}

// Why did the machine go down? The first run asks a restart (a board that says it is none) and
// records it; the board resets the machine once more (its count rises from 2 to 3); the second
// run says both, in its log, its metrics and -status.
TEST_F(Daemon, TheNextRunSaysWhyTheMachineRestarted)
{
    const std::string prom = dir_ + "/state.prom";
    const std::vector<std::string> words = {"-timeout", "180", "-process_scan", "0", "-metrics_file", prom};
    SimBoard& board = plug("ttyUSB0", {"--resets", "2"});
    SimBoard& impostor = plug("ttyUSB1", {"--version", "0000"});
    start(words);
    ASSERT_TRUE(board.wait_for([](const auto& ev) { return rx_time(ev, 6) > 0; }, 15));
    stop();
    ASSERT_EQ(shutdowns(), "-r now\n");
    std::string record = read_file(dir_ + "/state/restarts");
    ASSERT_NE(record.find(" not_a_board\n"), std::string::npos) << record;
    time_t asked = static_cast<time_t>(std::stoll(record));
    char stamp[32];
    struct tm local;
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", localtime_r(&asked, &local));

    board.stop();
    impostor.stop();
    SimBoard& again = plug("ttyUSB0", {"--resets", "3"});
    std::remove(log_path().c_str());
    start(words);
    ASSERT_TRUE(again.wait_for([](const auto& ev) { return rx_time(ev, 6) > 0; }, 15));
    std::string said;
    EXPECT_EQ(run_shell(std::string(UART_WATCHDOG_PATH) + " -status -metrics_file " + prom + " -lock_file " +
                            dir_ + "/lock", &said), 0)
        << said;
    EXPECT_NE(said.find(std::string("  last restart: not a board, ") + stamp +
                        "; the board reset this machine 1 time since.\n"), std::string::npos)
        << said;
    EXPECT_NE(log().find(std::string("[ T ] : last restart asked for: not a board, ") + stamp + ".\n"),
              std::string::npos)
        << log();
    EXPECT_EQ(count_of(log(), dir_ + "/ttyUSB0 reset this machine 1 time(s) since the daemon last saw it.\n"), 1u)
        << log();
    const std::string metrics = read_file(prom);
    EXPECT_NE(metrics.find("uart_watchdog_board_resets_since_last_run{device=\"" + dir_ + "/ttyUSB0\"} 1\n"),
              std::string::npos) << metrics;
    EXPECT_NE(metrics.find("uart_watchdog_last_restart_time_seconds{reason=\"not_a_board\"} " +
                           std::to_string(static_cast<long long>(asked)) + "\n"), std::string::npos)
        << metrics;
    std::string out;
    EXPECT_EQ(run_shell("promtool check metrics < " + prom, &out), 0) << out;
}

TEST_F(Daemon, TellsSystemdWhenItIsReadyAndWhenItStops)
{
    const std::string socket_path = dir_ + "/notify";
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    env_.push_back({"NOTIFY_SOCKET", socket_path});
    plug("ttyUSB0");
    start({"-timeout", "180", "-process_scan", "0"});
    auto next_message = [fd]() {
        pollfd p = {fd, POLLIN, 0};
        char buf[256] = {};
        if (poll(&p, 1, 10000) != 1)
            return std::string();
        ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
        return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
    };
    EXPECT_EQ(next_message(), "READY=1\nSTATUS=feeding, 1 board(s) kept alive");
    kill(pid_, SIGTERM);
    EXPECT_EQ(next_message(), "STOPPING=1");
    EXPECT_EQ(next_message(), "STATUS=stopped, 0 board(s) kept alive");
    EXPECT_EQ(exit_status(5), 0);
    close(fd);
}

// The keep-alives a board got from the nth rx on: the number, and the widest gap between two.
std::pair<size_t, double> keepalives_since(const SimBoard& board, double since)
{
    size_t n = 0;
    double last = since, widest = 0;
    for (const SimEvent& e : board.events()) {
        if (e.kind != "rx" || e.t < since || e.bytes != PROBE)
            continue;
        ++n;
        widest = std::max(widest, e.t - last);
        last = e.t;
    }
    return {n, widest};
}

TEST_F(Daemon, HangUpOpensTheLogAnewAndNeverStops)
{
    SimBoard& board = plug("ttyUSB0");
    start({"-timeout", "180", "-process_scan", "0"});
    ASSERT_TRUE(board.wait_for([](const auto& ev) { return rx_time(ev, 5) > 0; }, 15));
    // As logrotate does: the log moved aside, then the signal.
    ASSERT_EQ(rename(log_path().c_str(), (log_path() + ".1").c_str()), 0);
    double hung_up = mono_now();
    kill(pid_, SIGHUP);
    ASSERT_TRUE(board.wait_for([&](const auto&) { return keepalives_since(board, hung_up).first >= 3; }, 10))
        << board.log_text();
    kill(pid_, SIGHUP);
    ASSERT_TRUE(board.wait_for([&](const auto&) { return keepalives_since(board, hung_up).first >= 5; }, 10))
        << board.log_text();
    EXPECT_LT(keepalives_since(board, hung_up).second, 1.5) << board.log_text();
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, WNOHANG), 0) << "a hang-up is no stop";
    EXPECT_EQ(log(), "[ T ] : hang-up signal: the run log is opened anew; 1 board(s) kept alive.\n"
                     "[ T ] : hang-up signal: the run log is opened anew; 1 board(s) kept alive.\n");
    EXPECT_EQ(count_of(unstamp(read_file(log_path() + ".1")), "hang-up"), 0u);
    for (const Bytes& b : board.received())
        EXPECT_NE(b, Bytes{STOP_BYTE}) << "the boards keep their timeout";

    kill(pid_, SIGTERM);
    EXPECT_EQ(exit_status(5), 0);
    EXPECT_TRUE(received_last(board, Bytes{STOP_BYTE}, 2)) << board.log_text();
}

// Started by hand or from a script with 0, 1 and 2 closed: the board's port must not become
// the trace's descriptor (its bytes would be taken for timeouts).
// -config: the file's settings, the command line's winning over them; a hang-up reads the file
// again and takes the process check's period at once, and says that the rest waits for a
// restart; a line it cannot take stops the start with 255, and on a hang-up changes nothing.
TEST_F(Daemon, SettingsFileIsReadAtStartAndOnHangUpAndTheCommandLineWins)
{
    const std::string conf = dir_ + "/uart_watchdog.conf";
    write_file(conf, "# the operator's\ntimeout = 600\nprocess_scan = 0\nrestart_days = 0  # off\n");
    SimBoard& board = plug("ttyUSB0");
    start({"-config", conf, "-timeout", "120"});
    ASSERT_TRUE(board.wait_for([](const auto& ev) { return rx_time(ev, 5) > 0; }, 15));
    EXPECT_EQ(board.received()[4], Bytes{12}) << "the command line's -timeout 120 wins";
    EXPECT_EQ(log().substr(0, start_entries(120, 0, 0).size()), start_entries(120, 0, 0));

    write_file(conf, "timeout = 600\nprocess_scan = 10\nrestart_days = 3\n");
    std::remove(log_path().c_str());
    kill(pid_, SIGHUP);
    EXPECT_TRUE(trace_has("process is running", 20)) << trace();
    write_file(conf, "process_scan = 0\nbogus = 1\n");
    kill(pid_, SIGHUP);
    ASSERT_TRUE(trace_has("not taken", 10)) << trace();
    EXPECT_EQ(log(), "[ T ] : hang-up signal: the run log is opened anew; 1 board(s) kept alive.\n"
                     "[ T ] : settings file " + conf + " read again: -process_scan 10, -check_timeout 60, "
                     "-max_restarts 0.\n"
                     "[ T ] : changed in " + conf + ", taken at the next start only (systemctl restart "
                     "uart_watchdog): -restart_days.\n"
                     "[ T ] : hang-up signal: the run log is opened anew; 1 board(s) kept alive.\n"
                     "[ T ] : settings file " + conf + " not taken (line 2: unknown setting \"bogus\"): "
                     "the settings stay as they were.\n");
    stop();

    // Refused at start, before any port: the file named with its line.
    size_t sent = board.received().size();
    std::remove(log_path().c_str());
    start({"-config", conf, "-timeout", "120"});
    EXPECT_EQ(exit_status(10), 255);
    const std::string said = "Usage Error. settings file " + conf + ", line 2: unknown setting \"bogus\".\n";
    EXPECT_NE(trace().find(said), std::string::npos) << trace();
    EXPECT_EQ(log(), "[ T ] : " + said);
    start({"-config", dir_ + "/missing.conf", "-timeout", "120"});
    EXPECT_EQ(exit_status(10), 255);
    EXPECT_NE(trace().find("Usage Error. can't read the settings file " + dir_ + "/missing.conf"),
              std::string::npos) << trace();
    EXPECT_EQ(board.received().size(), sent) << "a refused start touches no port";
}

TEST_F(Daemon, StartedWithStandardDescriptorsClosedNothingStrayReachesTheBoard)
{
    SimBoard& board = plug("ttyUSB0");
    start({"-timeout", "180", "-process_scan", "0"}, true, CLOSED_STDIO);
    ASSERT_TRUE(board.wait_for([](const auto& ev) { return rx_time(ev, 7) > 0; }, 15))
        << board.log_text();
    kill(pid_, SIGTERM);
    EXPECT_EQ(exit_status(5), 0);
    ASSERT_TRUE(received_last(board, Bytes{STOP_BYTE}, 2)) << board.log_text();
    Commands got = board.received();
    Commands want = {PROBE, SOUND_ON, PROBE, QUERY, FEED_180};
    want.resize(got.size() - 1, PROBE);
    want.push_back({STOP_BYTE});
    EXPECT_EQ(got, want) << board.log_text();
    EXPECT_NE(log().find("watch_dog is connected, " + dir_ + "/ttyUSB0"), std::string::npos) << log();
}

// "-disable" with a lock file of its own beside a running daemon: the port is the daemon's, so
// the board is left armed and fed. Once the daemon has stopped, the same command disables it.
TEST_F(Daemon, DisableWithAnotherLockFileLeavesARunningDaemonsBoardsAlone)
{
    SimBoard& board = plug("ttyUSB0");
    start({"-timeout", "180", "-process_scan", "0"});
    ASSERT_TRUE(board.wait_for([](const auto& ev) { return rx_time(ev, 5) > 0; }, 15));
    const std::string disable = std::string(UART_WATCHDOG_PATH) + " -disable -devices '" + dir_ +
                                "/ttyUSB*' -log_file " + dir_ + "/other-log.txt -lock_file " + dir_ +
                                "/other.lock";
    std::string said;
    EXPECT_EQ(run_shell(disable, &said), 1) << said;
    EXPECT_NE(said.find("1 port(s) on " + dir_ + "/ttyUSB* held by a running uart_watchdog: left "
                        "alone."), std::string::npos)
        << said;
    double after = mono_now();
    ASSERT_TRUE(board.wait_for([&](const auto&) { return keepalives_since(board, after).first >= 2; }, 10));
    for (const Bytes& b : board.received())
        EXPECT_NE(b, Bytes{CMD_DISABLE}) << board.log_text();
    EXPECT_EQ(waitpid(pid_, nullptr, WNOHANG), 0);

    stop();
    said.clear();
    EXPECT_EQ(run_shell(disable, &said), 0) << said;
    EXPECT_TRUE(received_last(board, Bytes{CMD_DISABLE}, 2)) << board.log_text();
}

// The daemon's own files with a FIFO nobody reads in their place, or a state folder it cannot
// write: it starts, feeds and says each once.
TEST_F(Daemon, FilesInTheWayNeverHoldTheFeed)
{
    write_file(dir_ + "/file", "");
    struct Case {
        const char* what;
        std::vector<std::string> words;  // after the settings
        std::string fifo;                // made a FIFO before the start
        std::string trace_line;          // said once
        std::string log_line;            // said once in the log ("" when the log is the FIFO)
    };
    const std::string prom = dir_ + "/state.prom";
    const Case cases[] = {
        {"log a FIFO", {}, log_path(),
         log_path() + " is not a regular file (a FIFO, a device?): log entries are not written there.\n", ""},
        {"metrics a FIFO, state folder unwritable",
         {"-metrics_file", prom, "-max_restarts", "2", "-state_dir", dir_ + "/file/state"}, prom,
         "can't write the metrics file " + prom + " (not a regular file: a FIFO or a device is never opened).\n",
         "[ T ] : the restart record cannot be written in " + dir_ + "/file/state (Not a directory): "
         "-max_restarts cannot count restarts.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(log_path().c_str());
        std::remove(prom.c_str());
        ASSERT_EQ(mkfifo(c.fifo.c_str(), 0644), 0);
        SimBoard& board = plug("ttyUSB0");
        std::vector<std::string> words = {"-timeout", "180", "-process_scan", "0"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        start(words);
        ASSERT_TRUE(board.wait_for([](const auto& ev) { return rx_time(ev, 9) > 0; }, 15))
            << board.log_text() << trace();
        EXPECT_EQ(count_of(trace(), c.trace_line), 1u) << trace();
        if (!c.log_line.empty()) {
            EXPECT_EQ(count_of(log(), c.log_line), 1u) << log();
        }
        stop();
        boards_.clear();
        std::remove(c.fifo.c_str());
    }
}

}  // namespace
