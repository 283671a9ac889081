// Vigilor.exe itself under Wine: first start, settings and language, side panel, tab pages,
// and screenshots of the dialog.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>

#include "health_checks.h"
#include "labels.h"
#include "maintenance.h"
#include "monitor_tick.h"
#include "project_version.h"
#include "resource.h"
#include "run_log.h"
#include "settings_text.h"
#include "ui_driver.h"

namespace {

// What Windows' text mode puts on the disk for a text written with "\r\n": CR CR LF.
std::string on_disk(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

int width(const RECT& r)
{
    return r.right - r.left;
}

// `seconds` of the dialog's timer, delivered at once (each tick handled before the next).
void pass_seconds(const Vigilor& app, int seconds)
{
    for (int i = 0; i < seconds * TICKS_PER_SECOND; ++i)
        SendMessageA(app.dialog(), WM_TIMER, TICK_TIMER, 0);
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A window of the test's own, on a thread of its own, that can stop taking its messages as a
// hung program's window does.
class HangingWindow {
public:
    explicit HangingWindow(const char* title) : title_(title)
    {
        hang_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, run, this, 0, nullptr);
        wait_until([&] { return window_ != nullptr; }, 5000);
    }
    ~HangingWindow()
    {
        quit_ = true;
        SetEvent(release_);
        PostMessageA(window_, WM_NULL, 0, 0);
        WaitForSingleObject(thread_, 5000);
        for (HANDLE h : {thread_, hang_, release_})
            CloseHandle(h);
    }
    HWND window() const { return window_; }
    // Stops taking messages until release(); true once the system calls it not responding.
    bool hang()
    {
        ResetEvent(release_);
        SetEvent(hang_);
        PostMessageA(window_, WM_NULL, 0, 0);
        return wait_until([&] { return IsHungAppWindow(window_) != FALSE; }, 20000);
    }
    bool release()
    {
        ResetEvent(hang_);
        SetEvent(release_);
        return wait_until([&] { return IsHungAppWindow(window_) == FALSE; }, 5000);
    }

private:
    static DWORD WINAPI run(void* self)
    {
        auto* w = static_cast<HangingWindow*>(self);
        w->window_ = CreateWindowA("STATIC", w->title_, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 600,
                                   200, 100, nullptr, nullptr, nullptr, nullptr);
        MSG msg;
        while (!w->quit_ && GetMessageA(&msg, nullptr, 0, 0) > 0) {
            if (WaitForSingleObject(w->hang_, 0) == WAIT_OBJECT_0)
                WaitForSingleObject(w->release_, INFINITE);
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        DestroyWindow(w->window_);
        return 0;
    }

    const char* title_;
    HANDLE hang_, release_, thread_;
    HWND window_ = nullptr;
    volatile bool quit_ = false;
};

TEST(FirstStart, CreatesDefaultsAndComesUpInEnglish)
{
    TempFolder folder;
    Vigilor app(folder.path());
    ASSERT_NE(app.dialog(), nullptr);

    std::string config = folder.read("config.inf");
    EXPECT_EQ(std::string(DEFAULT_SETTINGS_TEXT).size(), 177u);
    EXPECT_EQ(config, on_disk(DEFAULT_SETTINGS_TEXT));

    struct {
        int id;
        const char* text;
    } const english[] = {
        {IDC_LABEL_TIMEOUT, "Timeout(Seconds):"},
        {IDC_LABEL_RESTART_DAYS, "Scheduled Restart(days):"},
        {IDC_LABEL_WEBSITE, "Website Monitoring:"},
        {IDC_LABEL_VIDEO_CARD, "Video Card Monitoring:"},
        {IDC_RESET_NOW, "Reset now"},
        {IDC_SAVE_CONFIG, "Save config"},
        {IDC_GENERAL_HELP, "Help"},
        {IDC_DISPLAY_GROUP, "Watchdog display setup:"},
        {IDC_LABEL_SOUND, "Watchdog sound switch:"},
        {IDC_TIMEOUT_VALUE, "180"},
        {IDC_RESTART_DAYS_VALUE, "7"},
    };
    for (const auto& e : english)
        EXPECT_EQ(app.text(e.id), e.text) << e.id;
    EXPECT_EQ(app.send(IDC_TIMEOUT_SLIDER, TBM_GETPOS), 180);
    EXPECT_EQ(app.send(IDC_RESTART_DAYS_SLIDER, TBM_GETPOS), 7);
    EXPECT_TRUE(app.checked(IDC_DISPLAY_TIME));
    EXPECT_TRUE(app.checked(IDC_DISPLAY_CARD_NUM));
    EXPECT_TRUE(app.checked(IDC_SOUND_SWITCH));
    EXPECT_FALSE(app.checked(IDC_VIDEO_CARD_MONITOR));
    EXPECT_FALSE(app.enabled(IDC_SAVE_CONFIG));
    EXPECT_FALSE(app.enabled(IDC_SET_NUMBER)) << "display setup waits for a level-9 board";
    EXPECT_EQ(app.send(IDC_SIDE_TABS, TCM_GETITEMCOUNT), 3);

    // At (1, 1), 500 pixels high, narrow: the side panel is out of sight.
    RECT w = app.window_rect();
    EXPECT_EQ(w.left, 1);
    EXPECT_EQ(w.top, 1);
    EXPECT_EQ(w.bottom - w.top, 500);
    EXPECT_LT(w.right, app.rect(IDC_PROCESS_LIST).left);

    std::string log = folder.read("RunLog.txt");
    EXPECT_EQ(log.rfind(on_disk("Great RunLog File!\r\n\r\n[ "), 0), 0u) << log;
    // The start line carries the project's version, the one the installer and the package carry.
    EXPECT_NE(log.find(on_disk(" ] : Start... Vigilor " PROJECT_VERSION_TEXT "\r\n[ ")),
              std::string::npos) << log;
    EXPECT_EQ(log.find("Start...", log.find("Start...") + 1), std::string::npos)
        << "one start, one line";
    // The count of display adapters (Wine has one) after the label, which ends in ":" itself.
    EXPECT_NE(log.find(" ] : VideoCard Number::"), std::string::npos) << log;
    std::string pane = app.text(IDC_LOG_PANE);
    EXPECT_EQ(pane.rfind("\r\n[ ", 0), 0u) << pane;
    EXPECT_NE(pane.find(" ] : Start... Vigilor " PROJECT_VERSION_TEXT "\r\n"), std::string::npos)
        << pane;
    EXPECT_EQ(pane.find("Great RunLog File!"), std::string::npos)
        << "the file's heading is not a log line";

    EXPECT_EQ(app.close(), 0u);
    EXPECT_EQ(folder.read("config.inf"), on_disk(DEFAULT_SETTINGS_TEXT)) << "closing saves nothing";
}

TEST(Settings, LanguageAndHandEditedValues)
{
    struct Case {
        const char* what;
        std::string config;
        int language;
        const char* timeout_label;
        int timeout_pos;
    };
    const Case cases[] = {
        {"language 1 is Chinese", "language=1;timeout=180;", 1, "180", 180},
        {"only the lowest bit counts: 3; no timeout is 180", "language=3;", 1, "180", 180},
        {"only the lowest bit counts: 2", "language=2;", 0, "180", 180},
        {"reordered, CR CR LF", "language=0;\r\r\nTimedRestartDays=9;\r\r\n\r\r\ntimeout=300;", 0,
         "300", 300},
        {"Timeout is not timeout: 180", "Timeout=300;language=0;", 0, "180", 180},
        {"the label shows the number used", "timeout= 180x;language=0;", 0, "180", 180},
        {"too long a timeout", "timeout=5000;\r\nlanguage=0;", 0, "1270", 1270},
        {"a timeout of 0 is none", "timeout=0;\r\nlanguage=0;", 0, "180", 180},
        {"no language line: built-in Chinese", "timeout=60;", 1, "60", 60},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        folder.write("config.inf", c.config);
        Vigilor app(folder.path());
        ASSERT_NE(app.dialog(), nullptr) << c.what;
        EXPECT_EQ(app.text(IDC_LABEL_TIMEOUT), label(LBL_TIMEOUT, c.language)) << c.what;
        EXPECT_EQ(app.text(IDC_TIMEOUT_VALUE), c.timeout_label) << c.what;
        EXPECT_EQ(app.send(IDC_TIMEOUT_SLIDER, TBM_GETPOS), c.timeout_pos) << c.what;
        if (c.language == 1) {
            // "立刻重启" as the GBK bytes that reach the window system.
            EXPECT_EQ(app.text(IDC_RESET_NOW), "\xC1\xA2\xBF\xCC\xD6\xD8\xC6\xF4") << c.what;
        }
    }
}

TEST(Settings, SaveRewritesTheWholeFile)
{
    TempFolder folder;
    folder.write("config.inf", "net_notlink_times=300;\r\nAppName=A window title longer than "
                               "twenty;\r\nlanguage=0;\r\nlogo_display=0;");
    Vigilor app(folder.path());
    ASSERT_NE(app.dialog(), nullptr);
    EXPECT_EQ(app.text(IDC_PROGRAM_TITLE), "A window title longer than twenty");
    app.click(IDC_VIDEO_CARD_MONITOR);  // ticks the box and saves
    SettingsValues v;
    v.app_name = "A window title longer than twenty";
    v.video_card_monitor = true;
    v.timeout_seconds = 180;    // no timeout in the file
    v.net_notlink_times = 255;  // 300 stops at the counter's end
    v.language = 0;
    EXPECT_EQ(folder.read("config.inf"), on_disk(build_settings_text(v)));
    EXPECT_FALSE(app.enabled(IDC_SAVE_CONFIG));
    EXPECT_TRUE(folder.read("config.inf.new").empty()) << "no temporary file is left";
}

TEST(Settings, SliderMovesRewriteTheFile)
{
    TempFolder folder;
    Vigilor app(folder.path());
    ASSERT_NE(app.dialog(), nullptr);
    // A drag: the thumb moves, and the slider tells the dialog at every step.
    int before = 180;
    for (int pos : {190, 220, 250}) {
        app.send(IDC_TIMEOUT_SLIDER, TBM_SETPOS, TRUE, pos);
        SendMessageA(app.dialog(), WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, pos),
                     reinterpret_cast<LPARAM>(app.item(IDC_TIMEOUT_SLIDER)));
        const std::string config = folder.read("config.inf");
        EXPECT_NE(config.find("timeout=" + std::to_string(pos) + ";"), std::string::npos) << config;
        EXPECT_EQ(config.find("timeout=" + std::to_string(before) + ";"), std::string::npos)
            << config;
        before = pos;
    }
    EXPECT_EQ(app.text(IDC_TIMEOUT_VALUE), "250");
    EXPECT_FALSE(app.enabled(IDC_SAVE_CONFIG));
    EXPECT_NE(folder.read("config.inf").find("TimedRestartDays=7;"), std::string::npos);
    EXPECT_EQ(folder.read("config.inf").find("TimedRestartDays=0;"), std::string::npos);
}

// Every box saves at once; the video-card box leaves "Save config" disabled as any save does,
// the display and sound boxes enable it again afterwards.
TEST(Settings, CheckBoxesSaveAtOnce)
{
    const struct {
        int box;
        std::string key;
        bool save_config_enabled;
    } cases[] = {
        {IDC_VIDEO_CARD_MONITOR, "VideoCardMonitor=", false},
        {IDC_DISPLAY_TIME, "display_time=", true},
        {IDC_DISPLAY_CARD_NUM, "display_card_num=", true},
        {IDC_SOUND_SWITCH, "sound_switch=", true},
    };
    TempFolder folder;
    Vigilor app(folder.path());
    ASSERT_NE(app.dialog(), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // A click as the box would report it: its state flips, then the dialog hears of it
        // (the display boxes are disabled until a level-9 board is found, so no real click).
        const bool was_ticked = app.checked(c.box);
        app.send(c.box, BM_SETCHECK, was_ticked ? BST_UNCHECKED : BST_CHECKED);
        SendMessageA(app.dialog(), WM_COMMAND, MAKEWPARAM(c.box, BN_CLICKED),
                     reinterpret_cast<LPARAM>(app.item(c.box)));
        const std::string config = folder.read("config.inf");
        EXPECT_NE(config.find(c.key + (was_ticked ? "0;" : "1;")), std::string::npos) << config;
        EXPECT_EQ(config.find(c.key + (was_ticked ? "1;" : "0;")), std::string::npos) << config;
        EXPECT_EQ(app.enabled(IDC_SAVE_CONFIG), c.save_config_enabled);
    }
}

TEST(LogPane, VideoCardListAndClear)
{
    TempFolder folder;
    Vigilor app(folder.path());
    ASSERT_NE(app.dialog(), nullptr);
    app.click(IDC_VIDEO_CARD_LIST);
    std::string pane = app.text(IDC_LOG_PANE);
    EXPECT_NE(pane.find("] : GetVideoCardList...\r\n1 : "), std::string::npos) << pane;
    EXPECT_EQ(pane.find("\r\n0 : "), std::string::npos) << "devices are numbered from 1: " << pane;
    EXPECT_NE(folder.read("RunLog.txt").find(on_disk("] : GetVideoCardList...\r\n1 : ")),
              std::string::npos);
    app.click(IDC_CLEAR_LOG);
    EXPECT_EQ(app.text(IDC_LOG_PANE), "");
    app.click(IDC_TEST_WEBSITE);  // no website set: reachable, nothing to watch
    pane = app.text(IDC_LOG_PANE);
    EXPECT_EQ(pane.rfind("[ ", 0), 0u) << "after Clear a line comes without a blank line: " << pane;
    EXPECT_NE(pane.find("] : Test Internet link ok!\r\n"), std::string::npos) << pane;
    EXPECT_EQ(pane.find("Test Internet link error!"), std::string::npos) << pane;

    // Past LOG_PANE_LIMIT bytes the pane is emptied, the line that went over with it.
    size_t longest = 0;
    bool emptied = false;
    for (int i = 0; i < 400 && !emptied; ++i) {
        app.click(IDC_TEST_WEBSITE);
        size_t len = app.text(IDC_LOG_PANE).size();
        longest = std::max(longest, len);
        emptied = len == 0;
    }
    EXPECT_TRUE(emptied);
    EXPECT_LE(longest, LOG_PANE_LIMIT);
    EXPECT_GT(longest, LOG_PANE_LIMIT - 60);
    app.click(IDC_TEST_WEBSITE);
    pane = app.text(IDC_LOG_PANE);
    EXPECT_EQ(pane.find("\r\n"), pane.size() - 2) << "the next line is shown alone";
}

TEST(SidePanel, HelpButtonsToggleAndAddOpens)
{
    TempFolder folder;
    Vigilor app(folder.path());
    ASSERT_NE(app.dialog(), nullptr);
    RECT list = app.rect(IDC_PROCESS_LIST);

    app.click(IDC_HELP_TIMEOUT);
    EXPECT_EQ(width(app.window_rect()), list.right + 8);
    EXPECT_TRUE(app.visible(IDC_HELP_PANE));
    EXPECT_FALSE(app.visible(IDC_PROCESS_LIST));
    EXPECT_EQ(app.text(IDC_HELP_PANE), help_text(IDC_HELP_TIMEOUT, 0));

    // A page chosen on the tab control shows its control; the width stays.
    app.key(IDC_SIDE_TABS, VK_RIGHT);
    EXPECT_EQ(app.send(IDC_SIDE_TABS, TCM_GETCURSEL), 1);
    EXPECT_TRUE(app.visible(IDC_WIRING_PICTURE));
    EXPECT_FALSE(app.visible(IDC_HELP_PANE));
    EXPECT_EQ(width(app.window_rect()), list.right + 8);
    app.key(IDC_SIDE_TABS, VK_LEFT);
    EXPECT_TRUE(app.visible(IDC_HELP_PANE));
    EXPECT_FALSE(app.visible(IDC_WIRING_PICTURE));

    app.click(IDC_HELP_TIMEOUT);
    EXPECT_EQ(width(app.window_rect()), list.left - 4);

    app.click(IDC_ADD_PROGRAM);
    EXPECT_EQ(width(app.window_rect()), list.right + 8);
    EXPECT_EQ(app.send(IDC_SIDE_TABS, TCM_GETCURSEL), 2);
    EXPECT_TRUE(app.visible(IDC_PROCESS_LIST));
    EXPECT_FALSE(app.visible(IDC_HELP_PANE));
    EXPECT_GT(app.send(IDC_PROCESS_LIST, LB_GETCOUNT), 0) << "the dialog itself is listed";

    // After "Add" a help button keeps the panel open and marks it as help's.
    app.click(IDC_GENERAL_HELP);
    EXPECT_EQ(width(app.window_rect()), list.right + 8);
    EXPECT_EQ(app.text(IDC_HELP_PANE), general_help(0, true));
    app.click(IDC_GENERAL_HELP);
    EXPECT_EQ(width(app.window_rect()), list.left - 4);
}

TEST(SidePanel, TakingAProgramNarrowsTheWindow)
{
    TempFolder folder;
    Vigilor app(folder.path());
    ASSERT_NE(app.dialog(), nullptr);
    RECT list = app.rect(IDC_PROCESS_LIST);
    app.click(IDC_ADD_PROGRAM);
    int entry =
        static_cast<int>(app.send(IDC_PROCESS_LIST, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                  reinterpret_cast<LPARAM>(VIGILOR_TITLE)));
    ASSERT_GE(entry, 0);
    // A click on the entry: the list moves its focus there and tells the dialog.
    app.send(IDC_PROCESS_LIST, LB_SETCARETINDEX, static_cast<WPARAM>(entry), 0);
    SendMessageA(app.dialog(), WM_COMMAND, MAKEWPARAM(IDC_PROCESS_LIST, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(app.item(IDC_PROCESS_LIST)));
    EXPECT_EQ(app.text(IDC_PROGRAM_TITLE), VIGILOR_TITLE);
    EXPECT_EQ(width(app.window_rect()), list.left - 8);
    EXPECT_TRUE(app.enabled(IDC_SAVE_CONFIG));
}

// The program check's pause lasts only while the picker is open, however it closes, and the
// run log and the status text say so.
TEST(SidePanel, PickerPauseEndsHoweverThePickerCloses)
{
    const char* const PAUSED = "] : Program check paused: picking a program.";
    struct Case {
        const char* what;
        int closing_click;  // a button clicked after "Add", or 0
        int seconds;        // seconds of ticks after it
        const char* resumed;
        int width_gap;  // the window's width: the list's right edge + 8 (> 0), or left - 8
    };
    const Case cases[] = {
        {"a second Add", IDC_ADD_PROGRAM, 0, "picker closed", -8},
        {"a help button", IDC_HELP_PROGRAM, 0, "picker closed", 8},
        {"left open", 0, PICKER_LIMIT_SECONDS, "no program taken in 60 s", -8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        folder.write("config.inf", "AppName=Vigilor V9.00;\r\nlanguage=0;");
        Vigilor app(folder.path());
        ASSERT_NE(app.dialog(), nullptr);
        RECT list = app.rect(IDC_PROCESS_LIST);
        app.click(IDC_ADD_PROGRAM);
        EXPECT_EQ(count_of(folder.read("RunLog.txt"), PAUSED), 1u);
        pass_seconds(app, 1);
        EXPECT_NE(app.text(IDC_STATUS_TEXT).find("\r\nProgram: paused while picking\r\n"),
                  std::string::npos)
            << app.text(IDC_STATUS_TEXT);
        if (c.closing_click != 0)
            app.click(c.closing_click);
        pass_seconds(app, c.seconds);
        const std::string resumed = std::string("] : Program check resumed: ") + c.resumed + ".";
        EXPECT_EQ(count_of(folder.read("RunLog.txt"), resumed), 1u) << folder.read("RunLog.txt");
        EXPECT_EQ(width(app.window_rect()),
                  c.width_gap > 0 ? list.right + c.width_gap : list.left + c.width_gap);
        // The program check runs again: after the next check the status text says so.
        pass_seconds(app, CHECK_PERIOD_SECONDS);
        EXPECT_NE(app.text(IDC_STATUS_TEXT).find("\r\nProgram: ok\r\n"), std::string::npos)
            << app.text(IDC_STATUS_TEXT);
        EXPECT_EQ(count_of(folder.read("RunLog.txt"), "Program check"), 2u) << "one pause, one end";
    }
}

// With the box ticked a watched window that stops responding counts as gone after a minute;
// with it clear it counts as running.
TEST(HungWindow, CountsAsGoneAfterAMinuteOnlyWithTheBox)
{
    const char TITLE[] = "Vigilor hung test window";
    HangingWindow target(TITLE);
    ASSERT_NE(target.window(), nullptr);
    TempFolder folder;
    folder.write("config.inf",
                 std::string("AppName=") + TITLE + ";\r\nHungWindowMonitor=1;\r\nlanguage=0;");
    Vigilor app(folder.path());
    ASSERT_NE(app.dialog(), nullptr);
    EXPECT_TRUE(app.checked(IDC_HUNG_WINDOW));
    EXPECT_EQ(app.text(IDC_HUNG_WINDOW), "Hung=not running");
    const std::string quoted = std::string("\"") + TITLE + "\"";

    // The dialog's own timer runs on beside the ticks sent, so the seconds counted are a few
    // more than those sent: well under the minute first, well over it next.
    ASSERT_TRUE(target.hang());
    pass_seconds(app, HUNG_LIMIT_SECONDS - 25);
    std::string pane = folder.read("RunLog.txt");
    EXPECT_EQ(count_of(pane, quoted + " is not responding."), 1u) << pane;
    EXPECT_EQ(count_of(pane, "Reboot the system!"), 0u) << "a minute has not passed: " << pane;
    EXPECT_NE(app.text(IDC_STATUS_TEXT).find("Program: not responding "), std::string::npos)
        << app.text(IDC_STATUS_TEXT);
    pass_seconds(app, 25 + CHECK_PERIOD_SECONDS);
    pane = folder.read("RunLog.txt");
    EXPECT_GE(count_of(pane, " s: not running!"), 1u) << pane;
    const size_t reboots = count_of(pane, "Reboot the system!");
    EXPECT_GE(reboots, 1u) << pane;
    EXPECT_NE(app.text(IDC_STATUS_TEXT).find(" failed in a row"), std::string::npos)
        << app.text(IDC_STATUS_TEXT);

    ASSERT_TRUE(target.release());
    pass_seconds(app, 1);
    EXPECT_EQ(count_of(folder.read("RunLog.txt"), quoted + " responds again."), 1u);

    // The box cleared (and saved): the same hang is a running program.
    app.click(IDC_HUNG_WINDOW);
    EXPECT_NE(folder.read("config.inf").find("HungWindowMonitor=0;"), std::string::npos);
    ASSERT_TRUE(target.hang());
    pass_seconds(app, HUNG_LIMIT_SECONDS + CHECK_PERIOD_SECONDS);
    pane = folder.read("RunLog.txt");
    EXPECT_EQ(count_of(pane, quoted + " is not responding."), 1u) << pane;
    EXPECT_EQ(count_of(pane, "Reboot the system!"), reboots) << pane;
    EXPECT_NE(app.text(IDC_STATUS_TEXT).find("Program: ok"), std::string::npos)
        << app.text(IDC_STATUS_TEXT);
    target.release();
}

// The status text has a line for the checks that are active, with their failures in a row.
TEST(StatusText, ShowsTheActiveChecksAndTheirFailures)
{
    TempFolder folder;
    // Port 9 of the loopback answers nothing: the count stays as loaded until the first check.
    folder.write("config.inf", "HttpName=127.0.0.1:9;\r\nnet_notlink_times=2;\r\n"
                               "VideoCardMonitor=1;\r\nTimedRestartDays=0;\r\nlanguage=0;");
    Vigilor app(folder.path());
    ASSERT_NE(app.dialog(), nullptr);
    pass_seconds(app, 1);
    const std::string status = app.text(IDC_STATUS_TEXT);
    EXPECT_NE(status.find("\r\nWebsite: 2 failed in a row, next failure resets | Video cards: "
                          "waiting\r\nRun Log"),
              std::string::npos)
        << status;
    EXPECT_EQ(status.find("Program:"), std::string::npos) << "no program watched: " << status;
}

// Ending the program while Windows ends the session: the board was last fed its longest
// timeout, and the closing line names it.
TEST(Dialog, ClosingDuringTheSessionEndNamesTheLongestTimeout)
{
    TempFolder folder;
    folder.write("config.inf", "timeout=305;\r\nlanguage=0;");
    Vigilor app(folder.path());
    ASSERT_NE(app.dialog(), nullptr);
    EXPECT_TRUE(SendMessageA(app.dialog(), WM_QUERYENDSESSION, 0, 0));
    PostMessageA(app.dialog(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(app.ended(10000));
    const std::string log = folder.read("RunLog.txt");
    EXPECT_NE(log.find("will reset this machine in 1270 seconds"), std::string::npos) << log;
    EXPECT_EQ(log.find("in 300 seconds"), std::string::npos) << log;
}

TEST(Dialog, AboutBoxFromTheSystemMenu)
{
    TempFolder folder;
    Vigilor app(folder.path());
    ASSERT_NE(app.dialog(), nullptr);
    const std::string about_title = "\xB9\xD8\xD3\xDA Portavo";  // "关于 Portavo" in GBK
    // Posted, not sent: the About box runs its own modal loop inside the handler. The low four
    // bits of the command are the system's and do not matter.
    PostMessageA(app.dialog(), WM_SYSCOMMAND, 0x10 | 0x7, 0);
    HWND about = nullptr;
    ASSERT_TRUE(
        wait_until([&] { return (about = app.window_titled(about_title)) != nullptr; }, 5000));
    PostMessageA(about, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(wait_until([&] { return app.window_titled(about_title) == nullptr; }, 5000));
}

// Only the close box and the system menu (after their question) or another program's WM_CLOSE
// end the program, and the run log then says when the board will reset the machine; Enter and
// Escape never end it.
TEST(Dialog, EndsOnlyByCloseBoxOrSystemMenu)
{
    struct Case {
        const char* what;
        UINT message;
        WPARAM wparam;
        int key_on;  // a control the key is pressed on, 0 for the message alone
        bool ends;
        int answer;  // the answer to the question the close asks first, 0 for none asked
    };
    const Case cases[] = {
        {"another program's WM_CLOSE", WM_CLOSE, 0, 0, true, 0},
        {"system menu Close (also Alt+F4, the close box), No", WM_SYSCOMMAND, SC_CLOSE, 0, true,
         IDNO},
        {"the OK command", WM_COMMAND, IDOK, 0, false, 0},
        {"the cancel command", WM_COMMAND, IDCANCEL, 0, false, 0},
        {"Enter in the website box", 0, VK_RETURN, IDC_WEBSITE, false, 0},
        {"Escape in the website box", 0, VK_ESCAPE, IDC_WEBSITE, false, 0},
        {"Escape in the program box", 0, VK_ESCAPE, IDC_PROGRAM_TITLE, false, 0},
        {"Enter on the first focus", 0, VK_RETURN, -1, false, 0},
        {"Escape on the first focus", 0, VK_ESCAPE, -1, false, 0},
        {"Escape in the help pane", 0, VK_ESCAPE, IDC_HELP_PANE, false, 0},
    };
    const std::string notice = "] : Vigilor ends: the watchdog board will reset this machine in "
                               "300 seconds unless something feeds it.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        folder.write("config.inf", "timeout=305;\r\nlanguage=0;");
        Vigilor app(folder.path());
        ASSERT_NE(app.dialog(), nullptr);
        if (c.key_on == IDC_HELP_PANE)
            app.click(IDC_GENERAL_HELP);  // the pane shows, the focus stays where it was
        if (c.key_on > 0)
            app.focus(c.key_on);
        if (c.key_on != 0)
            app.press(app.focused(), static_cast<UINT>(c.wparam));
        else
            PostMessageA(app.dialog(), c.message, c.wparam, 0);
        if (c.answer != 0) {
            HWND box = app.question();
            ASSERT_NE(box, nullptr);
            answer(box, c.answer);
        }
        if (c.ends) {
            EXPECT_TRUE(app.ended(10000));
            EXPECT_NE(folder.read("RunLog.txt").find(notice), std::string::npos)
                << folder.read("RunLog.txt");
        } else {
            EXPECT_TRUE(app.settle());
            EXPECT_FALSE(app.ended(500));
            EXPECT_EQ(folder.read("RunLog.txt").find("Vigilor ends"), std::string::npos);
        }
    }
}

// Space or Enter right after the start does nothing: the focus is on the read-only log pane,
// and "Reset now" is not the default button then or after the focus has moved.
TEST(Keys, FirstFocusDoesNothingAndResetNowIsNeverTheDefault)
{
    TempFolder folder;
    Vigilor app(folder.path());
    ASSERT_NE(app.dialog(), nullptr);
    EXPECT_EQ(app.focused(), app.item(IDC_LOG_PANE));
    auto reset_now_is_default = [&] {
        const LRESULT id = SendMessageA(app.dialog(), DM_GETDEFID, 0, 0);
        const bool style =
            (GetWindowLongA(app.item(IDC_RESET_NOW), GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON;
        return (HIWORD(id) == DC_HASDEFID && LOWORD(id) == IDC_RESET_NOW) || style;
    };
    EXPECT_FALSE(reset_now_is_default());

    const std::string pane_before = app.text(IDC_LOG_PANE);
    for (UINT key : {VK_SPACE, VK_RETURN, VK_SPACE})
        app.press(app.focused(), key);
    ASSERT_TRUE(app.settle());
    const std::string pane = app.text(IDC_LOG_PANE);
    EXPECT_EQ(pane.find("Reset the system now!"), std::string::npos) << pane;
    EXPECT_EQ(pane.rfind(pane_before, 0), 0u) << "the pane took no typing: " << pane;
    EXPECT_EQ(folder.read("RunLog.txt").find("Reset the system now!"), std::string::npos);

    for (int id : {IDC_WEBSITE, IDC_PROGRAM_TITLE, IDC_TIMEOUT_SLIDER, IDC_LOG_PANE}) {
        app.focus(id);
        EXPECT_FALSE(reset_now_is_default()) << id;
    }
}

// Enter in an edit box applies that edit: the settings are saved at once.
TEST(Keys, EnterInAnEditBoxSavesIt)
{
    const struct {
        int box;
        const char* value;
        const char* saved;
    } cases[] = {
        {IDC_WEBSITE, "127.0.0.1:1/a=b;c//d", "HttpName=127.0.0.1:1/a=b;c//d;//"},
        {IDC_PROGRAM_TITLE, "Miner; pool 1", "AppName=Miner; pool 1;//"},
    };
    TempFolder folder;
    Vigilor app(folder.path());
    ASSERT_NE(app.dialog(), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        app.focus(c.box);
        app.send(c.box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.value));
        EXPECT_TRUE(app.enabled(IDC_SAVE_CONFIG));
        app.press(app.item(c.box), VK_RETURN);
        EXPECT_TRUE(wait_until(
            [&] { return folder.read("config.inf").find(c.saved) != std::string::npos; }, 5000))
            << folder.read("config.inf");
        EXPECT_TRUE(app.settle());
        EXPECT_FALSE(app.enabled(IDC_SAVE_CONFIG));
        EXPECT_FALSE(app.ended(0));
    }
}

// Titles and hosts holding ";", "=", "//", blanks and GBK text come back as they were saved.
TEST(Settings, NamesComeBackAfterARestart)
{
    const struct {
        std::string title;
        std::string host;
    } cases[] = {
        {"Miner; pool 1", "127.0.0.1:8080/a=b;c"},
        {"a = b // c ;", "host;//x"},
        // "矿机 1号; 主池" and "你好=世界//;" in GBK
        {"\xBF\xF3\xBB\xFA 1\xBA\xC5; \xD6\xF7\xB3\xD8", "\xC4\xE3\xBA\xC3=\xCA\xC0\xBD\xE7//;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TempFolder folder;
        {
            Vigilor app(folder.path());
            ASSERT_NE(app.dialog(), nullptr);
            app.send(IDC_PROGRAM_TITLE, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.title.c_str()));
            app.send(IDC_WEBSITE, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.host.c_str()));
            app.click(IDC_SAVE_CONFIG);
            EXPECT_EQ(app.close(), 0u);
        }
        Vigilor again(folder.path());
        ASSERT_NE(again.dialog(), nullptr);
        EXPECT_EQ(again.text(IDC_PROGRAM_TITLE), c.title);
        EXPECT_EQ(again.text(IDC_WEBSITE), c.host);
        EXPECT_EQ(again.send(IDC_TIMEOUT_SLIDER, TBM_GETPOS), 180);
        EXPECT_EQ(again.text(IDC_LOG_PANE).find("config.inf:"), std::string::npos)
            << "nothing was changed on loading";
    }
}

// A restart-days value past the slider's end loads as 99 with a log line, and no restart.
TEST(Settings, OutOfRangeDaysAreKeptInRange)
{
    TempFolder folder;
    folder.write("config.inf", "timeout=180;\r\nTimedRestartDays=24856;\r\nlanguage=0;");
    Vigilor app(folder.path());
    ASSERT_NE(app.dialog(), nullptr);
    EXPECT_EQ(app.send(IDC_RESTART_DAYS_SLIDER, TBM_GETPOS), 99);
    EXPECT_EQ(app.text(IDC_RESTART_DAYS_VALUE), "99");
    EXPECT_NE(
        app.text(IDC_LOG_PANE)
            .find("] : config.inf: TimedRestartDays=24856 is out of range 0-99, 99 used.\r\n"),
        std::string::npos)
        << app.text(IDC_LOG_PANE);
    EXPECT_TRUE(wait_until(
        [&] { return app.text(IDC_STATUS_TEXT).find("99 days") != std::string::npos; }, 10000))
        << app.text(IDC_STATUS_TEXT);
    // Watched over the first ticks, where a day count that ran over would restart Windows.
    EXPECT_FALSE(wait_until(
        [&] { return app.text(IDC_LOG_PANE).find("System timing reboot!") != std::string::npos; },
        1500))
        << app.text(IDC_LOG_PANE);
}

TEST(Screenshot, NarrowAndWideWithHelp)
{
    TempFolder folder;
    Vigilor app(folder.path());
    ASSERT_NE(app.dialog(), nullptr);
    const char* out = getenv("VIGILOR_ARTEFACTS");
    std::string dir = out ? out : folder.path();
    Sleep(500);  // let the dialog paint
    EXPECT_TRUE(save_window_bmp(app.dialog(), dir + "\\vigilor-narrow.bmp"));
    app.click(IDC_GENERAL_HELP);
    Sleep(500);
    EXPECT_TRUE(save_window_bmp(app.dialog(), dir + "\\vigilor-wide-help.bmp"));
    app.close();

    TempFolder chinese;
    chinese.write("config.inf", "language=1;");
    Vigilor zh(chinese.path());
    ASSERT_NE(zh.dialog(), nullptr);
    zh.click(IDC_GENERAL_HELP);
    Sleep(500);
    EXPECT_TRUE(save_window_bmp(zh.dialog(), dir + "\\vigilor-chinese-help.bmp"));
}

}  // namespace

// The close box asks in the dialog's language, Cancel the default: Cancel keeps the program,
// No ends it with the board left counting, Yes (no board here) ends it saying nothing was
// disabled.
TEST(Questions, CloseBoxAsksWithCancelAsTheDefault)
{
    const struct {
        int language;
        int last_answer;
        const char* logged;
    } cases[] = {
        {0, IDNO, "Vigilor ends: the watchdog board will reset this machine in 180 seconds"},
        {1, IDNO, "Vigilor ends: the watchdog board will reset this machine in 180 seconds"},
        {0, IDYES, DISABLE_NO_BOARD_NOTICE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language * 10 + c.last_answer);
        TempFolder folder;
        folder.write("config.inf", "timeout=180;\r\nlanguage=" + std::to_string(c.language) + ";");
        Vigilor app(folder.path());
        ASSERT_NE(app.dialog(), nullptr);

        PostMessageA(app.dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);
        HWND box = app.question();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(default_button(box), IDCANCEL);
        EXPECT_EQ(message_text(box), label_with_number(LBL_CLOSE_QUESTION, c.language, 180));
        // The dialog repaints behind the question (a window moved over it, an operator who
        // takes a while to answer): Cancel keeps it all the same.
        RedrawWindow(app.dialog(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        answer(box, IDCANCEL);
        EXPECT_FALSE(app.ended(1000)) << "Cancel keeps Vigilor";
        EXPECT_EQ(folder.read("RunLog.txt").find("Vigilor ends"), std::string::npos);

        PostMessageA(app.dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);
        box = app.question();
        ASSERT_NE(box, nullptr);
        answer(box, c.last_answer);
        EXPECT_TRUE(app.ended(5000));
        const std::string log = folder.read("RunLog.txt");
        EXPECT_EQ(count_of(log, c.logged), 1u) << log;
        EXPECT_EQ(log.find(DISABLED_NOTICE), std::string::npos) << log;
    }
}

// "Reset now" asks first, No the default; only Yes sends the reset.
TEST(Questions, ResetNowAsksWithNoAsTheDefault)
{
    TempFolder folder;
    folder.write("config.inf", "timeout=180;\r\nlanguage=1;");
    Vigilor app(folder.path());
    ASSERT_NE(app.dialog(), nullptr);
    for (int reply : {IDNO, IDYES}) {
        PostMessageA(app.dialog(), WM_COMMAND, MAKEWPARAM(IDC_RESET_NOW, BN_CLICKED),
                     reinterpret_cast<LPARAM>(app.item(IDC_RESET_NOW)));
        HWND box = app.question();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(default_button(box), IDNO);
        EXPECT_EQ(message_text(box), label(LBL_RESET_QUESTION, 1));
        answer(box, reply);
        ASSERT_TRUE(app.settle());
        const bool reset =
            folder.read("RunLog.txt").find("Reset the system now!") != std::string::npos;
        EXPECT_EQ(reset, reply == IDYES);
    }
}

// While Windows ends the session the close box asks nothing: the board keeps the longest
// timeout it was given.
TEST(Questions, NoQuestionWhenTheSessionEnds)
{
    TempFolder folder;
    Vigilor app(folder.path());
    ASSERT_NE(app.dialog(), nullptr);
    SendMessageA(app.dialog(), WM_QUERYENDSESSION, 0, 0);
    PostMessageA(app.dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(app.ended(5000));
    EXPECT_EQ(app.question(0), nullptr);
    const std::string log = folder.read("RunLog.txt");
    EXPECT_NE(log.find("reset this machine in 1270 seconds"), std::string::npos) << log;
}
