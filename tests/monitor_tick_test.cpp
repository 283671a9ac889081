// Tests of Vigilor's half-second tick on a fake dialog and a fake clock: cadence, status text,
// restart.
#include "monitor_tick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "health_checks.h"
#include "labels.h"

namespace {

const LocalTime FIRST_TICK = {2026, 3, 5, 7, 8, 9};
const LocalTime LATER = {2027, 11, 12, 13, 14, 15};
const char REBOOT_LINE[] = "System timing reboot!";
const char HOLD_LINE[] = "Watchdog timeout set to 1270 s for the restart.";

struct Event {
    int tick;
    std::string what;
};

// The dialog, the machine and the board as the tick sees them; records what the tick asks
// for, with the tick's number. A pass of the real health checks shows as "checks": with no
// program watched, the card count unchanged and no website, it only counts the cards (the
// video-card box is ticked). The board search takes `search_steps` steps.
class FakeDialog : public MonitorView, public HostSystem, public BoardLink {
public:
    bool link = false;
    bool drop_link_on_send = false;  // a failed write clears the link
    bool time_box = false;
    bool cards_box = false;
    int search_steps = 1;
    int steps_left = 0;
    std::string host;
    WebsiteTest website_answer = WebsiteTest::RUNNING;  // what the website test answers
    int tick = 0;
    std::string status;
    std::vector<Event> events;

    std::string program_title() override { return ""; }
    std::string website() override { return host; }
    bool video_card_monitor_ticked() override { return true; }
    bool display_time_ticked() override { return time_box; }
    bool display_cards_ticked() override { return cards_box; }
    void clear_process_list() override { record("clear list"); }
    void set_status_text(const std::string& text) override
    {
        status = text;
        record("status");
    }
    bool save_settings() override
    {
        record("save");
        return true;
    }
    void log_line(const std::string& message) override { record("log " + message); }

    bool program_window_present(const std::string&) override { return true; }
    int count_video_cards() override
    {
        record("checks");
        return 0;  // as many as at the start (none)
    }
    bool start_website_test(const std::string&) override
    {
        record("website");
        return true;
    }
    WebsiteTest website_test_result() override { return website_answer; }
    void abandon_website_test() override { record("abandon"); }
    void reboot_system() override { record("reboot"); }

    bool linked() const override { return link; }
    void send_command(uint8_t command) override
    {
        record("send " + std::to_string(command));
        if (drop_link_on_send)
            link = false;
    }
    void show_time_on_display() override { record("time"); }
    void show_card_count_on_display() override { record("cards"); }
    void find_device() override
    {
        record("find");
        steps_left = steps_left > 0 ? steps_left - 1 : search_steps - 1;
    }
    bool searching() const override { return steps_left > 0; }

private:
    void record(const std::string& what) { events.push_back({tick, what}); }
};

// A program just started with the timeout of 180 s, in English.
VigilorState started()
{
    VigilorState state;
    state.app.timeout_seconds = 180;
    state.app.language = 0;
    return state;
}

class MonitorTick : public ::testing::Test {
protected:
    // A fresh program and dialog, for each case of a table.
    void start_again()
    {
        state_ = started();
        dialog_ = FakeDialog();
    }

    void run(int ticks, const LocalTime& now = FIRST_TICK)
    {
        for (int i = 0; i < ticks; ++i) {
            ++dialog_.tick;
            monitor_tick(state_, dialog_, dialog_, dialog_, now);
        }
    }

    // The ticks at which `what` was asked for.
    std::vector<int> ticks_of(const std::string& what) const
    {
        std::vector<int> ticks;
        for (const Event& e : dialog_.events) {
            if (e.what == what)
                ticks.push_back(e.tick);
        }
        return ticks;
    }

    // The same in seconds since the timer started (two ticks a second).
    std::vector<int> seconds_of(const std::string& what) const
    {
        std::vector<int> seconds;
        for (int tick : ticks_of(what))
            seconds.push_back(tick / TICKS_PER_SECOND);
        return seconds;
    }

    // What one tick asked for, in order, without the status text.
    std::vector<std::string> work_of_tick(int tick) const
    {
        std::vector<std::string> work;
        for (const Event& e : dialog_.events) {
            if (e.tick == tick && e.what != "status")
                work.push_back(e.what);
        }
        return work;
    }

