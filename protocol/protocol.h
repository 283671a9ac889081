// The watchdog board's command protocol: command bytes, reply rules, frames and digit patterns.
#ifndef WATCHDOG_PROTOCOL_H
#define WATCHDOG_PROTOCOL_H

#include <array>
#include <cstddef>
#include <cstdint>

// Command bytes. A feed is any byte from CMD_FEED to CMD_FEED_MAX: n sets the timeout to n x 10 s.
constexpr uint8_t CMD_FEED = 0x01;
constexpr uint8_t CMD_FEED_MAX = 0x7F;
constexpr uint8_t CMD_PROBE = 0x80;
constexpr uint8_t CMD_DISPLAY = 0xE0;
constexpr uint8_t CMD_SET_NUMBER = 0xE1;
constexpr uint8_t CMD_QUERY_RESETS = 0xE3;
constexpr uint8_t CMD_SOUND_ON = 0xF3;
constexpr uint8_t CMD_SOUND_OFF = 0xF4;
constexpr uint8_t CMD_DISABLE = 0xFD;
constexpr uint8_t CMD_RESET_NOW = 0xFF;

// First byte of the board's answer to CMD_PROBE; the version follows, high byte first.
constexpr uint8_t PROBE_REPLY = 0x81;

// Seven-segment patterns: bit 0 is segment a (top) ... bit 6 is g (middle), bit 7 the point.
// The board's 8 lights the decimal point too, so its pattern is 0xFF rather than 0x7F.
constexpr std::array<uint8_t, 10> SEGMENT_DIGITS = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                    0x6D, 0x7D, 0x07, 0xFF, 0x6F};
constexpr uint8_t SEGMENT_LETTER_D = 0x5E;
constexpr uint8_t SEGMENT_DASH = 0x40;

// Attribute byte of a display frame: 0x10 shows the colon (hours:minutes).
constexpr uint8_t DISPLAY_ATTR_TIME = 0x10;
constexpr uint8_t DISPLAY_ATTR_COUNT = 0x00;

using DisplayFrame = std::array<uint8_t, 6>;
using NumberFrame = std::array<uint8_t, 3>;
using QueryResetsFrame = std::array<uint8_t, 2>;

// Feed byte for a timeout in seconds: the tens, fraction dropped (180 -> 0x12). No range check.
uint8_t feed_byte(int timeout_seconds);

// Total length in bytes of the command or frame that starts with this byte (1, 2, 3 or 6).
size_t command_length(uint8_t first);

// Number of reply bytes the serial rule expects for a command: 1, 3, 1, or 0 for byte 0.
size_t expected_reply_length(uint8_t cmd);

// True when a whole reply of n bytes is the one the serial rule accepts for cmd:
// 0x01-0x7F an echo, 0x80-0xFE three bytes starting cmd+1, 0xFF the single byte 0x00.
bool reply_accepted(uint8_t cmd, const uint8_t* reply, size_t n);

// Time frame for the local hour (0-23) and minute: E0, four digit patterns, 0x10.
DisplayFrame time_frame(int hour, int minute);

// Video-card count frame "d-xx": the count is taken modulo 99, as the board's firmware expects.
DisplayFrame count_frame(int cards);

// Device-number frame: E1 and the number modulo 10000 as quotient and remainder by 256.
NumberFrame number_frame(int number);

// Reset-count query: E3 followed by the version high byte of the probe reply, carried over as is.
QueryResetsFrame query_resets_frame(uint8_t version_high);

// Firmware version from the two bytes after PROBE_REPLY, and its level (version / 100).
int firmware_version(uint8_t high, uint8_t low);
int firmware_level(int version);

// Digit shown by a seven-segment pattern, or -1 when it is not one of SEGMENT_DIGITS.
int segment_digit(uint8_t pattern);

#endif
