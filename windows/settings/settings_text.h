// The text of config.inf: building it from the settings and reading values back out of it.
// Portable: no file or window calls here.
#ifndef VIGILOR_SETTINGS_TEXT_H
#define VIGILOR_SETTINGS_TEXT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_state.h"

// Written on first start: no comments, no HttpName line, three tabs at the end (177 chars).
extern const char DEFAULT_SETTINGS_TEXT[];

// Everything save_settings writes, gathered from the dialog and the program's variables.
struct SettingsValues {
    int timeout_seconds = 0;
    int restart_days = 0;
    std::string http_name;
    std::string app_name;
    bool video_card_monitor = false;
    bool hung_window = false;
    bool display_time = false;
    bool display_card_num = false;
    bool sound_switch = false;
    uint8_t net_notlink_times = 0;
    int logo_display = 1;
    int language = 1;
    std::string metrics_file;  // "" writes no MetricsFile line
};

// The thirteen lines (MetricsFile last, empty when there is none), joined by "\r\n", no line
// break after the last. A line break inside a name is written as a blank: it would end the value
// and start a line of its own.
std::string build_settings_text(const SettingsValues& values);

// The value texts found in a file, as typed: a key missing from the file stays empty.
struct SettingsFound {
    std::optional<std::string> timeout, restart_days, http_name, app_name, video_card_monitor,
        display_time, display_card_num, sound_switch, net_notlink_times, language, hung_window,
        metrics_file;
};

// Finds each key and its value. Lines end at CR or LF; a line whose first non-blank characters
// are "//" is a comment. A key counts where it starts a line (blanks before it allowed), else
// at its first occurrence inside a line; the first such place wins. The value runs from the
// key to the last ";" of its line (the writer's "key=value;//comment"), or to the line's end
// when no ";" follows the key, so a value never runs into the next line. When a hand edit puts
// several keys on one line, each key's value ends where the next key found on it starts.
SettingsFound parse_settings_text(const std::string& text);

// A number read as C's atoi reads it (blanks, sign, digits up to the first other character;
// none gives 0), kept within an int's range instead of atoi's undefined behaviour. False when
// the text holds no digit where the number should start.
bool read_settings_number(const std::string& text, int* number);

// The ranges the dialog's controls can show, and the timeout used when the file gives none.
constexpr int TIMEOUT_MIN = TIMEOUT_STEP_SECONDS;
constexpr int TIMEOUT_MAX = 1270;
constexpr int TIMEOUT_DEFAULT = 180;
constexpr int RESTART_DAYS_MIN = 0;
constexpr int RESTART_DAYS_MAX = 99;
constexpr int FAILURE_COUNT_MAX = 255;

// What the dialog takes from a settings text. The timeout and the restart days always have a
// value (what the sliders show and the board is fed); the others only when their key is there.
struct SettingsLoaded {
    int timeout_seconds = TIMEOUT_DEFAULT;
    int restart_days = RESTART_DAYS_MIN;
    std::optional<std::string> http_name, app_name, metrics_file;
    std::optional<bool> video_card_monitor, display_time, display_card_num, sound_switch,
        hung_window;
    std::optional<uint8_t> net_notlink_times;
    std::optional<int8_t> language;
    // One run-log line for each value that was not taken as written.
    std::vector<std::string> changes;
};

// The settings of a config.inf text, every number within what its control can show: timeout
// 10-1270 (180 when missing, unreadable, zero or negative), restart days 0-99 (0 when missing),
// the website failure count 0-255, language 0 or 1 (the lowest bit of the number).
SettingsLoaded load_settings_text(const std::string& text);

#endif
