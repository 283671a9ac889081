// Counting the machine's video cards: display-class PCI devices in sysfs.
#ifndef WATCHDOG_VIDEO_CARDS_H
#define WATCHDOG_VIDEO_CARDS_H

// Checks in a row that must find fewer cards than at start before a restart is asked for.
constexpr int VIDEO_CARD_CHECKS = 3;
// How often the cards are counted when no process check paces it.
constexpr int VIDEO_CARD_PERIOD_CYCLES = 20;

// The devices under pci_dir whose "class" file says display controller (0x03xxxx); -1 when the
// folder cannot be read.
int count_video_cards(const char* pci_dir);

#endif
