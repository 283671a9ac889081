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
        if (port_closed_ || port_ == 0 || !platform_.write(port_, &command, 1))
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
    if (port_closed_ || port_ == 0 || !platform_.write(port_, bytes, length))
        lose_link();
}

void DeviceLink::lose_link()
{
    if (linked_ && !port_closed_)
        log_link_lost();
    linked_ = false;
}

void DeviceLink::log_link_lost()
{
    if (!logged_where_.empty())
        view_.log_line("WatchDog link lost: " + logged_where_);
    logged_where_.clear();
}

std::string DeviceLink::where() const
{
    return hid_mode_ ? "HID" : "COM" + std::to_string(port_);
}

void DeviceLink::find_device()
{
    switch (search_) {
    case Search::IDLE:
        start_search();
        break;
    case Search::PROBING:
        take_probe_replies();
        break;
    case Search::QUERYING:
        take_reset_count();
        break;
    }
}

void DeviceLink::start_search()
{
    if (hid_.find_hid_device()) {
        hid_mode_ = true;
        linked_ = true;
    }
    view_.enable_display_setup(false);
    firmware_level_ = 0;
    version_ = 0;
    if (hid_mode_ || port_closed_) {
        report();
        return;
    }
    if (port_ != 0)
        platform_.close_port(port_);
    port_ = 0;
    linked_ = false;
    // Every port gets its probe now and the answers are read at the next step: the board gets
    // its time to answer while the dialog goes on, and the last port is found as fast as the
    // first.
    hid_.set_command(CMD_PROBE);
    for (int n = FIRST_COM; n <= LAST_COM; ++n) {
        if (!platform_.open_port(n))
            continue;
        // Bytes an earlier run or an earlier exchange left in the port would be taken for the
        // reply.
        platform_.purge_input(n);
        if (platform_.write(n, &CMD_PROBE, 1))
            candidates_.push_back(n);
        else
            platform_.close_port(n);
    }
    if (candidates_.empty()) {
        report();
        return;
    }
    search_ = Search::PROBING;
}

void DeviceLink::take_probe_replies()
{
    search_ = Search::IDLE;
    uint8_t version_high = 0;
    for (int n : candidates_) {
        if (port_ == 0 && board_answered(n, &version_high))
            port_ = n;
        else
            platform_.close_port(n);
    }
    candidates_.clear();
    if (port_ == 0) {
        report();
        return;
    }
    QueryResetsFrame query = query_resets_frame(version_high);
    // Only an answer that arrives after the query is its answer: a late rest of the probe reply
    // would otherwise be read as a reset count.
    platform_.purge_input(port_);
    if (!platform_.write(port_, query.data(), static_cast<int>(query.size()))) {
        platform_.close_port(port_);
        port_ = 0;
        report();
        return;
    }
    search_ = Search::QUERYING;
}

// True when COM<number> answered the probe as a board; its version is then kept.
bool DeviceLink::board_answered(int number, uint8_t* version_high)
{
    int waiting = platform_.bytes_waiting(number);
    if (waiting < 1 || waiting > REPLY_MAX)
        return false;
    uint8_t reply[REPLY_MAX] = {0};
    int got = platform_.read(number, reply, waiting);
    if (got < 1 || reply[0] != PROBE_REPLY)
        return false;
    // A reply cut short carries no whole version: it counts as version 0 rather than as
    // whatever an earlier reply left in the buffer.
    version_ = got >= 3 ? firmware_version(reply[1], reply[2]) : 0;
    firmware_level_ = ::firmware_level(version_);
    *version_high = reply[1];
    return true;
}

// The board's answer to the reset-count query, logged when it holds a believable count; then
// the board is linked.
void DeviceLink::take_reset_count()
{
    search_ = Search::IDLE;
    int waiting = platform_.bytes_waiting(port_);
    if (waiting >= 1 && waiting <= REPLY_MAX) {
        uint8_t answer[REPLY_MAX] = {0};
        int got = platform_.read(port_, answer, waiting);
        if (got >= 2 && answer[1] >= RESET_COUNT_MIN && answer[1] <= RESET_COUNT_MAX)
            view_.log_line(std::string(label(LBL_RESET_TIMES, language)) + " " +
                           std::to_string(static_cast<int>(answer[1])));
    }
    linked_ = true;
    report();
}

// The search's outcome on the status line; in the run log the first time and whenever the link
// was made or lost since the log last told of it.
void DeviceLink::report()
{
    if (linked_) {
        char text[128];
        snprintf(text, sizeof text, "%s Ver:3.%04X", label(LBL_LINKED, language), version_);
        // Every link made is logged with where it was made: the first and each one after a
        // loss, so a replugged board leaves its trace.
        if (logged_where_ != where()) {
            // A search the operator asked for may find the board somewhere else.
            log_link_lost();
            view_.log_line(std::string(text) + " " + where());
            logged_where_ = where();
        }
        view_.show_link_status(text);
        if (firmware_level_ >= MIN_DISPLAY_LEVEL)
            view_.enable_display_setup(true);
    } else {
        if (!status_logged_)
            view_.log_line(label(LBL_LINK_ERROR, language));
        log_link_lost();
        view_.show_link_status(label(LBL_LINK_ERROR, language));
    }
    status_logged_ = true;
}

void DeviceLink::show_time_on_display()
{
    LocalTime now = platform_.now();
    DisplayFrame frame = time_frame(now.hour, now.minute);
    // Not during a search: a frame would mix with the reset-count answer being waited for.
    if (linked_ && firmware_level_ >= MIN_DISPLAY_LEVEL)
        send_frame(frame.data(), static_cast<int>(frame.size()));
}

void DeviceLink::show_card_count_on_display()
{
    DisplayFrame frame = count_frame(initial_card_count % 99);
    if (linked_ && firmware_level_ >= MIN_DISPLAY_LEVEL)
        send_frame(frame.data(), static_cast<int>(frame.size()));
}

void DeviceLink::close_link()
{
    if (port_closed_)
        return;
    for (int n : candidates_)
        platform_.close_port(n);
    candidates_.clear();
    if (port_ != 0)
        platform_.close_port(port_);
    port_ = 0;
    search_ = Search::IDLE;
    port_closed_ = true;
}
