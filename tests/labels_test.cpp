// Tests of Vigilor's label table and help texts, checked as the GBK bytes the program receives.
// Kept ASCII-only: with -fexec-charset=GBK a Chinese literal here would prove nothing.
#include "labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resource.h"

namespace {

const int HELP_BUTTONS[] = {IDC_HELP_TIMEOUT, IDC_HELP_RESTART_DAYS, IDC_HELP_WEBSITE,
                            IDC_HELP_PROGRAM, IDC_HELP_DISPLAY,      IDC_HELP_VIDEO_CARD};

// Double-byte GBK codes (lead << 8 | trail) of the full-width marks.
constexpr unsigned FW_EXCLAMATION = 0xA3A1;
constexpr unsigned FW_LEFT_PAREN = 0xA3A8;
constexpr unsigned FW_RIGHT_PAREN = 0xA3A9;
constexpr unsigned FW_COMMA = 0xA3AC;
constexpr unsigned FW_COLON = 0xA3BA;

// Splits GBK text into characters: ASCII bytes, and lead << 8 | trail for double-byte ones.
// False at the first byte that is neither ASCII nor a lead byte with a valid trail byte.
bool split_gbk(const std::string& text, std::vector<unsigned>& chars)
{
    chars.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            chars.push_back(lead);
            continue;
        }
        if (lead < 0x81 || lead > 0xFE || i + 1 == text.size())
            return false;
        const auto trail = static_cast<unsigned char>(text[++i]);
        if (trail < 0x40 || trail > 0xFE || trail == 0x7F)
            return false;
        chars.push_back(static_cast<unsigned>(lead) << 8 | trail);
    }
    return true;
}

std::vector<unsigned> double_byte_chars(const std::string& text)
{
    std::vector<unsigned> chars;
    EXPECT_TRUE(split_gbk(text, chars)) << "not GBK: " << text;
    std::vector<unsigned> wide;
    for (unsigned c : chars) {
        if (c > 0xFF)
            wide.push_back(c);
    }
    return wide;
}

bool contains(const std::vector<unsigned>& chars, unsigned c)
{
    for (unsigned x : chars) {
        if (x == c)
            return true;
    }
    return false;
}

bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> english_texts()
{
    std::vector<std::string> texts;
    for (int pair = 0; pair < LABEL_PAIR_COUNT; ++pair)
        texts.push_back(LABEL_PAIRS[pair * 2]);
    for (int id : HELP_BUTTONS)
        texts.push_back(help_text(id, 0));
    texts.push_back(general_help(0, true));
    return texts;
}

std::vector<std::string> chinese_texts()
{
    std::vector<std::string> texts;
    for (int pair = 0; pair < LABEL_PAIR_COUNT; ++pair)
        texts.push_back(LABEL_PAIRS[pair * 2 + 1]);
    for (int id : HELP_BUTTONS)
        texts.push_back(help_text(id, 1));
    texts.push_back(general_help(1, true));
    return texts;
}

const char LINKED_EN[] = "WatchDog linked!";
const char LINKED_ZH[] = "\xBF\xB4\xC3\xC5\xB9\xB7\xC1\xAC\xBD\xD3\xD5\xFD\xB3\xA3!";

}  // namespace

TEST(Labels, EveryEntryIsNonEmpty)
{
    for (int entry = 0; entry < LABEL_PAIR_COUNT * 2; ++entry) {
        ASSERT_NE(LABEL_PAIRS[entry], nullptr) << entry;
        EXPECT_STRNE(LABEL_PAIRS[entry], "") << entry;
    }
}

TEST(Labels, OnlyTheLowestBitOfTheLanguageCounts)
{
    const struct {
        int language;
        const char* expected;
    } cases[] = {{0, LINKED_EN}, {1, LINKED_ZH}, {2, LINKED_EN}, {3, LINKED_ZH}, {-1, LINKED_ZH}};
    for (const auto& c : cases) {
        EXPECT_STREQ(label(LBL_LINKED, c.language), c.expected) << "language " << c.language;
    }
}

