// Tests of HidChannel against a fake platform: matching the board, the report bytes, closing.
#include "hid_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_hid_platform.h"

namespace {

// The channel under test; every handle the fake gave out must be closed by the end.
class HidChannelTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        channel.close_hid_handles();
        EXPECT_TRUE(platform.open.empty());
    }

    FakeHidPlatform platform;
    HidChannel channel{platform};
};

}  // namespace

TEST_F(HidChannelTest, CommandIsSentAsOneWholeReport)
{
    const struct {
        uint16_t report_length;
        std::vector<uint8_t> written;
    } cases[] = {
        {9, {0x00, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {2, {0x00, 0x12}},
        {65,
         [] {
             std::vector<uint8_t> report(65, 0);
             report[1] = 0x12;
             return report;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report_length);
        FakeHidPlatform fake;
        fake.interfaces = {board("board")};
        fake.interfaces[0].report_length = c.report_length;
        HidChannel hid(fake);
        hid.output_report[0] = 0x55;  // byte 0 is the report id: whatever is there, 0 is sent

        ASSERT_TRUE(hid.find_hid_device());
        hid.set_command(0x12);
        hid.write_hid_report();
        EXPECT_EQ(fake.written, std::vector<std::vector<uint8_t>>{c.written});
        EXPECT_TRUE(hid.hid_found);
        hid.close_hid_handles();
        EXPECT_TRUE(fake.open.empty());
    }
}

TEST_F(HidChannelTest, OpensOnlyTheFirstBoard)
{
    const struct {
        const char* name;
        std::vector<FakeInterface> interfaces;
        std::vector<std::string> queried;
        const char* opened;  // the path left open for writing, or null
    } cases[] = {
        {"nothing present", {}, {}, nullptr},
        {"two boards", {board("a"), board("b")}, {"a"}, "a"},
        {"board vendor, other product",
         {board("a", BOARD_VENDOR_ID, 0x2018), board("b")},
         {"a", "b"},
         "b"},
        {"other vendor, board product", {board("a", 0x2705, BOARD_PRODUCT_ID)}, {"a"}, nullptr},
        {"cannot be opened",
         {failing("a", &FakeInterface::can_query), board("b")},
         {"a", "b"},
         "b"},
        {"attributes unreadable",
         {failing("a", &FakeInterface::has_attributes), board("b")},
         {"a", "b"},
         "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHidPlatform fake;
        fake.interfaces = c.interfaces;
        HidChannel hid(fake);

        EXPECT_EQ(hid.find_hid_device(), c.opened != nullptr);
        EXPECT_EQ(hid.hid_found, c.opened != nullptr);
        EXPECT_EQ(fake.queried, c.queried);
        const std::vector<std::string> open =
            c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{};
        EXPECT_EQ(fake.open_paths(false), open);
        EXPECT_EQ(fake.open_paths(true), open);

        hid.close_hid_handles();
        EXPECT_TRUE(fake.open.empty());
        EXPECT_EQ(hid.query_handle, NO_HID_HANDLE);
        EXPECT_EQ(hid.write_handle, NO_HID_HANDLE);
    }
}

TEST_F(HidChannelTest, FailedWriteClosesTheChannelUntilTheNextFind)
{
    platform.interfaces = {board("board")};
    ASSERT_TRUE(channel.find_hid_device());

    platform.writes_fail = true;  // the board was unplugged
    channel.set_command(0x12);
    channel.write_hid_report();
    EXPECT_FALSE(channel.hid_found);
    EXPECT_EQ(channel.query_handle, NO_HID_HANDLE);
    EXPECT_EQ(channel.write_handle, NO_HID_HANDLE);
    EXPECT_TRUE(platform.open.empty());

    platform.interfaces.clear();
    EXPECT_FALSE(channel.find_hid_device());
    EXPECT_TRUE(platform.open.empty());

    platform.interfaces = {board("board")};  // plugged in again
    platform.writes_fail = false;
    ASSERT_TRUE(channel.find_hid_device());
    channel.write_hid_report();
    EXPECT_EQ(platform.written.size(), 1u);
    // A find while the board is open replaces the handles instead of leaking them.
    ASSERT_TRUE(channel.find_hid_device());
    EXPECT_EQ(platform.open.size(), 2u);
}

TEST_F(HidChannelTest, BoardThatCannotBeOpenedForWritingFailsEveryReport)
{
    platform.interfaces = {failing("board", &FakeInterface::can_write)};
    ASSERT_TRUE(channel.find_hid_device());
    EXPECT_EQ(channel.write_handle, NO_HID_HANDLE);

    channel.set_command(0x12);
    channel.write_hid_report();
    EXPECT_TRUE(platform.written.empty());
    EXPECT_FALSE(channel.hid_found);
    EXPECT_TRUE(platform.open.empty());
}
