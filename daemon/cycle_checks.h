// uart_watchdog: what does each cycle check besides the feeds? The process, the days, the video
// cards, and the metrics file.
#ifndef WATCHDOG_CYCLE_CHECKS_H
#define WATCHDOG_CYCLE_CHECKS_H

#include "watch_dog.h"

// Judges one script output: counts "is_run=false" in wd->monitor_count, clears on "is_run=true";
// true when the sixth answer in a row asks for the machine restart (the counter is then back at 0)
// and a restart may go out (restart_allowed): only then are "restart now." and "reboot computer." logged.
bool judge_process_output(watch_dog* wd, const char* output);

// The process-check step of a cycle at now_ms: starts the script when due, judges it when it
// has ended or timed out.
void check_step(watch_dog* wd, int64_t now_ms);

// The day test of a cycle at now_ms: asks for the restart once the days have run out.
void day_step(watch_dog* wd, int64_t now_ms);

// The video-card check of a cycle: fewer cards than at start for VIDEO_CARD_CHECKS counts in a
// row asks for the restart.
void video_card_step(watch_dog* wd, int64_t now_ms);

// Writes the metrics file when an event asks for it or METRICS_PERIOD_MS has passed.
void metrics_step(watch_dog* wd, int64_t now_ms);

#endif
