// Loading config.inf into the main dialog and saving the dialog back into it.
#ifndef VIGILOR_SETTINGS_H
#define VIGILOR_SETTINGS_H

#include <windows.h>

// The dialog whose controls hold the settings; set once it exists.
void attach_settings_dialog(HWND dialog);

// Reads config.inf into the controls and variables; a missing key keeps its value.
void load_settings();

// Rewrites config.inf whole from the controls and variables, then disables "Save config".
void save_settings();

#endif
