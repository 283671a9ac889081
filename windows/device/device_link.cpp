// Discovery of the board, its status line, and the sending of commands and frames.
#include "device_link.h"

#include <algorithm>
#include <cstdio>

#include "labels.h"
#include "protocol.h"

void DeviceLink::send_command(uint8_t command)
{
    hid_.set_command(command);
    const bool feed = command >= CMD_FEED && command <= CMD_FEED_MAX;
    if (feed)
        last_feed_ = command;
    if (!hid_mode_) {
        send_serial(command, feed);
        return;
    }
    if (!hid_.hid_found)
        hid_.find_hid_device();
    // A report that does not go out is a lost link, whether or not the board still enumerates.
    if (!hid_.hid_found || !hid_.write_hid_report())
        lose_link();
}

void DeviceLink::send_serial(uint8_t command, bool feed)
{
    if (feed && linked_ && board_went_silent()) {
        lose_link();
        return;
    }
    if (port_closed_ || port_ == 0 || !platform_.write(port_, &command, 1)) {
        lose_link();
        return;
    }
    if (feed && linked_ && !echo_awaited_) {
        echo_awaited_ = true;
        echo_awaited_since_ = platform_.milliseconds();
    }
}

// Reads whatever the board sent since the last feed, without waiting: any feed's echo among it
// shows the board alive. Other bytes (answers to the sound or reset commands, line noise) are
// dropped. True once feeds went unechoed for ECHO_SILENCE_MS.
bool DeviceLink::board_went_silent()
{
    uint8_t in[64];
    for (int waiting = platform_.bytes_waiting(port_); waiting > 0;) {
        const int got = platform_.read(port_, in, std::min(waiting, static_cast<int>(sizeof in)));
        if (got <= 0)
            break;
        // Any echo will do: the board may answer late or in pieces, and which feed it answers
        // does not matter.
        for (int i = 0; i < got; ++i)
            if (in[i] >= CMD_FEED && in[i] <= CMD_FEED_MAX)
                echo_awaited_ = false;
        waiting -= got;
    }
    return echo_awaited_ && platform_.milliseconds() - echo_awaited_since_ >= ECHO_SILENCE_MS;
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
    echo_awaited_ = false;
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
    const bool hid_board = hid_.find_hid_device();
    if (hid_board)
        hid_mode_ = true;
    view_.enable_display_setup(false);
    firmware_level_ = 0;
    version_ = 0;
    echo_awaited_ = false;
    if (hid_mode_) {
        // A HID board answers nothing, so it never tells its reset count: a count a COM board
        // told before is not this board's.
        reset_count_ = -1;
        // Over HID the search's outcome is the link's, either way: a board gone, or one that
        // takes no report, is no link.
        if (hid_board && hid_board_takes_reports())
            linked_ = true;
        else
            lose_link();
        report();
        return;
    }
    if (port_closed_) {
        report();
        return;
    }
    if (port_ != 0)
        platform_.close_port(port_);
    port_ = 0;
    linked_ = false;
    // Every port gets its probe now and the answers are read at the next steps: the board gets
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
    probe_steps_ = 0;
    search_ = Search::PROBING;
}

// True when the HID board just found takes a report. Enumerating it proves nothing about its
// writes, so it is sent the last feed again (a second feed only restarts the same countdown);
// before the first feed an open write handle has to do.
bool DeviceLink::hid_board_takes_reports()
{
    if (hid_.write_handle == NO_HID_HANDLE)
        return false;
    if (last_feed_ == 0)
        return true;
    hid_.set_command(last_feed_);
    return hid_.write_hid_report();
}

void DeviceLink::take_probe_replies()
{
    const bool last_look = ++probe_steps_ >= PROBE_ANSWER_STEPS;
    uint8_t version_high = 0;
    std::vector<int> not_yet;
    for (int n : candidates_) {
        const Answer answer =
            port_ == 0 ? probe_answer(n, last_look, &version_high) : Answer::OTHER;
        if (answer == Answer::BOARD)
            port_ = n;
        else if (answer == Answer::NONE_YET)
            not_yet.push_back(n);
        else
            platform_.close_port(n);
    }
    candidates_.clear();
    if (port_ == 0 && !not_yet.empty()) {
        candidates_ = not_yet;  // looked at again at the next step
        return;
    }
    for (int n : not_yet)
        platform_.close_port(n);
    search_ = Search::IDLE;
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

// How COM<number> answered the probe so far. A board's version is kept. A reply shorter than a
// whole one is left waiting for its rest until the last look.
DeviceLink::Answer DeviceLink::probe_answer(int number, bool last_look, uint8_t* version_high)
{
    const int waiting = platform_.bytes_waiting(number);
    if (waiting > REPLY_MAX)
        return Answer::OTHER;
    if (waiting < 1 || (waiting < PROBE_REPLY_LENGTH && !last_look))
        return last_look ? Answer::OTHER : Answer::NONE_YET;
    uint8_t reply[REPLY_MAX] = {0};
    int got = platform_.read(number, reply, waiting);
    if (got < 1 || reply[0] != PROBE_REPLY)
        return Answer::OTHER;
    // A reply cut short carries no whole version: it counts as version 0 rather than as
    // whatever an earlier reply left in the buffer.
    version_ = got >= PROBE_REPLY_LENGTH ? firmware_version(reply[1], reply[2]) : 0;
    firmware_level_ = ::firmware_level(version_);
    *version_high = reply[1];
    return Answer::BOARD;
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
        if (got >= 2 && answer[1] >= RESET_COUNT_MIN && answer[1] <= RESET_COUNT_MAX) {
            reset_count_ = answer[1];
            view_.log_line(std::string(label(LBL_RESET_TIMES, app_.language)) + " " +
                           std::to_string(static_cast<int>(answer[1])));
        }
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
        snprintf(text, sizeof text, "%s Ver:3.%04X", label(LBL_LINKED, app_.language), version_);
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
            view_.log_line(label(LBL_LINK_ERROR, app_.language));
        log_link_lost();
        view_.show_link_status(label(LBL_LINK_ERROR, app_.language));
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
    DisplayFrame frame = count_frame(app_.initial_card_count % 99);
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
