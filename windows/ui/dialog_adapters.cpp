// The dialog's side of the link, the monitor and the settings file.
#include "dialog_adapters.h"

#include <commctrl.h>

#include "labels.h"
#include "resource.h"
#include "settings_file.h"
#include "settings_text.h"

namespace {

// The eleven controls of the board's display set-up, enabled only for a board that has one.
const int DISPLAY_SETUP_CONTROLS[] = {
    IDC_DISPLAY_GROUP,    IDC_LABEL_DEVICE_NUMBER, IDC_DEVICE_NUMBER, IDC_SET_NUMBER,
    IDC_HELP_DISPLAY,     IDC_LABEL_DISPLAY_TIME,  IDC_DISPLAY_TIME,  IDC_LABEL_DISPLAY_CARDS,
    IDC_DISPLAY_CARD_NUM, IDC_LABEL_SOUND,         IDC_SOUND_SWITCH,
};

void tick(HWND dialog, int id, std::optional<bool> ticked)
{
    if (ticked)
        CheckDlgButton(dialog, id, *ticked ? BST_CHECKED : BST_UNCHECKED);
}

// A number into its slider and its label, so that both show what the program uses.
void show_number(HWND dialog, int value, int slider, int label)
{
    SendDlgItemMessageA(dialog, slider, TBM_SETPOS, TRUE, value);
    SetDlgItemTextA(dialog, label, std::to_string(value).c_str());
}

}  // namespace

std::vector<std::string> load_settings(HWND dialog, AppState& app)
{
    // A file that cannot be read loads as an empty one: the numbers still get their defaults.
    SettingsLoaded s = load_settings_text(read_settings_file().value_or(""));
    app.timeout_seconds = s.timeout_seconds;
    app.restart_days = s.restart_days;
    show_number(dialog, app.timeout_seconds, IDC_TIMEOUT_SLIDER, IDC_TIMEOUT_VALUE);
    show_number(dialog, app.restart_days, IDC_RESTART_DAYS_SLIDER, IDC_RESTART_DAYS_VALUE);
    if (s.http_name)
        SetDlgItemTextA(dialog, IDC_WEBSITE, s.http_name->c_str());
    if (s.app_name)
        SetDlgItemTextA(dialog, IDC_PROGRAM_TITLE, s.app_name->c_str());
    tick(dialog, IDC_VIDEO_CARD_MONITOR, s.video_card_monitor);
    tick(dialog, IDC_HUNG_WINDOW, s.hung_window);
    tick(dialog, IDC_DISPLAY_TIME, s.display_time);
    tick(dialog, IDC_DISPLAY_CARD_NUM, s.display_card_num);
    tick(dialog, IDC_SOUND_SWITCH, s.sound_switch);
    if (s.net_notlink_times)
        app.net_notlink_times = *s.net_notlink_times;
    if (s.language)
        app.language = *s.language;
    if (s.metrics_file)
        app.metrics_file = *s.metrics_file;
    return s.changes;
}

bool DialogMonitorView::save_settings()
{
    const HWND dialog = dialog_.m_hWnd;
    SettingsValues v;
    v.timeout_seconds = app_.timeout_seconds;
    v.restart_days = app_.restart_days;
    v.http_name = dialog_item_text(dialog, IDC_WEBSITE);
    v.app_name = dialog_item_text(dialog, IDC_PROGRAM_TITLE);
    v.video_card_monitor = dialog_item_checked(dialog, IDC_VIDEO_CARD_MONITOR);
    v.hung_window = dialog_item_checked(dialog, IDC_HUNG_WINDOW);
    v.display_time = dialog_item_checked(dialog, IDC_DISPLAY_TIME);
    v.display_card_num = dialog_item_checked(dialog, IDC_DISPLAY_CARD_NUM);
    v.sound_switch = dialog_item_checked(dialog, IDC_SOUND_SWITCH);
    v.net_notlink_times = app_.net_notlink_times;
    v.logo_display = LOGO_DISPLAY;
    v.language = app_.language;
    v.metrics_file = app_.metrics_file;
    // A file that cannot be written is tried again at the next save; the log says so once.
    const bool saved = write_settings_file(build_settings_text(v));
    if (std::optional<std::string> line = save_notice_.after_save(saved))
        run_log_.log_line(*line);
    EnableWindow(GetDlgItem(dialog, IDC_SAVE_CONFIG), FALSE);
    return saved;
}

void DialogLinkView::show_link_status(const std::string& text)
{
    SetDlgItemTextA(dialog_.m_hWnd, IDC_STATUS_LINE, text.c_str());
}

void DialogLinkView::enable_display_setup(bool enable)
{
    for (int id : DISPLAY_SETUP_CONTROLS)
        EnableWindow(GetDlgItem(dialog_.m_hWnd, id), enable ? TRUE : FALSE);
}

void DialogLinkView::log_line(const std::string& message)
{
    run_log_.log_line(message);
}

std::string DialogMonitorView::program_title()
{
    return dialog_item_text(dialog_.m_hWnd, IDC_PROGRAM_TITLE);
}

std::string DialogMonitorView::website()
{
    return dialog_item_text(dialog_.m_hWnd, IDC_WEBSITE);
}

bool DialogMonitorView::video_card_monitor_ticked()
{
    return dialog_item_checked(dialog_.m_hWnd, IDC_VIDEO_CARD_MONITOR);
}

bool DialogMonitorView::hung_window_ticked()
{
    return dialog_item_checked(dialog_.m_hWnd, IDC_HUNG_WINDOW);
}

void DialogMonitorView::close_program_picker()
{
    close_picker_();
}

bool DialogMonitorView::display_time_ticked()
{
    return dialog_item_checked(dialog_.m_hWnd, IDC_DISPLAY_TIME);
}

bool DialogMonitorView::display_cards_ticked()
{
    return dialog_item_checked(dialog_.m_hWnd, IDC_DISPLAY_CARD_NUM);
}

void DialogMonitorView::clear_process_list()
{
    SendDlgItemMessageA(dialog_.m_hWnd, IDC_PROCESS_LIST, LB_RESETCONTENT, 0, 0);
}

void DialogMonitorView::set_status_text(const std::string& text)
{
    // The last line is the log pane's caption, which points at RunLog.txt: while the file cannot
    // be written, it says so instead.
    std::string shown = text;
    if (run_log_.failing()) {
        const size_t caption = shown.rfind("\r\n");
        shown = (caption == std::string::npos ? "" : shown.substr(0, caption + 2)) +
                RUN_LOG_FAILING_NOTE;
    }
    SetDlgItemTextA(dialog_.m_hWnd, IDC_STATUS_TEXT, shown.c_str());
}

void DialogMonitorView::log_line(const std::string& message)
{
    run_log_.log_line(message);
}
