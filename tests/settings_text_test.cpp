// Tests of the config.inf text: the default text, the saved text and reading values back.
#include "settings_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

TEST(SettingsText, HungWindowBoxLoadsFromItsOwnKey)
{
    const struct {
        const char* text;
        std::optional<bool> box;
        size_t changes;
    } cases[] = {
        {"timeout=180;\r\nVideoCardMonitor=1;", std::nullopt, 0},
        {"timeout=180;\r\nHungWindowMonitor=1;", true, 0},
        {"timeout=180;VideoCardMonitor=1;\r\nHungWindowMonitor=0;", false, 0},
        {"timeout=180;HungWindowMonitor=yes;", false, 1},
    };
    for (const auto& c : cases) {
        const SettingsLoaded s = load_settings_text(c.text);
        EXPECT_EQ(s.hung_window, c.box) << c.text;
        EXPECT_EQ(s.changes.size(), c.changes) << c.text;
    }
}

namespace {

using Field = std::optional<std::string> SettingsFound::*;

SettingsValues typical_values()
{
    SettingsValues v;
    v.timeout_seconds = 180;
    v.restart_days = 7;
    v.display_time = true;
    v.display_card_num = true;
    v.sound_switch = true;
    v.logo_display = 1;
    v.language = 0;
    return v;
}

// The number read_settings_number gives, readable or not.
int settings_number(const std::string& text)
{
    int number = 0;
    read_settings_number(text, &number);
    return number;
}

}  // namespace

TEST(SettingsText, DefaultTextIsThe177CharactersWrittenOnFirstStart)
{
    const std::string text = DEFAULT_SETTINGS_TEXT;
    EXPECT_EQ(text.size(), 177u);
    EXPECT_EQ(text.substr(text.size() - 6), ";\r\n\t\t\t");

    const SettingsFound f = parse_settings_text(text);
    EXPECT_EQ(f.timeout, "180");
    EXPECT_EQ(f.restart_days, "7");
    EXPECT_EQ(f.http_name, std::nullopt);
    EXPECT_EQ(f.app_name, "");
    EXPECT_EQ(f.video_card_monitor, "0");
    EXPECT_EQ(f.display_time, "1");
    EXPECT_EQ(f.display_card_num, "1");
    EXPECT_EQ(f.sound_switch, "1");
    EXPECT_EQ(f.net_notlink_times, "0");
    EXPECT_EQ(f.language, "0");
    EXPECT_EQ(f.hung_window, std::nullopt) << "off unless the operator ticks it";
}

TEST(SettingsText, SavedTextIsTheThirteenLinesInOrder)
{
    const std::string expected =
        "timeout=180;//Timeout reset time can only be 10 integers, range 10-1270 seconds\r\n"
        "TimedRestartDays=7;//Auto restart days\r\n"
        "HttpName=;//The linked domain name is not filled to indicate that it is not monitored,"
        "for example:www.example.com\r\n"
        "AppName=;//Fill in the window title here, No fill means no monitoring\r\n"
        "VideoCardMonitor=0;\r\n"
        "HungWindowMonitor=0;\r\n"
        "display_time=1;\r\n"
        "display_card_num=1;\r\n"
        "sound_switch=1;\r\n"
        "net_notlink_times=0;\r\n"
        "logo_display=1;\r\n"
        "language=0;\r\n"
        "MetricsFile=;";
    EXPECT_EQ(build_settings_text(typical_values()), expected);
}