TEST(Labels, ExactBytesOfSomeEntries)
{
    const struct {
        Label pair;
        int language;
        const char* expected;
    } cases[] = {
        {LBL_LINK_ERROR, 0, "WatchDog error!"},
        {LBL_RUN_LOG, 0, "Run Log(See In Runlog.txt)"},
        {LBL_SOUND_SWITCH, 0, "Watchdog sound switch:"},
        // ASCII parentheses and colon after Chinese characters.
        {LBL_TIMEOUT, 1, "\xCB\xC0\xBB\xFA\xBA\xF3\xD6\xD8\xC6\xF4\xCA\xB1\xBC\xE4(\xC3\xEB):"},
        // These two end in a full-width colon.
        {LBL_RESET_TIMES, 1,
         "\xBF\xB4\xC3\xC5\xB9\xB7\xD7\xEE\xBA\xF3\xD6\xD8\xC6\xF4\xB4\xCE\xCA\xFD\xA3\xBA"},
        {LBL_CARD_COUNT, 1, "\xCF\xB5\xCD\xB3\xCF\xD4\xBF\xA8\xCA\xFD\xC1\xBF\xA3\xBA"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(label(c.pair, c.language), c.expected) << "pair " << c.pair;
    }
}

TEST(Labels, PairOutOfRangeGivesEmptyText)
{
    EXPECT_STREQ(label(-1, 0), "");
    EXPECT_STREQ(label(LABEL_PAIR_COUNT, 1), "");
}

TEST(Labels, FullWidthColonOnlyWherePairs12And13End)
{
    for (int pair = 0; pair < LABEL_PAIR_COUNT; ++pair) {
        const std::vector<unsigned> wide = double_byte_chars(label(pair, 1));
        ASSERT_FALSE(wide.empty()) << "pair " << pair << " has no Chinese";
        const bool fw_colon_expected = pair == LBL_RESET_TIMES || pair == LBL_CARD_COUNT;
        EXPECT_EQ(contains(wide, FW_COLON), fw_colon_expected) << "pair " << pair;
        if (fw_colon_expected) {
            EXPECT_TRUE(ends_with(label(pair, 1), "\xA3\xBA")) << "pair " << pair;
        }
        EXPECT_FALSE(contains(wide, FW_LEFT_PAREN) || contains(wide, FW_RIGHT_PAREN) ||
                     contains(wide, FW_EXCLAMATION))
            << "pair " << pair;
    }
}

TEST(Texts, ChineseTextsAreGbk)
{
    for (const std::string& text : chinese_texts()) {
        EXPECT_FALSE(double_byte_chars(text).empty()) << text;
    }
}

TEST(Texts, EnglishTextsAreAsciiButForTheTimeoutHelpComma)
{
    const std::string timeout_help = help_text(IDC_HELP_TIMEOUT, 0);
    for (const std::string& text : english_texts()) {
        const std::vector<unsigned> wide = double_byte_chars(text);
        if (text == timeout_help) {
            EXPECT_EQ(wide, std::vector<unsigned>{FW_COMMA});
        } else {
            EXPECT_TRUE(wide.empty()) << text;
        }
    }
}

TEST(Texts, LineBreaksAreCrLf)
{
    std::vector<std::string> texts = english_texts();
    for (const std::string& text : chinese_texts())
        texts.push_back(text);
    for (const std::string& text : texts) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << text;
            }
            if (text[i] == '\n') {
                EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << text;
            }
        }
    }
}

TEST(HelpTexts, ChineseOnlyWhenLanguageIsExactlyOne)
{
    for (int id : HELP_BUTTONS) {
        const char* english = help_text(id, 0);
        ASSERT_NE(english, nullptr) << id;
        EXPECT_FALSE(double_byte_chars(help_text(id, 1)).empty()) << id;
        for (int language : {2, 3, -1, 127}) {
            EXPECT_EQ(help_text(id, language), english) << id << " language " << language;
        }
    }
}

TEST(HelpTexts, UnknownButtonsHaveNone)
{
    const int no_control = 1044;  // between the help buttons, but no control has it
    for (int id :
         {0, IDC_DISPLAY_TIME, no_control, IDC_HELP_PANE, IDC_GENERAL_HELP, IDC_LABEL_SOUND}) {
        EXPECT_EQ(help_text(id, 0), nullptr) << id;
        EXPECT_EQ(help_text(id, 1), nullptr) << id;
    }
}

