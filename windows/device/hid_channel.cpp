// HidChannel: finding the board among the HID interfaces and sending it output reports.
#include "hid_channel.h"

bool HidChannel::find_hid_device()
{
    // Handles left from an earlier match would otherwise be overwritten and never closed.
    close_hid_handles();
    hid_found = false;

    platform_.begin_enumeration();
    std::string path;
    for (size_t index = 0; platform_.interface_path(index, &path); ++index) {
        query_handle = platform_.open_query(path);
        if (query_handle == NO_HID_HANDLE)
            continue;
        uint16_t vendor_id = 0;
        uint16_t product_id = 0;
        if (platform_.attributes(query_handle, &vendor_id, &product_id) &&
            vendor_id == BOARD_VENDOR_ID && product_id == BOARD_PRODUCT_ID) {
            hid_found = true;
            output_report_length = platform_.output_report_length(query_handle);
            if (output_report.size() < output_report_length)
                output_report.resize(output_report_length, 0);
            write_handle = platform_.open_write(path);
            break;
        }
        platform_.close(query_handle);
        query_handle = NO_HID_HANDLE;
    }
    platform_.end_enumeration();
    return hid_found;
}

void HidChannel::set_command(uint8_t command)
{
    output_report[1] = command;
}

bool HidChannel::write_hid_report()
{
    output_report[0] = 0;
    const bool written = write_handle != NO_HID_HANDLE &&
                         platform_.write(write_handle, output_report.data(), output_report_length);
    if (!written) {
        close_hid_handles();
        hid_found = false;
    }
    return written;
}

void HidChannel::close_hid_handles()
{
    if (query_handle != NO_HID_HANDLE) {
        platform_.close(query_handle);
        query_handle = NO_HID_HANDLE;
    }
    if (write_handle != NO_HID_HANDLE) {
        platform_.close(write_handle);
        write_handle = NO_HID_HANDLE;
    }
}