TEST(SettingsText, SavedValuesReadBackAsWritten)
{
    SettingsValues all_set;
    all_set.timeout_seconds = 1270;
    all_set.restart_days = 99;
    all_set.http_name = "host.example.org";
    all_set.app_name = std::string(40, 'W');  // a window title far longer than 19 characters
    all_set.video_card_monitor = true;
    all_set.hung_window = true;
    all_set.display_time = true;
    all_set.display_card_num = true;
    all_set.sound_switch = true;
    all_set.net_notlink_times = 255;
    all_set.language = 1;
    all_set.metrics_file = "C:\\metrics\\vigilor; one.prom";  // a ";" inside a path too

    SettingsValues all_clear;
    all_clear.timeout_seconds = 10;
    all_clear.net_notlink_times = 0;
    all_clear.logo_display = 0;

    for (const SettingsValues& v : {typical_values(), all_set, all_clear}) {
        const SettingsFound f = parse_settings_text(build_settings_text(v));
        EXPECT_EQ(f.timeout, std::to_string(v.timeout_seconds));
        EXPECT_EQ(f.restart_days, std::to_string(v.restart_days));
        EXPECT_EQ(f.http_name, v.http_name);
        EXPECT_EQ(f.app_name, v.app_name);
        EXPECT_EQ(f.video_card_monitor, v.video_card_monitor ? "1" : "0");
        EXPECT_EQ(f.hung_window, v.hung_window ? "1" : "0");
        EXPECT_EQ(f.display_time, v.display_time ? "1" : "0");
        EXPECT_EQ(f.display_card_num, v.display_card_num ? "1" : "0");
        EXPECT_EQ(f.sound_switch, v.sound_switch ? "1" : "0");
        EXPECT_EQ(f.net_notlink_times, std::to_string(v.net_notlink_times));
        EXPECT_EQ(f.language, std::to_string(v.language));
        EXPECT_EQ(f.metrics_file, v.metrics_file);
    }
}

TEST(SettingsText, MetricsFileLineAlwaysLastAndNoTitleLosesToIt)
{
    SettingsValues v = typical_values();
    EXPECT_EQ(load_settings_text(build_settings_text(v)).metrics_file, "") << "empty: no file";
    // A title holding the key's name: read back whole, and no metrics file (found by fuzzing).
    v.app_name = "MetricsFile=";
    const SettingsLoaded titled = load_settings_text(build_settings_text(v));
    EXPECT_EQ(titled.app_name, "MetricsFile=");
    EXPECT_EQ(titled.metrics_file, "");
    v.metrics_file = "C:\\metrics\\vigilor.prom";
    const std::string text = build_settings_text(v);
    const std::string last = "\r\nMetricsFile=C:\\metrics\\vigilor.prom;";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    EXPECT_EQ(load_settings_text(text).metrics_file, v.metrics_file);
    // An empty value, as a hand may leave it: no metrics file.
    EXPECT_EQ(load_settings_text("MetricsFile=;\r\n").metrics_file, "");
    EXPECT_FALSE(load_settings_text("timeout=180;").metrics_file);
}

