// What the tick and the health checks need of the board: the link manager implements it.
#ifndef VIGILOR_BOARD_LINK_H
#define VIGILOR_BOARD_LINK_H

#include <cstdint>

class BoardLink {
public:
    virtual ~BoardLink() = default;
    // True while the board is reachable.
    virtual bool linked() const = 0;
    // Sends one command byte over the link in use; a failed write clears linked().
    virtual void send_command(uint8_t command) = 0;
    // The time, or the video-card count, on the board's display (newer boards only).
    virtual void show_time_on_display() = 0;
    virtual void show_card_count_on_display() = 0;
    // Looks for the board over HID, then on the COM ports, and reports the outcome.
    virtual void find_device() = 0;
};

#endif
