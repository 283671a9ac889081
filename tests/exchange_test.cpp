// The daemon's exchanges with a board on a real pseudo-terminal played by the simulator:
// whole, split, late, silent, garbage and version-0 boards, one or many under one deadline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <thread>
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
    const char* printed;  // a line the exchange must print
    const char* never;    // a text it must not print
};

TEST(Exchange, RepliesJudgedByTheCommandsRangeWithinTheDeadline)
{
    const char* OK = "successful";
    const ExchangeCase cases[] = {
        {"probe", {}, CMD_PROBE, 0, "set feed_dog successful, SYS_Time = ", "read_buffer"},
        {"feed", {}, 0x12, 0, "set timeout successful, timeout = 180.\n", "read_buffer"},
        {"sound on", {}, CMD_SOUND_ON, 0, "set feed_dog successful", "read_buffer"},
        {"reset now", {}, CMD_RESET_NOW, 0, "reset watch dog successful\n", "read_buffer"},
        {"byte 0 is never accepted", {}, 0x00, -1, "timeout_restart(s)", OK},
        {"at line speed", {"--wire-baud", "9600"}, CMD_PROBE, 0, "set feed_dog successful", "read_buffer"},
        {"reply in two pieces", {"--split", "3"}, CMD_PROBE, 0, "set feed_dog successful", "read_buffer"},
        {"pieces at line speed", {"--split", "2", "--wire-baud", "9600"}, CMD_PROBE, 0,
         "set feed_dog successful", "read_buffer"},
        {"16 ms late (an adapter's latency timer)", {"--late", "16"}, CMD_PROBE, 0,
         "set feed_dog successful", "read_buffer"},
        {"50 ms late at line speed", {"--late", "50", "--wire-baud", "9600"}, 0x12, 0,
         "set timeout successful", "read_buffer"},
        {"90 ms late", {"--late", "90"}, CMD_PROBE, 0, "set feed_dog successful", "read_buffer"},
        {"past the deadline", {"--late", "300"}, CMD_PROBE, -1, "timeout_restart(s)", OK},
        {"silent", {"--silent"}, CMD_PROBE, -1, "timeout_restart(s)", OK},
        {"garbage probe reply", {"--garbage"}, CMD_PROBE, -1, "read_buffer, 126, 252, 123, 0.\n", OK},
        {"garbage feed echo", {"--garbage"}, 0x12, -1, "read_buffer, 237, 0, 0, 0.\n", OK},
        {"garbage reset reply", {"--garbage"}, CMD_RESET_NOW, -1, "read_buffer, 255, 0, 0, 0.\n", OK},
    };
    for (const ExchangeCase& c : cases) {
        Line line(c.args);
        ASSERT_GE(line.fd, 0) << c.what;
        testing::internal::CaptureStdout();
        int result = send_to_uart(line.fd, c.cmd);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << c.what << "\n" << out;
        EXPECT_NE(out.find(c.printed), std::string::npos) << c.what << "\n" << out;
        EXPECT_EQ(out.find(c.never), std::string::npos) << c.what << "\n" << out;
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

TEST(Exchange, ManyBoardsShareOneDeadline)
{
    // Two good boards, a silent one and a late one: one write each, one gathering.
    Line a({}), silent({"--silent"}), late({"--late", "40", "--wire-baud", "9600"}), b({});
    const int fds[] = {a.fd, silent.fd, late.fd, b.fd};
    exchange_result r[4];
    testing::internal::CaptureStdout();
    double t0 = mono_now();
    exchange_all(fds, 4, CMD_PROBE, r);
    double took = mono_now() - t0;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r[0].result, 0);
    EXPECT_EQ(r[1].result, -1);
    EXPECT_EQ(r[2].result, 0);
    EXPECT_EQ(r[3].result, 0);
    EXPECT_EQ(r[3].reply[0], PROBE_REPLY);
    // The silent board is waited for the whole deadline of 200 ms (on a clock of whole
    // milliseconds), and no longer than that would the last board wait for its command: with
    // one exchange after another it would get its probe only after the silent board's
    // deadline had run out.
    EXPECT_GE(took, 0.199);
    double first = 1e30, last = 0;
    for (Line* l : {&a, &silent, &late, &b}) {
        ASSERT_TRUE(l->board.wait_for(
            [](const auto& ev) { return rx_window(ev, {CMD_PROBE}, 0).count > 0; }, 5));
        EXPECT_EQ(l->board.received(), (std::vector<std::vector<uint8_t>>{{CMD_PROBE}}));
        first = std::min(first, rx_window(l->board.events(), {CMD_PROBE}, 0).first);
        last = std::max(last, rx_window(l->board.events(), {CMD_PROBE}, 0).last);
    }
    EXPECT_LT(last - first, 0.2) << "all four probes went out before the gathering";
}

TEST(Exchange, AReplyAtLineSpeedIsReadInOneWakeUp)
{
    // At 9600 baud a 3-byte reply comes a byte a millisecond. Looked for at once, each byte
    // would wake the exchange again; waited for by its wire time, the reply is read whole.
    Line line({"--wire-baud", "9600"});
    ASSERT_GE(line.fd, 0);
    std::vector<long> wakeups;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 5; ++i) {
        struct rusage before, after;
        getrusage(RUSAGE_THREAD, &before);
        EXPECT_EQ(send_to_uart(line.fd, CMD_PROBE), 0);
        getrusage(RUSAGE_THREAD, &after);
        wakeups.push_back(after.ru_nvcsw - before.ru_nvcsw);
    }
    testing::internal::GetCapturedStdout();
    std::sort(wakeups.begin(), wakeups.end());
    // The sleep, and on a loaded machine a byte that came late: a byte at a time makes three.
    EXPECT_LE(wakeups[2], 2) << "the median exchange of five";
}

