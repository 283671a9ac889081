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

struct VigilorState {
    AppState app;  // settings and flags shared with the dialog and the link
    TickState tick;
    PendingWebsiteTest website_test;
    CheckStates checks;
};

#endif
