// The dialog's side of the link, the monitor and the settings file.
#include "dialog_adapters.h"

#include <commctrl.h>

#include "app_state.h"
#include "labels.h"
#include "resource.h"
#include "run_log.h"
#include "settings_file.h"
#include "settings_text.h"

namespace {

// The eleven controls of the board's display set-up, enabled only for a board that has one.
const int DISPLAY_SETUP_CONTROLS[] = {
    IDC_DISPLAY_GROUP,    IDC_LABEL_DEVICE_NUMBER, IDC_DEVICE_NUMBER, IDC_SET_NUMBER,
    IDC_HELP_DISPLAY,     IDC_LABEL_DISPLAY_TIME,  IDC_DISPLAY_TIME,  IDC_LABEL_DISPLAY_CARDS,
    IDC_DISPLAY_CARD_NUM, IDC_LABEL_SOUND,         IDC_SOUND_SWITCH,
};

void tick(HWND dialog, int id, const std::string& value)
{
    CheckDlgButton(dialog, id, settings_number(value) != 0 ? BST_CHECKED : BST_UNCHECKED);
}

// A number into its variable, its slider and its label; the label shows the text as read.
void slider_value(HWND dialog, const std::string& value, int* variable, int slider, int label)
{
    *variable = settings_number(value);
    SendDlgItemMessageA(dialog, slider, TBM_SETPOS, TRUE, *variable);
    SetDlgItemTextA(dialog, label, value.c_str());
}

}  // namespace

void load_settings(HWND dialog)
{
    std::optional<std::string> text = read_settings_file();
    if (!text)
        return;
    SettingsFound f = parse_settings_text(*text);
    if (f.timeout)
        slider_value(dialog, *f.timeout, &timeout_seconds, IDC_TIMEOUT_SLIDER, IDC_TIMEOUT_VALUE);
    if (f.restart_days)
        slider_value(dialog, *f.restart_days, &restart_days, IDC_RESTART_DAYS_SLIDER,
                     IDC_RESTART_DAYS_VALUE);
    if (f.http_name)
        SetDlgItemTextA(dialog, IDC_WEBSITE, f.http_name->c_str());
    if (f.app_name)
        SetDlgItemTextA(dialog, IDC_PROGRAM_TITLE, f.app_name->c_str());
    if (f.video_card_monitor)
        tick(dialog, IDC_VIDEO_CARD_MONITOR, *f.video_card_monitor);
    if (f.display_time)
        tick(dialog, IDC_DISPLAY_TIME, *f.display_time);
    if (f.display_card_num)
        tick(dialog, IDC_DISPLAY_CARD_NUM, *f.display_card_num);
    if (f.sound_switch)
        tick(dialog, IDC_SOUND_SWITCH, *f.sound_switch);
    if (f.net_notlink_times)
        net_notlink_times = static_cast<uint8_t>(settings_number(*f.net_notlink_times) & 0xFF);
    if (f.language)
        language = static_cast<int8_t>(settings_number(*f.language) & 1);
}

void save_settings(HWND dialog)
{
    SettingsValues v;
    v.timeout_seconds = timeout_seconds;
    v.restart_days = restart_days;
    v.http_name = dialog_item_text(dialog, IDC_WEBSITE);
    v.app_name = dialog_item_text(dialog, IDC_PROGRAM_TITLE);
    v.video_card_monitor = dialog_item_checked(dialog, IDC_VIDEO_CARD_MONITOR);
    v.display_time = dialog_item_checked(dialog, IDC_DISPLAY_TIME);
    v.display_card_num = dialog_item_checked(dialog, IDC_DISPLAY_CARD_NUM);
    v.sound_switch = dialog_item_checked(dialog, IDC_SOUND_SWITCH);
    v.net_notlink_times = net_notlink_times;
    v.logo_display = LOGO_DISPLAY;
    v.language = language;
    // A file that cannot be written is skipped silently and tried again at the next save.
    write_settings_file(build_settings_text(v));
    EnableWindow(GetDlgItem(dialog, IDC_SAVE_CONFIG), FALSE);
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
    ::log_line(message.c_str());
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
    SetDlgItemTextA(dialog_.m_hWnd, IDC_STATUS_TEXT, text.c_str());
}

void DialogMonitorView::save_settings()
{
    ::save_settings(dialog_.m_hWnd);
}

void DialogMonitorView::log_line(const std::string& message)
{
    ::log_line(message.c_str());
}
