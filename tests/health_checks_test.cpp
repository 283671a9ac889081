// Tests of Vigilor's periodic health checks on a fake dialog: reset requests, messages, the
// counter.
#include "health_checks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "monitor_tick.h"
#include "logged_text.h"
#include "protocol.h"

namespace {

const std::string REBOOT = "log Reboot the system!";
const std::string CARDS_ERROR = "log VideoCards Nquantity error!";
const std::string WEB_ERROR = "log Internet checked error!";
const std::string RESET = "reset";
const std::string NOT_RUNNING = "log \"Notepad\" is not running!";

using Events = std::vector<std::string>;

// The dialog, the machine and the board as the checks see them. A save records the counter it
// would write from `state`.
class FakeDialog : public MonitorView, public HostSystem, public BoardLink {
public:
    explicit FakeDialog(const VigilorState& state) : state_(state) {}

    std::string title = "Notepad";
    bool window_present = true;
    int cards = 1;
    bool card_box = false;
    std::string address = "www.example.com";
    bool website_up = true;
    bool website_hangs = false;  // the test never ends
    bool room = true;            // a test can start (tests given up may hold every place)
    int website_starts = 0;
    int abandons = 0;
    bool saves_work = true;
    int window_checks = 0;
    int card_counts = 0;
    int list_clears = 0;
    bool hung_box = false;
    bool window_hung = false;  // the watched window no longer responds
    int picker_closes = 0;
    Events events;

    std::string program_title() override { return title; }
    std::string website() override { return address; }
    bool video_card_monitor_ticked() override { return card_box; }
    bool display_time_ticked() override { return false; }
    bool display_cards_ticked() override { return false; }
    bool hung_window_ticked() override { return hung_box; }
    void close_program_picker() override { ++picker_closes; }
    void clear_process_list() override { ++list_clears; }
    void set_status_text(const std::string&) override {}
    bool save_settings() override
    {
        events.push_back((saves_work ? "save " : "save failed ") +
                         std::to_string(state_.app.net_notlink_times));
        return saves_work;
    }
    void log_line(const std::string& message) override { events.push_back("log " + message); }

    bool program_window_present(const std::string& wanted) override
    {
        ++window_checks;
        EXPECT_EQ(wanted, title);
        return window_present;
    }
    WindowState program_window_state(const std::string& wanted) override
    {
        EXPECT_EQ(wanted, title);
        if (!window_present)
            return WindowState::MISSING;
        return window_hung ? WindowState::NOT_RESPONDING : WindowState::RESPONDING;
    }
    int count_video_cards() override
    {
        ++card_counts;
        return cards;
    }
    bool start_website_test(const std::string& url) override
    {
        EXPECT_EQ(url, "http://" + address);
        if (!room)
            return false;
        ++website_starts;
        return true;
    }
    WebsiteTest website_test_result() override
    {
        if (website_hangs)
            return WebsiteTest::RUNNING;
        return website_up ? WebsiteTest::REACHABLE : WebsiteTest::UNREACHABLE;
    }
    void abandon_website_test() override { ++abandons; }
    void reboot_system() override { events.push_back("reboot"); }

    bool linked() const override { return true; }
    void send_command(uint8_t command) override
    {
        events.push_back(command == CMD_RESET_NOW ? RESET : "send " + std::to_string(command));
    }
    void show_time_on_display() override {}
    void show_card_count_on_display() override {}
    void find_device() override {}
    bool searching() const override { return false; }

private:
    const VigilorState& state_;
};

// A program started with one video card.
VigilorState started()
{
    VigilorState state;
    state.app.initial_card_count = 1;
    return state;
}

class HealthChecks : public ::testing::Test {
protected:
    // `seconds` of the tick's watch over the program window; what they logged.
    Events watch(int seconds)
    {
        dialog_.events.clear();
        for (int i = 0; i < seconds; ++i)
            watch_program_window(state_, dialog_, dialog_, dialog_);
        return dialog_.events;
    }

    // A pass of the checks and the tick's collection of the website's outcome a second later.
    Events pass()
    {
        dialog_.events.clear();
        run_health_checks(state_, dialog_, dialog_, dialog_);
        collect_website_test(state_, dialog_, dialog_, dialog_);
        return dialog_.events;
    }

