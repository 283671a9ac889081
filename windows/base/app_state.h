// Program-wide state shared by the dialog's handlers, the tick and the settings.
#ifndef VIGILOR_APP_STATE_H
#define VIGILOR_APP_STATE_H

#include <cstdint>

extern int timeout_seconds;         // feed timeout in seconds (config "timeout=")
extern int restart_days;            // scheduled restart period in days, 0 = none
extern uint8_t initial_card_count;  // video cards counted when the dialog opened
extern int display_phase;           // seconds counter pacing the board's display frames
extern bool help_panel_open;        // the side panel was opened by a help button
extern bool picking_program;        // "Add" was clicked and no entry taken yet
extern int8_t language;             // 0 English, 1 Chinese
extern uint8_t net_notlink_times;   // consecutive failed website checks

#endif
