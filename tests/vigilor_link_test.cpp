// The real Vigilor.exe under Wine against simulated boards on its COM ports, a window of our
// own and a real HTTP server on 127.0.0.1: discovery, feeding, display frames, the health
// checks and the controls that send to the board. Run from the Windows test tree, which
// passes the programs and the Wine prefix in the environment (skipped without them).
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "maintenance.h"
#include "monitor_tick.h"
#include "project_version.h"
#include "protocol.h"
#include "resource.h"
#include "run_log.h"
#include "sim_board.h"

namespace {

using Bytes = std::vector<uint8_t>;

// IDYES of the Windows headers, the button vigilor_drive "answer" presses.
constexpr int WIN_IDYES = 6;

std::string env(const char* name)
{
    const char* v = getenv(name);
    return v ? v : "";
}

// In a child: runs the command in place of this process.
[[noreturn]] void exec_command(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Runs a command, waits for it and returns its standard output. The output goes through a
// file, not a pipe: Wine leaves background processes (services, explorer) holding the
// descriptors of the program that started them, so a pipe would never see its end. Its exit
// code in `code` when asked for (-1 when it did not exit).
std::string run(const std::vector<std::string>& argv, const std::string& dir, int* code = nullptr)
{
    std::string out_path = dir + "/.run-output";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        exec_command(argv);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (code != nullptr)
        *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string text = read_file(out_path);
    unlink(out_path.c_str());
    return text;
}

// Starts a command in the background with its output in a file; its pid.
pid_t spawn(const std::vector<std::string>& argv, const std::string& dir, const std::string& log)
{
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(out, 1);
        dup2(out, 2);
        exec_command(argv);
    }
    return pid;
}

// A control id as vigilor_drive takes it.
std::string id(int control)
{
    return std::to_string(control);
}

bool ended(pid_t pid, double seconds)
{
    for (double end = mono_now() + seconds; mono_now() < end; usleep(20000))
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
    return false;
}

// Times of the rx events whose bytes start with `first`.
std::vector<double> rx_times(const std::vector<SimEvent>& events, uint8_t first)
{
    std::vector<double> t;
    for (const SimEvent& e : events)
        if (e.kind == "rx" && !e.bytes.empty() && e.bytes[0] == first)
            t.push_back(e.t);
    return t;
}

// What the board received as letters: F a feed, C a count frame, T a time frame, ? anything else.
std::string board_pattern(const std::vector<SimEvent>& events)
{
    std::string letters;
    for (const SimEvent& e : events) {
        if (e.kind != "rx" || e.bytes.empty())
            continue;
        if (e.name == "FEED")
            letters += 'F';
        else if (e.name == "DISPLAY")
            letters += e.detail.rfind("d-", 0) == 0 ? 'C' : 'T';
        else
            letters += '?';
    }
    return letters;
}

// A fresh working folder for Vigilor.exe, its boards on COM ports, and the program itself.
class VigilorLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        exe_ = env("VIGILOR_EXE");
        drive_ = env("VIGILOR_DRIVE");
        target_ = env("VIGILOR_TARGET_WINDOW");
        wine_run_ = env("VIGILOR_WINE_RUN");
        com_dir_ = env("VIGILOR_COM_DIR");
        if (exe_.empty() || drive_.empty() || wine_run_.empty() || com_dir_.empty() ||
            env("DISPLAY").empty())
            GTEST_SKIP() << "run from the Windows test tree (Wine, an X display)";
        char dir[] = "/tmp/vigilor-link.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }

