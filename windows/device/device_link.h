// The link to the board: discovery over HID or COM1-COM15, the firmware version, the status
// line, and every command and frame the program sends.
#ifndef VIGILOR_DEVICE_LINK_H
#define VIGILOR_DEVICE_LINK_H

#include <windows.h>

#include <cstdint>

#include "hid_channel.h"
#include "serial_port.h"

struct DeviceLink {
    bool hid_mode = false;       // a HID board was seen: COM ports are never probed again
    bool linked = false;         // the board is reachable
    int firmware_level = 0;      // version / 100 of the last serial probe; 0 over HID
    bool status_logged = false;  // the first discovery's outcome is in the run log
    CSerialPort* port = nullptr; // created with the dialog, destroyed by close_link
};

extern DeviceLink device_link;
extern HidChannel hid_channel;

// The dialog whose status line and display-setup controls the link drives.
void attach_link_dialog(HWND dialog);

// Creates the one serial-port object, with no port open (the dialog's constructor).
void create_link_port();

// Sends one command byte over the link in use; a failed write clears `linked`.
void send_command(uint8_t command);

// Sends a frame over the serial line (never over HID); a failed write clears `linked`.
void send_frame(const uint8_t* bytes, int length);

// Looks for the board over HID, then on COM1-COM15; reports the outcome.
void find_device();

// The time and the video-card count on the board's display (firmware level 9 and up).
void show_time_on_display();
void show_card_count_on_display();

// Closes and destroys the serial port; a second call does nothing.
void close_link();

// Sets the status line (static 1009).
void show_link_status(const char* text);

#endif
