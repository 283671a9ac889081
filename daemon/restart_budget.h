// The restarts the daemon asked for, kept on disk across reboots: the reboot-loop guard.
#ifndef WATCHDOG_RESTART_BUDGET_H
#define WATCHDOG_RESTART_BUDGET_H

#include <cstddef>
#include <cstdint>

#include "metrics.h"

constexpr int64_t BUDGET_WINDOW_S = 24 * 60 * 60;
// The newest restarts the record keeps, whatever their age (at most about 13 KB of file); it is
// also the most -max_restarts can count.
constexpr int MAX_RECORDED = 1000;

// How many restarts the file in state_dir records in the 24 hours before now (unix time); 0
// when there is no record to read (none yet, or not a regular file).
int restarts_in_window(const char* state_dir, int64_t now);

// The newest restart recorded at or before now: its unix time and reason (reason_label); false
// when none.
bool last_restart(const char* state_dir, int64_t now, int64_t* when, char* reason, size_t size);

// Records a restart at now with its reason ("unix-time reason" lines, the newest MAX_RECORDED
// kept), durably: the file is on the disk when this returns true; false with errno set
// (NOT_A_REGULAR_FILE when a FIFO or a device stands at the record's place).
bool record_restart(const char* state_dir, int64_t now, const char* reason);

// Whether a restart could be recorded in state_dir now (the folder, or where it would be made,
// is writable); false with errno set when not.
bool restart_record_writable(const char* state_dir);

// The reset count each board gave when the daemon last saw it: the next start tells from it how
// often a board reset the machine in between.
struct board_count {
    char device[DEVICE_NAME_MAX];
    int64_t count;
};
struct board_counts {
    board_count entries[MAX_DEVICE_STATS];
    int n = 0;
};

// Reads state_dir/board_resets ("count device" lines; numbers out of range and lines past
// MAX_DEVICE_STATS left out) into out (empty when there is none).
void read_board_counts(const char* state_dir, board_counts* out);

// Replaces state_dir/board_resets with counts; false with errno set when it could not.
bool write_board_counts(const char* state_dir, const board_counts& counts);

#endif