    void TearDown() override
    {
        stop();
        for (pid_t pid : helpers_) {
            kill(-pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        boards_.clear();
        if (!dir_.empty() && !HasFailure())
            std::system(("rm -rf " + dir_).c_str());
        else if (!dir_.empty())
            printf("kept %s for a look\n", dir_.c_str());
    }

    SimBoard& board_on(int com, std::vector<std::string> args = {})
    {
        boards_.push_back(
            std::make_unique<SimBoard>(std::move(args), com_dir_ + "/COM" + std::to_string(com)));
        return *boards_.back();
    }

    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) const { return read_file(dir_ + "/" + name); }

    void start()
    {
        vigilor_ = spawn({wine_run_, exe_}, dir_, dir_ + "/wine.txt");
        ASSERT_TRUE(wait_drive_text(
            IDC_STATUS_LINE, [](const std::string&) { return true; }, 30));
    }

    void stop()
    {
        if (vigilor_ > 0) {
            drive({"close"});
            if (!ended(vigilor_, 15)) {
                kill(-vigilor_, SIGKILL);
                waitpid(vigilor_, nullptr, 0);
            }
            vigilor_ = -1;
        }
    }

    // Runs Vigilor.exe /disable in the working folder and waits for it; its exit status.
    int run_disable()
    {
        int status = -1;
        run({wine_run_, exe_, DISABLE_SWITCH}, dir_, &status);
        return status;
    }

    // What vigilor_drive printed. On a loaded machine a Wine start of it has come back at once
    // with nothing printed: a question about the dialog (text, enabled, checked, foreground)
    // that did not end with 0 is asked again, twice at most, said on stderr. Actions are not
    // repeated: "close" on a dialog already gone fails by design, after a 20 s search.
    std::string drive(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {wine_run_, drive_};
        argv.insert(argv.end(), args.begin(), args.end());
        int code = 0;
        std::string out = run(argv, dir_, &code);
        const bool question = args[0] == "text" || args[0] == "enabled" || args[0] == "checked" ||
                              args[0] == "foreground";
        for (int retry = 1; retry <= 2 && code != 0 && question; ++retry) {
            std::fprintf(stderr, "vigilor_drive %s ended with %d; tried again\n", args[0].c_str(), code);
            out = run(argv, dir_, &code);
        }
        return out;
    }

    template <class Pred>
    bool wait_drive_text(int control, Pred pred, double seconds)
    {
        for (double end = mono_now() + seconds; mono_now() < end; usleep(200000))
            if (pred(drive({"text", std::to_string(control)})))
                return true;
        return false;
    }

    // True once the file holds the text, within `seconds`.
    bool file_has(const std::string& name, const std::string& text, double seconds)
    {
        for (double end = mono_now() + seconds; mono_now() < end; usleep(100000))
            if (read(name).find(text) != std::string::npos)
                return true;
        return false;
    }

    bool log_has(const std::string& text, double seconds)
    {
        return file_has("RunLog.txt", text, seconds);
    }

    std::string exe_, drive_, target_, wine_run_, com_dir_, dir_;
    pid_t vigilor_ = -1;
    std::vector<pid_t> helpers_;
    std::vector<std::unique_ptr<SimBoard>> boards_;
};

TEST_F(VigilorLink, FindsTheBoardFeedsItAndPacesTheDisplay)
{
    SimBoard& board = board_on(3, {"--resets", "3"});
    start();
    // Two count frames, so a whole cycle of the display lies between them.
    ASSERT_TRUE(
        board.wait_for([](const auto& ev) { return count_of(board_pattern(ev), "C") >= 2; }, 60))
        << board.log_text();

    std::vector<std::vector<uint8_t>> got = board.received();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], Bytes{CMD_PROBE});
    EXPECT_EQ(got[1], (Bytes{CMD_QUERY_RESETS, 0x03}));
    EXPECT_EQ(got[2], Bytes{0x12});
    // Both display boxes are ticked on a first start: in each cycle of the display the count
    // frame follows the feed of its second, the time frame the feed two seconds later, and the
    // next count frame the tenth feed after it: the cadence counted in feeds, not on a clock.
    const std::string pattern = board_pattern(board.events());
    const std::string cycle =
        "C" + std::string(TIME_FRAME_SECOND - CARD_FRAME_SECOND, 'F') + "T" +
        std::string(DISPLAY_CYCLE_SECONDS - (TIME_FRAME_SECOND - CARD_FRAME_SECOND), 'F') + "C";
    EXPECT_NE(pattern.find(cycle), std::string::npos) << pattern;
    EXPECT_EQ(pattern.find("CC"), std::string::npos) << pattern;
    EXPECT_EQ(pattern.find("TT"), std::string::npos) << pattern;

    EXPECT_EQ(drive({"text", id(IDC_STATUS_LINE)}), "WatchDog linked! Ver:3.0384");
    EXPECT_EQ(drive({"enabled", id(IDC_SET_NUMBER)}), "1")
        << "level 9: the display setup is enabled";
    std::string log = read("RunLog.txt");
    EXPECT_NE(log.find("] : WatchDog linked! Ver:3.0384 COM3\r\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] : Reset times last time: 3\r\r\n"), std::string::npos) << log;
    EXPECT_EQ(count_of(log, "Reset times last time:"), 1u) << log;
    EXPECT_EQ(log.find("WatchDog error!"), std::string::npos) << log;
}

