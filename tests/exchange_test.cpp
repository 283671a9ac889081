// The daemon's exchanges with a board on a real pseudo-terminal played by the simulator:
// whole, split, late, silent, garbage and version-0 boards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "protocol.h"
#include "sim_board.h"
#include "uart.h"
#include "watch_dog.h"

namespace {

// A simulated board and the daemon's own descriptor on it, opened as the daemon opens it.
struct Line {
    explicit Line(std::vector<std::string> args) : board(std::move(args))
    {
        fd = init_uart(board.slave_path().c_str(), 9600);
    }
    ~Line()
    {
        if (fd >= 0)
            close(fd);
    }
    SimBoard board;
    int fd = -1;
};

struct ExchangeCase {
    const char* what;
    std::vector<std::string> args;
    uint8_t cmd;
    int result;
    const char* printed;  // a line the exchange must print, or ""
};

TEST(Exchange, RepliesJudgedByTheCommandsRange)
{
    const ExchangeCase cases[] = {
        {"probe", {}, CMD_PROBE, 0, "set feed_dog successful, SYS_Time = "},
        {"feed", {}, 0x12, 0, "set timeout successful, timeout = 180.\n"},
        {"sound on", {}, CMD_SOUND_ON, 0, "set feed_dog successful"},
        {"reset now", {}, CMD_RESET_NOW, 0, "reset watch dog successful\n"},
        {"byte 0 is never accepted", {}, 0x00, -1, ""},
        {"at line speed", {"--wire-baud", "9600"}, CMD_PROBE, 0, "set feed_dog successful"},
        {"reply in two pieces", {"--split", "3"}, CMD_PROBE, 0, "set feed_dog successful"},
        {"pieces at line speed", {"--split", "2", "--wire-baud", "9600"}, CMD_PROBE, 0, ""},
        {"a little late", {"--late", "5"}, CMD_PROBE, 0, "set feed_dog successful"},
        {"too late", {"--late", "80"}, CMD_PROBE, -1, ""},
        {"silent", {"--silent"}, CMD_PROBE, -1, ""},
        {"garbage probe reply", {"--garbage"}, CMD_PROBE, -1, "read_buffer, 126, 252, 123, 0.\n"},
        {"garbage feed echo", {"--garbage"}, 0x12, -1, "read_buffer, 237, 0, 0, 0.\n"},
        {"garbage reset reply", {"--garbage"}, CMD_RESET_NOW, -1, "read_buffer, 255, 0, 0, 0.\n"},
    };
    for (const ExchangeCase& c : cases) {
        Line line(c.args);
        ASSERT_GE(line.fd, 0) << c.what;
        testing::internal::CaptureStdout();
        int result = send_to_uart(line.fd, c.cmd);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << c.what << "\n" << out;
        EXPECT_NE(out.find(c.printed), std::string::npos) << c.what << "\n" << out;
        const std::string settings =
            "timeout_restart(s):180,scan process time(s):30,restart pc days:1.\n";
        EXPECT_EQ(out.rfind(settings), out.size() - settings.size())
            << c.what << ": every exchange ends with the settings line\n" << out;
        ASSERT_TRUE(line.board.wait_for([](const auto& ev) {
            for (const SimEvent& e : ev)
                if (e.kind == "rx")
                    return true;
            return false;
        }, 2.0)) << c.what;
        EXPECT_EQ(line.board.received().front(), std::vector<uint8_t>{c.cmd}) << c.what;
    }
}

TEST(Exchange, WriteFailureIsReturnedAtOnce)
{
    SimBoard board({"--hangup-after", "0.1"});
    int fd = init_uart(board.slave_path().c_str(), 9600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(board.wait_for([&](const auto&) { return !board.running(); }, 5.0));
    testing::internal::CaptureStdout();
    int result = send_to_uart(fd, CMD_PROBE);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(result, 0);
    EXPECT_NE(out.find("Error: write file " + std::to_string(fd) + " failed.\n"), std::string::npos)
        << out;
    close(fd);
}

struct ProbeCase {
    const char* what;
    std::vector<std::string> args;
    bool identified;
    const char* printed;
};

TEST(IdentityProbe, WholeSplitLateAndFalseBoards)
{
    const ProbeCase cases[] = {
        {"the board", {}, true, "Version:0384.\n"},
        {"low byte not padded", {"--version", "0102"}, true, "Version:012.\n"},
        {"reply in two pieces", {"--split", "3"}, true, "Version:0384.\n"},
        {"pieces at line speed", {"--split", "2", "--wire-baud", "9600"}, true, "Version:0384.\n"},
        {"a little late", {"--late", "4"}, true, "Version:0384.\n"},
        {"version 0 is not the board", {"--version", "0000"}, false, ""},
        {"silent", {"--silent"}, false, ""},
        {"garbage", {"--garbage"}, false, ""},
    };
    for (const ProbeCase& c : cases) {
        Line line(c.args);
        ASSERT_GE(line.fd, 0) << c.what;
        testing::internal::CaptureStdout();
        bool identified = is_zarvon_watchdog(line.fd);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(identified, c.identified) << c.what << "\n" << out;
        EXPECT_EQ(out, c.printed) << c.what;
    }
}

// A pseudo-terminal whose board side the test plays by hand: the bytes are queued on the
// line before the exchange starts, as if they had been sent a moment earlier.
struct HandPlayedLine {
    HandPlayedLine()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        fd = init_uart(ptsname(master), 9600);
    }
    ~HandPlayedLine()
    {
        close(fd);
        close(master);
    }
    void queue(const std::vector<uint8_t>& bytes)
    {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        usleep(20 * 1000);  // let the line discipline pass them to the daemon's side
    }
    int master = -1;
    int fd = -1;
};

TEST(HandPlayed, QueuedBytes)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> queued;
        uint8_t cmd;  // 0: the identity probe
        int result;   // exchange result, or 1/0 for identified
        const char* printed;
    };
    const Case cases[] = {
        {"a late echo in front of the probe reply", {0x12, 0x81, 0x03, 0x84}, 0, 1, "Version:0384.\n"},
        {"probe reply without version", {0x81, 0x00, 0x00}, 0, 0, ""},
        {"first piece only", {0x81}, 0, 0, ""},
        {"a doubled echo is no echo", {0x12, 0x12}, 0x12, -1, ""},
        {"probe answered with its own byte", {0x80, 0x03, 0x84}, CMD_PROBE, -1,
         "read_buffer, 128, 3, 132, 0.\n"},
    };
    for (const Case& c : cases) {
        HandPlayedLine line;
        ASSERT_GE(line.fd, 0);
        line.queue(c.queued);
        testing::internal::CaptureStdout();
        int result = c.cmd == 0 ? (is_zarvon_watchdog(line.fd) ? 1 : 0) : send_to_uart(line.fd, c.cmd);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << c.what << "\n" << out;
        EXPECT_NE(out.find(c.printed), std::string::npos) << c.what << "\n" << out;
    }
}

}  // namespace
