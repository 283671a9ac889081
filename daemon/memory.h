// uart_watchdog: how do the cycle's pages stay in memory? Start-up pages given back, the rest locked.
#ifndef WATCHDOG_MEMORY_H
#define WATCHDOG_MEMORY_H

#include "watch_dog.h"

// Gives back the read-only pages (code, constants) the start-up brought in; they come back from
// the page cache if used.
void release_startup_pages();

// Locks the daemon's memory once start-up is done, so that no page of the feeding path has to
// be read back from disk when memory runs short. A failure is logged once; the daemon goes on.
void lock_memory(watch_dog* wd);

#endif
