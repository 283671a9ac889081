// uart_watchdog: start-up, board discovery, the once-a-second cycle, restarts and stopping.
#ifndef WATCHDOG_WATCH_DOG_H
#define WATCHDOG_WATCH_DOG_H

#include <climits>
#include <cstdint>
#include <ctime>
#include <sys/types.h>

#include "metrics.h"
#include "options.h"
#include "process_check.h"
#include "run_log.h"
#include "uart.h"

constexpr int WDG_VERSION = 0x201;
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
    bool last_scan_empty = false;
    struct timespec scanned_dir_mtime = {};  // of the folder the last empty scan listed
    bool scan_open_failed = false;           // a node of the last scan could not be opened
    quiet_node quiet[MAX_QUIET_NODES];
    int quiet_count = 0;
    bool quiet_overflow = false;            // a quiet node had to be forgotten for room
    char scan_from[PATH_MAX] = {};          // where the next scan goes on ("": from the start)
    int64_t scanned_ms = -IDLE_REPROBE_MS;  // when the last scan ran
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
    int64_t metrics_written_ms = 0;
    bool metrics_due = true;        // an event happened: write the metrics file at once
    bool metrics_failure_said = false;
    int64_t (*wall_now)() = unix_now;  // unix time: for the restart record and the metrics
};

// Milliseconds on CLOCK_BOOTTIME: it never jumps with the wall clock and counts suspended time.
int64_t boot_ms();

// Sets up a daemon state from accepted options; start_ms and the start's local time from now.
// The log goes to options.log_file and the trace shows the options' settings.
void watch_dog_init(watch_dog* wd, const watch_dog_options& options, int64_t now_ms, time_t wall);

// Lists the device nodes matching a pattern, sorted as `ls` sorts them in the C locale; the
// number found (at most max), names written into names[i] (each PATH_MAX bytes).
int list_devices(const char* pattern, char (*names)[PATH_MAX], int max);

// Finds boards among the matching nodes that are neither in the list nor lost, and adds them at
// the end of the list (at most 20 in all); the number added. Every device is probed at once, then
// sound-on and the identity probe go to those that answered. A board beyond the 20th is disabled
// and left out. At most MAX_NODES terminals are opened in one scan; the next goes on from there.
int auto_scan(watch_dog* wd, int64_t now_ms);

// Sends the timeout byte to the boards of the list from index first on.
void send_timeouts(watch_dog* wd, int first = 0);

// One keep-alive round: a probe to every board and every lost one, replies gathered under one
// deadline; then the pending command. A board that failed FAILS_TO_DROP rounds in a row, or
// whose line hung up, leaves the list alone; a lost one that answers as a board is taken back
// and sent its timeout byte.
void keepalive_round(watch_dog* wd);

// The boards' part of a cycle: the round, then (after the replies are in) a scan for new nodes
// (every cycle while the list is empty, else every IDLE_REPROBE_MS), the lost nodes opened
// again for the next round, and the timeout byte every REARM_MS. Nothing once the daemon has
// stopped feeding so that the boards reset the machine.
void cycle_boards(watch_dog* wd, int64_t now_ms);

// Locks the daemon's memory once start-up is done, so that no page of the feeding path has to
// be read back from disk when memory runs short. A failure is logged once; the daemon goes on.
void lock_memory(watch_dog* wd);

// Judges one script output: counts "is_run=false" in wd->monitor_count, clears on "is_run=true";
// true when the sixth answer in a row asks for the machine restart (the counter is then back at 0).
bool judge_process_output(watch_dog* wd, const char* output);

// The process-check step of a cycle at now_ms: starts the script when due, judges it when it
// has ended or timed out.
void check_step(watch_dog* wd, int64_t now_ms);

// The day test of a cycle at now_ms: asks for the restart once the days have run out.
void day_step(watch_dog* wd, int64_t now_ms);

// Follows a restart that was asked for: a shutdown command that failed, or a machine still up
// RESTART_GRACE_MS later, stops the keep-alives.
void restart_step(watch_dog* wd, int64_t now_ms);

// Logs the reason, then runs "shutdown -r now" as a child (not waited for). Only the first
// request counts; none goes out once -max_restarts requests were made in 24 hours (the board
// still resets a machine that really hangs). False when no restart was asked for.
bool request_restart(watch_dog* wd, int64_t now_ms, restart_reason why, const char* reason);

// The video-card check of a cycle: fewer cards than at start for VIDEO_CARD_CHECKS counts in a
// row asks for the restart.
void video_card_step(watch_dog* wd, int64_t now_ms);

// Writes the metrics file when an event asks for it or METRICS_PERIOD_MS has passed.
void metrics_step(watch_dog* wd, int64_t now_ms);

// Stopping on a signal: every board gets the longest timeout, the script is killed, all logged.
void stop_daemon(watch_dog* wd, int signal_number);

// "-disable": finds the boards and sends each CMD_DISABLE; 0 when at least one was disabled.
int disable_boards(const watch_dog_options& options);

// The daemon: start lines, options, lock, first scan and the cycle until a stop signal.
// Returns 255 on a usage or settings error, 1 when another copy runs, 0 after a stop.
int watch_dog_main(int argc, char* argv[]);

#endif
