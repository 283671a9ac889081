// The half-second tick: status text, scheduled restart, feeding, display frames, health
// checks and the board search. Portable: what it drives comes through TickHost, the time
// of day is given, so tests run it with a clock of their own.
#ifndef VIGILOR_MONITOR_TICK_H
#define VIGILOR_MONITOR_TICK_H

#include <cstdint>
#include <string>

#include "run_log.h"

// The local time of day the tick works with: the run log's broken-down time.
using LocalTime = LogTime;

// What the tick works on; the dialog implements it with the link, the checks and its controls.
class TickHost {
public:
    virtual ~TickHost() = default;
    virtual bool linked() = 0;
    virtual void send_command(uint8_t command) = 0;
    virtual void show_time_on_display() = 0;
    virtual void show_card_count_on_display() = 0;
    virtual void run_health_checks() = 0;
    virtual void find_device() = 0;
    virtual bool display_time_ticked() = 0;   // check box 1041
    virtual bool display_cards_ticked() = 0;  // check box 1052
    virtual void set_status_text(const std::string& text) = 0;  // static 1033
    virtual void log_line(const std::string& message) = 0;
    virtual void reboot_system() = 0;
};

// Counters of the tick, zero when the program starts.
extern int32_t half_ticks;
extern int32_t running_seconds;
struct StartTime {
    LocalTime when;
    bool captured;
};
extern StartTime start_time;

// The feed byte for a timeout in seconds, kept in the feed range 1-127 whatever the settings
// file says (0 would be no command, 128 and more other commands).
uint8_t feed_command(int timeout_seconds);

// The status text of static 1033 for the remaining seconds of the scheduled restart.
std::string status_text(int language, int32_t remaining_seconds);

// One tick of timer 100 at local time `now`.
void monitor_tick(TickHost& host, const LocalTime& now);

#endif