TEST_F(VigilorLink, ChineseStatusLine)
{
    board_on(3);
    write("config.inf", "timeout=180;language=1;");
    start();
    // "看门狗连接正常! Ver:3.0384" in GBK.
    const std::string linked =
        "\xBF\xB4\xC3\xC5\xB9\xB7\xC1\xAC\xBD\xD3\xD5\xFD\xB3\xA3! Ver:3.0384";
    EXPECT_TRUE(wait_drive_text(
        IDC_STATUS_LINE, [&](const std::string& t) { return t == linked; }, 20));
}

TEST_F(VigilorLink, SearchSkipsSilentPortsAndReachesCom12)
{
    SimBoard& silent = board_on(1, {"--silent"});
    SimBoard& second = board_on(2);
    start();
    ASSERT_TRUE(second.wait_for([](const auto& ev) { return !rx_times(ev, 0x12).empty(); }, 20));
    EXPECT_EQ(silent.received(), (std::vector<Bytes>{Bytes{CMD_PROBE}}));
    stop();
    boards_.clear();

    SimBoard& far = board_on(12);
    start();
    EXPECT_TRUE(far.wait_for([](const auto& ev) { return !rx_times(ev, 0x12).empty(); }, 30))
        << far.log_text();
}

TEST_F(VigilorLink, LevelEightBoardGetsNoDisplayFrames)
{
    SimBoard& board = board_on(3, {"--version", "0383"});
    start();
    ASSERT_TRUE(board.wait_for([](const auto& ev) { return rx_times(ev, 0x12).size() >= 11; }, 40));
    EXPECT_TRUE(rx_times(board.events(), CMD_DISPLAY).empty());
    EXPECT_EQ(drive({"text", id(IDC_STATUS_LINE)}), "WatchDog linked! Ver:3.0383");
    EXPECT_EQ(drive({"enabled", id(IDC_SET_NUMBER)}), "0");
}

// Each unplugging and each replugging leaves its line in the run log, with the port.
TEST_F(VigilorLink, UnpluggedBoardIsFoundAgainAndEveryChangeIsLogged)
{
    SimBoard* board = &board_on(3, {"--hangup-after", "4"});
    start();
    for (int replug = 1; replug <= 2; ++replug) {
        SCOPED_TRACE(replug);
        ASSERT_TRUE(board->wait_for([&](const auto&) { return !board->running(); }, 20));
        EXPECT_TRUE(wait_drive_text(
            IDC_STATUS_LINE, [](const std::string& t) { return t == "WatchDog error!"; }, 15));
        board = &board_on(3, replug < 2 ? std::vector<std::string>{"--hangup-after", "4"}
                                        : std::vector<std::string>{});
        ASSERT_TRUE(
            board->wait_for([](const auto& ev) { return !rx_times(ev, 0x12).empty(); }, 20));
        EXPECT_EQ(board->received().front(), Bytes{CMD_PROBE});
        EXPECT_TRUE(wait_drive_text(
            IDC_STATUS_LINE,
            [](const std::string& t) { return t == "WatchDog linked! Ver:3.0384"; }, 10));
    }
    std::string log = read("RunLog.txt");
    EXPECT_EQ(count_of(log, "] : WatchDog linked! Ver:3.0384 COM3\r\r\n"), 3u) << log;
    EXPECT_EQ(count_of(log, "] : WatchDog link lost: COM3\r\r\n"), 2u) << log;
    EXPECT_LT(log.find("WatchDog link lost"), log.rfind("WatchDog linked!")) << log;
    EXPECT_EQ(log.find("WatchDog error!"), std::string::npos) << log;
}

