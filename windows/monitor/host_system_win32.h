// The Windows side of the health checks: windows, video cards, website, and the system restart.
#ifndef VIGILOR_HOST_SYSTEM_WIN32_H
#define VIGILOR_HOST_SYSTEM_WIN32_H

#include <windows.h>

#include <string>
#include <vector>

#include "monitor_needs.h"

// The machine as the tick and the checks see it, over the functions below.
HostSystem& windows_host_system();

// The visible top-level windows of the last enumeration, in enumeration order.
extern std::vector<HWND> window_table;

// Enumeration callback: keeps the window in window_table when it is visible; always continues.
BOOL CALLBACK collect_visible_window(HWND window, LPARAM unused);

// Clears window_table and fills it with the visible top-level windows of the desktop.
void enumerate_visible_windows();

// A window's title as the checks compare it: its first 127 bytes ("" for a window gone).
std::string window_title(HWND window);

// Number of present devices of the Display class; 0 when the system gives no device set.
int count_video_cards();

// "GetVideoCardList...\r\n" followed by "n : description\r\n" for each display device, n from 1.
std::string video_card_listing();

// Restarts the operating system at once; shows an error box when the shutdown privilege
// cannot be had. Returns at once while one of its boxes is open.
void reboot_system();

#endif
