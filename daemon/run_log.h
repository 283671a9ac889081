// uart_watchdog's log of notable events ("/var/log/runlog.txt") and its time stamps.
#ifndef WATCHDOG_RUN_LOG_H
#define WATCHDOG_RUN_LOG_H

#include <unistd.h>

// The log file and what has been said about it failing: a failure is said once (not every
// second), and again only after the file has worked in between.
struct run_log {
    const char* path = nullptr;  // the file ("-log_file", or its default); null: no log at all
    bool open_said = false;
    bool not_regular_said = false;
    int write_said = 0;  // errno of the write failure said, 0 for none
    int (*sync)(int fd) = fsync;  // puts an entry on the disk (tests count its calls)
};

// Current local time in asctime's form without its newline; valid until the next call.
char* get_time();

// Formats a message, stamps it "[ time ] : message" and appends it to log's file; the entry
// is on the disk (log->sync) when this returns. Messages past 1023 bytes are cut. A failure to open or
// write the file is said on standard output once for each kind until an entry goes in again.
// A log that is not a regular file (a FIFO, a device) is refused, never waited on.
void write_log(run_log* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// On a hang-up (logrotate's convention): the next entry opens the file by its name again, and
// a failure of it is said again.
void reopen_run_log(run_log* log);

#endif
