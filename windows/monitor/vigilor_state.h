// Everything Vigilor remembers between messages, in one struct the dialog owns and hands to the
// tick and the checks by reference. A test builds a fresh one: nothing to reset by hand.
#ifndef VIGILOR_VIGILOR_STATE_H
#define VIGILOR_VIGILOR_STATE_H

#include <cstdint>
#include <string>

#include "app_state.h"
#include "local_time.h"

// The tick's counters (monitor_tick.cpp writes them all).
struct TickState {
    int32_t half_ticks = 0;       // ticks counted within the current second: 0 or 1
    int32_t running_seconds = 0;  // seconds counted by the tick since the program started
    LocalTime start_time = {0, 0, 0, 0, 0, 0};  // local time of the first tick
    bool start_captured = false;
    // A planned restart of Windows is under way (the scheduled one, or the session ending):
    // the board is fed its longest timeout instead of the operator's. Set by
    // hold_board_for_restart, cleared by restart_called_off.
    bool restart_under_way = false;
    uint64_t feeds = 0;  // feeds the link took (still linked after the write)
};

// The website test in progress, if any, and who waits for its outcome; and what the run log has
// been told about the address and about checks that could not start a test. Written by
// health_checks.cpp.
struct PendingWebsiteTest {
    bool running = false;
    bool for_check = false;            // the periodic check counts it
    bool for_button = false;           // the Test button logs it
    int seconds = 0;                   // seconds the tick has waited for it
    std::string refused_address = "";  // the refused address last logged; "" when none
    bool not_started_logged = false;   // a check found no room for a test and said so
};

// The program and video-card checks as the status text shows them. Written by
// health_checks.cpp.
struct CheckStates {
    int picker_seconds = 0;  // seconds the picker has been open (picking_program set)
    int hung_seconds = 0;    // seconds in a row the watched window has not responded
    int failures = 0;        // checks in a row that found the program not running
    bool checked = false;    // a check has looked for the program
    int card_failures = 0;   // checks in a row that found the video-card count changed
    bool cards_checked = false;
};

// Why Vigilor asked for a reset: the `reason` label of the metrics' reset counter.
enum ResetReason {
    RESET_WINDOW,       // the program window gone or hung
    RESET_VIDEO_CARDS,  // the video-card count changed
    RESET_WEBSITE,      // the website failed its checks
    RESET_SCHEDULED,    // the scheduled restart
    RESET_BUTTON,       // "Reset now"
    RESET_REASON_COUNT
};

// What the metrics file shows beyond the other states. The reset counts are advanced where the
// reset is asked for; the rest by metrics_step (vigilor_metrics.cpp).
struct MetricsState {
    int64_t start_time = 0;      // unix time of the first step, 0 before it
    int64_t last_feed_time = 0;  // unix time of the last feed the link took, 0 for none
    uint64_t feeds_seen = 0;     // TickState::feeds when last looked at
    int board_resets = -1;       // the board's own count of resets, -1 while unknown
    uint64_t resets_asked[RESET_REASON_COUNT] = {};
    bool disabled = false;       // the board was told to count nothing (CMD_DISABLE) and
                                 // has had no feed since
    bool ended = false;          // Vigilor is ending
    std::string events_written;  // what the last file said of the events (see metrics_step)
    int64_t written_ms = 0;      // when the file was last written, 0 for never
    bool write_failure_said = false;  // the run log said the file could not be written
};

struct VigilorState {
    AppState app;  // settings and flags shared with the dialog and the link
    TickState tick;
    PendingWebsiteTest website_test;
    CheckStates checks;
    MetricsState metrics;
};

#endif
