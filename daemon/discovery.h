// uart_watchdog: which nodes are boards? The scan, and the nodes it leaves alone a while.
#ifndef WATCHDOG_DISCOVERY_H
#define WATCHDOG_DISCOVERY_H

#include <glob.h>

#include "trace.h"
#include "watch_dog.h"

// Nodes looked at in one scan; a longer listing is cut here (said in the trace).
constexpr int MAX_NODES = 256;

// Lists the nodes matching the pattern into found (sorted as ls sorts them in the C locale),
// each named through note.
void list_nodes(glob_t* found, const char* pattern, trace_fn note);

// Opens the listed terminals from index *from on, until MAX_NODES are open or the listing ends,
// leaving out (when wd is given) the nodes in use and the known quiet ones. Fills fds and names
// (pointing into found); the number opened; *from becomes the index to go on from. locked (may
// be null) counts the nodes left alone because another program holds their port.
int open_candidates(const glob_t& found, int* from, trace_fn note, int* fds, const char** names,
                    watch_dog* wd = nullptr, int64_t now_ms = 0, int* locked = nullptr);

// Finds boards among the matching nodes that are neither in the list nor lost, and adds them at
// the end of the list (at most 20 in all); the number added. Every device is probed at once, then
// sound-on and the identity probe go to those that answered. A board beyond the 20th is disabled
// and left out. At most MAX_NODES terminals are opened in one scan; the next goes on from there.
int auto_scan(watch_dog* wd, int64_t now_ms);

#endif
