// The text of config.inf: building it from the settings and reading values back out of it.
// Portable: no file or window calls here.
#ifndef VIGILOR_SETTINGS_TEXT_H
#define VIGILOR_SETTINGS_TEXT_H

#include <cstdint>
#include <optional>
#include <string>

// Written on first start: no comments, no HttpName line, three tabs at the end (177 chars).
extern const char DEFAULT_SETTINGS_TEXT[];

// Everything save_settings writes, gathered from the dialog and the program's variables.
struct SettingsValues {
    int timeout_seconds = 0;
    int restart_days = 0;
    std::string http_name;
    std::string app_name;
    bool video_card_monitor = false;
    bool display_time = false;
    bool display_card_num = false;
    bool sound_switch = false;
    uint8_t net_notlink_times = 0;
    int logo_display = 1;
    int language = 1;
};

// The eleven lines, joined by "\r\n", no line break after the last.
std::string build_settings_text(const SettingsValues& values);

// The value texts found in a file, as typed: a key missing from the file stays empty.
struct SettingsFound {
    std::optional<std::string> timeout, restart_days, http_name, app_name, video_card_monitor,
        display_time, display_card_num, sound_switch, net_notlink_times, language;
};

// Finds each key's first occurrence anywhere in the text; its value runs to the next ";",
// or to the end of the text when no ";" follows.
SettingsFound parse_settings_text(const std::string& text);

// A number read as C's atoi reads it (blanks, sign, digits up to the first other character;
// none gives 0), without atoi's undefined behaviour on numbers too large for an int.
int settings_number(const std::string& text);

#endif
