// The health checks every CHECK_PERIOD_SECONDS: program window, video cards, website.
// Portable: the dialog, the machine and the board come through interfaces.
#ifndef VIGILOR_HEALTH_CHECKS_H
#define VIGILOR_HEALTH_CHECKS_H

#include <cstdint>

#include "board_link.h"
#include "monitor_needs.h"

// Consecutive website failures that ask the board for a reset: the second to the fourth. The
// counter survives the reset, so a site that stays down costs three restarts, then only log lines.
constexpr int WEBSITE_RESET_FIRST = 2;
constexpr int WEBSITE_RESET_LAST = 4;

// The website failure count after one more failure: it stops at 255 instead of wrapping to 0,
// which would open the reset window again for a site that stays down.
uint8_t count_failure(uint8_t count);

// Empties the process list and looks for the watched program's window; logs
// "\"title\" is not running!" when it is missing. Also the program Test button's check.
bool program_running(MonitorView& view, HostSystem& system);

// One pass of the three checks, with the reset requests they call for.
void run_health_checks(MonitorView& view, HostSystem& system, BoardLink& board);

#endif