// A board that stops answering while its adapter takes every byte: the link is lost, logged,
// and made again once the board talks; the search's probes keep its countdown going meanwhile.
TEST_F(VigilorLink, AMuteBoardIsLostAndFoundAgain)
{
    SimBoard& board = board_on(3, {"--mute-after", "8", "--mute-for", "12"});
    start();
    ASSERT_TRUE(log_has("] : WatchDog link lost: COM3\r\r\n", 30)) << board.log_text();
    EXPECT_TRUE(wait_drive_text(
        IDC_STATUS_LINE, [](const std::string& t) { return t == "WatchDog error!"; }, 10));
    ASSERT_TRUE(board.wait_for(
        [](const auto& ev) {
            double unmuted = -1;
            for (const SimEvent& e : ev)
                if (e.kind == "unmute")
                    unmuted = e.t;
            int fed = 0;
            for (double t : rx_times(ev, 0x12))
                fed += unmuted >= 0 && t > unmuted;
            return fed >= 3;
        },
        30))
        << board.log_text();
    const std::string log = read("RunLog.txt");
    EXPECT_EQ(count_of(log, "] : WatchDog linked! Ver:3.0384 COM3\r\r\n"), 2u) << log;
    EXPECT_EQ(count_of(log, "WatchDog link lost"), 1u) << log;
    EXPECT_LT(log.find("WatchDog link lost"), log.rfind("WatchDog linked!")) << log;
    for (const SimEvent& e : board.events())
        EXPECT_FALSE(e.kind == "reset") << board.log_text();
}

// A second run on the same port: the feed echoes the first run never read are still in the
// port, and the first probe of the second run must not take them for the board's reply.
TEST_F(VigilorLink, BytesLeftByAnEarlierRunDoNotSpoilTheFirstProbe)
{
    SimBoard& board = board_on(3);
    write("config.inf", "timeout=250;\r\nlanguage=0;");
    start();
    ASSERT_TRUE(board.wait_for([](const auto& ev) { return rx_times(ev, 0x19).size() >= 4; }, 30));
    stop();
    const std::string first_run = read("RunLog.txt");
    EXPECT_NE(first_run.find("] : Vigilor ends: the watchdog board will reset this machine in 250 "
                             "seconds unless something feeds it.\r\r\n"),
              std::string::npos)
        << first_run;
    const size_t probes_before = rx_times(board.events(), CMD_PROBE).size();

    start();
    EXPECT_TRUE(wait_drive_text(
        IDC_STATUS_LINE, [](const std::string& t) { return t == "WatchDog linked! Ver:3.0384"; },
        15));
    const std::string second_run = read("RunLog.txt").substr(first_run.size());
    EXPECT_EQ(second_run.find("WatchDog error!"), std::string::npos) << second_run;
    EXPECT_EQ(count_of(second_run, "] : WatchDog linked! Ver:3.0384 COM3"), 1u) << second_run;
    EXPECT_EQ(rx_times(board.events(), CMD_PROBE).size(), probes_before + 1)
        << "one probe found the board: " << board.log_text();
}

// A probe reply that comes in two pieces: its late rest must not be read as the reset count.
TEST_F(VigilorLink, ALateReplyIsNoResetCount)
{
    // The rest of the probe reply, 03 02, arrives 150 ms late; the board has no resets.
    SimBoard& board = board_on(3, {"--version", "0302", "--split", "150", "--resets", "0"});
    start();
    ASSERT_TRUE(board.wait_for([](const auto& ev) { return !rx_times(ev, 0x12).empty(); }, 20))
        << board.log_text();
    const std::string log = read("RunLog.txt");
    EXPECT_NE(log.find("] : WatchDog linked!"), std::string::npos) << log;
    EXPECT_EQ(log.find("Reset times last time:"), std::string::npos) << log;
}