TEST(SettingsText, ValuesFoundInHandEditedTexts)
{
    const struct {
        const char* what;
        std::string text;
        Field field;
        std::optional<std::string> expected;
    } cases[] = {
        {"lines reordered", "language=1;\r\nsound_switch=0;\r\ntimeout=185;",
         &SettingsFound::timeout, "185"},
        {"blank lines between", "\r\n\r\ntimeout=185;\r\n\r\n\r\nTimedRestartDays=3;\r\n",
         &SettingsFound::restart_days, "3"},
        {"CR CR LF separators", "timeout=185;\r\r\nAppName=Miner;\r\r\nlanguage=1;\r\r\n",
         &SettingsFound::app_name, "Miner"},
        {"foreign line and key inside a line", "foo=bar;\r\nx net_notlink_times=4;",
         &SettingsFound::net_notlink_times, "4"},
        {"comment after the value", "timeout=185;//range 10-1270\r\n", &SettingsFound::timeout,
         "185"},
        {"a comment holding ';' stays in the value (its number is still 185)",
         "timeout=185;//range 10-1270; timeout=1;", &SettingsFound::timeout,
         "185;//range 10-1270; timeout=1"},
        {"capital T is another key", "Timeout=185;\r\nTimedRestartDays=7;", &SettingsFound::timeout,
         std::nullopt},
        {"key missing", "timeout=185;", &SettingsFound::http_name, std::nullopt},
        {"value kept as typed", "timeout= 180x;", &SettingsFound::timeout, " 180x"},
        {"empty value", "HttpName=;//host\r\nAppName=x;", &SettingsFound::http_name, ""},
        {"two keys on one line: each has its part of it", "HttpName=;AppName=x;",
         &SettingsFound::http_name, ""},
        {"a one-line hand edit: a name ends where the next key starts",
         "timeout=180;AppName=Vigilor test target;language=0;", &SettingsFound::app_name,
         "Vigilor test target"},
        {"a one-line hand edit: a host too",
         "timeout=180;HttpName=127.0.0.1:8080;net_notlink_times=7;language=0;",
         &SettingsFound::http_name, "127.0.0.1:8080"},
        {"a one-line hand edit: the key that never loads bounds too", "AppName=x;logo_display=0;",
         &SettingsFound::app_name, "x"},
        {"two keys on one line: the second is found inside it", "HttpName=;AppName=x;",
         &SettingsFound::app_name, "x"},
        {"first of a key written twice", "VideoCardMonitor=5;\r\nVideoCardMonitor=0;",
         &SettingsFound::video_card_monitor, "5"},
        {"value up to the last ';' of its line", "AppName=Tom;Jerry;//title",
         &SettingsFound::app_name, "Tom;Jerry"},
        {"no ';' after the key: to the line's end", "timeout=185;\r\nsound_switch=1\r\n",
         &SettingsFound::sound_switch, "1"},
        {"no ';' anywhere: a value never runs into the next line",
         "AppName=Miner pool 2\r\nHttpName=host\r\nlanguage=1\r\n", &SettingsFound::app_name,
         "Miner pool 2"},
        {"no ';' anywhere: the next key still found", "AppName=Miner\r\nHttpName=host\r\n",
         &SettingsFound::http_name, "host"},
        {"a ';' before the key only: to the line's end", "x;timeout=60", &SettingsFound::timeout,
         "60"},
        {"lone CR separators", "AppName=x;\rtimeout=60;\r", &SettingsFound::app_name, "x"},
        {"blanks before a key", "  \tlanguage=1;", &SettingsFound::language, "1"},
        {"a comment line is skipped", "//timeout= seconds, 10-1270\r\ntimeout=60;",
         &SettingsFound::timeout, "60"},
        {"a key only in a comment line is missing", "  // timeout=60;\r\nlanguage=0;",
         &SettingsFound::timeout, std::nullopt},
        {"a key starting a line wins over one inside an earlier value",
         "AppName=x language=1;\r\nlanguage=0;", &SettingsFound::language, "0"},
        {"a key inside another value counts when no line starts with it",
         "AppName=x language=1;\r\n", &SettingsFound::language, "1"},
        {"no ';' at the very end", "display_time=0", &SettingsFound::display_time, "0"},
        {"value longer than 19 characters", "AppName=" + std::string(300, 'a') + ";",
         &SettingsFound::app_name, std::string(300, 'a')},
        {"text longer than 512 bytes", std::string(600, ' ') + "\r\nlanguage=3;",
         &SettingsFound::language, "3"},
        {"empty text", "", &SettingsFound::timeout, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_settings_text(c.text).*c.field, c.expected) << c.what;
    }
}

