// uart_watchdog's state for fleets: counters it keeps, the Prometheus text file it writes, and
// the summary "-status" prints from that file.
#ifndef WATCHDOG_METRICS_H
#define WATCHDOG_METRICS_H

#include <cstddef>
#include <cstdint>
#include <ctime>

struct kept_replacement;

// The file is written at every event and otherwise at most this often (flash-friendly).
constexpr int64_t METRICS_PERIOD_MS = 10 * 1000;
// "-status" says the daemon feeds when every board had a keep-alive this recently.
constexpr int64_t FED_WITHIN_S = 10;

constexpr int MAX_DEVICE_STATS = 32;
constexpr int DEVICE_NAME_MAX = 160;

// Why the daemon asked for a restart; the `reason` label of the restart counter.
enum restart_reason { REASON_PROCESS_CHECK, REASON_SCHEDULED, REASON_NOT_A_BOARD, REASON_VIDEO_CARDS, REASON_COUNT };
const char* reason_label(restart_reason reason);
// A reason label in words ("process_check": "process check"; "": "unknown").
void reason_words(const char* label, char* out, size_t size);
// A unix time as this machine's local time, "2026-12-17 11:15:50".
void local_stamp(int64_t when, char* out, size_t size);

// What the daemon is doing, one of these at a time: the `state` label of uart_watchdog_state.
enum daemon_state {
    STATE_FEEDING,          // boards linked and kept alive
    STATE_NO_BOARD,         // running, but no board to keep alive
    STATE_STOPPED,          // stopped cleanly: the boards were given 1270 s and reset after it
    STATE_DISABLED,         // "-disable": the boards count nothing (maintenance)
    STATE_RESTART_PENDING,  // a restart was asked for; the machine should go down
    STATE_STARVING,         // the restart did not happen: no more keep-alives, the boards reset
    STATE_BUDGET_SPENT,     // a restart was due but -max_restarts were asked in 24 hours
    STATE_COUNT
};
const char* state_label(daemon_state state);

// What is known of one board, kept by device name across rescans.
struct device_stats {
    char device[DEVICE_NAME_MAX];
    bool linked;
    uint16_t firmware;
    int64_t last_keepalive;  // unix time of the last good keep-alive, 0 for none
    uint64_t failures;       // failed keep-alives in all
    uint64_t drops;          // times it left the list (missed keep-alives, line hung up)
    int reset_count;         // the board's own count of resets, -1 when it did not say
    int resets_since;        // how much that count rose since the last run, -1 when unknown
};

// Everything the metrics file shows.
struct daemon_stats {
    int64_t start_time = 0;  // unix time
    daemon_state state = STATE_NO_BOARD;
    int boards_linked = 0;
    device_stats devices[MAX_DEVICE_STATS] = {};
    int device_count = 0;
    int check_failures_in_row = 0;
    int64_t check_last_verdict = 0;
    int64_t check_last_good = 0;
    uint64_t check_timeouts = 0;
    uint64_t restarts[REASON_COUNT] = {};
    bool budget_spent = false;
    int64_t last_restart_time = 0;  // of the last restart the record holds (unix time), 0: none
    char last_restart_reason[32] = {};
    int max_restarts = 0;
    int video_cards = -1;           // counted now, -1 when not watched
    int video_cards_expected = -1;  // counted at start
};

// The entry of a device, added when new (the oldest unlinked one makes room when full).
device_stats* stats_for(daemon_stats* stats, const char* device);

// Writes the state in Prometheus' text format to path, through a temporary file beside it
// (path.tmp) swapped into its place, so that a reader never sees half a file; path.tmp then
// keeps the earlier state, to be written over next time. False when it failed (errno
// NOT_A_REGULAR_FILE when something other than a regular file stands at path). With kept, the
// files and their folder stay open in it for the next write (see kept_replacement).
bool write_metrics(const daemon_stats& stats, const char* path, int64_t now,
                   kept_replacement* kept = nullptr);

// "-status": reads the metrics file and prints a summary. 0 when the daemon fed every board in
// the last FED_WITHIN_S seconds of the file's state and the file is fresh, 1 when not (or when
// nothing holds lock_path: no daemon runs), 2 when there is no state to read. A null lock_path
// asks no lock.
int print_status(const char* path, int64_t now, const char* lock_path = nullptr);

#endif
