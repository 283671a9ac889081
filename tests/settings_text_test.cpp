// Tests of the config.inf text: the default text, the saved text and reading values back.
#include "settings_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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
}

TEST(SettingsText, SavedTextIsTheElevenLinesInOrder)
{
    const std::string expected =
        "timeout=180;//Timeout reset time can only be 10 integers, range 10-1270 seconds\r\n"
        "TimedRestartDays=7;//Auto restart days\r\n"
        "HttpName=;//The linked domain name is not filled to indicate that it is not monitored,"
        "for example:www.example.com\r\n"
        "AppName=;//Fill in the window title here, No fill means no monitoring\r\n"
        "VideoCardMonitor=0;\r\n"
        "display_time=1;\r\n"
        "display_card_num=1;\r\n"
        "sound_switch=1;\r\n"
        "net_notlink_times=0;\r\n"
        "logo_display=1;\r\n"
        "language=0;";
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
    all_set.display_time = true;
    all_set.display_card_num = true;
    all_set.sound_switch = true;
    all_set.net_notlink_times = 255;
    all_set.language = 1;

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
        EXPECT_EQ(f.display_time, v.display_time ? "1" : "0");
        EXPECT_EQ(f.display_card_num, v.display_card_num ? "1" : "0");
        EXPECT_EQ(f.sound_switch, v.sound_switch ? "1" : "0");
        EXPECT_EQ(f.net_notlink_times, std::to_string(v.net_notlink_times));
        EXPECT_EQ(f.language, std::to_string(v.language));
    }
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
        {"comment after the value", "timeout=185;//range 10-1270; timeout=1;",
         &SettingsFound::timeout, "185"},
        {"capital T is another key", "Timeout=185;\r\nTimedRestartDays=7;", &SettingsFound::timeout,
         std::nullopt},
        {"key missing", "timeout=185;", &SettingsFound::http_name, std::nullopt},
        {"value kept as typed", "timeout= 180x;", &SettingsFound::timeout, " 180x"},
        {"empty value", "HttpName=;AppName=x;", &SettingsFound::http_name, ""},
        {"first of a key written twice", "VideoCardMonitor=5;\r\nVideoCardMonitor=0;",
         &SettingsFound::video_card_monitor, "5"},
        {"value cut at a ';'", "AppName=Tom;Jerry;//title", &SettingsFound::app_name, "Tom"},
        {"no ';' after the key", "timeout=185;\r\nsound_switch=1\r\n", &SettingsFound::sound_switch,
         "1\r\n"},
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

TEST(SettingsText, HugeNumbersDoNotCrash)
{
    // Out of an int's range the value is the platform's; the point is that reading it is safe.
    for (const std::string& text : {std::string("99999999999999999999"),
                                    std::string("-99999999999999999999"), std::string(5000, '9')}) {
        (void)settings_number(text);
    }
    EXPECT_EQ(settings_number("2147483647"), 2147483647);
}
