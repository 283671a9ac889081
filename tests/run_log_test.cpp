// Tests of the run log: its line format, the pane's size limit, and RunLog.txt in a fresh
// directory.
#include "run_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const LocalTime WHEN = {2026, 12, 16, 9, 5, 7};
const char HEADING[] = "Great RunLog File!\r\n";

// True when `text` is exactly one log line of the current time (shape only) with `message`.
bool is_line(const std::string& text, const std::string& message, bool first_of_run)
{
    static const std::regex stamp(R"(\[ \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \] : )");
    const std::string lead = first_of_run ? "\r\n" : "";
    const size_t stamp_size = 26;
    if (text.size() != lead.size() + stamp_size + message.size() + 2)
        return false;
    return text.compare(0, lead.size(), lead) == 0 &&
           std::regex_match(text.substr(lead.size(), stamp_size), stamp) &&
           text.compare(lead.size() + stamp_size, std::string::npos, message + "\r\n") == 0;
}

// A fresh run's log in a fresh directory; shown_ has the pane texts it showed, in order.
class RunLogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_.set_pane_sink([this](const std::string& text) { shown_.push_back(text); });
    }

    ScratchDir dir_;
    RunLog log_;
    std::vector<std::string> shown_;
};

}  // namespace

TEST(LogLine, Format)
{
    const struct {
        const char* message;
        bool first_of_run;
        std::string expected;
    } cases[] = {
        {"msg", false, "[ 2026-12-16 09:05:07 ] : msg\r\n"},
        {"Start...", true, "\r\n[ 2026-12-16 09:05:07 ] : Start...\r\n"},
        {"", false, "[ 2026-12-16 09:05:07 ] : \r\n"},
        {"100% %s %d %n", false, "[ 2026-12-16 09:05:07 ] : 100% %s %d %n\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_log_line(WHEN, c.message, c.first_of_run), c.expected) << c.message;
    }
    EXPECT_EQ(format_log_line({2027, 1, 2, 23, 59, 58}, "x", false),
              "[ 2027-01-02 23:59:58 ] : x\r\n");
}

TEST(LogLine, LongMessageIsKeptWhole)
{
    const std::string message = "GetVideoCardList...\r\n" + std::string(2000, 'd');
    EXPECT_EQ(format_log_line(WHEN, message, true),
              "\r\n[ 2026-12-16 09:05:07 ] : " + message + "\r\n");
}

TEST(LogPane, EmptiedOnlyWhenALinePassesTheLimit)
{
    const struct {
        size_t before, line;
        bool emptied;
    } cases[] = {
        {LOG_PANE_LIMIT - 40, 40, false},
        {LOG_PANE_LIMIT - 40, 41, true},
        {0, LOG_PANE_LIMIT, false},
        {0, LOG_PANE_LIMIT + 1, true},
    };
    for (const auto& c : cases) {
        LogPane pane;
        if (c.before > 0)
            pane.append(std::string(c.before, 'a'));
        pane.append(std::string(c.line, 'b'));
        EXPECT_EQ(pane.text().size(), c.emptied ? 0 : c.before + c.line)
            << c.before << "+" << c.line;
        if (c.emptied) {
            pane.append("next\r\n");
            EXPECT_EQ(pane.text(), "next\r\n");
        }
    }
}

TEST(LogPane, ClearThenALineShowsOnlyThatLine)
{
    LogPane pane;
    pane.append(format_log_line(WHEN, "Start...", true));
    pane.append(format_log_line(WHEN, "Running!", false));
    pane.clear();
    EXPECT_EQ(pane.text(), "");
    pane.append(format_log_line(WHEN, "Reset the system now!", false));
    EXPECT_EQ(pane.text(), "[ 2026-12-16 09:05:07 ] : Reset the system now!\r\n");
}

TEST_F(RunLogFile, FreshStartThenLinesThenClear)
{
    create_run_log_file();
    EXPECT_EQ(file_bytes(RUN_LOG_FILE), HEADING);

    log_.log_line("Start...");
    log_.log_line("50% done, %s %n");
    const std::string file = file_bytes(RUN_LOG_FILE);
    const size_t heading_size = sizeof HEADING - 1;
    ASSERT_EQ(file.compare(0, heading_size, HEADING), 0);
    const std::string first = file.substr(heading_size, 2 + 26 + 8 + 2);
    const std::string second = file.substr(heading_size + first.size());
    EXPECT_TRUE(is_line(first, "Start...", true)) << first;
    EXPECT_TRUE(is_line(second, "50% done, %s %n", false)) << second;
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[0], first);
    EXPECT_EQ(shown_[1], first + second);

    // Clear empties the pane only; the next line has no leading "\r\n".
    log_.clear_pane();
    log_.log_line("Running!");
    ASSERT_EQ(shown_.size(), 4u);
    EXPECT_EQ(shown_[2], "");
    EXPECT_TRUE(is_line(shown_[3], "Running!", false)) << shown_[3];
    EXPECT_EQ(file_bytes(RUN_LOG_FILE), file + shown_[3]);
}

TEST_F(RunLogFile, ExistingFileIsLeftAsItIs)
{
    put_file(RUN_LOG_FILE, "lines of an earlier run\r\n");
    create_run_log_file();
    EXPECT_EQ(file_bytes(RUN_LOG_FILE), "lines of an earlier run\r\n");
}

