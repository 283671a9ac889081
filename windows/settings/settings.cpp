// The settings between config.inf and the main dialog's controls and the program's variables.
#include "settings.h"

#include <commctrl.h>

#include <string>

#include "app_state.h"
#include "framework.h"
#include "labels.h"
#include "resource.h"
#include "settings_file.h"
#include "settings_text.h"

namespace {

HWND dialog_hwnd = nullptr;

void tick(int id, const std::string& value)
{
    CheckDlgButton(dialog_hwnd, id, settings_number(value) != 0 ? BST_CHECKED : BST_UNCHECKED);
}

// A number into its variable, its slider and its label; the label shows the text as read.
void slider_value(const std::string& value, int* variable, int slider, int label)
{
    *variable = settings_number(value);
    SendDlgItemMessageA(dialog_hwnd, slider, TBM_SETPOS, TRUE, *variable);
    SetDlgItemTextA(dialog_hwnd, label, value.c_str());
}

}  // namespace

void attach_settings_dialog(HWND dialog)
{
    dialog_hwnd = dialog;
}

void load_settings()
{
    std::optional<std::string> text = read_settings_file();
    if (!text)
        return;
    SettingsFound f = parse_settings_text(*text);
    if (f.timeout)
        slider_value(*f.timeout, &timeout_seconds, IDC_TIMEOUT_SLIDER, IDC_TIMEOUT_VALUE);
    if (f.restart_days)
        slider_value(*f.restart_days, &restart_days, IDC_RESTART_DAYS_SLIDER, IDC_RESTART_DAYS_VALUE);
    if (f.http_name)
        SetDlgItemTextA(dialog_hwnd, IDC_WEBSITE, f.http_name->c_str());
    if (f.app_name)
        SetDlgItemTextA(dialog_hwnd, IDC_PROGRAM_TITLE, f.app_name->c_str());
    if (f.video_card_monitor)
        tick(IDC_VIDEO_CARD_MONITOR, *f.video_card_monitor);
    if (f.display_time)
        tick(IDC_DISPLAY_TIME, *f.display_time);
    if (f.display_card_num)
        tick(IDC_DISPLAY_CARD_NUM, *f.display_card_num);
    if (f.sound_switch)
        tick(IDC_SOUND_SWITCH, *f.sound_switch);
    if (f.net_notlink_times)
        net_notlink_times = static_cast<uint8_t>(settings_number(*f.net_notlink_times) & 0xFF);
    if (f.language)
        language = static_cast<int8_t>(settings_number(*f.language) & 1);
}

void save_settings()
{
    SettingsValues v;
    v.timeout_seconds = timeout_seconds;
    v.restart_days = restart_days;
    v.http_name = dialog_item_text(dialog_hwnd, IDC_WEBSITE);
    v.app_name = dialog_item_text(dialog_hwnd, IDC_PROGRAM_TITLE);
    v.video_card_monitor = dialog_item_checked(dialog_hwnd, IDC_VIDEO_CARD_MONITOR);
    v.display_time = dialog_item_checked(dialog_hwnd, IDC_DISPLAY_TIME);
    v.display_card_num = dialog_item_checked(dialog_hwnd, IDC_DISPLAY_CARD_NUM);
    v.sound_switch = dialog_item_checked(dialog_hwnd, IDC_SOUND_SWITCH);
    v.net_notlink_times = net_notlink_times;
    v.logo_display = LOGO_DISPLAY;
    v.language = language;
    // A file that cannot be written is skipped silently and tried again at the next save.
    write_settings_file(build_settings_text(v));
    EnableWindow(GetDlgItem(dialog_hwnd, IDC_SAVE_CONFIG), FALSE);
}