TEST(Exchange, WriteFailureFailsAtOnce)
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
    EXPECT_EQ(out.find("successful"), std::string::npos) << out;
    close(fd);
}

struct ProbeCase {
    const char* what;
    std::vector<std::string> args;
    bool identified;
    const char* printed;
    size_t probes;  // identity probes the device was sent
};

TEST(IdentityProbe, WholeSplitLateAndFalseBoards)
{
    const ProbeCase cases[] = {
        {"the board", {}, true, "Version:0384.\n", 1},
        {"low byte not padded", {"--version", "0102"}, true, "Version:012.\n", 1},
        {"reply in two pieces", {"--split", "3"}, true, "Version:0384.\n", 1},
        {"pieces at line speed", {"--split", "2", "--wire-baud", "9600"}, true, "Version:0384.\n", 1},
        {"50 ms late", {"--late", "50", "--wire-baud", "9600"}, true, "Version:0384.\n", 1},
        {"version 0 is not the board", {"--version", "0000"}, false, "", 1},
        {"silent: asked again, then left", {"--silent"}, false, "", IDENTITY_TRIES},
        {"garbage: asked again, then left", {"--garbage"}, false, "", IDENTITY_TRIES},
    };
    for (const ProbeCase& c : cases) {
        Line line(c.args);
        ASSERT_GE(line.fd, 0) << c.what;
        testing::internal::CaptureStdout();
        bool identified = is_zarvon_watchdog(line.fd);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(identified, c.identified) << c.what << "\n" << out;
        EXPECT_EQ(out, c.printed) << c.what;
        EXPECT_EQ(line.board.received().size(), c.probes) << c.what;
    }
}

TEST(IdentityProbe, SeveralDevicesAtOnce)
{
    Line good({}), zero({"--version", "0000"}), silent({"--silent"});
    const int fds[] = {good.fd, zero.fd, silent.fd};
    identity ids[3];
    testing::internal::CaptureStdout();
    identify_all(fds, 3, ids);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Version:0384.\n");
    EXPECT_EQ(ids[0], IDENTIFIED);
    EXPECT_EQ(ids[1], NOT_A_BOARD);
    EXPECT_EQ(ids[2], NO_IDENTITY);
}

