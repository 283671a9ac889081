// Discovery of the board, its status line, and the sending of commands and frames.
#include "device_link.h"

#include <cstdio>

#include "app_state.h"
#include "labels.h"
#include "protocol.h"

void DeviceLink::send_command(uint8_t command)
{
    hid_.set_command(command);
    if (!hid_mode_) {
        if (port_closed_ || !platform_.write(&command, 1))
            lose_link();
        return;
    }
    if (!hid_.hid_found)
        hid_.find_hid_device();
    if (hid_.hid_found)
        hid_.write_hid_report();
    else
        lose_link();
}

void DeviceLink::send_frame(const uint8_t* bytes, int length)
{
    if (hid_mode_)
        return;
    if (port_closed_ || !platform_.write(bytes, length))
        lose_link();
}

void DeviceLink::lose_link()
{
    if (linked_ && !port_closed_)
        view_.log_line("WatchDog link lost: " + where_);
    linked_ = false;
}

void DeviceLink::find_device()
{
    const bool was_linked = linked_;
    if (hid_.find_hid_device()) {
        hid_mode_ = true;
        linked_ = true;
        where_ = "HID";
    }
    view_.enable_display_setup(false);
    firmware_level_ = 0;
    int version = 0;
    if (!hid_mode_ && !port_closed_) {
        for (int n = FIRST_COM; n <= LAST_COM; ++n) {
            if (probe_port(n, &version))
                break;
        }
    }

    if (linked_) {
        char text[128];
        snprintf(text, sizeof text, "%s Ver:3.%04X", label(LBL_LINKED, language), version);
        // Every link made is logged, with where it was made: the first and each one after a
        // loss, so a replugged board leaves its trace.
        if (!status_logged_ || !was_linked)
            view_.log_line(std::string(text) + " " + where_);
        view_.show_link_status(text);
        if (firmware_level_ >= MIN_DISPLAY_LEVEL)
            view_.enable_display_setup(true);
    } else {
        if (!status_logged_)
            view_.log_line(label(LBL_LINK_ERROR, language));
        view_.show_link_status(label(LBL_LINK_ERROR, language));
    }
    status_logged_ = true;
}

// Probes one COM port; true when a board answered there (the port then stays open).
bool DeviceLink::probe_port(int number, int* version)
{
    if (platform_.port_open())
        platform_.close_port();
    if (!platform_.open_port(number))
        return false;
    // Bytes an earlier run or an earlier exchange left in the port would be taken for the reply.
    platform_.purge_input();
    send_command(CMD_PROBE);
    platform_.sleep_ms(PROBE_WAIT_MS);
    int waiting = platform_.bytes_waiting();
    if (waiting < 1 || waiting > REPLY_MAX)
        return false;
    uint8_t reply[REPLY_MAX] = {0};
    int got = platform_.read(reply, waiting);
    if (got < 1 || reply[0] != PROBE_REPLY)
        return false;
    // A reply cut short carries no whole version: it counts as version 0 rather than as
    // whatever an earlier reply left in the buffer.
    *version = got >= 3 ? firmware_version(reply[1], reply[2]) : 0;
    linked_ = true;
    where_ = "COM" + std::to_string(number);
    firmware_level_ = ::firmware_level(*version);

    platform_.sleep_ms(PROBE_WAIT_MS);
    QueryResetsFrame query = query_resets_frame(reply[1]);
    // Only an answer that arrives after the query is its answer: a late rest of the probe
    // reply would otherwise be read as a reset count.
    platform_.purge_input();
    send_frame(query.data(), static_cast<int>(query.size()));
    platform_.sleep_ms(PROBE_WAIT_MS);
    log_reset_count();
    return true;
}

// The board's answer to the reset-count query, logged when it holds a believable count.
void DeviceLink::log_reset_count()
{
    int waiting = platform_.bytes_waiting();
    if (waiting < 1 || waiting > REPLY_MAX)
        return;
    uint8_t answer[REPLY_MAX] = {0};
    int got = platform_.read(answer, waiting);
    if (got >= 2 && answer[1] >= RESET_COUNT_MIN && answer[1] <= RESET_COUNT_MAX)
        view_.log_line(std::string(label(LBL_RESET_TIMES, language)) + " " +
                       std::to_string(static_cast<int>(answer[1])));
}

void DeviceLink::show_time_on_display()
{
    LocalTime now = platform_.now();
    DisplayFrame frame = time_frame(now.hour, now.minute);
    if (firmware_level_ >= MIN_DISPLAY_LEVEL)
        send_frame(frame.data(), static_cast<int>(frame.size()));
}

void DeviceLink::show_card_count_on_display()
{
    DisplayFrame frame = count_frame(initial_card_count % 99);
    if (firmware_level_ >= MIN_DISPLAY_LEVEL)
        send_frame(frame.data(), static_cast<int>(frame.size()));
}

void DeviceLink::close_link()
{
    if (port_closed_)
        return;
    if (platform_.port_open())
        platform_.close_port();
    port_closed_ = true;
}
