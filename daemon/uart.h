// Serial line set-up for a watchdog board and the daemon's exchanges with one or many boards.
#ifndef WATCHDOG_UART_H
#define WATCHDOG_UART_H

#include <cstdint>
#include <termios.h>

#include "options.h"

// The boards' line rate; a byte takes ten bits on the wire (8N1): 1041 us at 9600 baud.
constexpr int LINE_RATE = 9600;
constexpr int64_t BYTE_WIRE_US = 10 * 1000000LL / LINE_RATE;

// How long an exchange waits for its reply, on the monotonic clock. A USB serial adapter may hold
// a short reply until its latency timer runs out (16 ms is a common default) and a board may
// answer late: replies up to 90 ms late must count, with room for a loaded two-core machine, where
// the board's reply and our wake-up may each come tens of milliseconds behind. The wait costs no
// feed: every board's command is written before it starts.
constexpr int EXCHANGE_DEADLINE_MS = 200;

// How often a board that answered a probe is asked for its identity before it is left out.
constexpr int IDENTITY_TRIES = 3;

// The settings as the exchanges' trace lines show them: timeout in seconds, scan period, days
// (the defaults until the daemon's own are known).
struct set_param_t {
    int32_t timeout_seconds = static_cast<int32_t>(DEFAULT_TIMEOUT_TENS * 10);
    int32_t process_scan = static_cast<int32_t>(DEFAULT_PROCESS_SCAN);
    int32_t restart_days = static_cast<int32_t>(DEFAULT_RESTART_DAYS);
};

// Opens a serial node for this process alone (locked and in exclusive mode) and sets it to raw
// 8N1 at the given rate; the descriptor, or -1 (errno EWOULDBLOCK: another program holds it;
// ENOTTY: the node opened but is no terminal).
int init_uart(const char* path, int speed);

// Opens a node read-write, non-blocking, not as controlling terminal; the descriptor, or -1.
int open_dev(const char* path);

// Sets the rate and 8N1; 0, or -1 when the data mode could not be set.
int set_com_option(int fd, int speed);

// Sets both line speeds to the rate (a rate the terminal interface does not know changes
// nothing); 0, or -1 when the line's settings could not be read or set (said on stderr).
int set_speed(int fd, int speed);

// Sets 8 data bits, 1 stop bit, no parity and makes the line raw; 0, or -1.
int set_data_mode(int fd);

// Gives up the exclusive use of a board's node and closes it.
void close_uart(int fd);

// One board's part in an exchange: 0 when the reply the command asks for came in time,
// negative otherwise; the reply's bytes as they came.
struct exchange_result {
    int result;
    bool garbled;  // a reply of the right length came, but not the one the command asks for
    bool ended;    // the line hung up (unplugged): nothing will come from this descriptor again
    uint8_t reply[4];
};

// Writes cmd to each of the n descriptors, then gathers all replies with one poll until each
// board has answered as the command's range asks or the deadline has passed. Traces each board,
// with the settings shown. What a line holds before the command is dropped first, unless
// known_empty (may be null) says of that line that it holds nothing: watched since it was last
// read, it has sent nothing.
void exchange_all(const int* fds, int n, uint8_t cmd, exchange_result* results,
                  const set_param_t& shown = set_param_t(), const bool* known_empty = nullptr);

// One board's exchange: 0 when its reply was accepted, negative otherwise.
int send_to_uart(int fd, uint8_t cmd, const set_param_t& shown = set_param_t());

// What an identity probe learnt of a device.
enum identity { IDENTIFIED, NOT_A_BOARD, NO_IDENTITY };

// Identity probes on n devices at once: CMD_PROBE, wanting 0x81 and a version other than 0000.
// A device that gives no reply or a short one is asked again, up to IDENTITY_TRIES times.
// versions (may be null) receives each version, 0 when none came.
void identify_all(const int* fds, int n, identity* results, uint16_t* versions = nullptr);

// Asks n boards at once for the count of resets they have done: CMD_QUERY_RESETS and the high
// byte of each one's version; the count is the second byte of a reply of at least two bytes
// that came after the query, -1 when none came before the deadline.
void query_resets_all(const int* fds, int n, const uint16_t* versions, int* counts);

// One device's identity probe: true when it said it is a board.
bool is_zarvon_watchdog(int fd);

#endif
