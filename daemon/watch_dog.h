// uart_watchdog's state: what the running daemon keeps between cycles, its limits and clocks.
#ifndef WATCHDOG_WATCH_DOG_H
#define WATCHDOG_WATCH_DOG_H

#include <climits>
#include <cstdint>
#include <ctime>
#include <sys/types.h>

#include "metrics.h"
#include "options.h"
#include "plain_file.h"
#include "process_check.h"
#include "restart_budget.h"
#include "run_log.h"
#include "uart.h"
#include "version.h"

constexpr int MAX_BOARDS = 20;
constexpr int PROCESS_RESTART_THRESHOLD = 6;
constexpr int64_t CYCLE_MS = 1000;
constexpr int64_t DAY_MS = 24LL * 60 * 60 * 1000;
// Failed keep-alives in a row after which a board leaves the list (alone: the others stay).
constexpr int FAILS_TO_DROP = 2;
// How often every board in the list is sent its timeout byte again: a board disabled or reset
// behind the daemon's back (a power dip, another program on the port) counts again.
constexpr int64_t REARM_MS = 60 * 1000;
// How often the pending command is sent before it is given up.
constexpr int PENDING_TRIES = 3;
// How long the machine may stay up after a restart was asked before the daemon stops feeding
// the boards, so that they reset it.
constexpr int64_t RESTART_GRACE_MS = 5 * 60 * 1000;
// The longest timeout, given to every board when the daemon stops (1270 s).
constexpr uint8_t STOP_TIMEOUT_BYTE = 0x7F;

// One board in the list: its node, descriptor and failed keep-alives in a row.
struct board {
    int fd;
    int fails;
    device_stats* stats;  // what the metrics keep of it
    char name[DEVICE_NAME_MAX];
};

// Seconds of the wall clock (unix time).
int64_t unix_now();

// Milliseconds on CLOCK_BOOTTIME: it never jumps with the wall clock and counts suspended time.
int64_t boot_ms();

// A node that gave no board at its last probe: left alone by the scans that follow while it
// stays the same device, for at most IDLE_REPROBE_MS.
struct quiet_node {
    uint64_t name_hash;
    uint64_t device_hash;  // the node and what it points to, as they were when probed
    int64_t since_ms;
};
constexpr int64_t IDLE_REPROBE_MS = 10 * 1000;
constexpr int MAX_QUIET_NODES = 256;

// A node that was a board in this run and is out of the list (it missed keep-alives, its line
// hung up, a later scan left it out): probed with every round until it answers, then taken back.
struct lost_board {
    int fd;  // -1 while the node cannot be opened (unplugged)
    device_stats* stats;
    char name[DEVICE_NAME_MAX];
};
constexpr int MAX_LOST_BOARDS = 2 * MAX_BOARDS;

// The boards' lines as the wait between two cycles watched them. A reply that comes after its
// exchange gave up (or any stray byte) lands in that wait: a line the wait's polls saw silent up
// to the next round holds nothing, and the round's probe goes out without a flush before it.
enum line_seen {
    LINE_UNSEEN,  // watched, no poll has looked yet: flushed if the round comes now
    LINE_SILENT,  // the last poll found nothing on it
    LINE_SPOKE,   // something came or the line hung up: flushed, and watched no more this wait
};
struct line_watch {
    int fds[MAX_BOARDS];
    line_seen seen[MAX_BOARDS];
    int count = 0;  // 0: nothing known of any line (every round's probe is flushed first)
};

// Where a restart that the daemon asked for stands.
enum restart_state {
    RESTART_NONE,      // none asked
    RESTART_ASKED,     // the shutdown command runs or has run; the machine should go down
    RESTART_STARVING,  // it did not: no more keep-alives, the boards reset the machine
};

// Everything the running daemon keeps between cycles.
struct watch_dog {
    watch_dog_options options;  // options.devices: the nodes auto_scan looks at
    set_param_t set_param;      // the settings as the exchanges' trace shows them
    run_log log;
    board boards[MAX_BOARDS];
    int count = 0;
    line_watch watch;  // the boards' lines during the wait before the next round
    bool last_scan_empty = false;
    struct timespec scanned_dir_mtime = {};  // of the folder the last empty scan listed
    bool scan_open_failed = false;           // a node of the last scan could not be opened
    quiet_node quiet[MAX_QUIET_NODES];
    int quiet_count = 0;
    bool quiet_overflow = false;            // a quiet node had to be forgotten for room
    char scan_from[PATH_MAX] = {};          // where the next scan goes on ("": from the start)
    int64_t scanned_ms = -IDLE_REPROBE_MS;  // when the last scan ran
    int64_t looked_ms = -IDLE_REPROBE_MS;   // when the nodes' folder was last looked at
    lost_board lost[MAX_LOST_BOARDS];
    int lost_count = 0;
    int64_t rearmed_ms = 0;     // when the boards last had their timeout byte
    bool lock_said = false;     // the memory lock's failure was logged
    int32_t pending = 0;        // the -restart_now byte still to be acknowledged, 0 for none
    int pending_tries = 0;
    int64_t start_ms = 0;       // boot clock at start: the days are counted from here
    struct tm start_local = {};
    int32_t days_count = 0;
    int32_t cycles_since_check = 0;
    process_check check;
    int32_t monitor_count = 0;  // "is_run=false" answers since the last "is_run=true" or restart
    bool script_missing_said = false;
    restart_state restart = RESTART_NONE;
    int64_t restart_asked_ms = 0;
    pid_t shutdown_pid = -1;
    bool budget_said = false;
    int32_t cycles_since_cards = 0;
    int cards_low = 0;              // video-card counts in a row below the one at start
    daemon_stats stats;
    board_counts seen_resets;  // each board's reset count when last seen (this run or the last)
    bool board_counts_failure_said = false;
    int64_t metrics_written_ms = 0;
    bool metrics_due = true;        // an event happened: write the metrics file at once
    bool metrics_failure_said = false;
    kept_replacement metrics_kept;  // the metrics file's files and folder, open between rewrites
    bool stopped = false;                // stop_daemon ran: the boards have their 1270 s
    daemon_state told_state = STATE_COUNT;  // the state systemd was last told (none yet)
    int64_t (*wall_now)() = unix_now;  // unix time: for the restart record and the metrics
    int64_t (*boot_now)() = boot_ms;   // the cycle's clock: the days and every period
};

// Sets up a daemon state from accepted options; start_ms and the start's local time from now.
// The log goes to options.log_file and the trace shows the options' settings.
void watch_dog_init(watch_dog* wd, const watch_dog_options& options, int64_t now_ms, time_t wall);

// What the daemon is doing now (a restart's fate first, then whether it has boards).
daemon_state current_state(const watch_dog* wd);

// Tells systemd the state and how many boards are kept alive (READY=1 first when ready).
void notify_boards(watch_dog* wd, bool ready);

// Brings the state into the metrics; tells systemd when it changed. True when it changed.
bool update_state(watch_dog* wd);

#endif
