// The program-wide state, with its values before the settings are loaded.
#include "app_state.h"

int timeout_seconds = 0;
int restart_days = 0;
uint8_t initial_card_count = 0;
int display_phase = 0;
bool help_panel_open = false;
bool picking_program = false;
int8_t language = 1;
uint8_t net_notlink_times = 0;
