// Tests of the board simulator, driven as a client through its real pseudo-terminal.
#include "protocol.h"
#include "sim_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Closes the port when the test ends, however it ends.
struct Port {
    int fd;
    explicit Port(int descriptor) : fd(descriptor) {}
    ~Port()
    {
        if (fd >= 0)
            close(fd);
    }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
};

bool send(int fd, const Bytes& bytes)
{
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Reads until n bytes have come or seconds have passed; returns what came.
Bytes read_bytes(int fd, size_t n, double seconds)
{
    Bytes got;
    double deadline = mono_now() + seconds;
    while (got.size() < n) {
        double left = deadline - mono_now();
        if (left <= 0)
            break;
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left * 1000) + 1) <= 0)
            continue;
        uint8_t buf[64];
        ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0)
            break;
        got.insert(got.end(), buf, buf + r);
    }
    return got;
}

std::vector<SimEvent> of_kind(const std::vector<SimEvent>& evs, const std::string& kind)
{
    std::vector<SimEvent> out;
    for (const SimEvent& e : evs)
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

auto count_of(const std::string& kind, size_t n)
{
    return [kind, n](const std::vector<SimEvent>& evs) { return of_kind(evs, kind).size() >= n; };
}

bool path_exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

struct ReplyCase {
    std::vector<std::string> args;
    Bytes command;
    Bytes reply;
    std::string name;
};

TEST(board_sim, AnswersEachCommandAsTheBoardDoes)
{
    const ReplyCase cases[] = {
        {{}, {CMD_PROBE}, {PROBE_REPLY, 0x03, 0x84}, "PROBE"},
        {{"--version", "0000"}, {CMD_PROBE}, {PROBE_REPLY, 0x00, 0x00}, "PROBE"},
        {{}, {0x12}, {0x12}, "FEED"},
        {{}, {CMD_SOUND_ON}, {0xF4, 0x00, 0x00}, "SOUND_ON"},
        {{}, {CMD_RESET_NOW}, {0x00}, "RESET_NOW"},
        {{"--resets", "3"}, {CMD_QUERY_RESETS, 0x03}, {0xE4, 0x03}, "QUERY_RESETS"},
        {{}, {CMD_SOUND_OFF}, {}, "SOUND_OFF"},
        {{}, {CMD_DISABLE}, {}, "DISABLE"},
        {{}, {0x00}, {}, "UNKNOWN"},
        {{"--silent"}, {CMD_PROBE}, {}, "PROBE"},
        {{"--garbage"}, {CMD_PROBE}, {0x7E, 0xFC, 0x7B}, "PROBE"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE("command " + std::to_string(c.command[0]) + " args " +
                     (c.args.empty() ? "" : c.args[0]));
        SimBoard sim(c.args);
        Port port(open_raw_port(sim.slave_path()));
        ASSERT_GE(port.fd, 0);
        ASSERT_TRUE(send(port.fd, c.command));
        ASSERT_TRUE(sim.wait_for(count_of("rx", 1), 5.0)) << sim.log_text();

        EXPECT_EQ(read_bytes(port.fd, c.reply.size(), 5.0), c.reply);
        EXPECT_EQ(read_bytes(port.fd, 1, 0.1), Bytes{}) << "nothing more";
        // Only the command comes back as received: the board's own replies are never echoed.
        EXPECT_EQ(sim.received(), std::vector<Bytes>{c.command}) << sim.log_text();
        EXPECT_EQ(of_kind(sim.events(), "rx")[0].name, c.name);
    }
}

TEST(board_sim, ResetNowIsLoggedAfterItsReply)
{
    SimBoard sim;
    Port port(open_raw_port(sim.slave_path()));
    ASSERT_TRUE(send(port.fd, {CMD_RESET_NOW}));
    ASSERT_TRUE(sim.wait_for(count_of("reset", 1), 5.0)) << sim.log_text();
    std::vector<SimEvent> evs = sim.events();
    ASSERT_GE(evs.size(), 4u);
    EXPECT_EQ(evs[2].kind, "tx");
    EXPECT_EQ(evs[3].kind, "reset");
    EXPECT_EQ(evs[3].detail, "command");
}

TEST(board_sim, PortIsRawFromTheStartAndStaysUsableAfterReopening)
{
    SimBoard sim;
    {
        // A client that has not set the port up yet: a fresh terminal would turn the 0x0D
        // reply into 0x0A, hold it back waiting for a line end, and echo it back to the board.
        Port port(open(sim.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
        ASSERT_GE(port.fd, 0);
        ASSERT_TRUE(send(port.fd, {0x0D}));
        EXPECT_EQ(read_bytes(port.fd, 1, 5.0), Bytes{0x0D}) << sim.log_text();
    }
    {
        Port port(open_raw_port(sim.slave_path()));
        ASSERT_GE(port.fd, 0);
        ASSERT_TRUE(send(port.fd, {CMD_PROBE}));
        EXPECT_EQ(read_bytes(port.fd, 3, 5.0), (Bytes{PROBE_REPLY, 0x03, 0x84})) << sim.log_text();
    }
    EXPECT_EQ(sim.received(), (std::vector<Bytes>{{0x0D}, {CMD_PROBE}})) << sim.log_text();
    EXPECT_TRUE(sim.running());
}

TEST(board_sim, FramesSplitAcrossWritesAreTakenWhole)
{
    struct FrameCase {
        Bytes frame;
        std::string name;
        std::string detail;
    };
    const FrameCase cases[] = {
        {{0xE0, 0x3F, 0x6F, 0x3F, 0x6D, 0x10}, "DISPLAY", "09:05"},
        {{0xE0, 0x5E, 0x40, 0x3F, 0x5B, 0x00}, "DISPLAY", "d-02"},
        {{0xE0, 0x3F, 0x7F, 0x3F, 0x6D, 0x10}, "DISPLAY", "0?:05"},
        {{0xE1, 0x04, 0xD2}, "SET_NUMBER", "1234"},
    };
    SimBoard sim;
    Port port(open_raw_port(sim.slave_path()));
    for (const FrameCase& c : cases) {
        ASSERT_TRUE(send(port.fd, Bytes(c.frame.begin(), c.frame.begin() + 2)));
        usleep(50000);
        ASSERT_TRUE(send(port.fd, Bytes(c.frame.begin() + 2, c.frame.end())));
    }
    ASSERT_TRUE(sim.wait_for(count_of("rx", std::size(cases)), 5.0)) << sim.log_text();
    std::vector<SimEvent> rx = of_kind(sim.events(), "rx");
    ASSERT_EQ(rx.size(), std::size(cases));
    for (size_t i = 0; i < rx.size(); ++i) {
        EXPECT_EQ(rx[i].bytes, cases[i].frame);
        EXPECT_EQ(rx[i].name, cases[i].name);
        EXPECT_EQ(rx[i].detail, cases[i].detail);
    }
    EXPECT_EQ(read_bytes(port.fd, 1, 0.1), Bytes{}) << "frames get no reply";
}

TEST(board_sim, IncompleteFrameIsDroppedAndTheNextCommandStillUnderstood)
{
    SimBoard sim;
    Port port(open_raw_port(sim.slave_path()));
    ASSERT_TRUE(send(port.fd, {CMD_DISPLAY, 0x3F}));
    ASSERT_TRUE(sim.wait_for(count_of("drop", 1), 5.0)) << sim.log_text();
    ASSERT_TRUE(send(port.fd, {CMD_PROBE}));
    EXPECT_EQ(read_bytes(port.fd, 3, 5.0), (Bytes{PROBE_REPLY, 0x03, 0x84}));
    EXPECT_EQ(of_kind(sim.events(), "drop")[0].bytes, (Bytes{CMD_DISPLAY, 0x3F}));
    EXPECT_EQ(sim.received(), std::vector<Bytes>{{CMD_PROBE}});
}

TEST(board_sim, SplitReplyComesInTwoWrites)
{
    SimBoard sim({"--split", "100"});
    Port port(open_raw_port(sim.slave_path()));
    double sent = mono_now();
    ASSERT_TRUE(send(port.fd, {CMD_PROBE}));
    EXPECT_EQ(read_bytes(port.fd, 3, 5.0), (Bytes{PROBE_REPLY, 0x03, 0x84}));
    // The simulator logs a write just after making it: the client may have the bytes first.
    ASSERT_TRUE(sim.wait_for(count_of("tx", 2), 5.0)) << sim.log_text();
    std::vector<SimEvent> tx = of_kind(sim.events(), "tx");
    ASSERT_EQ(tx.size(), 2u) << sim.log_text();
    EXPECT_EQ(tx[0].bytes, Bytes{PROBE_REPLY});
    EXPECT_EQ(tx[1].bytes, (Bytes{0x03, 0x84}));
    // Timed from the probe on the test's clock: a late log line of the first piece cannot
    // make the rest look early.
    EXPECT_GE(tx[1].t - sent, 0.1);
}

TEST(board_sim, WireTimingSendsReplyBytesOneByOne)
{
    SimBoard sim({"--wire-baud", "9600"});
    Port port(open_raw_port(sim.slave_path()));
    double sent = mono_now();
    ASSERT_TRUE(send(port.fd, {CMD_PROBE}));
    EXPECT_EQ(read_bytes(port.fd, 3, 5.0), (Bytes{PROBE_REPLY, 0x03, 0x84}));
    ASSERT_TRUE(sim.wait_for(count_of("tx", 3), 5.0)) << sim.log_text();
    std::vector<SimEvent> tx = of_kind(sim.events(), "tx");
    ASSERT_EQ(tx.size(), 3u) << sim.log_text();
    // One byte takes 1.04 ms at 9600 baud; the last reply byte is 4 byte-times after the probe.
    EXPECT_GE(tx[0].t - sent, 0.0019);
    EXPECT_GE(tx[2].t - sent, 0.0039);
    EXPECT_GT(tx[2].t, tx[1].t);
    EXPECT_GT(tx[1].t, tx[0].t);
}

TEST(board_sim, CountdownResetsTheMachineUnlessDisabled)
{
    struct CountdownCase {
        Bytes sent;
        bool resets;
    };
    const CountdownCase cases[] = {
        {{0x01}, true},
        {{0x01, CMD_DISABLE}, false},
        {{CMD_RESET_NOW}, false},  // the reset it asks for disarms the countdown
    };
    for (const CountdownCase& c : cases) {
        SCOPED_TRACE("first byte sent " + std::to_string(c.sent[0]) + ", " +
                     std::to_string(c.sent.size()) + " bytes");
        SimBoard sim({"--unit-ms", "50"});
        Port port(open_raw_port(sim.slave_path()));
        double sent = mono_now();
        ASSERT_TRUE(send(port.fd, c.sent));
        auto timed_out = [](const std::vector<SimEvent>& evs) {
            for (const SimEvent& e : evs)
                if (e.kind == "reset" && e.detail == "timeout")
                    return true;
            return false;
        };
        EXPECT_EQ(sim.wait_for(timed_out, c.resets ? 5.0 : 0.5), c.resets) << sim.log_text();
        if (c.resets) {
            std::vector<SimEvent> evs = sim.events();
            EXPECT_GE(of_kind(evs, "reset")[0].t - sent, 0.05);
        }
    }
}

bool reset_by_timeout(const std::vector<SimEvent>& evs)
{
    for (const SimEvent& e : evs)
        if (e.kind == "reset" && e.detail == "timeout")
            return true;
    return false;
}

TEST(board_sim, CountdownFollowsTheLastTimeoutByteAndDisableHoldsUntilTheNext)
{
    // One unit is 100 ms: the default 18 units are 1.8 s, 0x7F is 12.7 s. Every case runs at
    // once; those that must not reset are watched for 2.5 s, longer than any countdown a wrong
    // board would have started in them.
    struct DisableCase {
        std::string what;
        Bytes sent;
        int reset_units;  // units from the last byte that arms to the reset; 0: no reset
    };
    const DisableCase cases[] = {
        {"feed", {0x02}, 2},
        {"the last timeout byte counts, not the largest", {0x7F, 0x02}, 2},
        {"a probe restarts the last timeout", {0x03, CMD_PROBE}, 3},
        {"a probe before any feed counts the default", {CMD_PROBE}, 18},
        {"disable then probe", {0x01, CMD_DISABLE, CMD_PROBE}, 0},
        {"disable then probes", {0x02, CMD_DISABLE, CMD_PROBE, CMD_PROBE, CMD_PROBE}, 0},
        {"disable before anything, then probe", {CMD_DISABLE, CMD_PROBE}, 0},
        {"disable then feed", {0x7F, CMD_DISABLE, CMD_PROBE, 0x02}, 2},
        {"disable, feed, probe", {CMD_DISABLE, 0x02, CMD_PROBE}, 2},
        {"disable again after a feed", {0x01, CMD_DISABLE, 0x01, CMD_DISABLE, CMD_PROBE}, 0},
    };
    std::vector<std::unique_ptr<SimBoard>> sims;
    std::vector<std::unique_ptr<Port>> ports;
    std::vector<double> last_sent;  // on the test's clock, just before the last byte went
    for (const DisableCase& c : cases) {
        sims.push_back(std::make_unique<SimBoard>(std::vector<std::string>{"--unit-ms", "100"}));
        ports.push_back(std::make_unique<Port>(open_raw_port(sims.back()->slave_path())));
        ASSERT_GE(ports.back()->fd, 0);
        // One command a write, each taken before the next goes 60 ms later: a countdown that
        // ran from an earlier byte would end well before one counted from the last.
        for (size_t i = 0; i < c.sent.size(); ++i) {
            if (i > 0)
                usleep(60000);
            if (i + 1 == c.sent.size())
                last_sent.push_back(mono_now());
            ASSERT_TRUE(send(ports.back()->fd, {c.sent[i]}));
            ASSERT_TRUE(sims.back()->wait_for(count_of("rx", i + 1), 5.0)) << c.what;
        }
    }
    double quiet_until = mono_now() + 2.5;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const DisableCase& c = cases[k];
        SCOPED_TRACE(c.what);
        SimBoard& sim = *sims[k];
        double wait = c.reset_units != 0 ? 5.0 : quiet_until - mono_now();
        bool reset = sim.wait_for(reset_by_timeout, wait);
        EXPECT_EQ(reset, c.reset_units != 0) << sim.log_text();

        // A disabled board still answers every probe and feed.
        size_t reply_bytes = 0;
        for (uint8_t b : c.sent)
            reply_bytes += b == CMD_PROBE ? 3 : (b >= CMD_FEED && b <= CMD_FEED_MAX ? 1 : 0);
        EXPECT_EQ(read_bytes(ports[k]->fd, reply_bytes, 5.0).size(), reply_bytes);

        std::vector<SimEvent> evs = sim.events();
        std::vector<SimEvent> rx = of_kind(evs, "rx");
        ASSERT_EQ(rx.size(), c.sent.size()) << sim.log_text();
        for (size_t i = 0; i < rx.size(); ++i) {
            if (c.sent[i] == CMD_DISABLE) {
                EXPECT_EQ(rx[i].name, "DISABLE") << "command " << i;
            }
        }
        if (c.reset_units != 0) {
            ASSERT_EQ(of_kind(evs, "reset").size(), 1u) << sim.log_text();
            // Never early: counted from the last byte that could arm the board, which the
            // board cannot have taken before the test sent it.
            EXPECT_GE(of_kind(evs, "reset")[0].t - last_sent[k], c.reset_units * 0.1)
                << sim.log_text();
        }
    }
}

TEST(board_sim, MissEveryLeavesOutEveryNthReplyButTheCommandStillActs)
{
    struct MissCase {
        std::vector<std::string> args;
        Bytes sent;  // one command after another
        std::vector<bool> answered;
    };
    const MissCase cases[] = {
        {{"--miss-every", "3"},
         {CMD_PROBE, CMD_PROBE, CMD_PROBE, CMD_PROBE, CMD_PROBE, CMD_PROBE, CMD_PROBE},
         {true, true, false, true, true, false, true}},
        // Only commands that have a reply count.
        {{"--miss-every", "2"},
         {CMD_PROBE, CMD_SOUND_OFF, CMD_DISABLE, 0x12, CMD_SOUND_ON, CMD_PROBE},
         {true, false, false, false, true, false}},
        {{"--miss-every", "1"}, {CMD_PROBE, 0x05}, {false, false}},
        // A garbled reply is a reply too.
        {{"--miss-every", "2", "--garbage"}, {CMD_PROBE, CMD_PROBE}, {true, false}},
    };
    for (const MissCase& c : cases) {
        SCOPED_TRACE(c.args[1] + ", " + std::to_string(c.sent.size()) + " commands");
        SimBoard sim(c.args);
        Port port(open_raw_port(sim.slave_path()));
        ASSERT_GE(port.fd, 0);
        Bytes expected;
        for (size_t i = 0; i < c.sent.size(); ++i) {
            uint8_t b = c.sent[i];
            Bytes reply;
            if (b == CMD_PROBE)
                reply = {PROBE_REPLY, 0x03, 0x84};
            else if (b == CMD_SOUND_ON)
                reply = {0xF4, 0x00, 0x00};
            else if (b >= CMD_FEED && b <= CMD_FEED_MAX)
                reply = {b};
            ASSERT_TRUE(send(port.fd, {b}));
            // Wait until the board has sent the reply or logged it as missed.
            auto settled = [&](const std::vector<SimEvent>& evs) {
                if (of_kind(evs, "rx").size() < i + 1)
                    return false;
                return reply.empty() || evs.back().kind == "tx" || evs.back().kind == "miss";
            };
            ASSERT_TRUE(sim.wait_for(settled, 5.0)) << sim.log_text();
            std::vector<SimEvent> evs = sim.events();
            std::string last = c.answered[i] ? "tx" : (reply.empty() ? "rx" : "miss");
            EXPECT_EQ(evs.back().kind, last) << "command " << i << "\n" << sim.log_text();
            if (!reply.empty() && evs.back().kind == "miss") {
                EXPECT_EQ(evs.back().bytes, reply);
            }
            if (c.answered[i])
                expected.insert(expected.end(), reply.begin(), reply.end());
        }
        if (std::find(c.args.begin(), c.args.end(), "--garbage") != c.args.end())
            for (uint8_t& b : expected)
                b = static_cast<uint8_t>(~b);
        EXPECT_EQ(read_bytes(port.fd, expected.size() + 1, 0.3), expected) << sim.log_text();
    }
}

TEST(board_sim, MissedRepliesStillKeepTheCountdown)
{
    // Every reply missed: the feed still sets the timeout and the board still resets after it.
    SimBoard sim({"--unit-ms", "100", "--miss-every", "1"});
    Port port(open_raw_port(sim.slave_path()));
    ASSERT_TRUE(send(port.fd, {0x7F}));
    ASSERT_TRUE(sim.wait_for(count_of("miss", 1), 5.0)) << sim.log_text();
    double sent = mono_now();
    ASSERT_TRUE(send(port.fd, {0x02}));
    ASSERT_TRUE(sim.wait_for(reset_by_timeout, 5.0)) << sim.log_text();
    std::vector<SimEvent> evs = sim.events();
    EXPECT_GE(of_kind(evs, "reset")[0].t - sent, 0.2);
    EXPECT_TRUE(of_kind(evs, "tx").empty()) << sim.log_text();
}

TEST(board_sim, LoseDropsThatShareOfTheRepliesAndMuteForEndsTheMute)
{
    // 40 probes with --lose 50: some answered, some lost, each logged, and the same ones for the
    // same seed; --lose 100 answers none.
    auto lost_of = [](std::vector<std::string> args, size_t probes) {
        SimBoard sim(std::move(args));
        Port port(open_raw_port(sim.slave_path()));
        std::string pattern;
        for (size_t i = 0; i < probes; ++i) {
            EXPECT_TRUE(send(port.fd, {CMD_PROBE}));
            EXPECT_TRUE(sim.wait_for(
                [&](const std::vector<SimEvent>& evs) {
                    return of_kind(evs, "tx").size() + of_kind(evs, "lose").size() == i + 1;
                },
                5.0))
                << sim.log_text();
            pattern += sim.events().back().kind == "lose" ? 'L' : '.';
        }
        return pattern;
    };
    std::string half = lost_of({"--lose", "50", "--seed", "7"}, 40);
    EXPECT_NE(half.find('L'), std::string::npos) << half;
    EXPECT_NE(half.find('.'), std::string::npos) << half;
    EXPECT_EQ(lost_of({"--lose", "50", "--seed", "7"}, 40), half);
    EXPECT_EQ(lost_of({"--lose", "100"}, 5), "LLLLL");

    // Quiet from 0.3 s to 0.8 s, answering before and after: never early on the test's clock,
    // and the mute about half a second long, not some multiple of it.
    double before = mono_now();
    SimBoard sim({"--mute-after", "0.3", "--mute-for", "0.5"});
    ASSERT_TRUE(sim.wait_for(count_of("unmute", 1), 5.0)) << sim.log_text();
    std::vector<SimEvent> evs = sim.events();
    EXPECT_GE(of_kind(evs, "mute")[0].t - before, 0.3) << sim.log_text();
    EXPECT_GE(of_kind(evs, "unmute")[0].t - before, 0.8) << sim.log_text();
    EXPECT_LT(of_kind(evs, "unmute")[0].t - of_kind(evs, "mute")[0].t, 1.0) << sim.log_text();
    Port port(open_raw_port(sim.slave_path()));
    ASSERT_TRUE(send(port.fd, {CMD_PROBE}));
    EXPECT_EQ(read_bytes(port.fd, 3, 2.0), (Bytes{PROBE_REPLY, 0x03, 0x84})) << sim.log_text();
}

TEST(board_sim, AMuteBoardTakesCommandsAndTalksAgainAfterItsMuteTime)
{
    SimBoard sim({"--mute-after", "0.5", "--mute-for", "1"});
    Port port(open_raw_port(sim.slave_path()));
    const Bytes probe_reply = {PROBE_REPLY, 0x03, 0x84};
    ASSERT_TRUE(send(port.fd, {CMD_PROBE}));
    EXPECT_EQ(read_bytes(port.fd, 3, 5.0), probe_reply);

    ASSERT_TRUE(sim.wait_for(count_of("mute", 1), 5.0)) << sim.log_text();
    ASSERT_TRUE(send(port.fd, {0x12}));
    ASSERT_TRUE(send(port.fd, {CMD_PROBE}));
    ASSERT_TRUE(sim.wait_for(count_of("rx", 3), 5.0)) << sim.log_text();
    ASSERT_TRUE(sim.wait_for(count_of("unmute", 1), 5.0)) << sim.log_text();
    EXPECT_EQ(read_bytes(port.fd, 1, 0.1), Bytes{}) << "nothing while mute, nothing owed after";
    ASSERT_TRUE(send(port.fd, {0x12}));
    EXPECT_EQ(read_bytes(port.fd, 1, 5.0), Bytes{0x12}) << sim.log_text();
    // The simulator logs the last feed's echo just after writing it: the client may have it first.
    ASSERT_TRUE(sim.wait_for(
        [](const std::vector<SimEvent>& evs) {
            return of_kind(evs, "rx").size() == 4 && !evs.empty() && evs.back().kind == "tx";
        },
        5.0))
        << sim.log_text();

    std::vector<SimEvent> evs = sim.events();
    EXPECT_EQ(of_kind(evs, "tx").size(), 2u)
        << "the first probe and the last feed: " << sim.log_text();
    EXPECT_EQ(of_kind(evs, "rx")[1].name, "FEED") << "the feed still acts while mute";
}

TEST(board_sim, HangupEndsTheClientsPortAndRemovesTheLink)
{
    std::string link = "/tmp/board_sim_test_link." + std::to_string(getpid());
    SimBoard sim({"--hangup-after", "0.3"}, link);
    ASSERT_TRUE(path_exists(link));
    Port port(open_raw_port(link));
    ASSERT_GE(port.fd, 0);

    ASSERT_TRUE(sim.wait_for(count_of("hangup", 1), 5.0)) << sim.log_text();
    pollfd pfd{port.fd, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 5000), 1);
    uint8_t b;
    ssize_t r = read(port.fd, &b, 1);
    EXPECT_TRUE(r == 0 || (r < 0 && errno != EAGAIN)) << "read gave " << r;

    double deadline = mono_now() + 5.0;
    while (sim.running() && mono_now() < deadline)
        usleep(10000);
    EXPECT_FALSE(sim.running());
    EXPECT_FALSE(path_exists(link));
}

TEST(board_sim, StopRemovesTheLink)
{
    std::string link = "/tmp/board_sim_test_stop." + std::to_string(getpid());
    SimBoard sim({}, link);
    ASSERT_TRUE(path_exists(link));
    sim.stop();
    EXPECT_FALSE(sim.running());
    EXPECT_FALSE(path_exists(link));
}

TEST(board_sim, RejectsBadOptions)
{
    const char* bad[] = {"--bogus",        "--version 12", "--version 03G4", "--unit-ms 0",
                         "--late",         "--resets 256", "--mute-after x", "--miss-every 0",
                         "--miss-every=x", "--lose 101",   "--mute-for -1"};
    for (const char* args : bad) {
        std::string cmd = "timeout 5 " + std::string(BOARD_SIM_PATH) + " " + args + " 2>/dev/null";
        int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
    }
}

}  // namespace
