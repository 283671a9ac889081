// Tests of the board search and the link's sends, on scripted COM ports, a fake HID platform
// and a fake clock: which ports are probed, what each receives, the status line and the log.
#include "device_link.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app_state.h"
#include "fake_hid_platform.h"
#include "labels.h"
#include "protocol.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

const Bytes BOARD_0384 = {PROBE_REPLY, 0x03, 0x84};
// The dialog's timer period, as the search and the feeds see it.
constexpr int64_t TICK_MS = 500;
const char LINKED_0384[] = "WatchDog linked! Ver:3.0384";
const char LINK_ERROR[] = "WatchDog error!";

// The run-log line of a link made on a port, or over HID.
std::string linked_on(const std::string& where, const std::string& status = LINKED_0384)
{
    return status + " " + where;
}

// One COM port as the scripted platform plays it: what arrives after each command it receives.
struct ScriptedPort {
    Bytes probe_reply;  // after CMD_PROBE
    Bytes query_reply;  // after the reset-count query
    Bytes stale;        // already waiting when the port opens, left by an earlier run
    Bytes probe_late;   // the rest of a slow probe reply, arriving after the probe was read
    bool writes_fail = false;
    bool mute = false;     // takes every byte, answers none
    int echo_every = 1;    // each feed byte is echoed, or only every Nth; 0: never
    Bytes after_feed;      // other bytes the board sends after each feed
    int64_t delay_ms = 0;  // every answer arrives this long after its command
    Bytes probe_rest;      // the rest of the probe reply, arriving rest_after_ms after its start
    int64_t rest_after_ms = 0;
    int feeds = 0;
    std::vector<Bytes> received;
};

// COM ports by number (a number not in the map does not open); several may be open at once.
// A port's answers wait for the link from their due time on, by the platform's clock.
class ScriptedPlatform : public LinkPlatform {
public:
    std::map<int, ScriptedPort> ports;
    std::vector<int> opened;  // numbers opened, in order
    int purges = 0;
    LocalTime clock = {2026, 12, 16, 9, 5, 0};
    int64_t ms = 0;  // the steady clock, moved on by the tests

    bool open_port(int number) override
    {
        close_port(number);
        if (ports.count(number) == 0)
            return false;
        open_.insert(number);
        opened.push_back(number);
        incoming_[number] = ports[number].stale;
        ports[number].stale.clear();
        return true;
    }
    void close_port(int number) override
    {
        open_.erase(number);
        incoming_.erase(number);
        pending_.erase(number);
    }
    void purge_input(int number) override
    {
        incoming_.erase(number);
        ++purges;
    }
    int bytes_waiting(int number) override
    {
        arrive(number);
        return open_.count(number) ? static_cast<int>(incoming_[number].size()) : 0;
    }
    int read(int number, uint8_t* buffer, int count) override
    {
        arrive(number);
        Bytes& in = incoming_[number];
        int n = std::min(count, static_cast<int>(in.size()));
        std::copy(in.begin(), in.begin() + n, buffer);
        in.erase(in.begin(), in.begin() + n);
        // The slow rest of a probe reply comes in once its start was read.
        ScriptedPort& port = ports[number];
        in.insert(in.end(), port.probe_late.begin(), port.probe_late.end());
        port.probe_late.clear();
        return n;
    }
    bool write(int number, const uint8_t* bytes, int count) override
    {
        if (open_.count(number) == 0 || ports[number].writes_fail)
            return false;
        ScriptedPort& port = ports[number];
        port.received.emplace_back(bytes, bytes + count);
        if (bytes[0] == CMD_PROBE) {
            answer(number, port.probe_reply);
            answer(number, port.probe_rest, port.rest_after_ms);
        }
        if (bytes[0] == CMD_QUERY_RESETS)
            answer(number, port.query_reply);
        if (bytes[0] >= CMD_FEED && bytes[0] <= CMD_FEED_MAX) {
            ++port.feeds;
            if (port.echo_every > 0 && port.feeds % port.echo_every == 0)
                answer(number, {bytes[0]});
            answer(number, port.after_feed);
        }
        return true;
    }
    LocalTime now() override { return clock; }
    int64_t milliseconds() override { return ms; }

