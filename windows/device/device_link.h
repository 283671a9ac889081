// The link to the board: discovery over HID or COM1-COM15, the firmware version, the status
// line, and every command and frame the program sends. Portable: the COM ports and the time of
// day come through LinkPlatform, the dialog through LinkView.
#ifndef VIGILOR_DEVICE_LINK_H
#define VIGILOR_DEVICE_LINK_H

#include <cstdint>
#include <string>
#include <vector>

#include "app_state.h"
#include "board_link.h"
#include "hid_channel.h"
#include "local_time.h"

// The ports searched, in order.
constexpr int FIRST_COM = 1;
constexpr int LAST_COM = 15;
// Replies longer than this are no board's.
constexpr int REPLY_MAX = 9;
// A whole probe reply: PROBE_REPLY and the version's two bytes.
constexpr int PROBE_REPLY_LENGTH = 3;
// Firmware from this level (version / 100) on has the display: frames and display set-up.
constexpr int MIN_DISPLAY_LEVEL = 9;
// Reset counts the board reports that are worth a log line; others are noise.
constexpr int RESET_COUNT_MIN = 1;
constexpr int RESET_COUNT_MAX = 5;
// The search looks for the probe's answers at this many steps after it (a step a tick, 500 ms
// apart): a board may take 500 ms to answer, and Wine's serial emulation delivers late.
constexpr int PROBE_ANSWER_STEPS = 3;
// A board on a COM port echoes each feed byte. Feeds this long with no echo read back lose the
// link: the board no longer talks, whatever its adapter still takes.
constexpr int64_t ECHO_SILENCE_MS = 5000;

// The COM ports and the clock; the Win32 implementation is link_platform_win32.cpp. Several
// ports may be open at once, each named by its number.
class LinkPlatform {
public:
    virtual ~LinkPlatform() = default;
    // Opens COM<number> at 9600 baud, 8N1, beside the ports already open; true when open.
    virtual bool open_port(int number) = 0;
    // Closes COM<number> if it is open.
    virtual void close_port(int number) = 0;
    // Drops every byte COM<number> received so far (the driver's and any read ahead), so that
    // what is read next arrived after this call.
    virtual void purge_input(int number) = 0;
    // Received bytes waiting on COM<number>; 0 when it is not open.
    virtual int bytes_waiting(int number) = 0;
    // Copies up to count waiting bytes of COM<number> without waiting; how many were copied.
    virtual int read(int number, uint8_t* buffer, int count) = 0;
    // Writes the bytes to COM<number>; false when the write failed or the port is not open.
    virtual bool write(int number, const uint8_t* bytes, int count) = 0;
    virtual LocalTime now() = 0;
    // A steady clock in milliseconds from any origin, for the link's time limits.
    virtual int64_t milliseconds() = 0;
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
    // `app` gives the language of the status line and the card count the board shows.
    DeviceLink(LinkPlatform& platform, HidChannel& hid, LinkView& view, const AppState& app)
        : platform_(platform),
          hid_(hid),
          view_(view),
          app_(app)
    {
    }

    bool linked() const override { return linked_; }
    // Over a COM port a feed first reads what the board sent since the last one: no echo of a
    // feed for ECHO_SILENCE_MS loses the link instead of feeding. Over HID a failed report loses
    // it.
    void send_command(uint8_t command) override;
    // Sends a frame over the serial line (never over HID); a failed write clears linked().
    void send_frame(const uint8_t* bytes, int length);
    // A search takes steps over COM ports: every port that opens gets the probe; at each of the
    // next PROBE_ANSWER_STEPS steps the answers that came are read, and the lowest-numbered
    // port that answered as a board is kept (the others closed) and asked for its reset count;
    // at the step after that the count is logged and the board linked. Over HID, or with no
    // port that opens, the first step is the last; a search that finds no board ends unlinked.
    void find_device() override;
    bool searching() const override { return search_ != Search::IDLE; }
    void show_time_on_display() override;
    void show_card_count_on_display() override;
    // Closes the COM ports for good (the dialog is closing); a second call does nothing.
    void close_link();

    // True once a HID board was seen: the COM ports are never probed again.
    bool hid_mode() const { return hid_mode_; }
    // Version / 100 of the board found on a COM port; 0 over HID and before a board answered.
    int firmware_level() const { return firmware_level_; }
    // The COM port of the board (or of the board being asked for its reset count); 0 for none.
    int port() const { return port_; }
    // The board's own count of the resets it did, as it last told it; -1 while it has not.
    int reset_count() const { return reset_count_; }

private:
    enum class Search { IDLE, PROBING, QUERYING };

    enum class Answer { NONE_YET, BOARD, OTHER };

    void start_search();
    bool hid_board_takes_reports();
    void take_probe_replies();
    void take_reset_count();
    Answer probe_answer(int number, bool last_look, uint8_t* version_high);
    void send_serial(uint8_t command, bool feed);
    bool board_went_silent();
    void report();
    // Clears linked() and logs the loss with where the board was, when it was linked.
    void lose_link();
    // Logs the loss of the link the run log last told of, if it told of one.
    void log_link_lost();
    // "COM3" or "HID": where the board of the search is.
    std::string where() const;

    LinkPlatform& platform_;
    HidChannel& hid_;
    LinkView& view_;
    const AppState& app_;
    bool hid_mode_ = false;       // a HID board was seen: COM ports are never probed again
    bool linked_ = false;         // the board is reachable
    int firmware_level_ = 0;      // version / 100 of the last serial probe; 0 over HID
    bool status_logged_ = false;  // the first discovery's outcome is in the run log
    bool port_closed_ = false;    // close_link ran: no port is opened or written any more
    Search search_ = Search::IDLE;
    int port_ = 0;                    // COM port of the board, 0 for none
    int version_ = 0;                 // firmware version of the search's board; 0 over HID
    std::vector<int> candidates_;     // ports probed by the search, waiting for their answers
    int probe_steps_ = 0;             // steps the search has looked for the probe's answers
    int reset_count_ = -1;            // the count the board last told, -1 for none
    uint8_t last_feed_ = 0;           // the last feed byte asked for; 0 before the first
    bool echo_awaited_ = false;       // a feed went out over COM and no echo came since
    int64_t echo_awaited_since_ = 0;  // when the oldest feed not echoed went out
    std::string logged_where_;        // where the link the run log last told of is; empty: none
};

#endif
