// The board protocol: feed bytes, reply rules, frame builders and version levels.
#include <gtest/gtest.h>

#include <vector>

#include "protocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <size_t N>
Bytes bytes(const std::array<uint8_t, N>& a)
{
    return Bytes(a.begin(), a.end());
}

TEST(Protocol, FeedByteIsTheTimeoutInTens)
{
    EXPECT_EQ(feed_byte(180), 0x12);
    EXPECT_EQ(feed_byte(10), 0x01);
    EXPECT_EQ(feed_byte(1270), 0x7F);
    EXPECT_EQ(feed_byte(1279), 0x7F);  // fraction dropped
}

TEST(Protocol, DisplayAndNumberFrames)
{
    struct Case {
        const char* what;
        Bytes got;
        Bytes want;
    };
    const Case cases[] = {
        {"09:05", bytes(time_frame(9, 5)), {0xE0, 0x3F, 0x6F, 0x3F, 0x6D, 0x10}},
        {"18:30, the 8 lights the point", bytes(time_frame(18, 30)), {0xE0, 0x06, 0xFF, 0x4F, 0x3F, 0x10}},
        {"00:00", bytes(time_frame(0, 0)), {0xE0, 0x3F, 0x3F, 0x3F, 0x3F, 0x10}},
        {"2 cards", bytes(count_frame(2)), {0xE0, 0x5E, 0x40, 0x3F, 0x5B, 0x00}},
        {"99 cards wrap to 00", bytes(count_frame(99)), {0xE0, 0x5E, 0x40, 0x3F, 0x3F, 0x00}},
        {"100 cards show 01", bytes(count_frame(100)), {0xE0, 0x5E, 0x40, 0x3F, 0x06, 0x00}},
        {"number 1234", bytes(number_frame(1234)), {0xE1, 0x04, 0xD2}},
        {"number 12345 keeps 2345", bytes(number_frame(12345)), {0xE1, 0x09, 0x29}},
        {"number 0", bytes(number_frame(0)), {0xE1, 0x00, 0x00}},
        {"number 9999", bytes(number_frame(9999)), {0xE1, 0x27, 0x0F}},
        {"query carries the version byte", bytes(query_resets_frame(0x03)), {0xE3, 0x03}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Protocol, ReplyRuleCoversTheWholeByteRange)
{
    struct Case {
        uint8_t cmd;
        Bytes reply;
        bool accepted;
    };
    const Case cases[] = {
        {0x12, {0x12}, true},
        {0x12, {0x12, 0x12}, false},  // two bytes are not an echo
        {0x12, {0x13}, false},
        {0x7F, {0x7F}, true},
        {CMD_PROBE, {0x81, 0x03, 0x84}, true},
        {CMD_PROBE, {0x81, 0x00, 0x00}, true},  // judged by the first byte only
        {CMD_PROBE, {0x80, 0x03, 0x84}, false},
        {CMD_PROBE, {0x81, 0x03}, false},
        {CMD_SOUND_ON, {0xF4, 0x00, 0x00}, true},
        {0xFE, {0xFF, 0x01, 0x02}, true},
        {CMD_RESET_NOW, {0x00}, true},
        {CMD_RESET_NOW, {0xFF}, false},
        {0x00, {0x00}, false},  // byte 0 is never accepted
        {0x00, {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reply_accepted(c.cmd, c.reply.data(), c.reply.size()), c.accepted)
            << "command " << int(c.cmd) << ", " << c.reply.size() << " bytes";
}

TEST(Protocol, CommandLengthsAndSegments)
{
    EXPECT_EQ(command_length(CMD_DISPLAY), 6u);
    EXPECT_EQ(command_length(CMD_SET_NUMBER), 3u);
    EXPECT_EQ(command_length(CMD_QUERY_RESETS), 2u);
    EXPECT_EQ(command_length(CMD_PROBE), 1u);
    for (int d = 0; d < 10; ++d)
        EXPECT_EQ(segment_digit(SEGMENT_DIGITS[d]), d);
    EXPECT_EQ(segment_digit(0x7F), -1);  // the board's 8 is 0xFF, not 0x7F
}

TEST(Protocol, VersionAndLevel)
{
    EXPECT_EQ(firmware_version(0x03, 0x84), 0x0384);
    EXPECT_EQ(firmware_level(firmware_version(0x03, 0x84)), 9);
    EXPECT_EQ(firmware_level(firmware_version(0x03, 0x83)), 8);
}

}  // namespace