TEST_F(RunLogFile, PaneKeepsWorkingWhenTheFileCannotBeOpened)
{
    fs::create_directory(RUN_LOG_FILE);  // fopen fails on it, even for root
    log_.log_line("Internet checked error!");
    log_.log_line("Running!");
    ASSERT_EQ(shown_.size(), 2u);
    const std::string tail = " ] : Internet checked error!\r\n";
    ASSERT_GE(shown_[0].size(), tail.size());
    EXPECT_EQ(shown_[0].substr(shown_[0].size() - tail.size()), tail);
    ASSERT_EQ(shown_[1].compare(0, shown_[0].size(), shown_[0]), 0);
    EXPECT_TRUE(is_line(shown_[1].substr(shown_[0].size()), "Running!", false)) << shown_[1];
    EXPECT_TRUE(fs::is_empty(RUN_LOG_FILE));
}

TEST(LogMessage, CutAfterTheLimitNeverInsideADoubleByteCharacter)
{
    const std::string gbk = "\xB0\xA1";  // one Chinese character
    const std::string limit(LOG_MESSAGE_MAX, 'a');
    const struct {
        std::string message, logged;
    } cases[] = {
        {"", ""},
        {limit, limit},
        {limit + "b", limit + LOG_CUT_MARK},
        {limit.substr(1) + gbk + "zz", limit.substr(1) + LOG_CUT_MARK},
        {limit.substr(2) + gbk + "zz", limit.substr(2) + gbk + LOG_CUT_MARK},
        {std::string(1 << 20, 't'), std::string(LOG_MESSAGE_MAX, 't') + LOG_CUT_MARK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cut_log_message(c.message), c.logged) << c.message.size();
}

TEST_F(RunLogFile, AHugeTitleAddsOneShortLine)
{
    create_run_log_file();
    const size_t before = file_bytes(RUN_LOG_FILE).size();
    const std::string title(1 << 20, 'T');
    log_.log_line("\"" + title + "\" is not running!");
    const std::string added = file_bytes(RUN_LOG_FILE).substr(before);
    const size_t start = added.find("] : \"TTTT");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(added.substr(start),
              "] : \"" + std::string(LOG_MESSAGE_MAX - 1, 'T') + LOG_CUT_MARK + "\r\n");
}

TEST_F(RunLogFile, AFullFileMovesToRunLog1AndOneGenerationIsKept)
{
    // The lines below are not the first of the run.
    log_.log_line("Start...");
    fs::remove(RUN_LOG_FILE);
    // A line that still fits leaves the file where it is.
    const std::string line = format_log_line(WHEN, "Running!", false);
    const std::string almost(RUN_LOG_ROTATE_BYTES - line.size(), 'o');
    put_file(RUN_LOG_FILE, almost);
    log_.log_line("Running!");
    EXPECT_FALSE(fs::exists(RUN_LOG_OLD_FILE));
    EXPECT_EQ(fs::file_size(RUN_LOG_FILE), static_cast<uintmax_t>(RUN_LOG_ROTATE_BYTES));

    // The next line would pass the limit: the full file becomes RunLog.1.txt as it was, and a
    // new RunLog.txt starts with its heading and that line.
    const std::string full = file_bytes(RUN_LOG_FILE);
    log_.log_line("Reboot the system!");
    EXPECT_EQ(file_bytes(RUN_LOG_OLD_FILE), full);
    const std::string fresh = file_bytes(RUN_LOG_FILE);
    ASSERT_EQ(fresh.compare(0, sizeof HEADING - 1, HEADING), 0) << fresh;
    EXPECT_TRUE(is_line(fresh.substr(sizeof HEADING - 1), "Reboot the system!", false)) << fresh;

    // Full again: the older generation goes, only one is kept.
    const std::string second(RUN_LOG_ROTATE_BYTES, 's');
    put_file(RUN_LOG_FILE, second);
    log_.log_line("Start...");
    EXPECT_EQ(file_bytes(RUN_LOG_OLD_FILE), second);
    EXPECT_FALSE(fs::exists("RunLog.2.txt"));
    EXPECT_LT(fs::file_size(RUN_LOG_FILE), 100u);
}

TEST_F(RunLogFile, AnUnwritableFileIsKnownUntilALineReachesItAgain)
{
    create_run_log_file();
    log_.log_line("Start...");
    EXPECT_FALSE(log_.failing());
    fs::rename(RUN_LOG_FILE, "kept.txt");
    fs::create_directory(RUN_LOG_FILE);  // fopen fails on it, even for root
    log_.log_line("Internet checked error!");
    EXPECT_TRUE(log_.failing());
    log_.log_line("Reboot the system!");
    EXPECT_TRUE(log_.failing());
    fs::remove(RUN_LOG_FILE);
    fs::rename("kept.txt", RUN_LOG_FILE);
    log_.log_line("Running!");
    EXPECT_FALSE(log_.failing());
    const std::string file = file_bytes(RUN_LOG_FILE);
    const size_t again = file.find("] : RunLog.txt is written again.\r\n");
    ASSERT_NE(again, std::string::npos) << file;
    EXPECT_GT(file.find("] : Running!\r\n"), again);
    EXPECT_EQ(file.find("Internet checked error!"), std::string::npos);
    EXPECT_NE(shown_.back().find("] : RunLog.txt is written again.\r\n"), std::string::npos);
}