TEST_F(VigilorLink, ControlsSendToTheBoard)
{
    SimBoard& board = board_on(3);
    start();
    ASSERT_TRUE(board.wait_for([](const auto& ev) { return !rx_times(ev, 0x12).empty(); }, 20));
    // The first of the two clicks was once lost on a loaded machine, most likely because the
    // dialog was made active between Wine's press and release of the button (activation
    // undoes the press). Click only once the dialog is in front, and see the first number
    // logged before the second is typed.
    ASSERT_TRUE(wait_until([this] { return drive({"foreground"}) == "1"; }, 10));

    drive({"settext", id(IDC_DEVICE_NUMBER), "1234"});
    drive({"click", id(IDC_SET_NUMBER)});
    ASSERT_TRUE(file_has("RunLog.txt", "] : Set watchdog device No. : 1234!", 5)) << read("RunLog.txt");
    drive({"settext", id(IDC_DEVICE_NUMBER), "12345"});
    drive({"click", id(IDC_SET_NUMBER)});
    drive({"click", id(IDC_SOUND_SWITCH)});  // sound box: ticked at start, now clear
    drive({"click", id(IDC_SOUND_SWITCH)});
    drive({"click", id(IDC_RESET_NOW)});  // Reset now, which asks first
    EXPECT_EQ(drive({"answer", std::to_string(WIN_IDYES)}), "1");
    ASSERT_TRUE(
        board.wait_for([](const auto& ev) { return !rx_times(ev, CMD_RESET_NOW).empty(); }, 10));

    std::vector<Bytes> sent;
    for (const Bytes& b : board.received())
        if (b[0] != 0x12 && b[0] != CMD_DISPLAY)
            sent.push_back(b);
    const std::vector<Bytes> want = {
        {CMD_PROBE},     {CMD_QUERY_RESETS, 0x03}, {0xE1, 0x04, 0xD2}, {0xE1, 0x09, 0x29},
        {CMD_SOUND_OFF}, {CMD_SOUND_ON},           {CMD_RESET_NOW}};
    EXPECT_EQ(sent, want) << board.log_text();
    std::string log = read("RunLog.txt");
    EXPECT_NE(log.find("] : Set watchdog device No. : 1234!"), std::string::npos) << log;
    EXPECT_NE(log.find("] : Set watchdog device No. : 2345!"), std::string::npos) << log;
    EXPECT_NE(log.find("] : Reset the system now!"), std::string::npos) << log;
    EXPECT_EQ(log.find("12345"), std::string::npos) << "only the last four digits: " << log;
    EXPECT_NE(read("config.inf").find("sound_switch=1;"), std::string::npos);
    EXPECT_EQ(read("config.inf").find("sound_switch=0;"), std::string::npos);
}

// The maintenance switch with no Vigilor running: it finds the board, disables it, logs it and
// says so in its exit status; with no board anywhere it says that.
TEST_F(VigilorLink, DisableSwitchAloneDisablesTheBoard)
{
    SimBoard& board = board_on(4);
    EXPECT_EQ(run_disable(), 0);
    std::vector<Bytes> got = board.received();
    ASSERT_FALSE(got.empty()) << board.log_text();
    EXPECT_EQ(got.front(), Bytes{CMD_PROBE});
    EXPECT_EQ(got.back(), Bytes{CMD_DISABLE}) << board.log_text();
    EXPECT_EQ(rx_times(board.events(), 0x12).size(), 0u) << "never armed: " << board.log_text();
    EXPECT_EQ(count_of(read("RunLog.txt"), std::string("] : ") + DISABLED_NOTICE + "\r\r\n"), 1u)
        << read("RunLog.txt");
    boards_.clear();

    EXPECT_EQ(run_disable(), 1) << "no board";
    EXPECT_NE(read("RunLog.txt").find(DISABLE_NO_BOARD_NOTICE), std::string::npos);
    EXPECT_EQ(count_of(read("RunLog.txt"), DISABLED_NOTICE), 1u);
}

// With Vigilor running, /disable asks it: the running one sends the disable over its own port,
// logs it and ends; /disable never probes the board itself.
TEST_F(VigilorLink, DisableSwitchAsksTheRunningVigilor)
{
    SimBoard& board = board_on(3);
    start();
    ASSERT_TRUE(board.wait_for([](const auto& ev) { return rx_times(ev, 0x12).size() >= 2; }, 30));
    EXPECT_EQ(run_disable(), 0);
    ASSERT_TRUE(ended(vigilor_, 15)) << "the running Vigilor ends";
    vigilor_ = -1;
    std::vector<Bytes> got = board.received();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), Bytes{CMD_DISABLE}) << board.log_text();
    EXPECT_EQ(rx_times(board.events(), CMD_PROBE).size(), 1u) << "one search, the running one's";
    const std::string log = read("RunLog.txt");
    EXPECT_EQ(count_of(log, DISABLED_NOTICE), 1u) << log;
    // The next start arms the board again.
    start();
    EXPECT_TRUE(board.wait_for(
        [](const auto& ev) {
            std::vector<double> feeds = rx_times(ev, 0x12);
            std::vector<double> off = rx_times(ev, CMD_DISABLE);
            return !off.empty() && !feeds.empty() && feeds.back() > off.back();
        },
        30))
        << board.log_text();
}

