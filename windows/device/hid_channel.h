// The board as a USB HID device: found by vendor and product id, sent output reports only.
// Portable: the platform's calls come through HidPlatform (SetupDi/HidD on Windows).
#ifndef VIGILOR_HID_CHANNEL_H
#define VIGILOR_HID_CHANNEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t BOARD_VENDOR_ID = 0x2704;
constexpr uint16_t BOARD_PRODUCT_ID = 0x2017;

using HidHandle = intptr_t;
constexpr HidHandle NO_HID_HANDLE = -1;

// What the channel needs of the platform; one call each, in the order the channel makes them.
class HidPlatform {
public:
    virtual ~HidPlatform() = default;
    // Starts a new enumeration of the present HID interfaces.
    virtual void begin_enumeration() = 0;
    // The device path of interface `index` of the current enumeration; false past the last.
    virtual bool interface_path(size_t index, std::string* path) = 0;
    // Ends the enumeration and releases what it holds.
    virtual void end_enumeration() = 0;
    // Opens a path with no access rights (enough for attributes); NO_HID_HANDLE on failure.
    virtual HidHandle open_query(const std::string& path) = 0;
    // Vendor and product id of an open interface; false when they cannot be read.
    virtual bool attributes(HidHandle handle, uint16_t* vendor_id, uint16_t* product_id) = 0;
    // Output report length from the interface's capabilities, report id included (0 if unknown).
    virtual uint16_t output_report_length(HidHandle handle) = 0;
    // Opens a path for writing; NO_HID_HANDLE on failure.
    virtual HidHandle open_write(const std::string& path) = 0;
    // Writes one whole report synchronously; true when the platform reports success.
    virtual bool write(HidHandle handle, const uint8_t* report, size_t length) = 0;
    virtual void close(HidHandle handle) = 0;
};

class HidChannel {
public:
    explicit HidChannel(HidPlatform& platform) : platform_(platform) {}

    // Looks for the board among the present HID interfaces; the first match is opened.
    // True when a board is matched and open (hid_found).
    bool find_hid_device();

    // Stores the command byte in byte 1 of the output report.
    void set_command(uint8_t command);

    // Sends the output report; true when it went out. A failed write closes the channel and
    // clears hid_found.
    bool write_hid_report();

    // Closes whatever handles are open.
    void close_hid_handles();

    bool hid_found = false;
    HidHandle query_handle = NO_HID_HANDLE;
    HidHandle write_handle = NO_HID_HANDLE;
    uint16_t output_report_length = 0;
    std::vector<uint8_t> output_report = std::vector<uint8_t>(2, 0);

private:
    HidPlatform& platform_;
};

// The Windows implementation over SetupDi and HidD/HidP (hid_platform_win32.cpp).
HidPlatform& windows_hid_platform();

#endif