    // The Test button and the tick's collection, `seconds` times.
    Events button(int seconds = 1)
    {
        dialog_.events.clear();
        test_website(state_, dialog_, dialog_);
        for (int i = 0; i < seconds; ++i)
            collect_website_test(state_, dialog_, dialog_, dialog_);
        return dialog_.events;
    }

    VigilorState state_ = started();
    FakeDialog dialog_{state_};
};

TEST_F(HealthChecks, AllWellDoesNothing)
{
    dialog_.card_box = true;
    EXPECT_EQ(pass(), Events{});
    EXPECT_EQ(dialog_.window_checks, 1);
    EXPECT_EQ(dialog_.card_counts, 1);
    EXPECT_EQ(dialog_.website_starts, 1);
}

TEST_F(HealthChecks, ProgramCheckOnlyWhenAProgramIsWatched)
{
    const struct {
        bool picking;
        const char* title;
        bool present;
        Events expected;
        int checks;
    } cases[] = {{false, "Notepad", true, {}, 1},
                 {false, "Notepad", false, {NOT_RUNNING, REBOOT, RESET}, 1},
                 {true, "Notepad", false, {}, 0},
                 {false, "", false, {}, 0}};
    for (const auto& c : cases) {
        state_ = started();
        dialog_.window_checks = 0;
        dialog_.list_clears = 0;
        state_.app.picking_program = c.picking;
        dialog_.title = c.title;
        dialog_.window_present = c.present;
        EXPECT_EQ(pass(), c.expected) << c.picking << " \"" << c.title << "\" " << c.present;
        EXPECT_EQ(dialog_.window_checks, c.checks);
        EXPECT_EQ(dialog_.list_clears, c.checks) << "every program check empties the process list";
    }
}

TEST_F(HealthChecks, AHugeTitleIsQuotedCutAndStillSaysWhy)
{
    dialog_.title = std::string(1 << 20, 'T');
    dialog_.window_present = false;
    EXPECT_EQ(pass(), (Events{"log \"" + std::string(LOGGED_TITLE_MAX, 'T') + LOG_CUT_MARK +
                                  "\" is not running!",
                              REBOOT, RESET}));
}

TEST_F(HealthChecks, ChangedCardCountResetsOnlyWithTheBoxTicked)
{
    const struct {
        int cards;
        bool box;
        Events expected;
        int counts;
    } cases[] = {{1, false, {}, 0},
                 {1, true, {}, 1},
                 {2, false, {}, 0},
                 {0, false, {}, 0},
                 {2, true, {CARDS_ERROR, REBOOT, RESET}, 1},
                 {0, true, {CARDS_ERROR, REBOOT, RESET}, 1}};
    for (const auto& c : cases) {
        dialog_.card_counts = 0;
        dialog_.cards = c.cards;
        dialog_.card_box = c.box;
        EXPECT_EQ(pass(), c.expected) << c.cards << " cards, box " << c.box;
        EXPECT_EQ(dialog_.card_counts, c.counts);
    }
}

TEST_F(HealthChecks, FailingWebsiteResetsOnlyInsideTheResetWindow)
{
    dialog_.website_up = false;
    for (int count = 1; count <= WEBSITE_RESET_LAST + 1; ++count) {
        Events expected = {"save " + std::to_string(count), WEB_ERROR};
        if (count >= WEBSITE_RESET_FIRST && count <= WEBSITE_RESET_LAST) {
            expected.push_back(REBOOT);
            expected.push_back(RESET);
        }
        EXPECT_EQ(pass(), expected) << "failure " << count;
    }
    EXPECT_EQ(state_.app.net_notlink_times, WEBSITE_RESET_LAST + 1);
}

TEST_F(HealthChecks, FailureCounterStopsAt255)
{
    const struct {
        uint8_t count;
        uint8_t next;
    } cases[] = {{0, 1}, {1, 2}, {4, 5}, {254, 255}, {255, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(count_failure(c.count), c.next) << int{c.count};

    // A site that stays down: from 254 on only log lines, and no save once the count stands.
    dialog_.website_up = false;
    state_.app.net_notlink_times = 254;
    EXPECT_EQ(pass(), (Events{"save 255", WEB_ERROR}));
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(pass(), (Events{WEB_ERROR})) << "pass " << i;
    EXPECT_EQ(state_.app.net_notlink_times, 255);
}

TEST_F(HealthChecks, ACountThatCannotBeSavedAsksForNoReset)
{
    const struct {
        const char* what;
        bool saves_work;
        uint8_t before;
        Events expected;
    } cases[] = {
        {"saved, inside the window", true, 1, {"save 2", WEB_ERROR, REBOOT, RESET}},
        {"not saved, inside the window", false, 1, {"save failed 2", WEB_ERROR}},
        {"not saved, last of the window", false, 3, {"save failed 4", WEB_ERROR}},
        {"not saved, first failure", false, 0, {"save failed 1", WEB_ERROR}},
    };
    for (const auto& c : cases) {
        state_ = started();
        dialog_.website_up = false;
        dialog_.saves_work = c.saves_work;
        state_.app.net_notlink_times = c.before;
        EXPECT_EQ(pass(), c.expected) << c.what;
    }

    // Saves that work again bring the reset requests back.
    state_ = started();
    dialog_.website_up = false;
    dialog_.saves_work = false;
    EXPECT_EQ(pass(), (Events{"save failed 1", WEB_ERROR}));
    EXPECT_EQ(pass(), (Events{"save failed 2", WEB_ERROR}));
    dialog_.saves_work = true;
    EXPECT_EQ(pass(), (Events{"save 3", WEB_ERROR, REBOOT, RESET}));
}

TEST_F(HealthChecks, ReachedWebsiteClearsTheCounter)
{
    const struct {
        uint8_t before;
        Events expected;
    } cases[] = {{0, {}}, {1, {"save 0"}}, {4, {"save 0"}}, {255, {"save 0"}}};
    for (const auto& c : cases) {
        state_.app.net_notlink_times = c.before;
        EXPECT_EQ(pass(), c.expected) << int{c.before};
        EXPECT_EQ(state_.app.net_notlink_times, 0);
    }
}

TEST_F(HealthChecks, EveryCheckRunsInOrderWhateverTheOthersFound)
{
    dialog_.window_present = false;
    dialog_.cards = 3;
    dialog_.card_box = true;
    dialog_.website_up = false;
    state_.app.net_notlink_times = 2;
    EXPECT_EQ(pass(), (Events{NOT_RUNNING, REBOOT, RESET, CARDS_ERROR, REBOOT, RESET, "save 3",
                              WEB_ERROR, REBOOT, RESET}));
}

TEST_F(HealthChecks, HungWebsiteCountsOnceAtTheLimitAndTheNextCheckAsksAgain)
{
    dialog_.website_hangs = true;
    dialog_.events.clear();
    run_health_checks(state_, dialog_, dialog_, dialog_);
    // Nothing is decided while the test runs within its limit.
    for (int second = 1; second < WEBSITE_LIMIT_SECONDS; ++second) {
        collect_website_test(state_, dialog_, dialog_, dialog_);
        EXPECT_EQ(dialog_.events, Events{}) << "second " << second;
    }
    collect_website_test(state_, dialog_, dialog_, dialog_);
    EXPECT_EQ(dialog_.events, (Events{"save 1", WEB_ERROR}));
    EXPECT_EQ(dialog_.abandons, 1);
    // The next check starts a test of its own, and the site answers it.
    dialog_.website_hangs = false;
    EXPECT_EQ(pass(), (Events{"save 0"}));
    EXPECT_EQ(dialog_.website_starts, 2);
}

TEST_F(HealthChecks, ATestStillRunningAtTheCheckIsWaitedForAndCountedOnce)
{
    dialog_.website_hangs = true;
    dialog_.events.clear();
    test_website(state_, dialog_, dialog_);
    for (int second = 1; second < WEBSITE_LIMIT_SECONDS; ++second) {
        collect_website_test(state_, dialog_, dialog_, dialog_);
        if (second == WEBSITE_LIMIT_SECONDS / 2)
            run_health_checks(state_, dialog_, dialog_, dialog_);  // joins the button's test
        EXPECT_EQ(dialog_.events, Events{}) << "second " << second;
    }
    collect_website_test(state_, dialog_, dialog_, dialog_);
    EXPECT_EQ(dialog_.events, (Events{"log Test Internet link error!", "save 1", WEB_ERROR}));
    EXPECT_EQ(dialog_.website_starts, 1);
}

TEST_F(HealthChecks, ACheckThatMakesNoRequestCountsNothing)
{
    // Tests given up earlier still hold every place: no request, no count, said once.
    state_.app.net_notlink_times = 1;
    dialog_.room = false;
    const std::string NOT_CHECKED =
        "log Website not checked: earlier tests of it have not ended yet.";
    EXPECT_EQ(pass(), Events{NOT_CHECKED});
    EXPECT_EQ(pass(), Events{});
    EXPECT_EQ(state_.app.net_notlink_times, 1);
    // A place again: the site is asked and its answer counts as ever.
    dialog_.room = true;
    dialog_.website_up = false;
    EXPECT_EQ(pass(), (Events{"save 2", WEB_ERROR, REBOOT, RESET}));
    dialog_.room = false;
    EXPECT_EQ(pass(), Events{NOT_CHECKED});
}

TEST_F(HealthChecks, TestButtonLogsTheOutcomeWhenItComes)
{
    const struct {
        bool up;
        bool hangs;
        int seconds;
        Events expected;
        uint8_t count_after;
    } cases[] = {
        {true, false, 1, {"log Test Internet link ok!", "save 0"}, 0},
        {false, false, 1, {"log Test Internet link error!"}, 3},
        {false, true, WEBSITE_LIMIT_SECONDS - 1, {}, 3},
        {false, true, WEBSITE_LIMIT_SECONDS, {"log Test Internet link error!"}, 3},
    };
    for (const auto& c : cases) {
        state_ = started();
        state_.app.net_notlink_times = 3;
        dialog_.website_up = c.up;
        dialog_.website_hangs = c.hangs;
        EXPECT_EQ(button(c.seconds), c.expected) << c.up << c.hangs << c.seconds;
        EXPECT_EQ(state_.app.net_notlink_times, c.count_after);
        EXPECT_EQ(std::count(dialog_.events.begin(), dialog_.events.end(), RESET), 0);
    }
}

TEST_F(HealthChecks, ButtonAndCheckShareOneTest)
{
    dialog_.website_up = false;
    dialog_.events.clear();
    test_website(state_, dialog_, dialog_);
    run_health_checks(state_, dialog_, dialog_, dialog_);
    collect_website_test(state_, dialog_, dialog_, dialog_);
    EXPECT_EQ(dialog_.website_starts, 1);
    EXPECT_EQ(dialog_.events, (Events{"log Test Internet link error!", "save 1", WEB_ERROR}));
}

const std::string PAUSED = "log Program check paused: picking a program.";

TEST_F(HealthChecks, PickerLeftOpenResumesTheProgramCheckAfterItsLimit)
{
    dialog_.window_present = false;
    dialog_.website_up = false;
    picker_opened(state_, dialog_);
    EXPECT_EQ(dialog_.events, Events{PAUSED});
    EXPECT_TRUE(state_.app.picking_program);
    // Paused: the other checks run, the program check does not.
    EXPECT_EQ(pass(), (Events{"save 1", WEB_ERROR}));
    EXPECT_EQ(watch(PICKER_LIMIT_SECONDS - 1), Events{});
    EXPECT_EQ(dialog_.picker_closes, 0);
    EXPECT_EQ(watch(1), Events{"log Program check resumed: no program taken in 60 s."});
    EXPECT_EQ(dialog_.picker_closes, 1);
    EXPECT_FALSE(state_.app.picking_program);
    dialog_.website_up = true;
    EXPECT_EQ(pass(), (Events{NOT_RUNNING, REBOOT, RESET, "save 0"}));
    EXPECT_EQ(watch(2 * PICKER_LIMIT_SECONDS), Events{}) << "closed once";
    EXPECT_EQ(dialog_.picker_closes, 1);
}

TEST_F(HealthChecks, PickerClosedAnyWayResumesOnceAndOpenedAgainStartsAfresh)
{
    picker_opened(state_, dialog_);
    picker_opened(state_, dialog_);  // the pause is said once
    EXPECT_EQ(dialog_.events, Events{PAUSED});
    watch(PICKER_LIMIT_SECONDS - 5);
    dialog_.events.clear();
    picker_closed(state_, dialog_, "picker closed");
    picker_closed(state_, dialog_, "picker closed");
    EXPECT_EQ(dialog_.events, Events{"log Program check resumed: picker closed."});
    EXPECT_FALSE(state_.app.picking_program);
    // Opened again: a full limit of its own.
    picker_opened(state_, dialog_);
    EXPECT_EQ(watch(PICKER_LIMIT_SECONDS - 1), Events{});
    EXPECT_TRUE(state_.app.picking_program);
    EXPECT_EQ(dialog_.picker_closes, 0);
}

TEST_F(HealthChecks, HungWindowCountsAsGoneAfterItsLimitOnlyWithTheBox)
{
    const std::string HUNG = "log \"Notepad\" is not responding.";
    auto gone = [](int seconds) {
        return "log \"Notepad\" has not responded for " + std::to_string(seconds) +
               " s: not running!";
    };
    dialog_.address = "";
    dialog_.window_hung = true;

    // Box clear: a hung window is a running one.
    EXPECT_EQ(watch(3 * HUNG_LIMIT_SECONDS), Events{});
    EXPECT_EQ(pass(), Events{});

    // Box ticked: not running at the minute, whenever the next check comes, then once every
    // check period; the checks in between neither count it twice nor clear its failures.
    dialog_.hung_box = true;
    EXPECT_EQ(watch(HUNG_LIMIT_SECONDS - 1), Events{HUNG});
    EXPECT_EQ(pass(), Events{}) << "59 s in a row is not yet enough";
    EXPECT_EQ(watch(1), (Events{gone(HUNG_LIMIT_SECONDS), REBOOT, RESET}));
    EXPECT_EQ(pass(), Events{});
    EXPECT_EQ(state_.checks.failures, 1);
    EXPECT_EQ(watch(CHECK_PERIOD_SECONDS - 1), Events{});
    EXPECT_EQ(watch(1), (Events{gone(HUNG_LIMIT_SECONDS + CHECK_PERIOD_SECONDS), REBOOT, RESET}));
    EXPECT_EQ(state_.checks.failures, 2);

    // It answers again: the count starts afresh.
    dialog_.window_hung = false;
    EXPECT_EQ(watch(1), Events{"log \"Notepad\" responds again."});
    EXPECT_EQ(pass(), Events{});
    EXPECT_EQ(state_.checks.failures, 0);
    dialog_.window_hung = true;
    EXPECT_EQ(watch(HUNG_LIMIT_SECONDS - 1), Events{HUNG});

    // The box cleared, or the picker opened, forgets the hang.
    dialog_.hung_box = false;
    watch(1);
    dialog_.hung_box = true;
    EXPECT_EQ(watch(HUNG_LIMIT_SECONDS - 1), Events{HUNG});
    picker_opened(state_, dialog_);
    picker_closed(state_, dialog_, "picker closed");
    EXPECT_EQ(watch(HUNG_LIMIT_SECONDS - 1), Events{HUNG});

    // A hung window that goes away is the program check's: no "responds again".
    dialog_.window_present = false;
    EXPECT_EQ(watch(1), Events{});
    EXPECT_EQ(pass(), (Events{NOT_RUNNING, REBOOT, RESET}));
}

TEST_F(HealthChecks, StatusLineShowsEachActiveCheck)
{
    const struct {
        const char* what;
        const char* title;
        const char* host;
        bool card_box;
        bool picking;
        CheckStates watch;
        uint8_t website_failures;
        const char* expected;
    } cases[] = {
        {"nothing watched", "", "", false, false, {}, 3, ""},
        {"before the first check",
         "Notepad",
         "",
         true,
         false,
         {},
         0,
         "Program: waiting | Video cards: waiting"},
        {"all well",
         "Notepad",
         "www.example.com",
         true,
         false,
         {0, 0, 0, true, 0, true},
         0,
         "Program: ok | Website: ok | Video cards: ok"},
        {"picking",
         "Notepad",
         "",
         false,
         true,
         {10, 0, 2, true, 0, false},
         0,
         "Program: paused while picking"},
        {"hung",
         "Notepad",
         "",
         false,
         false,
         {0, 25, 0, true, 0, false},
         0,
         "Program: not responding 25 s"},
        {"failures",
         "Notepad",
         "",
         true,
         false,
         {0, 70, 3, true, 2, true},
         0,
         "Program: 3 failed in a row | Video cards: 2 failed in a row"},
        {"website, next resets",
         "",
         "www.example.com",
         false,
         false,
         {},
         1,
         "Website: 1 failed in a row, next failure resets"},
        {"website, last reset",
         "",
         "www.example.com",
         false,
         false,
         {},
         3,
         "Website: 3 failed in a row, next failure resets"},
        {"website, resets spent",
         "",
         "www.example.com",
         false,
         false,
         {},
         4,
         "Website: 4 failed in a row"},
    };
    for (const auto& c : cases) {
        dialog_.title = c.title;
        dialog_.address = c.host;
        dialog_.card_box = c.card_box;
        state_.app.picking_program = c.picking;
        state_.checks = c.watch;
        state_.app.net_notlink_times = c.website_failures;
        EXPECT_EQ(checks_status(state_, dialog_, 0), c.expected) << c.what;
    }
    dialog_.title = "Notepad";
    dialog_.address = "www.example.com";
    state_.app.picking_program = false;
    state_.checks = {0, 0, 0, true, 0, false};
    state_.app.net_notlink_times = 2;
    // Chinese, GBK: "程序: 正常 | 网址: 连续失败2次, 再失败将重启".
    EXPECT_EQ(checks_status(state_, dialog_, 1),
              "\xB3\xCC\xD0\xF2: \xD5\xFD\xB3\xA3 | \xCD\xF8\xD6\xB7: "
              "\xC1\xAC\xD0\xF8\xCA\xA7\xB0\xDC"
              "2"
              "\xB4\xCE, "
              "\xD4\xD9\xCA\xA7\xB0\xDC\xBD\xAB\xD6\xD8\xC6\xF4");
}

// A site on a fake clock that holds one request in `hold_every` (the first among them) for
// `held_seconds` and answers the others at once. Like the Windows side, a test given up lives on
// until the site lets it go and keeps its place; `places` tests may be alive at once.
class HeldSite : public FakeDialog {
public:
    using FakeDialog::FakeDialog;
    int places = 4;
    int hold_every = 3;
    int held_seconds = 45;
    int now = 0;
    int requests = 0;
    std::vector<int> alive_until;  // the end of every test alive, given up or not
    int awaited_end = -1;          // the end of the test whose outcome is awaited

    bool start_website_test(const std::string&) override
    {
        alive_until.erase(std::remove_if(alive_until.begin(), alive_until.end(),
                                         [this](int end) { return end <= now; }),
                          alive_until.end());
        if (static_cast<int>(alive_until.size()) >= places)
            return false;
        const bool held = requests++ % hold_every == 0;
        awaited_end = now + (held ? held_seconds : 0);
        alive_until.push_back(awaited_end);
        return true;
    }
    WebsiteTest website_test_result() override
    {
        return now >= awaited_end ? WebsiteTest::REACHABLE : WebsiteTest::RUNNING;
    }
    void abandon_website_test() override {}
};

TEST_F(HealthChecks, HeldRequestsCostOneFailureEachAndNoReset)
{
    // Half an hour of checks, one request in three held 45 s; with room for several tests
    // alive (closing their handles does not end them everywhere) or for one only.
    const struct {
        int places;
        int checks_asking;
    } cases[] = {{4, 90}, {1, 54}};
    for (const auto& c : cases) {
        VigilorState state = started();
        HeldSite site{state};
        site.places = c.places;
        int most = 0;
        for (int second = 1; second <= 1800; ++second) {
            site.now = second;
            collect_website_test(state, site, site, site);
            if (second % 20 == 19)
                run_health_checks(state, site, site, site);
            most = std::max(most, int{state.app.net_notlink_times});
        }
        const Events& e = site.events;
        const int held = (site.requests + site.hold_every - 1) / site.hold_every;
        EXPECT_EQ(site.requests, c.checks_asking) << c.places;
        EXPECT_EQ(std::count(e.begin(), e.end(), WEB_ERROR), held) << c.places;
        EXPECT_EQ(std::count(e.begin(), e.end(), RESET), 0) << c.places;
        EXPECT_EQ(most, 1) << c.places;
    }
}

TEST(WebsiteUrl, BareHostsGetHttpFullAddressesAreKeptOtherSchemesAreRefused)
{
    const std::string host248(248, 'h'), host249(249, 'h');
    const std::string secure255 = "https://" + std::string(247, 's');
    const std::string secure256 = "https://" + std::string(248, 's');
    const struct {
        std::string text, url;
        bool secure;
        const char* refused_because;  // part of the refusal line; nullptr when taken
    } cases[] = {
        {"www.example.com", "http://www.example.com", false, nullptr},
        {"127.0.0.1:8080/a?b=c", "http://127.0.0.1:8080/a?b=c", false, nullptr},
        {"host/?next=ftp://other", "http://host/?next=ftp://other", false, nullptr},
        {"http://host/x", "http://host/x", false, nullptr},
        {"https://localhost:8443/", "https://localhost:8443/", true, nullptr},
        {"HTTPS://Host", "HTTPS://Host", true, nullptr},
        {host248, "http://" + host248, false, nullptr},
        {secure255, secure255, true, nullptr},
        {"", "", false, nullptr},
        {"ftp://host", "", false, "only http:// and https://"},
        {"file://c:/x", "", false, "only http:// and https://"},
        {"https://", "", true, "names no host"},
        {"http:///path", "", false, "names no host"},
        {host249, "", false, "longer than 255 characters"},
        {secure256, "", true, "longer than 255 characters"},
    };
    for (const auto& c : cases) {
        const WebsiteUrl got = website_url(c.text);
        EXPECT_EQ(got.url, c.url) << c.text;
        if (c.refused_because == nullptr) {
            EXPECT_EQ(got.refusal, "") << c.text;
            EXPECT_EQ(got.secure, c.secure) << c.text;
        } else {
            EXPECT_EQ(got.refusal.rfind("Website address \"" + c.text + "\" refused: ", 0), 0u)
                << got.refusal;
            EXPECT_NE(got.refusal.find(c.refused_because), std::string::npos) << got.refusal;
        }
    }
}

TEST_F(HealthChecks, ARefusedAddressIsSaidOnceAndNeverCountsOrResets)
{
    state_.app.net_notlink_times = 3;
    dialog_.address = "ftp://files.example.com";
    const Events refused = {"log " + website_url(dialog_.address).refusal};
    dialog_.events.clear();
    EXPECT_EQ(website_address(state_, dialog_, dialog_.address).url, "");  // as loading says it
    EXPECT_EQ(dialog_.events, refused);
    EXPECT_EQ(pass(), Events{});  // the checks do not say it again
    EXPECT_EQ(pass(), Events{});
    EXPECT_EQ(button(), refused);  // asked for: said every time
    dialog_.address = "gopher://example.com";
    EXPECT_EQ(pass(), Events{"log " + website_url(dialog_.address).refusal});
    dialog_.address = "www.example.com";
    EXPECT_EQ(pass(), Events{"save 0"});
    dialog_.address = "gopher://example.com";
    EXPECT_EQ(pass(), Events{"log " + website_url(dialog_.address).refusal});
    EXPECT_EQ(dialog_.website_starts, 1);
    EXPECT_EQ(std::count(dialog_.events.begin(), dialog_.events.end(), RESET), 0);
}

}  // namespace
