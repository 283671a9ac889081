// uart_watchdog: options, start-up and cycle, board discovery, process check and the run log.
#ifndef WATCHDOG_WATCH_DOG_H
#define WATCHDOG_WATCH_DOG_H

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

constexpr int WDG_VERSION = 0x201;
constexpr int MAX_BOARDS = 20;
constexpr int PROCESS_RESTART_THRESHOLD = 6;

// The settings as the trace lines show them: timeout in seconds, scan period, restart days.
struct set_param_t {
    int32_t timeout_seconds;
    int32_t process_scan;
    int32_t restart_days;
};
extern set_param_t set_param;

// Where write_log appends; "/var/log/runlog.txt" unless "-log_file" says otherwise.
extern const char* log_file_path;

// The nodes auto_scan looks at: "/dev/ttyUSB*" unless "-devices" says otherwise.
extern const char* device_pattern;

// What the command line asked for. The *_word fields point at the value words as typed
// (null when the option was not given); they name the values in the rejected-settings entry.
struct watch_dog_options {
    int32_t timeout_tens = 18;
    int32_t process_scan = 30;
    int32_t restart_days = 1;
    int32_t restart_now = 0;
    const char* devices = "/dev/ttyUSB*";
    const char* log_file = "/var/log/runlog.txt";
    const char* timeout_word = nullptr;
    const char* process_scan_word = nullptr;
    const char* restart_days_word = nullptr;
};

// Walks the words after the program name; unknown words are skipped, a later value wins.
watch_dog_options parse_options(int argc, char* argv[]);

// True when timeout, scan period and restart days are all in their accepted ranges.
bool options_accepted(const watch_dog_options& options);

// Time of day taken at start, and what the day test remembers between two tests.
struct day_clock {
    int mday = 0, hour = 0, min = 0, sec = 0;
    time_t last_test = 0;   // when the previous test ran (the start, before the first)
    time_t last_count = 0;  // when a day was last counted, 0 for never
};

// Takes the start's time of day from the local time at `now`.
day_clock start_day_clock(time_t now);

// True when the local clock has reached the start's time of day in (prev, now]; a stall of a
// whole day counts too. Pure: reads the time zone, no clock.
bool start_time_passed(const day_clock& start, time_t prev, time_t now);

// Whether the step from the previous test to `now` counts a day: the start's time of day was
// passed, and no day was counted in the last 12 hours. Remembers `now` for the next step.
bool count_day(day_clock* start, time_t now);

// The day test of one cycle at wall time `now`: prints the start's and the current time and
// says whether a day is to be counted (at most one a day, never at the first test).
bool is_hour_24_later(day_clock* start, time_t now);

// Current local time in asctime's form without its newline; valid until the next call.
char* get_time();

// Formats a message, stamps it "[ time ] : message" and appends it to the log file; the
// entry is on disk when this returns. Messages past 1023 bytes are cut.
void write_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Lists the device nodes matching a pattern, sorted as `ls` sorts them in the C locale.
std::vector<std::string> list_devices(const char* pattern);

// Finds boards among the matching nodes, fills list from the front; the number taken (0-20).
int auto_scan(int list[MAX_BOARDS], uint8_t cmd);

// Judges one script output: counts "is_run=false", clears on "is_run=true"; true when the
// sixth answer in a row asks for the machine restart (the counter is then back at 0).
bool judge_process_output(const char* output);

// The "is_run=false" answers since the last "is_run=true" or restart request.
extern int32_t monitor_count;

// Runs "sh monitor_process.sh", judges its output and restarts the machine after six downs.
void monitor();

// Runs a command through the shell and waits for it; its output is not read.
void run_command(const char* command);

// The daemon: start lines, options, first scan and the endless cycle. Returns only on a
// usage or settings error (-1).
int watch_dog_main(int argc, char* argv[]);

#endif
