// uart_watchdog's log of notable events ("/var/log/runlog.txt") and its time stamps.
#ifndef WATCHDOG_RUN_LOG_H
#define WATCHDOG_RUN_LOG_H

// Where write_log appends; "/var/log/runlog.txt" unless "-log_file" says otherwise.
extern const char* log_file_path;

// Current local time in asctime's form without its newline; valid until the next call.
char* get_time();

// Formats a message, stamps it "[ time ] : message" and appends it to the log file; the entry
// is on the disk when this returns. Messages past 1023 bytes are cut. A failure to open or
// write the file is said on standard output once for each kind until an entry goes in again.
// A log that is not a regular file (a FIFO, a device) is refused, never waited on.
void write_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// On a hang-up (logrotate's convention): the next entry opens the file by its name again, and
// a failure of it is said again.
void reopen_run_log();

#endif
