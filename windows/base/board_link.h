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
    // One step of the search for the board (over HID, then on the COM ports): starts a search,
    // or takes the next step of the one under way; reports the outcome at its last step.
    // Never waits: the board's answers are read at the steps that follow.
    virtual void find_device() = 0;
    // True while a search is under way: find_device has a step to take.
    virtual bool searching() const = 0;
};

#endif