TEST(SettingsText, NumbersAreReadAsAtoiReadsThem)
{
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"185", 185}, {" 180x", 180}, {"\t 12", 12}, {"-5", -5},   {"+7", 7},   {"abc", 0},
        {"x", 0},     {"", 0},        {"1\r\n", 1},  {"300", 300}, {"2", 2},    {"3", 3},
        {"0", 0},     {"5", 5},       {"- 5", 0},    {"0x1F", 0},  {"012", 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings_number(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(SettingsText, HugeNumbersStopAtTheEndsOfAnInt)
{
    const struct {
        std::string text;
        int expected;
    } cases[] = {
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999", INT_MAX},
        {std::string(5000, '9'), INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999", INT_MIN},
        {"24856", 24856},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings_number(c.text), c.expected) << c.text.substr(0, 30);
}

TEST(SettingsText, ANumberNeedsADigitWhereItStarts)
{
    const struct {
        const char* text;
        bool readable;
        int number;
    } cases[] = {
        {"60", true, 60},    {" -5", true, -5}, {"0", true, 0},
        {"180x", true, 180}, {"", false, 0},    {"abc", false, 0},
        {"-", false, 0},     {"- 5", false, 0}, {" = 60", false, 0},
    };
    for (const auto& c : cases) {
        int number = 12345;
        EXPECT_EQ(read_settings_number(c.text, &number), c.readable) << '"' << c.text << '"';
        EXPECT_EQ(number, c.number) << '"' << c.text << '"';
    }
}

// Whatever the dialog can hold in its two edit boxes comes back from the file unchanged.
TEST(SettingsText, NamesComeBackAsSaved)
{
    const std::string names[] = {
        "Miner; pool 1",
        "a;b;c;",
        ";",
        "x=y",
        "timeout=5;",
        "language=1; TimedRestartDays=24856;",
        "x;AppName=y;HttpName=z;logo_display=0;",
        "http://pool.example.org//a;b=c",
        "//",
        "  blanks around  ",
        "\t tab",
        "\xBF\xF3\xBB\xFA 1\xBA\xC5; \xD6\xF7\xB3\xD8",  // "矿机 1号; 主池" in GBK
        "\xC4\xE3\xBA\xC3=\xCA\xC0\xBD\xE7//;",          // "你好=世界//;" in GBK
        std::string(300, 'W'),
        "",
    };
    for (const std::string& name : names) {
        SettingsValues v = typical_values();
        v.app_name = name;
        v.http_name = name + "x";
        const std::string text = build_settings_text(v);
        const SettingsFound f = parse_settings_text(text);
        EXPECT_EQ(f.app_name, name) << name;
        EXPECT_EQ(f.http_name, name + "x") << name;
        // The values around them are untouched too.
        EXPECT_EQ(f.timeout, "180") << name;
        EXPECT_EQ(f.language, "0") << name;
        EXPECT_EQ(f.net_notlink_times, "0") << name;
        const SettingsLoaded loaded = load_settings_text(text);
        EXPECT_EQ(loaded.app_name, name);
        EXPECT_EQ(loaded.timeout_seconds, 180);
        EXPECT_EQ(loaded.restart_days, 7);
        EXPECT_TRUE(loaded.changes.empty()) << name;
    }
}

TEST(SettingsText, ALineBreakInANameIsSavedAsABlank)
{
    SettingsValues v = typical_values();
    v.app_name = "two\r\nlines\nlanguage=1;";
    const SettingsFound f = parse_settings_text(build_settings_text(v));
    EXPECT_EQ(f.app_name, "two  lines language=1;");
    EXPECT_EQ(f.language, "0");
}

TEST(SettingsText, NumbersLoadWithinWhatTheirControlsShow)
{
    const struct {
        const char* text;
        int timeout;
        int restart_days;
        size_t changes;
    } cases[] = {
        {"timeout=180;TimedRestartDays=7;", 180, 7, 0},
        {"timeout=10;\r\nTimedRestartDays=0;", 10, 0, 0},
        {"timeout=1270;\r\nTimedRestartDays=99;", 1270, 99, 0},
        {"timeout=185;\r\nTimedRestartDays=1;", 185, 1, 0},
        {"timeout= 180x;\r\nTimedRestartDays=3;", 180, 3, 0},
        {"timeout=9;\r\nTimedRestartDays=100;", 10, 99, 2},
        {"timeout=1271;\r\nTimedRestartDays=24856;", 1270, 99, 2},
        {"timeout=99999999999;\r\nTimedRestartDays=-1;", 1270, 0, 2},
        {"timeout=0;\r\nTimedRestartDays=7;", 180, 7, 1},
        {"timeout=-60;\r\nTimedRestartDays=7;", 180, 7, 1},
        {"timeout=abc;\r\nTimedRestartDays=x;", 180, 0, 2},
        {"timeout=;\r\nTimedRestartDays=;", 180, 0, 2},
        {"Timeout=60;\r\nTimedRestartDays=7;", 180, 7, 1},
        {"timeout = 60;\r\nTimedRestartDays=7;", 180, 7, 1},
        {"", 180, 0, 1},
    };
    for (const auto& c : cases) {
        const SettingsLoaded s = load_settings_text(c.text);
        EXPECT_EQ(s.timeout_seconds, c.timeout) << c.text;
        EXPECT_EQ(s.restart_days, c.restart_days) << c.text;
        EXPECT_EQ(s.changes.size(), c.changes) << c.text;
    }
}

TEST(SettingsText, CounterBoxesAndLanguageLoad)
{
    const struct {
        const char* text;
        std::optional<uint8_t> counter;
        std::optional<int8_t> language;
        std::optional<bool> box;
        size_t changes;
    } cases[] = {
        {"timeout=180;net_notlink_times=4;language=1;VideoCardMonitor=0;", 4, 1, false, 0},
        {"timeout=180;\r\nnet_notlink_times=255;\r\nlanguage=0;", 255, 0, std::nullopt, 0},
        {"timeout=180;\r\nnet_notlink_times=300;\r\nVideoCardMonitor=5;", 255, std::nullopt, true,
         1},
        {"timeout=180;\r\nnet_notlink_times=-3;\r\nlanguage=3;", 0, 1, std::nullopt, 2},
        {"timeout=180;\r\nlanguage=2;\r\nVideoCardMonitor=x;", std::nullopt, 0, false, 2},
    };
    for (const auto& c : cases) {
        const SettingsLoaded s = load_settings_text(c.text);
        EXPECT_EQ(s.net_notlink_times, c.counter) << c.text;
        EXPECT_EQ(s.language, c.language) << c.text;
        EXPECT_EQ(s.video_card_monitor, c.box) << c.text;
        EXPECT_EQ(s.changes.size(), c.changes) << c.text;
    }
}

namespace {

// A field of loads-as.tsv: "-" for a key that is not in the file, \xNN for a byte.
std::optional<std::string> sample_field(const std::string& field)
{
    if (field == "-")
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field.compare(i, 2, "\\x") == 0 && i + 3 < field.size()) {
            out += static_cast<char>(std::stoi(field.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// The hand-edited files of the samples folder, each with what it must load as.
TEST(SettingsText, HandEditedSamplesLoadAsListed)
{
    const std::string dir = CONFIG_SAMPLES_DIR;
    std::istringstream table(file_text(dir + "/loads-as.tsv"));
    std::string row;
    int samples = 0;
    while (std::getline(table, row)) {
        if (row.empty() || row[0] == '#')
            continue;
        std::vector<std::string> f;
        std::istringstream fields(row);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        ASSERT_EQ(f.size(), 8u) << row;
        SCOPED_TRACE(f[0]);
        ASSERT_TRUE(std::ifstream(dir + "/" + f[0]).good());
        const SettingsLoaded s = load_settings_text(file_text(dir + "/" + f[0]));
        EXPECT_EQ(s.timeout_seconds, std::stoi(f[1]));
        EXPECT_EQ(s.restart_days, std::stoi(f[2]));
        EXPECT_EQ(s.http_name, sample_field(f[3]));
        EXPECT_EQ(s.app_name, sample_field(f[4]));
        const std::optional<std::string> counter = sample_field(f[5]);
        EXPECT_EQ(s.net_notlink_times,
                  counter ? std::optional<uint8_t>(std::stoi(*counter)) : std::nullopt);
        const std::optional<std::string> lang = sample_field(f[6]);
        EXPECT_EQ(s.language, lang ? std::optional<int8_t>(std::stoi(*lang)) : std::nullopt);
        EXPECT_EQ(s.changes.size(), static_cast<size_t>(std::stoi(f[7])));
        for (const std::string& line : s.changes)
            EXPECT_EQ(line.rfind("config.inf: ", 0), 0u) << line;
        ++samples;
    }
    EXPECT_GE(samples, 14);
}