TEST(HelpTexts, ExactBytesOfSomeTexts)
{
    const struct {
        int button_id;
        int language;
        const char* expected;
    } cases[] = {
        {IDC_HELP_TIMEOUT, 0,
         "How long does the system restart after the system is dead or blue screen \xA3\xAC"
         "Set range: 10-1270 seconds."},
        {IDC_HELP_RESTART_DAYS, 0,
         "Scheduled Restart(days):\r\n0 means not restarting ,Set range: 1-99 days "},
        {IDC_HELP_RESTART_DAYS, 1,
         "\xB6\xA8\xCA\xB1\xD6\xD8\xC6\xF4\xCA\xB1\xCC\xEC\xCA\xFD\xA3\xBA\r\n"
         "\xB1\xED\xCA\xBE\xC3\xBF\xBC\xE4\xB8\xF4\xB6\xE0\xB3\xA4\xCA\xB1\xBC\xE4\xD7\xD4\xB6\xAF"
         "\xD6\xD8\xC6\xF4\xD2\xBB\xB4\xCE\xA3\xAC\xC9\xE8\xD6\xC3\xCE\xAA"
         "0\xB1\xED\xCA\xBE\xB2\xBB\xB6\xA8\xCA\xB1\xD6\xD8\xC6\xF4\xA1\xA3"
         "\xC9\xE8\xD6\xC3\xB7\xB6\xCE\xA7"
         "1-99\xCC\xEC\xA1\xA3"},
        {IDC_HELP_DISPLAY, 0, "Setting the display number of the watchdog device."},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(help_text(c.button_id, c.language), c.expected) << c.button_id;
    }
}

TEST(HelpTexts, ChineseWebsiteHelpNamesTheExampleHost)
{
    EXPECT_NE(std::string(help_text(IDC_HELP_WEBSITE, 1)).find(EXAMPLE_HOST), std::string::npos);
}

TEST(HelpTexts, DisplaySetupHelpHasThreeSectionsAndTrailingBreaks)
{
    const std::string text = help_text(IDC_HELP_DISPLAY, 1);
    EXPECT_EQ(text.rfind("\r\n1. ", 0), 0u);
    EXPECT_NE(text.find("\r\n\r\n2. "), std::string::npos);
    EXPECT_NE(text.find("\r\n\r\n3. "), std::string::npos);
    EXPECT_TRUE(ends_with(text, "\r\n\r\n\r\n"));
    EXPECT_FALSE(ends_with(text, "\r\n\r\n\r\n\r\n"));
}

TEST(GeneralHelp, EnglishNeverCarriesTheContactBlock)
{
    const std::string english = general_help(0, false);
    EXPECT_EQ(english.rfind("Instructions for the use of a watchdog\r\n\r\n", 0), 0u);
    for (int language : {0, 2, 3, -1}) {
        EXPECT_EQ(general_help(language, true), english) << language;
        EXPECT_EQ(general_help(language, false), english) << language;
    }
}

TEST(GeneralHelp, ChineseEndsWithTheContactBlockWhenLogoDisplayIsOn)
{
    const std::string plain = general_help(1, false);
    const std::string with_block = general_help(1, LOGO_DISPLAY != 0);
    EXPECT_EQ(plain.rfind("\xBF\xB4\xC3\xC5\xB9\xB7\xBC\xF2\xB5\xA5\xCA\xB9\xD3\xC3\xCB\xB5\xC3\xF7"
                          "\xA3\xBA\r\n\r\n",
                          0),
              0u);
    ASSERT_GT(with_block.size(), plain.size());
    ASSERT_EQ(with_block.compare(0, plain.size(), plain), 0);

    const std::string block = with_block.substr(plain.size());
    EXPECT_FALSE(double_byte_chars(block).empty());
    EXPECT_TRUE(ends_with(block, "\r\n\r\n"));
    EXPECT_FALSE(ends_with(block, "\r\n\r\n\r\n"));
}

TEST(GeneralHelp, BothEndWithAnEmptyLineAndNameTheResetButtonByItsCaption)
{
    for (int language : {0, 1}) {
        const std::string text = general_help(language, false);
        EXPECT_TRUE(ends_with(text, "\r\n\r\n")) << language;
        EXPECT_FALSE(ends_with(text, "\r\n\r\n\r\n")) << language;
        EXPECT_NE(text.find(label(LBL_RESET_NOW, language)), std::string::npos) << language;
    }
}
