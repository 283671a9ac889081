// Building and reading the text of config.inf.
#include "settings_text.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "labels.h"

const char DEFAULT_SETTINGS_TEXT[] =
    "timeout=180;\r\nTimedRestartDays=7;\r\nAppName=;\r\nVideoCardMonitor=0;\r\n"
    "display_time=1;\r\ndisplay_card_num=1;\r\nsound_switch=1;\r\nnet_notlink_times=0;\r\n"
    "logo_display=1;\r\nlanguage=0;\r\n\t\t\t";

namespace {

// A name as one line of the file: a CR or LF in it would end the value early.
std::string one_line(std::string name)
{
    for (char& c : name)
        if (c == '\r' || c == '\n')
            c = ' ';
    return name;
}

}  // namespace

std::string build_settings_text(const SettingsValues& v)
{
    std::string t;
    t += "timeout=" + std::to_string(v.timeout_seconds) +
         ";//Timeout reset time can only be 10 integers, range 10-1270 seconds\r\n";
    t += "TimedRestartDays=" + std::to_string(v.restart_days) + ";//Auto restart days\r\n";
    t += "HttpName=" + one_line(v.http_name) +
         ";//The linked domain name is not filled to indicate that it is not monitored,"
         "for example:" +
         EXAMPLE_HOST + "\r\n";
    t += "AppName=" + one_line(v.app_name) +
         ";//Fill in the window title here, No fill means no monitoring\r\n";
    t += std::string("VideoCardMonitor=") + (v.video_card_monitor ? "1" : "0") + ";\r\n";
    t += std::string("HungWindowMonitor=") + (v.hung_window ? "1" : "0") + ";\r\n";
    t += std::string("display_time=") + (v.display_time ? "1" : "0") + ";\r\n";
    t += std::string("display_card_num=") + (v.display_card_num ? "1" : "0") + ";\r\n";
    t += std::string("sound_switch=") + (v.sound_switch ? "1" : "0") + ";\r\n";
    t +=
        "net_notlink_times=" + std::to_string(static_cast<unsigned>(v.net_notlink_times)) + ";\r\n";
    t += "logo_display=" + std::to_string(v.logo_display) + ";\r\n";
    t += "language=" + std::to_string(v.language) + ";";
    // Always, empty when there is no metrics file: a key found only inside another line (a
    // window title holding "MetricsFile=") would be read as a hand edit's second key there and
    // cut that line's value short.
    t += "\r\nMetricsFile=" + one_line(v.metrics_file) + ";";
    return t;
}

namespace {

struct Line {
    size_t begin;
    size_t end;  // one past the last character, before the CR or LF
};

// The lines of the text: CR and LF both end one (Windows' text mode stores CR CR LF).
std::vector<Line> split_lines(const std::string& text)
{
    std::vector<Line> lines;
    size_t begin = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
            if (i > begin)
                lines.push_back({begin, i});
            begin = i + 1;
        }
    }
    return lines;
}

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

size_t first_non_blank(const std::string& text, const Line& line)
{
    size_t at = line.begin;
    while (at < line.end && blank(text[at]))
        ++at;
    return at;
}

bool is_comment(const std::string& text, const Line& line)
{
    size_t at = first_non_blank(text, line);
    return at + 1 < line.end && text[at] == '/' && text[at + 1] == '/';
}

// Where a key was found: its line and the position of its first character.
struct KeyAt {
    const Line* line = nullptr;
    size_t at = 0;
};

KeyAt find_key(const std::string& text, const std::vector<Line>& lines, const std::string& key)
{
    // The writer puts every key at the start of its line; a value (a title, a host) may hold
    // another key's text, so a key starting a line comes first.
    for (const Line& line : lines) {
        if (is_comment(text, line))
            continue;
        size_t at = first_non_blank(text, line);
        if (line.end - at >= key.size() && text.compare(at, key.size(), key) == 0)
            return {&line, at};
    }
    // Hand-edited files may put a key after something else on its line.
    for (const Line& line : lines) {
        if (is_comment(text, line))
            continue;
        std::string_view in(text.data() + line.begin, line.end - line.begin);
        size_t at = in.find(key);
        if (at != std::string_view::npos)
            return {&line, line.begin + at};
    }
    return {};
}

// Every key of the file, the one written and never read included: each bounds the value
// before it when a hand edit puts several on one line.
const char* const KEYS[] = {
    "timeout=",           "TimedRestartDays=", "HttpName=",         "AppName=",
    "VideoCardMonitor=",  "display_time=",     "display_card_num=", "sound_switch=",
    "net_notlink_times=", "logo_display=",     "language=",         "HungWindowMonitor=",
    "MetricsFile="};
constexpr size_t KEY_COUNT = sizeof KEYS / sizeof KEYS[0];

// The value of the key found at `found`: up to the last ";" of its line, or to the line's end
// when no ";" follows the key. Another key found further on the same line ends the part of
// the line that belongs to this one (a file of the writer's has one key a line).
std::optional<std::string> value_of(const std::string& text, const KeyAt (&found)[KEY_COUNT],
                                    size_t index)
{
    const KeyAt& key = found[index];
    if (key.line == nullptr)
        return std::nullopt;
    const size_t start = key.at + std::string_view(KEYS[index]).size();
    size_t end = key.line->end;
    for (const KeyAt& other : found)
        if (other.line == key.line && other.at >= start && other.at < end)
            end = other.at;
    const size_t semicolon = text.rfind(';', end - 1);
    if (end > start && semicolon != std::string::npos && semicolon >= start)
        end = semicolon;
    return text.substr(start, end - start);
}

}  // namespace

