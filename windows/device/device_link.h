// The link to the board: discovery over HID or COM1-COM15, the firmware version, the status
// line, and every command and frame the program sends. Portable: the COM port, the sleeps and
// the time of day come through LinkPlatform, the dialog through LinkView.
#ifndef VIGILOR_DEVICE_LINK_H
#define VIGILOR_DEVICE_LINK_H

#include <cstdint>
#include <string>

#include "board_link.h"
#include "hid_channel.h"
#include "local_time.h"

// The ports searched, in order.
constexpr int FIRST_COM = 1;
constexpr int LAST_COM = 15;
// How long the board gets to answer a probe or a reset-count query.
constexpr int PROBE_WAIT_MS = 100;
// Replies longer than this are no board's.
constexpr int REPLY_MAX = 9;
// Firmware from this level (version / 100) on has the display: frames and display set-up.
constexpr int MIN_DISPLAY_LEVEL = 9;
// Reset counts the board reports that are worth a log line; others are noise.
constexpr int RESET_COUNT_MIN = 1;
constexpr int RESET_COUNT_MAX = 5;

// The COM port, the sleeps and the clock; the Win32 implementation is link_platform_win32.cpp.
class LinkPlatform {
public:
    virtual ~LinkPlatform() = default;
    // Opens COM<number> at 9600 baud, 8N1; true when open (another open port is closed first).
    virtual bool open_port(int number) = 0;
    virtual bool port_open() const = 0;
    virtual void close_port() = 0;
    // Drops every byte received so far (by the driver and by bytes_waiting), so that what is
    // read next arrived after this call.
    virtual void purge_input() = 0;
    // Received bytes waiting; 0 with no port open.
    virtual int bytes_waiting() = 0;
    // Copies up to count waiting bytes without waiting; how many were copied.
    virtual int read(uint8_t* buffer, int count) = 0;
    // Writes the bytes; false when the write failed or no port is open.
    virtual bool write(const uint8_t* bytes, int count) = 0;
    virtual void sleep_ms(int ms) = 0;
    virtual LocalTime now() = 0;
};

// What the link shows and writes; the dialog implements it.
class LinkView {
public:
    virtual ~LinkView() = default;
    // The status line, IDC_STATUS_LINE.
    virtual void show_link_status(const std::string& text) = 0;
    // Enables or disables the eleven display set-up controls together.
    virtual void enable_display_setup(bool enable) = 0;
    virtual void log_line(const std::string& message) = 0;
};

class DeviceLink : public BoardLink {
public:
    DeviceLink(LinkPlatform& platform, HidChannel& hid, LinkView& view)
        : platform_(platform),
          hid_(hid),
          view_(view)
    {
    }

    bool linked() const override { return linked_; }
    void send_command(uint8_t command) override;
    // Sends a frame over the serial line (never over HID); a failed write clears linked().
    void send_frame(const uint8_t* bytes, int length);
    void find_device() override;
    void show_time_on_display() override;
    void show_card_count_on_display() override;
    // Closes the COM port for good (the dialog is closing); a second call does nothing.
    void close_link();

    // True once a HID board was seen: the COM ports are never probed again.
    bool hid_mode() const { return hid_mode_; }
    // Version / 100 of the board found on a COM port; 0 over HID and before a board answered.
    int firmware_level() const { return firmware_level_; }

private:
    bool probe_port(int number, int* version);
    void log_reset_count();
    // Clears linked() and logs the loss with where the board was, when it was linked.
    void lose_link();

    LinkPlatform& platform_;
    HidChannel& hid_;
    LinkView& view_;
    bool hid_mode_ = false;       // a HID board was seen: COM ports are never probed again
    bool linked_ = false;         // the board is reachable
    int firmware_level_ = 0;      // version / 100 of the last serial probe; 0 over HID
    bool status_logged_ = false;  // the first discovery's outcome is in the run log
    bool port_closed_ = false;    // close_link ran: no port is opened or written any more
    std::string where_;           // "COM3" or "HID": where the board was last found
};

#endif
