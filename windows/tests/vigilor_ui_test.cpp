// Vigilor.exe itself under Wine: first start, settings and language, side panel, tab pages,
// and screenshots of the dialog.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>

#include "labels.h"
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
    EXPECT_NE(log.find(on_disk(" ] : Start...\r\n[ ")), std::string::npos) << log;
    EXPECT_EQ(log.find("Start...", log.find("Start...") + 1), std::string::npos)
        << "one start, one line";
    // The count of display adapters (Wine has one) after the label, which ends in ":" itself.
    EXPECT_NE(log.find(" ] : VideoCard Number::"), std::string::npos) << log;
    std::string pane = app.text(IDC_LOG_PANE);
    EXPECT_EQ(pane.rfind("\r\n[ ", 0), 0u) << pane;
    EXPECT_NE(pane.find(" ] : Start...\r\n"), std::string::npos) << pane;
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
        {"only the lowest bit counts: 3", "language=3;", 1, "180", 10},
        {"only the lowest bit counts: 2", "language=2;", 0, "180", 10},
        {"reordered, CR CR LF", "language=0;\r\r\nTimedRestartDays=9;\r\r\n\r\r\ntimeout=300;", 0,
         "300", 300},
        {"Timeout is not timeout", "Timeout=300;language=0;", 0, "180", 10},
        {"value text kept as read", "timeout= 180x;language=0;", 0, " 180x", 180},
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
    folder.write("config.inf", "net_notlink_times=300;AppName=A window title longer than twenty;"
                               "language=0;logo_display=0;");
    Vigilor app(folder.path());
    ASSERT_NE(app.dialog(), nullptr);
    EXPECT_EQ(app.text(IDC_PROGRAM_TITLE), "A window title longer than twenty");
    app.click(IDC_VIDEO_CARD_MONITOR);  // ticks the box and saves
    SettingsValues v;
    v.app_name = "A window title longer than twenty";
    v.video_card_monitor = true;
    v.net_notlink_times = 44;  // 300 keeps its low 8 bits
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
                                  reinterpret_cast<LPARAM>("Vigilor V9.00")));
    ASSERT_GE(entry, 0);
    // A click on the entry: the list moves its focus there and tells the dialog.
    app.send(IDC_PROCESS_LIST, LB_SETCARETINDEX, static_cast<WPARAM>(entry), 0);
    SendMessageA(app.dialog(), WM_COMMAND, MAKEWPARAM(IDC_PROCESS_LIST, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(app.item(IDC_PROCESS_LIST)));
    EXPECT_EQ(app.text(IDC_PROGRAM_TITLE), "Vigilor V9.00");
    EXPECT_EQ(width(app.window_rect()), list.left - 8);
    EXPECT_TRUE(app.enabled(IDC_SAVE_CONFIG));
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

TEST(Dialog, EndsByCloseBoxEnterOrEscape)
{
    struct Case {
        const char* what;
        UINT message;
        WPARAM wparam;
    };
    const Case cases[] = {
        {"close box", WM_CLOSE, 0},
        {"Enter outside a push button: the OK command", WM_COMMAND, IDOK},
        {"Escape: the cancel command", WM_COMMAND, IDCANCEL},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        Vigilor app(folder.path());
        ASSERT_NE(app.dialog(), nullptr) << c.what;
        PostMessageA(app.dialog(), c.message, c.wparam, 0);
        EXPECT_TRUE(app.ended(10000)) << c.what;
    }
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
