// Building and reading the text of config.inf.
#include "settings_text.h"

#include <cstdlib>

#include "labels.h"

const char DEFAULT_SETTINGS_TEXT[] =
    "timeout=180;\r\nTimedRestartDays=7;\r\nAppName=;\r\nVideoCardMonitor=0;\r\n"
    "display_time=1;\r\ndisplay_card_num=1;\r\nsound_switch=1;\r\nnet_notlink_times=0;\r\n"
    "logo_display=1;\r\nlanguage=0;\r\n\t\t\t";

std::string build_settings_text(const SettingsValues& v)
{
    std::string t;
    t += "timeout=" + std::to_string(v.timeout_seconds) +
         ";//Timeout reset time can only be 10 integers, range 10-1270 seconds\r\n";
    t += "TimedRestartDays=" + std::to_string(v.restart_days) + ";//Auto restart days\r\n";
    t += "HttpName=" + v.http_name +
         ";//The linked domain name is not filled to indicate that it is not monitored,"
         "for example:" +
         EXAMPLE_HOST + "\r\n";
    t += "AppName=" + v.app_name +
         ";//Fill in the window title here, No fill means no monitoring\r\n";
    t += std::string("VideoCardMonitor=") + (v.video_card_monitor ? "1" : "0") + ";\r\n";
    t += std::string("display_time=") + (v.display_time ? "1" : "0") + ";\r\n";
    t += std::string("display_card_num=") + (v.display_card_num ? "1" : "0") + ";\r\n";
    t += std::string("sound_switch=") + (v.sound_switch ? "1" : "0") + ";\r\n";
    t +=
        "net_notlink_times=" + std::to_string(static_cast<unsigned>(v.net_notlink_times)) + ";\r\n";
    t += "logo_display=" + std::to_string(v.logo_display) + ";\r\n";
    t += "language=" + std::to_string(v.language) + ";";
    return t;
}

namespace {

std::optional<std::string> find_value(const std::string& text, const char* key)
{
    std::string k(key);
    size_t at = text.find(k);
    if (at == std::string::npos)
        return std::nullopt;
    size_t start = at + k.size();
    size_t end = text.find(';', at);
    // A hand-edited file may lack the ";": the value is then the rest of the text.
    if (end == std::string::npos)
        end = text.size();
    return text.substr(start, end - start);
}

}  // namespace

SettingsFound parse_settings_text(const std::string& text)
{
    SettingsFound f;
    f.timeout = find_value(text, "timeout=");
    f.restart_days = find_value(text, "TimedRestartDays=");
    f.http_name = find_value(text, "HttpName=");
    f.app_name = find_value(text, "AppName=");
    f.video_card_monitor = find_value(text, "VideoCardMonitor=");
    f.display_time = find_value(text, "display_time=");
    f.display_card_num = find_value(text, "display_card_num=");
    f.sound_switch = find_value(text, "sound_switch=");
    f.net_notlink_times = find_value(text, "net_notlink_times=");
    f.language = find_value(text, "language=");
    return f;
}

int settings_number(const std::string& text)
{
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}
