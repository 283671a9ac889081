// Vigilor.exe /disable: the board disabled for maintenance, without the dialog.
#ifndef VIGILOR_MAINTENANCE_SWITCH_H
#define VIGILOR_MAINTENANCE_SWITCH_H

// True when the command line holds the switch (any case), as a word of its own.
bool command_line_has(const char* command_line, const char* word);

// Searches the board as the dialog does (HID first, then COM1-COM15), sends it CMD_DISABLE
// and logs it in RunLog.txt; the exit status: 0 disabled, 1 no board found.
int disable_board_alone();

// Asks the running Vigilor to disable the board and end, and waits for its answer; the exit
// status: 0 disabled, 1 when it found no board or did not answer.
int disable_board_through_running();

#endif
