// The process-check script as a child the cycle polls: "sh monitor_process.sh", bounded in time.
#ifndef WATCHDOG_PROCESS_CHECK_H
#define WATCHDOG_PROCESS_CHECK_H

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

constexpr size_t PROCESS_OUTPUT_MAX = 500;
constexpr const char* CHECK_SCRIPT = "monitor_process.sh";

// One run of the script: its process group, the read end of its output, what it has printed.
struct process_check {
    pid_t pid = -1;       // the script's process (and group), -1 when none runs
    int output_fd = -1;   // read end of its standard output
    int64_t started_ms = 0;
    char output[PROCESS_OUTPUT_MAX + 1] = {};
    size_t have = 0;
    pid_t unreaped = -1;  // a killed script not yet gone (stuck in the kernel); reaped later
};

enum check_state { CHECK_RUNNING, CHECK_ENDED, CHECK_TIMED_OUT, CHECK_IDLE };

// Starts the script in its own process group with its output on a pipe; false when it could not
// be started (then nothing runs).
bool check_start(process_check* check, int64_t now_ms);

// Reads what the script has printed so far: the first 500 bytes are kept, the rest read and
// dropped, so that a chatty script never blocks on a full pipe.
void check_pump(process_check* check);

// Whether the script has ended (its output is then whole) or has run past timeout_s seconds
// (its whole process group is then killed). Never waits.
check_state check_poll(process_check* check, int64_t now_ms, int64_t timeout_s);

// Kills a running script's process group and forgets it (on stop).
void check_abandon(process_check* check);

#endif