// A pseudo-terminal whose board side the test plays by hand: bytes may be left on the line
// before the exchange, and a scripted reply goes out once the command has come.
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
        if (player.joinable())
            player.join();
        close(fd);
        close(master);
    }
    void leave_on_line(const std::vector<uint8_t>& bytes)
    {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        usleep(20 * 1000);  // let the line discipline pass them to the daemon's side
    }
    // Answers the first command byte with reply (nothing when empty).
    void answer_with(std::vector<uint8_t> reply)
    {
        player = std::thread([this, reply] {
            struct pollfd p = {master, POLLIN, 0};
            uint8_t cmd;
            if (poll(&p, 1, 2000) == 1 && read(master, &cmd, 1) == 1 && !reply.empty())
                (void)!write(master, reply.data(), reply.size());
        });
    }
    int master = -1;
    int fd = -1;
    std::thread player;
};

TEST(HandPlayed, RepliesAndLeftovers)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> left;   // on the line before the exchange
        std::vector<uint8_t> reply;  // sent once the command came
        uint8_t cmd;                 // 0: the identity probe
        int result;                  // exchange result, or 1/0 for identified
        const char* printed;
    };
    const Case cases[] = {
        {"noise in front of the probe reply", {}, {0x12, 0x81, 0x03, 0x84}, 0, 1, "Version:0384.\n"},
        {"a stale reply is not this exchange's", {0x81, 0x03, 0x84}, {}, CMD_PROBE, -1, ""},
        {"a stale echo is not this feed's", {0x12}, {}, 0x12, -1, ""},
        {"probe reply without version", {}, {0x81, 0x00, 0x00}, 0, 0, ""},
        {"first piece only", {}, {0x81}, 0, 0, ""},
        {"a doubled echo is no echo", {}, {0x12, 0x12}, 0x12, -1, ""},
        {"probe answered with its own byte", {}, {0x80, 0x03, 0x84}, CMD_PROBE, -1,
         "read_buffer, 128, 3, 132, 0.\n"},
    };
    for (const Case& c : cases) {
        HandPlayedLine line;
        ASSERT_GE(line.fd, 0);
        if (!c.left.empty())
            line.leave_on_line(c.left);
        line.answer_with(c.reply);
        testing::internal::CaptureStdout();
        int result = c.cmd == 0 ? (is_zarvon_watchdog(line.fd) ? 1 : 0) : send_to_uart(line.fd, c.cmd);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << c.what << "\n" << out;
        EXPECT_NE(out.find(c.printed), std::string::npos) << c.what << "\n" << out;
        if (c.result <= 0) {
            EXPECT_EQ(out.find("successful"), std::string::npos) << c.what << "\n" << out;
        }
    }
}

TEST(ResetCount, AnsweringShortAndSilentBoards)
{
    Line five({"--resets", "5"}), silent({"--silent"});
    HandPlayedLine short_reply;
    ASSERT_GE(short_reply.fd, 0);
    short_reply.leave_on_line({0xE4, 0x09});  // stale: must not be taken for the count
    short_reply.answer_with({0xE4});
    const int fds[] = {five.fd, silent.fd, short_reply.fd};
    const uint16_t versions[] = {0x0384, 0x0384, 0x0384};
    int counts[3];
    query_resets_all(fds, 3, versions, counts);
    EXPECT_EQ(counts[0], 5);
    EXPECT_EQ(counts[1], -1);
    EXPECT_EQ(counts[2], -1);
    EXPECT_EQ(five.board.received(), (std::vector<std::vector<uint8_t>>{{CMD_QUERY_RESETS, 0x03}}));
}

}  // namespace