SettingsFound parse_settings_text(const std::string& text)
{
    const std::vector<Line> lines = split_lines(text);
    KeyAt found[KEY_COUNT];
    for (size_t i = 0; i < KEY_COUNT; ++i)
        found[i] = find_key(text, lines, KEYS[i]);
    SettingsFound f;
    f.timeout = value_of(text, found, 0);
    f.restart_days = value_of(text, found, 1);
    f.http_name = value_of(text, found, 2);
    f.app_name = value_of(text, found, 3);
    f.video_card_monitor = value_of(text, found, 4);
    f.display_time = value_of(text, found, 5);
    f.display_card_num = value_of(text, found, 6);
    f.sound_switch = value_of(text, found, 7);
    f.net_notlink_times = value_of(text, found, 8);
    f.language = value_of(text, found, 10);
    f.hung_window = value_of(text, found, 11);
    f.metrics_file = value_of(text, found, 12);
    return f;
}

bool read_settings_number(const std::string& text, int* number)
{
    size_t at = 0;
    // atoi's blanks: space, tab, and the other white-space characters of the C locale.
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    const size_t digits = at;
    long long value = 0;
    constexpr long long LIMIT = 1LL << 32;  // beyond any int, far from overflowing
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min(value * 10 + (text[at] - '0'), LIMIT);
    if (negative)
        value = -value;
    *number = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
    return at > digits;
}

namespace {

// A value as a log line quotes it: at most a few dozen characters.
std::string quoted(const std::string& value)
{
    constexpr size_t SHOWN = 40;
    return value.size() <= SHOWN ? value : value.substr(0, SHOWN) + "...";
}

std::string note(const char* key, const std::string& value, const char* why, int used)
{
    return std::string("config.inf: ") + key + quoted(value) + " " + why + ", " +
           std::to_string(used) + " used.";
}

// A number that must lie in [low, high]; `fallback` when it is missing or no number.
int ranged(const std::optional<std::string>& value, const char* key, int low, int high,
           int fallback, std::vector<std::string>* changes)
{
    if (!value) {
        changes->push_back(std::string("config.inf: no ") + key + " line, " +
                           std::to_string(fallback) + " used.");
        return fallback;
    }
    int number = 0;
    if (!read_settings_number(*value, &number)) {
        changes->push_back(note(key, *value, "is not a number", fallback));
        return fallback;
    }
    const int kept = std::clamp(number, low, high);
    if (kept != number)
        changes->push_back(note(
            key, *value,
            ("is out of range " + std::to_string(low) + "-" + std::to_string(high)).c_str(), kept));
    return kept;
}

std::optional<bool> box(const std::optional<std::string>& value, const char* key,
                        std::vector<std::string>* changes)
{
    if (!value)
        return std::nullopt;
    int number = 0;
    if (!read_settings_number(*value, &number))
        changes->push_back(note(key, *value, "is not a number", 0));
    return number != 0;
}

}  // namespace

SettingsLoaded load_settings_text(const std::string& text)
{
    const SettingsFound f = parse_settings_text(text);
    SettingsLoaded s;
    std::vector<std::string>* changes = &s.changes;

    // A timeout of zero or less is none the board knows (0x00 is no feed): it counts as missing
    // rather than as the shortest timeout, which would reset a machine during its own boot.
    int timeout = 0;
    if (f.timeout && read_settings_number(*f.timeout, &timeout) && timeout <= 0)
        changes->push_back(note("timeout=", *f.timeout, "is no timeout", TIMEOUT_DEFAULT));
    else
        s.timeout_seconds =
            ranged(f.timeout, "timeout=", TIMEOUT_MIN, TIMEOUT_MAX, TIMEOUT_DEFAULT, changes);

    if (f.restart_days)
        s.restart_days = ranged(f.restart_days, "TimedRestartDays=", RESTART_DAYS_MIN,
                                RESTART_DAYS_MAX, RESTART_DAYS_MIN, changes);
    s.http_name = f.http_name;
    s.app_name = f.app_name;
    s.metrics_file = f.metrics_file;
    s.video_card_monitor = box(f.video_card_monitor, "VideoCardMonitor=", changes);
    s.display_time = box(f.display_time, "display_time=", changes);
    s.display_card_num = box(f.display_card_num, "display_card_num=", changes);
    s.sound_switch = box(f.sound_switch, "sound_switch=", changes);
    s.hung_window = box(f.hung_window, "HungWindowMonitor=", changes);
    if (f.net_notlink_times)
        s.net_notlink_times = static_cast<uint8_t>(
            ranged(f.net_notlink_times, "net_notlink_times=", 0, FAILURE_COUNT_MAX, 0, changes));
    if (f.language) {
        // Only the lowest bit counts, as it always did.
        int number = 0;
        bool readable = read_settings_number(*f.language, &number);
        s.language = static_cast<int8_t>(number & 1);
        if (!readable || (number != 0 && number != 1))
            changes->push_back(note("language=", *f.language,
                                    readable ? "is neither 0 nor 1" : "is not a number",
                                    *s.language));
    }
    return s;
}