    std::set<int> open_ports() const { return open_; }

private:
    void answer(int number, const Bytes& bytes, int64_t later_ms = 0)
    {
        if (!ports[number].mute && !bytes.empty())
            pending_[number].push_back({ms + ports[number].delay_ms + later_ms, bytes});
    }
    // Answers whose time has come join the bytes waiting.
    void arrive(int number)
    {
        auto& due = pending_[number];
        Bytes& in = incoming_[number];
        while (!due.empty() && due.front().first <= ms) {
            in.insert(in.end(), due.front().second.begin(), due.front().second.end());
            due.erase(due.begin());
        }
    }

    std::set<int> open_;
    std::map<int, Bytes> incoming_;
    std::map<int, std::vector<std::pair<int64_t, Bytes>>> pending_;
};

// A whole search: the link's steps until it has none left; how many it took. With a platform,
// its clock moves a tick on after each step, as the dialog's timer takes them.
int search(DeviceLink& link, ScriptedPlatform* ticking = nullptr)
{
    int steps = 0;
    do {
        link.find_device();
        ++steps;
        if (ticking != nullptr)
            ticking->ms += TICK_MS;
    } while (link.searching() && steps < 10);
    return steps;
}

// The dialog as the link sees it.
class RecordingView : public LinkView {
public:
    std::string status;
    bool display_setup = false;
    Lines log;

    void show_link_status(const std::string& text) override { status = text; }
    void enable_display_setup(bool enable) override { display_setup = enable; }
    void log_line(const std::string& message) override { log.push_back(message); }
};

ScriptedPort com_board(Bytes probe_reply = BOARD_0384, Bytes query_reply = {0xE4, 0x00})
{
    ScriptedPort port;
    port.probe_reply = std::move(probe_reply);
    port.query_reply = std::move(query_reply);
    return port;
}

// The program's state as the link reads it: English, no video card.
AppState english()
{
    AppState app;
    app.language = 0;
    return app;
}

class DeviceLinkTest : public ::testing::Test {
protected:
    AppState app = english();
    FakeHidPlatform hid_platform;
    HidChannel hid{hid_platform};
    ScriptedPlatform platform;
    RecordingView view;
    DeviceLink link{platform, hid, view, app};
};

