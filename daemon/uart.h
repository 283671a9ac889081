// Serial line set-up for a watchdog board and the daemon's two exchange procedures.
#ifndef WATCHDOG_UART_H
#define WATCHDOG_UART_H

#include <cstdint>
#include <termios.h>

// Line rates and their terminal constants, in step; entries 11-20 repeat 1-10.
extern int name_arr[20];
extern int speed_arr[20];

// Opens a serial node and sets it to raw 8N1 at the given rate; the descriptor, or -1.
int init_uart(const char* path, int speed);

// Opens a node read-write, non-blocking, not as controlling terminal; the descriptor, or -1.
int open_dev(const char* path);

// Mode 1 sets the rate and 8N1; 0, or -1 when the data mode could not be set.
int set_com_option(int fd, int mode, int speed);

// Sets both line speeds when the rate is in the table; an unknown rate changes nothing.
void set_speed(int fd, int speed);

// Sets data bits, stop bits and parity and makes the line raw; 0, or -1.
int set_data_mode(int fd, int databits, int stopbits, int parity);

// Adjust the settings being built; 0, or -1 for a value they do not know.
int set_databits(struct termios* options, int databits);
int set_stopbits(struct termios* options, int stopbits);
int set_parity(struct termios* options, int parity);

// Sends one command byte and waits up to 20 tries of 1 ms for the reply the command's range
// asks for; 0 when it was accepted, negative otherwise.
int send_to_uart(int fd, uint8_t cmd);

// Identity probe: sends CMD_PROBE and wants 0x81 with a version other than 0x0000.
// True when the board identified itself (or the write failed), false otherwise.
bool is_zarvon_watchdog(int fd);

#endif
