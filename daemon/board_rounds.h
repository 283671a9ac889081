// uart_watchdog: how is every board kept fed? The keep-alive round, lost boards, re-arming, stopping.
#ifndef WATCHDOG_BOARD_ROUNDS_H
#define WATCHDOG_BOARD_ROUNDS_H

#include <poll.h>

#include "watch_dog.h"

// Sends the timeout byte to the boards of the list from index first on.
void send_timeouts(watch_dog* wd, int first = 0);

// One keep-alive round: a probe to every board and every lost one, replies gathered under one
// deadline; then the pending command. A board that failed FAILS_TO_DROP rounds in a row, or
// whose line hung up, leaves the list alone; a lost one that answers as a board is taken back
// and sent its timeout byte.
void keepalive_round(watch_dog* wd);

// Starts watching the boards' lines for the wait before the next round: none seen yet.
void watch_lines(watch_dog* wd);

// The lines still watched, as poll entries (POLLIN) written from p on; how many. At most
// MAX_BOARDS.
int watched_lines(const watch_dog* wd, struct pollfd* p);

// What a poll over watched_lines' k entries saw (ready: the poll's result): a line with any event
// spoke (it is flushed before its probe, and watched no more until the round), the others were
// seen silent. A poll that failed (a signal) saw nothing: those lines count as not seen.
void lines_seen(watch_dog* wd, const struct pollfd* p, int k, int ready);

// The boards' part of a cycle: the round, then (after the replies are in) a scan for new nodes
// (every cycle while the list is empty, else every IDLE_REPROBE_MS), the lost nodes opened
// again for the next round, and the timeout byte every REARM_MS. Nothing once the daemon has
// stopped feeding so that the boards reset the machine.
void cycle_boards(watch_dog* wd, int64_t now_ms);

// Stopping on a signal: every board gets the longest timeout, the script is killed, all logged.
void stop_daemon(watch_dog* wd, int signal_number);

#endif