// "Yes" to the close box's question disables the board before Vigilor ends.
TEST_F(VigilorLink, CloseBoxYesDisablesTheBoard)
{
    SimBoard& board = board_on(3);
    start();
    ASSERT_TRUE(board.wait_for([](const auto& ev) { return !rx_times(ev, 0x12).empty(); }, 20));
    drive({"sysclose"});
    EXPECT_EQ(drive({"answer", std::to_string(WIN_IDYES)}), "1");
    ASSERT_TRUE(ended(vigilor_, 15));
    vigilor_ = -1;
    ASSERT_FALSE(board.received().empty());
    EXPECT_EQ(board.received().back(), Bytes{CMD_DISABLE}) << board.log_text();
    EXPECT_EQ(count_of(read("RunLog.txt"), DISABLED_NOTICE), 1u) << read("RunLog.txt");
}

TEST_F(VigilorLink, MissingProgramWindowResetsTheMachine)
{
    if (target_.empty())
        GTEST_SKIP() << "no target window program";
    SimBoard& board = board_on(3);
    write("config.inf", "timeout=180;AppName=Vigilor test target;language=0;");
    pid_t target = spawn({wine_run_, target_, "Vigilor test target"}, dir_, dir_ + "/target.txt");
    helpers_.push_back(target);
    start();
    drive({"click", id(IDC_TEST_PROGRAM)});  // Test: the window is there
    EXPECT_TRUE(log_has("] : Running!", 10));
    EXPECT_EQ(read("RunLog.txt").find("is not running!"), std::string::npos);

    kill(-target, SIGTERM);
    waitpid(target, nullptr, 0);
    helpers_.clear();
    // The check runs 19 seconds after the timer started.
    ASSERT_TRUE(
        board.wait_for([](const auto& ev) { return !rx_times(ev, CMD_RESET_NOW).empty(); }, 40))
        << read("RunLog.txt");
    std::string log = read("RunLog.txt");
    size_t missing = log.find("] : \"Vigilor test target\" is not running!");
    EXPECT_NE(missing, std::string::npos) << log;
    EXPECT_LT(missing, log.find("] : Reboot the system!")) << log;
}

