// uart_watchdog: how does the daemon start, run its cycle and stop? Options, lock, signals, -disable.
#ifndef WATCHDOG_DAEMON_MAIN_H
#define WATCHDOG_DAEMON_MAIN_H

#include <csignal>

#include "watch_dog.h"

// One cycle at wd->boot_now(): the keep-alive round first, then the process check, the video
// cards, the day test, the restart policy and the metrics file.
void run_cycle(watch_dog* wd);

// One wait between two cycles: up to left_ms, or until the script's output (read as it comes) or
// a signal of wait_mask (null: none) comes; the boards' lines watched since watch_lines meanwhile.
void wait_step(watch_dog* wd, int64_t left_ms, const sigset_t* wait_mask);

// The usage lines on standard output: every option word the parser takes.
void print_usage(const char* program);

// "-disable": finds the boards and sends each CMD_DISABLE; 0 when at least one was disabled.
int disable_boards(const watch_dog_options& options);

// The daemon: start lines, options, lock, first scan and the cycle until a stop signal.
// Returns 255 on a usage or settings error, 1 when another copy runs, 0 after a stop.
int watch_dog_main(int argc, char* argv[]);

#endif
