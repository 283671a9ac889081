// uart_watchdog: how is a restart asked for, how often may it be, and what if the machine stays up?
#ifndef WATCHDOG_RESTART_POLICY_H
#define WATCHDOG_RESTART_POLICY_H

#include "watch_dog.h"

// Whether a restart asked now would go out: none is pending and the budget is not spent (a
// spent budget is said once and shown in the metrics).
bool restart_allowed(watch_dog* wd);

// Logs the reason, then runs "shutdown -r now" as a child (not waited for). Only the first
// request counts; none goes out once -max_restarts requests were made in 24 hours (the board
// still resets a machine that really hangs). False when no restart was asked for.
bool request_restart(watch_dog* wd, int64_t now_ms, restart_reason why, const char* reason);

// Follows a restart that was asked for: a shutdown command that failed, or a machine still up
// RESTART_GRACE_MS later, stops the keep-alives.
void restart_step(watch_dog* wd, int64_t now_ms);

// At start: reads the last restart recorded in the state folder (logged, and kept in the
// metrics) and the boards' reset counts seen by the last run.
void recall_last_restart(watch_dog* wd);

// A board d gave its reset count: how much it rose since the count last seen is logged and kept
// in d->resets_since; the new count is written down for the next run.
void note_board_resets(watch_dog* wd, device_stats* d, int count);

#endif
