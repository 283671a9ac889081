// The restarts the daemon asked for, kept on disk across reboots: the reboot-loop guard.
#ifndef WATCHDOG_RESTART_BUDGET_H
#define WATCHDOG_RESTART_BUDGET_H

#include <cstdint>

constexpr const char* DEFAULT_STATE_DIR = "/var/lib/uart_watchdog";
constexpr int64_t BUDGET_WINDOW_S = 24 * 60 * 60;

// How many restarts the file in state_dir records in the 24 hours before now (unix time).
int restarts_in_window(const char* state_dir, int64_t now);

// Records a restart at now with its reason ("unix-time reason" lines, older than the window
// left out), durably: the file is on the disk when this returns true.
bool record_restart(const char* state_dir, int64_t now, const char* reason);

#endif