    VigilorState state_ = started();
    FakeDialog dialog_;
};

using Ticks = std::vector<int>;
using Work = std::vector<std::string>;

TEST(MonitorTickFeed, FeedByteStaysInTheFeedRange)
{
    const struct {
        int timeout;
        int expected;
    } cases[] = {{185, 18},   {180, 18},   {10, 1}, {1270, 127}, {1279, 127},
                 {2550, 127}, {1280, 127}, {0, 1},  {9, 1},      {-30, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(feed_command(c.timeout), c.expected) << "timeout " << c.timeout;
    }
}

// The line written when the program ends gives the time the board was last told.
TEST(MonitorTickFeed, ClosingNoticeNamesTheBoardsTimeout)
{
    const struct {
        int timeout;
        const char* seconds;
    } cases[] = {{180, " 180 seconds "},
                 {185, " 180 seconds "},
                 {10, " 10 seconds "},
                 {1270, " 1270 seconds "},
                 {0, " 10 seconds "}};
    for (const auto& c : cases) {
        const std::string line = closing_notice(c.timeout);
        EXPECT_NE(line.find(c.seconds), std::string::npos) << line;
        EXPECT_NE(line.find("reset this machine"), std::string::npos) << line;
    }
}

// During a planned restart the board was last fed its longest timeout, and the line says so.
TEST_F(MonitorTick, ClosingNoticeDuringARestartNamesTheLongestTimeout)
{
    dialog_.link = true;
    state_.app.timeout_seconds = 10;
    run(2);
    EXPECT_NE(closing_notice(fed_timeout_seconds(state_)).find(" 10 seconds "), std::string::npos);
    hold_board_for_restart(state_, dialog_, dialog_);
    run(2);
    EXPECT_EQ(ticks_of("send 127"), (Ticks{2, 4}));
    EXPECT_NE(closing_notice(fed_timeout_seconds(state_)).find(" 1270 seconds "),
              std::string::npos);
    restart_called_off(state_, dialog_);
    EXPECT_NE(closing_notice(fed_timeout_seconds(state_)).find(" 10 seconds "), std::string::npos);
}

// The picker's limit runs on the tick's seconds, whatever else the tick does.
TEST_F(MonitorTick, PickerLeftOpenClosesAfterItsLimit)
{
    state_.app.picking_program = true;
    run(PICKER_LIMIT_SECONDS * TICKS_PER_SECOND - 1);
    EXPECT_TRUE(state_.app.picking_program);
    run(1);
    EXPECT_FALSE(state_.app.picking_program);
    EXPECT_EQ(ticks_of("log Program check resumed: no program taken in 60 s."),
              Ticks{PICKER_LIMIT_SECONDS * TICKS_PER_SECOND});
}

TEST_F(MonitorTick, FeedsOnEverySecondTickWhileLinked)
{
    dialog_.link = true;
    state_.app.timeout_seconds = 185;
    run(7);
    EXPECT_EQ(ticks_of("send 18"), (Ticks{2, 4, 6}));
    EXPECT_EQ(ticks_of("find"), Ticks{});
    EXPECT_EQ(state_.tick.running_seconds, 3);
    EXPECT_EQ(state_.tick.half_ticks, 1);
}

TEST_F(MonitorTick, FeedsNothingAndSearchesEverySecondWhileUnlinked)
{
    run(10);
    EXPECT_EQ(ticks_of("send 18"), Ticks{});
    EXPECT_EQ(ticks_of("find"), (Ticks{2, 4, 6, 8, 10}));
}

TEST_F(MonitorTick, SearchesInTheSecondThatLostTheLink)
{
    dialog_.link = true;
    dialog_.drop_link_on_send = true;
    run(4);
    EXPECT_EQ(work_of_tick(2), (Work{"send 18", "find"}));
    EXPECT_EQ(work_of_tick(4), Work{"find"});
}

TEST_F(MonitorTick, FramesAndChecksKeepTheirSeconds)
{
    dialog_.link = true;
    dialog_.time_box = true;
    dialog_.cards_box = true;
    run(80);
    const int cycle = DISPLAY_CYCLE_SECONDS;
    EXPECT_EQ(seconds_of("cards"),
              (Ticks{CARD_FRAME_SECOND, CARD_FRAME_SECOND + cycle, CARD_FRAME_SECOND + 2 * cycle,
                     CARD_FRAME_SECOND + 3 * cycle}));
    EXPECT_EQ(seconds_of("time"),
              (Ticks{TIME_FRAME_SECOND, TIME_FRAME_SECOND + cycle, TIME_FRAME_SECOND + 2 * cycle,
                     TIME_FRAME_SECOND + 3 * cycle}));
    EXPECT_EQ(seconds_of("checks"), (Ticks{CHECK_SECOND, CHECK_SECOND + CHECK_PERIOD_SECONDS}));
    // In the checks' second the time frame goes first.
    EXPECT_EQ(work_of_tick(CHECK_SECOND * TICKS_PER_SECOND), (Work{"send 18", "time", "checks"}));
}

TEST_F(MonitorTick, ClearBoxesSendNoFramesButChecksStillRun)
{
    run(80);
    EXPECT_EQ(seconds_of("cards"), Ticks{});
    EXPECT_EQ(seconds_of("time"), Ticks{});
    EXPECT_EQ(seconds_of("checks"), (Ticks{CHECK_SECOND, CHECK_SECOND + CHECK_PERIOD_SECONDS}));
}

TEST_F(MonitorTick, ResetPhaseDelaysTheNextChecks)
{
    dialog_.link = true;
    run(20);
    state_.app.display_phase = 0;  // as the display check boxes do
    run(60);
    EXPECT_EQ(seconds_of("checks"), (Ticks{10 + CHECK_SECOND}));
}

TEST_F(MonitorTick, StartTimeIsTheFirstTicksTime)
{
    run(1, FIRST_TICK);
    run(2, LATER);
    // The video-card box of the fake is ticked: its check shows before the log caption.
    EXPECT_EQ(dialog_.status, "Date Of Last Boot : 2026-03-05 07:08:09\r\n"
                              "Total Running Time : 00 H 00 M 01 S\r\n"
                              "Video cards: waiting\r\n"
                              "Run Log(See In Runlog.txt)");
}

TEST_F(MonitorTick, RestartRequestedFromNineSecondsBeforeTheDayOnEveryTick)
{
    dialog_.link = true;
    state_.app.restart_days = 1;
    state_.tick.running_seconds = 86400 - 12;
    run(10);
    EXPECT_EQ(ticks_of("reboot"), (Ticks{7, 8, 9, 10}));
    EXPECT_EQ(ticks_of(std::string("log ") + REBOOT_LINE), (Ticks{7, 8, 9, 10}));
    // The board gets its longest timeout before every restart request, and the feeds that
    // follow keep it; the line that says so comes once.
    EXPECT_EQ(work_of_tick(7), (Work{std::string("log ") + REBOOT_LINE, "send 127",
                                     std::string("log ") + HOLD_LINE, "reboot"}));
    EXPECT_EQ(work_of_tick(8),
              (Work{std::string("log ") + REBOOT_LINE, "send 127", "reboot", "send 127"}));
    EXPECT_EQ(ticks_of("send 18"), (Ticks{2, 4, 6}));
}

TEST_F(MonitorTick, SessionEndHoldsTheBoardUntilCalledOff)
{
    dialog_.link = true;
    run(2);
    hold_board_for_restart(state_, dialog_, dialog_);  // WM_QUERYENDSESSION
    hold_board_for_restart(state_, dialog_, dialog_);  // WM_ENDSESSION, ending
    run(4);
    restart_called_off(state_, dialog_);  // WM_ENDSESSION, not ending after all
    run(4);
    EXPECT_EQ(ticks_of("send 127"), (Ticks{2, 2, 4, 6}));
    EXPECT_EQ(ticks_of("send 18"), (Ticks{2, 8, 10}));
    EXPECT_EQ(ticks_of(std::string("log ") + HOLD_LINE), Ticks{2});
    EXPECT_EQ(ticks_of("log Restart called off: watchdog timeout back to 180 s."), Ticks{6});
}

TEST_F(MonitorTick, SearchTakesAStepOnEveryTickUntilDone)
{
    dialog_.search_steps = 3;
    run(10);
    // A search starts in a second's work and goes on at the next two ticks; the next one
    // starts in the second after it ended.
    EXPECT_EQ(ticks_of("find"), (Ticks{2, 3, 4, 6, 7, 8, 10}));
}

TEST_F(MonitorTick, HungWebsiteCountsAsUnreachableAfterTheLimitWhileFeedsGoOn)
{
    dialog_.link = true;
    dialog_.host = "127.0.0.1:8080";
    const int check = CHECK_SECOND * TICKS_PER_SECOND;
    const int limit = WEBSITE_LIMIT_SECONDS * TICKS_PER_SECOND;
    run(check + limit + 2 * TICKS_PER_SECOND);
    EXPECT_EQ(ticks_of("website"), Ticks{check});
    EXPECT_EQ(ticks_of("abandon"), Ticks{check + limit});
    EXPECT_EQ(ticks_of("log Internet checked error!"), Ticks{check + limit});
    EXPECT_EQ(state_.app.net_notlink_times, 1);
    // Not a second without its feed while the site hung.
    Ticks feeds = ticks_of("send 18");
    ASSERT_EQ(feeds.size(), static_cast<size_t>(CHECK_SECOND + WEBSITE_LIMIT_SECONDS + 2));
    for (size_t i = 1; i < feeds.size(); ++i)
        EXPECT_EQ(feeds[i] - feeds[i - 1], TICKS_PER_SECOND) << "feed " << i;
}

TEST_F(MonitorTick, WebsiteOutcomeIsCollectedAtTheNextSecond)
{
    const struct {
        WebsiteTest answer;
        uint8_t count;
    } cases[] = {{WebsiteTest::REACHABLE, 0}, {WebsiteTest::UNREACHABLE, 1}};
    for (const auto& c : cases) {
        start_again();
        dialog_.link = true;
        dialog_.host = "127.0.0.1:8080";
        dialog_.website_answer = c.answer;
        run((CHECK_SECOND + 1) * TICKS_PER_SECOND);
        EXPECT_EQ(state_.app.net_notlink_times, c.count);
        EXPECT_FALSE(state_.website_test.running);
        EXPECT_EQ(ticks_of("abandon"), Ticks{});
    }
}

TEST_F(MonitorTick, RestartOnlyWhenScheduledDaysHaveRunOut)
{
    const int32_t day = SECONDS_PER_DAY;
    const int32_t last_quiet = day - RESTART_MARGIN_SECONDS;  // exactly the margin still to go
    const struct {
        int days;
        int32_t running;
        bool reboot;
    } cases[] = {{0, 0, false},
                 {0, 10 * day, false},
                 {1, last_quiet, false},
                 {1, last_quiet + 1, true},
                 {1, 2 * day, true},
                 {2, last_quiet + 1, false},
                 {99, 99 * day - RESTART_MARGIN_SECONDS + 1, true}};
    for (const auto& c : cases) {
        start_again();
        state_.app.restart_days = c.days;
        state_.tick.running_seconds = c.running;
        run(1);
        EXPECT_EQ(ticks_of("reboot").size(), c.reboot ? 1u : 0u)
            << c.days << " days, " << c.running << " s";
    }
}

class TickStatusText : public MonitorTick {
protected:
    void SetUp() override
    {
        state_.tick.start_time = FIRST_TICK;
        state_.tick.start_captured = true;
    }
};

TEST_F(TickStatusText, CountdownLineOnlyWithAScheduledRestart)
{
    const struct {
        int days;
        int32_t running, remaining;
        std::string expected;
    } cases[] = {
        {0, 3725, 12345,
         "Date Of Last Boot : 2026-03-05 07:08:09\r\n"
         "Total Running Time : 01 H 02 M 05 S\r\n"
         "Run Log(See In Runlog.txt)"},
        {2, 3661, 2 * SECONDS_PER_DAY - 3661,
         "Date Of Last Boot : 2026-03-05 07:08:09\r\n"
         "Total Running Time : 01 H 01 M 01 S\r\n"
         "Scheduled Restart : 02 days , Remaining Time : 46 H 58 M 59 S\r\n"
         "Run Log(See In Runlog.txt)"},
    };
    for (const auto& c : cases) {
        state_.app.restart_days = c.days;
        state_.tick.running_seconds = c.running;
        EXPECT_EQ(status_text(state_, 0, c.remaining), c.expected) << c.days << " days";
    }
}

TEST_F(TickStatusText, TimesSplitWithTruncatingDivision)
{
    const struct {
        int32_t seconds;
        const char* shown;
    } cases[] = {{0, "00 H 00 M 00 S"},       {59, "00 H 00 M 59 S"},  {3599, "00 H 59 M 59 S"},
                 {360061, "100 H 01 M 01 S"}, {-61, "00 H -1 M -1 S"}, {-3661, "-1 H -1 M -1 S"}};
    state_.app.restart_days = 1;
    for (const auto& c : cases) {
        state_.tick.running_seconds = c.seconds;
        EXPECT_EQ(status_text(state_, 0, c.seconds),
                  std::string("Date Of Last Boot : 2026-03-05 07:08:09\r\n") +
                      "Total Running Time : " + c.shown + "\r\n" +
                      "Scheduled Restart : 01 days , Remaining Time : " + c.shown + "\r\n" +
                      "Run Log(See In Runlog.txt)")
            << c.seconds;
    }
}

TEST_F(TickStatusText, ChineseLabelsWithChineseLanguage)
{
    state_.app.restart_days = 1;
    const std::string text = status_text(state_, 1, 0);
    for (Label l : {LBL_LAST_BOOT, LBL_RUNNING_TIME, LBL_SCHEDULED_RESTART, LBL_REMAINING_TIME}) {
        EXPECT_NE(text.find(std::string(label(l, 1)) + " : "), std::string::npos) << l;
    }
    EXPECT_EQ(text.rfind(label(LBL_RUN_LOG, 1)),
              text.size() - std::string(label(LBL_RUN_LOG, 1)).size());
    EXPECT_EQ(text.find("Date Of Last Boot"), std::string::npos);
}

}  // namespace
