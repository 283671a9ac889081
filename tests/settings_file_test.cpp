// Tests of config.inf on disk, each in a fresh directory of its own.
#include "settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scratch_dir.h"
#include "settings_text.h"

namespace fs = std::filesystem;

namespace {

const char TEMP_FILE[] = "config.inf.new";

class SettingsFile : public ::testing::Test {
protected:
    ScratchDir dir_;
};

}  // namespace

TEST_F(SettingsFile, MissingFileIsNotThereAndReadsAsNothing)
{
    EXPECT_FALSE(settings_file_exists());
    EXPECT_EQ(read_settings_file(), std::nullopt);
}

TEST_F(SettingsFile, FirstStartWritesTheDefaultText)
{
    ASSERT_TRUE(create_default_settings_file());
    EXPECT_TRUE(settings_file_exists());
    EXPECT_EQ(file_bytes(SETTINGS_FILE), DEFAULT_SETTINGS_TEXT);
    EXPECT_EQ(read_settings_file(), DEFAULT_SETTINGS_TEXT);
}

TEST_F(SettingsFile, SaveReplacesTheWholeFileAndLeavesNoTempFile)
{
    ASSERT_TRUE(create_default_settings_file());
    SettingsValues v;
    v.timeout_seconds = 185;
    v.app_name = "A window title of forty characters long!";
    const std::string text = build_settings_text(v);

    ASSERT_TRUE(write_settings_file(text));
    EXPECT_EQ(file_bytes(SETTINGS_FILE), text);
    EXPECT_FALSE(fs::exists(TEMP_FILE));

    const auto read = read_settings_file();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(parse_settings_text(*read).app_name, v.app_name);

    // A shorter text leaves nothing of the longer one behind.
    ASSERT_TRUE(write_settings_file("language=1;"));
    EXPECT_EQ(read_settings_file(), "language=1;");
}

TEST_F(SettingsFile, ReadsALongFileWhole)
{
    const std::string text = "timeout=185;//" + std::string(10000, 'c') + "\r\nlanguage=1;";
    ASSERT_TRUE(write_settings_file(text));
    EXPECT_EQ(read_settings_file(), text);
}

// A directory in the place of a file makes one step of the save fail, whoever runs the test
// (chmod does not stop root).
TEST_F(SettingsFile, SaveThatCannotCreateItsTempFileLeavesTheOldFile)
{
    put_file(SETTINGS_FILE, "timeout=180;");
    fs::create_directory(TEMP_FILE);
    EXPECT_FALSE(write_settings_file("timeout=30;"));
    EXPECT_EQ(file_bytes(SETTINGS_FILE), "timeout=180;");
}

TEST_F(SettingsFile, SaveThatCannotRenameRemovesItsTempFile)
{
    fs::create_directories(fs::path(SETTINGS_FILE) / "inside");
    EXPECT_FALSE(write_settings_file("timeout=30;"));
    EXPECT_TRUE(fs::is_directory(fs::path(SETTINGS_FILE) / "inside"));
    EXPECT_FALSE(fs::exists(TEMP_FILE));
}

// Real saves that fail and work again: the notice speaks at the first failure of a run of
// them and at the first save that works again, never in between.
TEST_F(SettingsFile, AFailingSaveIsToldOnceAndItsEndOnce)
{
    SaveFailureNotice notice;
    const struct {
        bool blocked;  // a directory stands where the temporary file goes
        bool saved;
        bool told;
    } steps[] = {{false, true, false}, {true, false, true}, {true, false, false},
                 {true, false, false}, {false, true, true}, {false, true, false},
                 {true, false, true},  {false, true, true}};
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(step++);
        if (s.blocked)
            fs::create_directory(TEMP_FILE);
        else
            fs::remove(TEMP_FILE);
        const bool saved = write_settings_file("timeout=" + std::to_string(step) + ";");
        EXPECT_EQ(saved, s.saved);
        std::optional<std::string> line = notice.after_save(saved);
        EXPECT_EQ(line.has_value(), s.told);
        if (line && !saved) {
            EXPECT_NE(line->find("no website reset"), std::string::npos) << *line;
        }
    }
}
