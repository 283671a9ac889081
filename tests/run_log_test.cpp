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

// Whether a test of this program has called log_line before: only the first call of the process
// carries the leading "\r\n" (this matters when tests are repeated or shuffled in one process).
bool log_line_called = false;

// The pane texts that log_line and clear_log_pane show, in order.
class RunLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_log_pane_sink([this](const std::string& text) { shown_.push_back(text); });
        clear_log_pane();
        shown_.clear();
    }
    void TearDown() override
    {
        set_log_pane_sink(nullptr);
        log_line_called = true;
    }

    ScratchDir dir_;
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

TEST_F(RunLog, FreshStartThenLinesThenClear)
{
    const bool first_of_process = !log_line_called;
    create_run_log_file();
    EXPECT_EQ(file_bytes(RUN_LOG_FILE), HEADING);

    log_line("Start...");
    log_line("50% done, %s %n");
    const std::string file = file_bytes(RUN_LOG_FILE);
    const size_t heading_size = sizeof HEADING - 1;
    ASSERT_EQ(file.compare(0, heading_size, HEADING), 0);
    const std::string first = file.substr(heading_size, (first_of_process ? 2 : 0) + 26 + 8 + 2);
    const std::string second = file.substr(heading_size + first.size());
    EXPECT_TRUE(is_line(first, "Start...", first_of_process)) << first;
    EXPECT_TRUE(is_line(second, "50% done, %s %n", false)) << second;
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[0], first);
    EXPECT_EQ(shown_[1], first + second);

    // Clear empties the pane only; the next line has no leading "\r\n".
    clear_log_pane();
    log_line("Running!");
    ASSERT_EQ(shown_.size(), 4u);
    EXPECT_EQ(shown_[2], "");
    EXPECT_TRUE(is_line(shown_[3], "Running!", false)) << shown_[3];
    EXPECT_EQ(file_bytes(RUN_LOG_FILE), file + shown_[3]);
}

TEST_F(RunLog, ExistingFileIsLeftAsItIs)
{
    put_file(RUN_LOG_FILE, "lines of an earlier run\r\n");
    create_run_log_file();
    EXPECT_EQ(file_bytes(RUN_LOG_FILE), "lines of an earlier run\r\n");
}

TEST_F(RunLog, PaneKeepsWorkingWhenTheFileCannotBeOpened)
{
    fs::create_directory(RUN_LOG_FILE);  // fopen fails on it, even for root
    log_line("Internet checked error!");
    log_line("Running!");
    ASSERT_EQ(shown_.size(), 2u);
    const std::string tail = " ] : Internet checked error!\r\n";
    ASSERT_GE(shown_[0].size(), tail.size());
    EXPECT_EQ(shown_[0].substr(shown_[0].size() - tail.size()), tail);
    ASSERT_EQ(shown_[1].compare(0, shown_[0].size(), shown_[0]), 0);
    EXPECT_TRUE(is_line(shown_[1].substr(shown_[0].size()), "Running!", false)) << shown_[1];
    EXPECT_TRUE(fs::is_empty(RUN_LOG_FILE));
}