TEST_F(DeviceLinkTest, FindsTheBoardOnTheFirstOrTheLastPort)
{
    const struct {
        const char* what;
        std::vector<int> silent;  // ports that open and never answer
        int board;
        std::vector<int> opened;
    } cases[] = {
        {"COM1, alone", {}, FIRST_COM, {1}},
        {"COM1, before others", {2, 3}, FIRST_COM, {1, 2, 3}},
        {"COM15, after fourteen silent ones",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
         LAST_COM,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPlatform ports;
        RecordingView shown;
        DeviceLink fresh(ports, hid, shown, app);
        for (int n : c.silent)
            ports.ports[n] = com_board({});
        ports.ports[c.board] = com_board();

        search(fresh);
        EXPECT_TRUE(fresh.linked());
        EXPECT_EQ(ports.opened, c.opened);
        EXPECT_EQ(ports.ports[c.board].received,
                  (std::vector<Bytes>{{CMD_PROBE}, {CMD_QUERY_RESETS, 0x03}}));
        // Every port that opens is probed once, all in the first step; only the board's port
        // stays open.
        for (int n : c.silent)
            EXPECT_EQ(ports.ports[n].received, std::vector<Bytes>{{CMD_PROBE}}) << "COM" << n;
        EXPECT_EQ(ports.open_ports(), std::set<int>{c.board});
        EXPECT_EQ(fresh.port(), c.board);
        EXPECT_EQ(shown.status, LINKED_0384);
        EXPECT_EQ(shown.log, Lines{linked_on("COM" + std::to_string(c.board))});
        EXPECT_TRUE(shown.display_setup);
    }
}

TEST_F(DeviceLinkTest, ProbeRepliesDecideTheLinkAndTheVersion)
{
    const struct {
        const char* what;
        Bytes reply;
        bool linked;
        const char* status;
        int level;
        uint8_t query_second;  // the second byte of the reset-count query that followed
    } cases[] = {
        {"whole reply, level 9", {0x81, 0x03, 0x84}, true, "WatchDog linked! Ver:3.0384", 9, 0x03},
        {"whole reply, level 8", {0x81, 0x03, 0x83}, true, "WatchDog linked! Ver:3.0383", 8, 0x03},
        {"first byte only", {0x81}, true, "WatchDog linked! Ver:3.0000", 0, 0x00},
        {"two bytes", {0x81, 0x03}, true, "WatchDog linked! Ver:3.0000", 0, 0x03},
        {"nine bytes",
         {0x81, 0x03, 0x84, 0, 0, 0, 0, 0, 0},
         true,
         "WatchDog linked! Ver:3.0384",
         9,
         0x03},
        {"ten bytes", {0x81, 0x03, 0x84, 0, 0, 0, 0, 0, 0, 0}, false, LINK_ERROR, 0, 0},
        {"wrong first byte", {0x82, 0x03, 0x84}, false, LINK_ERROR, 0, 0},
        {"silent", {}, false, LINK_ERROR, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPlatform ports;
        RecordingView shown;
        DeviceLink fresh(ports, hid, shown, app);
        ports.ports[1] = com_board(c.reply);

        search(fresh);
        EXPECT_EQ(fresh.linked(), c.linked);
        EXPECT_EQ(shown.status, c.status);
        EXPECT_EQ(shown.log, Lines{c.linked ? linked_on("COM1", c.status) : c.status});
        EXPECT_EQ(fresh.firmware_level(), c.level);
        EXPECT_EQ(shown.display_setup, c.level >= MIN_DISPLAY_LEVEL);
        std::vector<Bytes> sent = {{CMD_PROBE}};
        if (c.linked)
            sent.push_back({CMD_QUERY_RESETS, c.query_second});
        EXPECT_EQ(ports.ports[1].received, sent);
    }
}

TEST_F(DeviceLinkTest, OnlyBelievableResetCountsAreLogged)
{
    const std::string line = std::string(label(LBL_RESET_TIMES, 0)) + " ";
    const std::string linked = linked_on("COM1");
    const struct {
        Bytes answer;
        Lines log;
    } cases[] = {
        {{0xE4, 0}, {linked}},
        {{0xE4, RESET_COUNT_MIN}, {line + "1", linked}},
        {{0xE4, RESET_COUNT_MAX}, {line + "5", linked}},
        {{0xE4, RESET_COUNT_MAX + 1}, {linked}},
        {{0xE4}, {linked}},
        {{}, {linked}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.size() > 1 ? c.answer[1] : -1);
        ScriptedPlatform ports;
        RecordingView shown;
        DeviceLink fresh(ports, hid, shown, app);
        ports.ports[1] = com_board(BOARD_0384, c.answer);

        search(fresh);
        EXPECT_TRUE(fresh.linked());
        EXPECT_EQ(shown.log, c.log);
    }
}

// The count is the linked board's own: a HID board tells none, so a count a COM board told
// before is not shown as the HID board's.
TEST_F(DeviceLinkTest, AResetCountIsKnownOnlyFromTheComBoardThatToldIt)
{
    EXPECT_EQ(link.reset_count(), -1);
    platform.ports[3] = com_board(BOARD_0384, {0xE4, 3});
    search(link);
    EXPECT_EQ(link.reset_count(), 3);

    platform.ports[3].writes_fail = true;  // the COM board unplugged, a HID board plugged in
    link.send_command(0x12);
    hid_platform.interfaces = {board("hid-board")};
    search(link);
    ASSERT_TRUE(link.hid_mode());
    EXPECT_TRUE(link.linked());
    EXPECT_EQ(link.reset_count(), -1);
    hid.close_hid_handles();
}

TEST_F(DeviceLinkTest, AFailedWriteDropsTheLinkAndTheNextSearchProbesAgain)
{
    platform.ports[3] = com_board();
    search(link);
    ASSERT_TRUE(link.linked());

    platform.ports[3].writes_fail = true;  // unplugged
    link.send_command(0x12);
    EXPECT_FALSE(link.linked());
    search(link);
    EXPECT_FALSE(link.linked());
    EXPECT_EQ(view.status, LINK_ERROR);

    platform.ports[3].writes_fail = false;  // back
    search(link);
    EXPECT_TRUE(link.linked());
    EXPECT_EQ(platform.opened, (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(view.status, LINKED_0384);
    EXPECT_EQ(view.log, (Lines{linked_on("COM3"), "WatchDog link lost: COM3", linked_on("COM3")}))
        << "the loss and the new link are logged, the failed search between them is not";
}

TEST_F(DeviceLinkTest, EveryLossAndEveryNewLinkIsLogged)
{
    platform.ports[3] = com_board();
    search(link);
    for (int replug = 0; replug < 3; ++replug) {
        platform.ports[3].writes_fail = true;  // unplugged
        link.send_command(0x12);
        link.send_command(0x12);  // a second failure while unlinked says nothing more
        search(link);
        platform.ports[3].writes_fail = false;  // plugged in again
        search(link);
        search(link);  // searching again while linked is no new link
    }
    Lines expected = {linked_on("COM3")};
    for (int replug = 0; replug < 3; ++replug) {
        expected.push_back("WatchDog link lost: COM3");
        expected.push_back(linked_on("COM3"));
    }
    EXPECT_EQ(view.log, expected);

    // A search asked for while linked that finds the board on another port: lost, then linked.
    platform.ports.erase(3);
    platform.ports[5] = com_board();
    search(link);
    expected.push_back("WatchDog link lost: COM3");
    expected.push_back(linked_on("COM5"));
    EXPECT_EQ(view.log, expected);

    // Closing the link for good (the program ends) is no loss.
    link.close_link();
    link.send_command(0x12);
    EXPECT_EQ(view.log, expected);
}

TEST_F(DeviceLinkTest, BytesLeftInThePortAreDroppedBeforeEachProbe)
{
    const struct {
        const char* what;
        Bytes stale;
    } cases[] = {
        {"feed echoes of an earlier run", {0x12, 0x12, 0x12, 0x12}},
        {"more than a reply's worth", Bytes(40, 0x12)},
        {"an old probe reply of another version", {PROBE_REPLY, 0x01, 0x02}},
        {"an old reset-count answer", {0xE4, 0x03}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPlatform ports;
        RecordingView shown;
        DeviceLink fresh(ports, hid, shown, app);
        ports.ports[2] = com_board();
        ports.ports[2].stale = c.stale;

        search(fresh);
        EXPECT_TRUE(fresh.linked());
        EXPECT_EQ(shown.status, LINKED_0384);
        EXPECT_EQ(shown.log, Lines{linked_on("COM2")}) << "the first search finds the board";
        EXPECT_EQ(ports.opened, (std::vector<int>{2}));
    }
}

TEST_F(DeviceLinkTest, AResetCountIsReadOnlyFromAnAnswerAfterTheQuery)
{
    const std::string line = std::string(label(LBL_RESET_TIMES, 0)) + " ";
    const struct {
        const char* what;
        Bytes probe_reply, probe_late, query_reply;
        Lines log;
    } cases[] = {
        {"the rest of a split probe reply, no answer",
         {PROBE_REPLY},
         {0x03, 0x02},
         {},
         {linked_on("COM1", "WatchDog linked! Ver:3.0000")}},
        {"a late duplicate of the probe reply, no answer",
         BOARD_0384,
         {PROBE_REPLY, 0x03},
         {},
         {linked_on("COM1")}},
        {"a late byte, then the answer",
         BOARD_0384,
         {0x00, 0x05},
         {0xE4, 0x02},
         {line + "2", linked_on("COM1")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPlatform ports;
        RecordingView shown;
        DeviceLink fresh(ports, hid, shown, app);
        ports.ports[1] = com_board(c.probe_reply, c.query_reply);
        ports.ports[1].probe_late = c.probe_late;

        search(fresh);
        EXPECT_TRUE(fresh.linked());
        EXPECT_EQ(shown.log, c.log);
    }
}

TEST_F(DeviceLinkTest, AFailedFrameWriteDropsTheLinkToo)
{
    platform.ports[3] = com_board();
    search(link);
    platform.ports[3].writes_fail = true;
    const uint8_t frame[] = {CMD_SET_NUMBER, 0x04, 0xD2};
    link.send_frame(frame, 3);
    EXPECT_FALSE(link.linked());
}

TEST_F(DeviceLinkTest, OnlyTheFirstFailedSearchIsLogged)
{
    search(link);
    search(link);
    EXPECT_EQ(view.log, Lines{LINK_ERROR});
    platform.ports[2] = com_board();
    search(link);
    EXPECT_EQ(view.status, LINKED_0384);
    EXPECT_EQ(view.log, (Lines{LINK_ERROR, linked_on("COM2")}));
}

TEST_F(DeviceLinkTest, StatusLineInChinese)
{
    app.language = 1;
    platform.ports[1] = com_board();
    search(link);
    EXPECT_EQ(view.status, std::string(label(LBL_LINKED, 1)) + " Ver:3.0384");
}

TEST_F(DeviceLinkTest, AHidBoardTakesPrecedenceOverTheComPorts)
{
    hid_platform.interfaces = {board("hid-board")};
    platform.ports[1] = com_board();

    search(link);
    EXPECT_TRUE(link.linked());
    EXPECT_TRUE(link.hid_mode());
    EXPECT_TRUE(platform.opened.empty()) << "no COM port is probed";
    EXPECT_EQ(view.status, "WatchDog linked! Ver:3.0000");
    EXPECT_FALSE(view.display_setup);

    link.send_command(0x12);
    ASSERT_EQ(hid_platform.written.size(), 1u);
    EXPECT_EQ(hid_platform.written[0][1], 0x12);
    link.show_time_on_display();
    const uint8_t frame[] = {CMD_SET_NUMBER, 0x04, 0xD2};
    link.send_frame(frame, 3);
    EXPECT_EQ(hid_platform.written.size(), 1u) << "frames never travel over HID";
    EXPECT_TRUE(platform.ports[1].received.empty());
    EXPECT_TRUE(link.linked());

    // Unplugged: the failed report closes the channel, the next command finds no board.
    hid_platform.writes_fail = true;
    link.send_command(0x12);
    hid_platform.interfaces.clear();
    link.send_command(0x12);
    EXPECT_FALSE(link.linked());
    search(link);
    EXPECT_TRUE(platform.opened.empty()) << "once a HID board was seen, COM ports stay untouched";
    EXPECT_EQ(view.status, LINK_ERROR);

    hid_platform.writes_fail = false;
    hid_platform.interfaces = {board("hid-board")};  // plugged in again
    search(link);
    EXPECT_TRUE(link.linked());
    EXPECT_EQ(view.log, (Lines{"WatchDog linked! Ver:3.0000 HID", "WatchDog link lost: HID",
                               "WatchDog linked! Ver:3.0000 HID"}));
    hid.close_hid_handles();
}

TEST_F(DeviceLinkTest, NothingIsSentBeforeTheFirstSearch)
{
    platform.ports[1] = com_board();
    link.send_command(CMD_SOUND_ON);
    EXPECT_FALSE(link.linked());
    EXPECT_TRUE(platform.ports[1].received.empty());
}

TEST_F(DeviceLinkTest, DisplayFramesOnlyForLevelNineAndUp)
{
    app.initial_card_count = 3;
    const struct {
        Bytes reply;
        std::vector<Bytes> frames;
    } cases[] = {
        {{0x81, 0x03, 0x84},
         {{CMD_DISPLAY, 0x3F, 0x6F, 0x3F, 0x6D, DISPLAY_ATTR_TIME},
          {CMD_DISPLAY, 0x5E, 0x40, 0x3F, 0x4F, DISPLAY_ATTR_COUNT}}},
        {{0x81, 0x03, 0x83}, {}},
    };
    for (const auto& c : cases) {
        ScriptedPlatform ports;
        RecordingView shown;
        DeviceLink fresh(ports, hid, shown, app);
        ports.ports[1] = com_board(c.reply);
        search(fresh);
        ports.ports[1].received.clear();

        fresh.show_time_on_display();  // 09:05 on the fake clock
        fresh.show_card_count_on_display();
        EXPECT_EQ(ports.ports[1].received, c.frames) << "reply ending " << int{c.reply[2]};
    }
}

TEST_F(DeviceLinkTest, ClosedLinkSendsNothingAndSearchesNoPort)
{
    platform.ports[1] = com_board();
    search(link);
    link.close_link();
    EXPECT_TRUE(platform.open_ports().empty());
    link.close_link();
    platform.ports[1].received.clear();
    link.send_command(0x12);
    EXPECT_FALSE(link.linked());
    search(link);
    EXPECT_EQ(platform.opened, std::vector<int>{1});
    EXPECT_TRUE(platform.ports[1].received.empty());
}

TEST_F(DeviceLinkTest, TheSearchAsksAtOneStepAndReadsAtTheNext)
{
    platform.ports[15] = com_board(BOARD_0384, {0xE4, 2});
    platform.ports[7] = com_board();  // a second board: the lower number wins
    platform.ports[3] = com_board({});

    link.find_device();  // every port probed, nothing read yet
    EXPECT_TRUE(link.searching());
    EXPECT_FALSE(link.linked());
    EXPECT_EQ(platform.opened, (std::vector<int>{3, 7, 15}));
    for (int n : {3, 7, 15})
        EXPECT_EQ(platform.ports[n].received, std::vector<Bytes>{{CMD_PROBE}}) << "COM" << n;
    EXPECT_EQ(view.status, "");

    link.find_device();  // the answers read; the board asked for its reset count
    EXPECT_TRUE(link.searching());
    EXPECT_FALSE(link.linked()) << "no feed while the reset count is awaited";
    EXPECT_EQ(platform.open_ports(), std::set<int>{7});
    EXPECT_EQ(platform.ports[7].received.back(), (Bytes{CMD_QUERY_RESETS, 0x03}));
    link.show_time_on_display();
    EXPECT_EQ(platform.ports[7].received.size(), 2u) << "no frame into the awaited answer";

    link.find_device();  // the count read, the board linked
    EXPECT_FALSE(link.searching());
    EXPECT_TRUE(link.linked());
    EXPECT_EQ(link.port(), 7);
    EXPECT_EQ(view.status, LINKED_0384);
    EXPECT_EQ(platform.ports[15].received, std::vector<Bytes>{{CMD_PROBE}});
}

TEST_F(DeviceLinkTest, StepsOfASearch)
{
    const struct {
        const char* what;
        bool hid;
        std::vector<int> ports;
        int steps;
    } cases[] = {
        {"a HID board", true, {1}, 1},
        {"no port opens", false, {}, 1},
        {"silent ports", false, {1, 2}, 1 + PROBE_ANSWER_STEPS},
        {"a board", false, {4}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHidPlatform hids;
        if (c.hid)
            hids.interfaces = {board("hid-board")};
        HidChannel channel{hids};
        ScriptedPlatform ports;
        RecordingView shown;
        DeviceLink fresh(ports, channel, shown, app);
        for (int n : c.ports)
            ports.ports[n] = c.hid || n == 4 ? com_board() : com_board({});
        EXPECT_EQ(search(fresh), c.steps);
        channel.close_hid_handles();
    }
}

// The link's part of the dialog's tick: a search under way steps on every tick; on every
// second tick the board is fed while linked, and searched for when not.
struct Ticker {
    DeviceLink& link;
    ScriptedPlatform& platform;
    int half = 0;

    void tick()
    {
        platform.ms += TICK_MS;
        const bool stepped = link.searching();
        if (stepped)
            link.find_device();
        if (++half < 2)
            return;
        half = 0;
        if (link.linked())
            link.send_command(0x12);
        if (!link.linked() && !stepped)
            link.find_device();
    }
    void seconds(int n)
    {
        for (int i = 0; i < 2 * n; ++i)
            tick();
    }
};

TEST_F(DeviceLinkTest, AHidLinkIsUpOnlyWhileItsReportsGoOut)
{
    const std::string linked = "WatchDog linked! Ver:3.0000 HID";
    const std::string lost = "WatchDog link lost: HID";
    // What happens after three seconds of feeding: nothing more, one report that fails (the
    // next ones go out), or the board unplugged and "find" clicked.
    enum Then { NOTHING, ONE_FAILS, GONE };
    const FakeInterface unwritable = failing("hid-board", &FakeInterface::can_write);
    // Each case: the board as found, what happens, the state three seconds later.
    const struct {
        const char* what;
        FakeInterface found;
        bool writes_fail;  // from the start
        Then then;
        bool linked;
        Lines log;
    } cases[] = {
        {"a write handle that never opens", unwritable, false, NOTHING, false, {LINK_ERROR}},
        {"every report fails", board("hid-board"), true, NOTHING, false, {linked, lost}},
        {"one report fails", board("hid-board"), false, ONE_FAILS, true, {linked, lost, linked}},
        {"\"find\" with the board gone", board("hid-board"), false, GONE, false, {linked, lost}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHidPlatform hids;
        hids.interfaces = {c.found};
        hids.writes_fail = c.writes_fail;
        HidChannel channel{hids};
        ScriptedPlatform ports;
        ports.ports[1] = com_board();
        RecordingView shown;
        DeviceLink fresh(ports, channel, shown, app);
        Ticker ticker{fresh, ports};

        ticker.seconds(3);
        if (c.then == ONE_FAILS) {
            hids.writes_fail = true;
            fresh.send_command(0x12);
            EXPECT_FALSE(fresh.linked()) << "a failed report is a lost link";
            hids.writes_fail = false;
        }
        if (c.then == GONE) {
            hids.interfaces.clear();
            fresh.find_device();
            EXPECT_FALSE(fresh.linked()) << "a search that finds no board ends unlinked";
            EXPECT_EQ(shown.status, LINK_ERROR);
        }
        ticker.seconds(3);
        EXPECT_EQ(fresh.linked(), c.linked);
        EXPECT_EQ(shown.status, c.linked ? "WatchDog linked! Ver:3.0000" : LINK_ERROR);
        EXPECT_EQ(shown.log, c.log) << "each loss and each new link once, no more";
        EXPECT_TRUE(fresh.hid_mode());
        EXPECT_TRUE(ports.opened.empty()) << "a HID board was seen: no COM port is probed";
        channel.close_hid_handles();
        EXPECT_TRUE(hids.open.empty());
    }
}

TEST_F(DeviceLinkTest, AHidBoardFoundAgainIsFedAtOnce)
{
    hid_platform.interfaces = {board("hid-board")};
    Ticker ticker{link, platform};
    ticker.seconds(3);
    const size_t fed = hid_platform.written.size();
    hid_platform.writes_fail = true;
    link.send_command(0x12);
    hid_platform.writes_fail = false;
    link.find_device();
    EXPECT_TRUE(link.linked());
    ASSERT_EQ(hid_platform.written.size(), fed + 1) << "the search proves the board with a feed";
    EXPECT_EQ(hid_platform.written.back()[1], 0x12);
    hid.close_hid_handles();
}

TEST_F(DeviceLinkTest, FeedsWithNoEchoForFiveSecondsLoseTheLink)
{
    const int64_t silence_seconds = ECHO_SILENCE_MS / 1000;
    const struct {
        const char* what;
        void (*board)(ScriptedPort&);
        bool lost;
    } cases[] = {
        {"every feed echoed", [](ScriptedPort&) {}, false},
        {"echoes 3 s late, in bursts", [](ScriptedPort& p) { p.delay_ms = 3000; }, false},
        {"every fourth feed echoed", [](ScriptedPort& p) { p.echo_every = 4; }, false},
        {"echoes among other bytes",
         [](ScriptedPort& p) {
             p.after_feed = {0xF4, 0x00, 0x00, 0xFF, 0x81};
         },
         false},
        {"mute", [](ScriptedPort& p) { p.mute = true; }, true},
        {"other bytes, no echo",
         [](ScriptedPort& p) {
             p.echo_every = 0;
             p.after_feed = {0x00, 0xF4, 0x81};
             p.probe_reply = {};
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPlatform ports;
        RecordingView shown;
        DeviceLink fresh(ports, hid, shown, app);
        ports.ports[3] = com_board();
        Ticker ticker{fresh, ports};
        ticker.seconds(2);
        ASSERT_TRUE(fresh.linked());
        c.board(ports.ports[3]);

        ticker.seconds(static_cast<int>(silence_seconds) - 1);
        EXPECT_TRUE(fresh.linked()) << "too soon to give up";
        ticker.seconds(30);
        EXPECT_EQ(fresh.linked(), !c.lost);
        const size_t probes =
            ports.ports[3].received.size() - static_cast<size_t>(ports.ports[3].feeds) - 1;
        if (c.lost) {
            EXPECT_EQ(shown.log, (Lines{linked_on("COM3"), "WatchDog link lost: COM3"}));
            EXPECT_EQ(shown.status, LINK_ERROR);
            EXPECT_GT(probes, 5u) << "the search goes on";
        } else {
            EXPECT_EQ(shown.log, Lines{linked_on("COM3")});
            EXPECT_EQ(probes, 1u) << "one search, at the start";
        }
    }
}

TEST_F(DeviceLinkTest, AMuteBoardIsFoundAgainWhenItTalks)
{
    platform.ports[3] = com_board();
    Ticker ticker{link, platform};
    ticker.seconds(2);
    platform.ports[3].mute = true;
    // Fed until its silence has lasted ECHO_SILENCE_MS, then searched for.
    int fed_while_mute = 0;
    for (int second = 0; second < 10 && link.linked(); ++second) {
        const int before = platform.ports[3].feeds;
        ticker.seconds(1);
        fed_while_mute += platform.ports[3].feeds - before;
    }
    EXPECT_FALSE(link.linked());
    EXPECT_EQ(fed_while_mute, ECHO_SILENCE_MS / 1000) << "fed through the silence, then lost";
    ticker.seconds(10);
    platform.ports[3].mute = false;
    ticker.seconds(4);
    EXPECT_TRUE(link.linked());
    EXPECT_EQ(view.log, (Lines{linked_on("COM3"), "WatchDog link lost: COM3", linked_on("COM3")}));
}

TEST_F(DeviceLinkTest, TheSearchWaitsForALateBoard)
{
    const int64_t window_ms = TICK_MS * PROBE_ANSWER_STEPS;
    const struct {
        const char* what;
        int64_t delay_ms;
        Bytes reply, rest;
        int64_t rest_after_ms;
        bool linked;
        const char* status;
    } cases[] = {
        {"at once", 0, BOARD_0384, {}, 0, true, LINKED_0384},
        {"250 ms late", 250, BOARD_0384, {}, 0, true, LINKED_0384},
        {"500 ms late", 500, BOARD_0384, {}, 0, true, LINKED_0384},
        {"a tick after 500 ms", 501, BOARD_0384, {}, 0, true, LINKED_0384},
        {"the rest a tick after the start",
         0,
         {PROBE_REPLY},
         {0x03, 0x84},
         TICK_MS + 1,
         true,
         LINKED_0384},
        {"the rest after the last look",
         0,
         {PROBE_REPLY},
         {0x03, 0x84},
         window_ms + 1,
         true,
         "WatchDog linked! Ver:3.0000"},
        {"after the last look", window_ms + 1, BOARD_0384, {}, 0, false, LINK_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPlatform ports;
        RecordingView shown;
        DeviceLink fresh(ports, hid, shown, app);
        ports.ports[1] = com_board({});  // a silent port before the board
        ports.ports[4] = com_board(c.reply);
        ports.ports[4].delay_ms = c.delay_ms;
        ports.ports[4].probe_rest = c.rest;
        ports.ports[4].rest_after_ms = c.rest_after_ms;

        const int steps = search(fresh, &ports);
        EXPECT_EQ(fresh.linked(), c.linked);
        EXPECT_EQ(shown.status, c.status);
        EXPECT_LE(steps, 1 + PROBE_ANSWER_STEPS + 1) << "a search ends";
        EXPECT_EQ(ports.ports[4].received.front(), Bytes{CMD_PROBE});
        EXPECT_EQ(count_if(ports.ports[4].received.begin(), ports.ports[4].received.end(),
                           [](const Bytes& b) { return b[0] == CMD_PROBE; }),
                  1)
            << "one probe, its answer waited for";
    }
}

}  // namespace
