// The restarts the daemon asked for, kept on disk across reboots: the reboot-loop guard.
#ifndef WATCHDOG_RESTART_BUDGET_H
#define WATCHDOG_RESTART_BUDGET_H

#include <cstdint>

constexpr int64_t BUDGET_WINDOW_S = 24 * 60 * 60;

// How many restarts the file in state_dir records in the 24 hours before now (unix time); 0
// when there is no record to read (none yet, or not a regular file).
int restarts_in_window(const char* state_dir, int64_t now);

// Records a restart at now with its reason ("unix-time reason" lines, older than the window
// left out), durably: the file is on the disk when this returns true; false with errno set
// (NOT_A_REGULAR_FILE when a FIFO or a device stands at the record's place).
bool record_restart(const char* state_dir, int64_t now, const char* reason);

// Whether a restart could be recorded in state_dir now (the folder, or where it would be made,
// is writable); false with errno set when not.
bool restart_record_writable(const char* state_dir);

#endif
