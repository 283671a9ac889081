// Frame builders and reply rules of the watchdog board's command protocol.
#include "protocol.h"

uint8_t feed_byte(int timeout_seconds)
{
    return static_cast<uint8_t>(timeout_seconds / 10);
}

size_t command_length(uint8_t first)
{
    switch (first) {
    case CMD_DISPLAY:
        return 6;
    case CMD_SET_NUMBER:
        return 3;
    case CMD_QUERY_RESETS:
        return 2;
    default:
        return 1;
    }
}

size_t expected_reply_length(uint8_t cmd)
{
    if (cmd == 0)
        return 0;
    if (cmd <= CMD_FEED_MAX || cmd == CMD_RESET_NOW)
        return 1;
    return 3;
}

bool reply_accepted(uint8_t cmd, const uint8_t* reply, size_t n)
{
    size_t want = expected_reply_length(cmd);
    if (want == 0 || n != want)
        return false;
    if (cmd <= CMD_FEED_MAX)
        return reply[0] == cmd;
    if (cmd == CMD_RESET_NOW)
        return reply[0] == 0x00;
    return reply[0] == static_cast<uint8_t>(cmd + 1);
}

DisplayFrame time_frame(int hour, int minute)
{
    return {CMD_DISPLAY,
            SEGMENT_DIGITS[(hour / 10) % 10],
            SEGMENT_DIGITS[hour % 10],
            SEGMENT_DIGITS[(minute / 10) % 10],
            SEGMENT_DIGITS[minute % 10],
            DISPLAY_ATTR_TIME};
}

DisplayFrame count_frame(int cards)
{
    // Modulo 99, not 100: 99 cards read "d-00" on the board, as the Windows program always showed.
    int c = cards % 99;
    if (c < 0)
        c = -c;
    return {CMD_DISPLAY, SEGMENT_LETTER_D, SEGMENT_DASH, SEGMENT_DIGITS[c / 10],
            SEGMENT_DIGITS[c % 10], DISPLAY_ATTR_COUNT};
}

NumberFrame number_frame(int number)
{
    int r = number % 10000;  // keeps the sign of the entry, like C's remainder
    return {CMD_SET_NUMBER, static_cast<uint8_t>(r / 256), static_cast<uint8_t>(r % 256)};
}

QueryResetsFrame query_resets_frame(uint8_t version_high)
{
    return {CMD_QUERY_RESETS, version_high};
}

int firmware_version(uint8_t high, uint8_t low)
{
    return high * 256 + low;
}

int firmware_level(int version)
{
    return version / 100;
}

int segment_digit(uint8_t pattern)
{
    for (size_t d = 0; d < SEGMENT_DIGITS.size(); ++d)
        if (SEGMENT_DIGITS[d] == pattern)
            return static_cast<int>(d);
    return -1;
}