// Hand-edited files that once made a reset loop: a title holding ";" read back cut short, and a
// file without ";" whose title swallowed the rest of it. With the window there, the program
// check passes, the board is fed the file's timeout and nothing asks for a reset.
TEST_F(VigilorLink, HandEditedTitlesMatchTheirWindow)
{
    if (target_.empty())
        GTEST_SKIP() << "no target window program";
    const struct {
        const char* sample;
        const char* title;
        uint8_t feed;
    } cases[] = {
        {"title-with-semicolon.inf", "Miner; pool 1", 18},
        {"no-semicolons.inf", "Miner pool 2", 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        SimBoard& board = board_on(3);
        write("config.inf", read_file(std::string(CONFIG_SAMPLES_DIR) + "/" + c.sample));
        write("RunLog.txt", "");
        pid_t target = spawn({wine_run_, target_, c.title}, dir_, dir_ + "/target.txt");
        helpers_.push_back(target);
        start();
        // The first check runs in second 19; two feeds after it, it has passed.
        ASSERT_TRUE(board.wait_for(
            [&](const auto& ev) { return rx_times(ev, c.feed).size() >= CHECK_SECOND + 2; }, 45))
            << board.log_text();
        const std::string log = read("RunLog.txt");
        EXPECT_EQ(log.find("is not running!"), std::string::npos) << log;
        EXPECT_TRUE(rx_times(board.events(), CMD_RESET_NOW).empty()) << board.log_text();
        stop();
        kill(-target, SIGTERM);
        waitpid(target, nullptr, 0);
        helpers_.clear();
        boards_.clear();
    }
}

// A real HTTP server on 127.0.0.1, on a port the system picked.
class HttpServer {
public:
    explicit HttpServer(const std::string& dir)
    {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        close(s);
        pid = spawn(
            {"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(port)},
            dir, dir + "/http.txt");
        wait_until([this] { return up(); }, 20);
    }
    ~HttpServer() { stop(); }
    bool up() const
    {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        return ok;
    }
    void stop()
    {
        if (pid > 0) {
            kill(-pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    uint16_t port = 0;
    pid_t pid = -1;
};

TEST_F(VigilorLink, UnreachableWebsiteCountsAndResetsThreeTimes)
{
    SimBoard& board = board_on(3);
    HttpServer http(dir_);
    ASSERT_TRUE(http.up());
    write("config.inf", "timeout=180;HttpName=127.0.0.1:" + std::to_string(http.port) +
                            ";net_notlink_times=7;language=0;");
    start();
    drive({"click", id(IDC_TEST_WEBSITE)});  // Test: reachable, the counter back to 0 and saved
    EXPECT_TRUE(log_has("] : Test Internet link ok!", 10));
    // The line comes first, the save right after it.
    EXPECT_TRUE(file_has("config.inf", "net_notlink_times=0;", 10));
    EXPECT_EQ(read("config.inf").find("net_notlink_times=7;"), std::string::npos);
    EXPECT_EQ(read("RunLog.txt").find("Test Internet link error!"), std::string::npos);

    http.stop();
    // Checks every 20 s from second 19: counts 1 to 5, a reset request at 2, 3 and 4 only.
    ASSERT_TRUE(log_has("] : Internet checked error!", 30));
    for (int count = 1; count <= 5; ++count) {
        std::string want = "net_notlink_times=" + std::to_string(count) + ";";
        EXPECT_TRUE(file_has("config.inf", want, 25)) << want;
        // The reset request, when one is due, follows the save: waited for. When none is due,
        // one that came all the same would come within a second (after count 1, it would also
        // show at the next count).
        const bool due = count >= 2 && count <= 4;
        const size_t resets_by_now = count < 2 ? 0u : due ? static_cast<size_t>(count - 1) : 3u;
        board.wait_for(
            [&](const auto& ev) {
                return rx_times(ev, CMD_RESET_NOW).size() >= resets_by_now + (due ? 0 : 1);
            },
            due ? 10 : 1);
        EXPECT_EQ(rx_times(board.events(), CMD_RESET_NOW).size(), resets_by_now)
            << "after count " << count;
    }
}

// A real HTTP server on 127.0.0.1 that holds the first request it gets for `hold_s` seconds
// (then lets it go unanswered) and answers every later one at once, each on a thread of its
// own. Notes when each request arrived.
class HoldingServer {
public:
    explicit HoldingServer(double hold_s) : hold_s_(hold_s)
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        listen(listener_, 16);
        accepting_ = std::thread([this] { accept_loop(); });
    }
    ~HoldingServer()
    {
        running_ = false;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        accepting_.join();
        for (std::thread& t : serving_)
            t.join();
    }
    std::vector<double> request_times()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return times_;
    }
    uint16_t port = 0;

private:
    void accept_loop()
    {
        for (;;) {
            int conn = accept(listener_, nullptr, nullptr);
            if (conn < 0)
                return;
            serving_.emplace_back([this, conn] { serve(conn); });
        }
    }
    void serve(int conn)
    {
        std::string request;
        char chunk[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(conn, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            request.append(chunk, static_cast<size_t>(n));
        }
        bool held = false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            held = times_.empty();
            times_.push_back(mono_now());
        }
        if (held) {
            for (double end = mono_now() + hold_s_; running_ && mono_now() < end;)
                usleep(100000);
        } else {
            const char answer[] =
                "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nok\n";
            send(conn, answer, sizeof answer - 1, MSG_NOSIGNAL);
        }
        close(conn);
    }

    double hold_s_;
    int listener_ = -1;
    std::atomic<bool> running_{true};
    std::thread accepting_;
    std::vector<std::thread> serving_;
    std::mutex lock_;
    std::vector<double> times_;
};

size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(VigilorLink, HeldRequestCountsOnceAndTheNextCheckAsksTheSiteAgain)
{
    SimBoard& board = board_on(3);
    HoldingServer site(45);
    // One failure already counted: the held request is the second in a row and asks for a
    // reset, as any failed request would.
    write("config.inf", "timeout=180;HttpName=127.0.0.1:" + std::to_string(site.port) +
                            ";net_notlink_times=1;language=0;");
    start();
    // The first check's request is held; the next check, 20 s later, asks the site again
    // instead of counting a failure for a request it never made.
    for (double end = mono_now() + 70; site.request_times().size() < 2 && mono_now() < end;)
        usleep(200000);
    const std::vector<double> times = site.request_times();
    ASSERT_GE(times.size(), 2u) << read("RunLog.txt");
    EXPECT_NEAR(times[1] - times[0], CHECK_PERIOD_SECONDS, 3.0);
    bool cleared = false;
    for (double end = mono_now() + 10; !cleared && mono_now() < end; usleep(200000))
        cleared = read("config.inf").find("net_notlink_times=0;") != std::string::npos;
    EXPECT_TRUE(cleared) << read("config.inf");
    const std::string log = read("RunLog.txt");
    EXPECT_EQ(count_of(log, "] : Internet checked error!"), 1u) << log;
    EXPECT_EQ(rx_times(board.events(), CMD_RESET_NOW).size(), 1u) << log;
}

TEST_F(VigilorLink, AnAddressOfAnotherSchemeIsRefusedWhenLoaded)
{
    board_on(3);
    write("config.inf", "timeout=180;HttpName=ftp://127.0.0.1:1/;net_notlink_times=3;language=0;");
    start();
    EXPECT_TRUE(log_has("] : Website address \"ftp://127.0.0.1:1/\" refused: only http:// and "
                        "https:// addresses can be checked. No website is checked.\r",
                        10))
        << read("RunLog.txt");
}

TEST_F(VigilorLink, AnUnwritableRunLogIsShownInTheStatusText)
{
    board_on(3);
    mkdir((dir_ + "/RunLog.txt").c_str(), 0755);  // no file can be opened there
    start();
    const auto says_so = [](const std::string& text) {
        return text.find(RUN_LOG_FAILING_NOTE) != std::string::npos;
    };
    EXPECT_TRUE(wait_drive_text(IDC_STATUS_TEXT, says_so, 10));
}

}  // namespace

// The metrics file: written at start and while feeding, with the board's reset count; accepted
// by Prometheus' checker; "/status" says 0 while this Vigilor feeds, 1 once it ended, 2 with no
// file.
TEST_F(VigilorLink, MetricsFileAndStatusCommand)
{
    board_on(3, {"--resets", "3"});
    write("config.inf", "timeout=180;\r\nMetricsFile=vigilor.prom;\r\nlanguage=0;");
    start();
    ASSERT_TRUE(file_has("vigilor.prom", "vigilor_state{state=\"feeding\"} 1", 30))
        << read("vigilor.prom");
    const std::string prom = read("vigilor.prom");
    EXPECT_NE(prom.find("vigilor_board_linked 1\n"), std::string::npos) << prom;
    EXPECT_NE(prom.find("vigilor_board_resets 3\n"), std::string::npos) << prom;
    EXPECT_NE(prom.find("vigilor_info{version=\"" PROJECT_VERSION_TEXT "\"} 1\n"),
              std::string::npos)
        << prom;
    int code = -1;
    const std::string checked = run({"/bin/sh", "-c", "promtool check metrics < vigilor.prom 2>&1"},
                                    dir_, &code);
    EXPECT_EQ(code, 0) << checked;
    EXPECT_EQ(checked, "") << checked;
    EXPECT_NE(access((dir_ + "/vigilor.prom.tmp").c_str(), F_OK), 0) << "no temporary file left";

    // Fed within the last seconds: the file may be ten seconds old, the board fed just before.
    std::string said = run({wine_run_, exe_, "/status"}, dir_, &code);
    EXPECT_EQ(code, 0) << said;
    EXPECT_NE(said.find("board linked"), std::string::npos) << said;
    EXPECT_NE(said.find("feeding: yes"), std::string::npos) << said;

    stop();
    EXPECT_NE(read("vigilor.prom").find("vigilor_state{state=\"ended\"} 1\n"), std::string::npos)
        << read("vigilor.prom");
    said = run({wine_run_, exe_, "/status"}, dir_, &code);
    EXPECT_EQ(code, 1) << said;
    EXPECT_NE(said.find("not running"), std::string::npos) << said;

    unlink((dir_ + "/vigilor.prom").c_str());
    said = run({wine_run_, exe_, "/status"}, dir_, &code);
    EXPECT_EQ(code, 2) << said;
    EXPECT_NE(said.find("no state"), std::string::npos) << said;
}
