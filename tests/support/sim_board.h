// Test helpers: run the board simulator as a child process and read its event log.
#ifndef WATCHDOG_SIM_BOARD_H
#define WATCHDOG_SIM_BOARD_H

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// One line of the simulator's event log.
struct SimEvent {
    double t = 0;                // CLOCK_MONOTONIC seconds, comparable with mono_now()
    std::string kind;            // ready, rx, tx, miss, reset, drop, mute, hangup
    std::vector<uint8_t> bytes;  // rx, tx, miss, drop: the bytes
    std::string name;            // rx: FEED, PROBE, DISPLAY, ... UNKNOWN
    std::string detail;          // rx: "180s", "09:05", "1234"; reset: timeout/command; ready: the rest
};

// A running board_sim; stopped when destroyed. Several may run at once.
class SimBoard {
public:
    // Starts board_sim with the extra arguments, logging to a temp file, with --link link when
    // link is not empty; waits up to 5 s for its ready line. Throws std::runtime_error on failure.
    explicit SimBoard(std::vector<std::string> args = {}, std::string link = "");
    // Stops the simulator (SIGTERM, then waits) and removes its temp files.
    ~SimBoard();
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    // The pty slave the simulator plays the board on.
    const std::string& slave_path() const;
    // Every whole line of the log so far, parsed.
    std::vector<SimEvent> events() const;
    // Bytes of each rx event, in order.
    std::vector<std::vector<uint8_t>> received() const;
    // Polls the log every 10 ms until pred holds (true) or seconds pass (false).
    bool wait_for(const std::function<bool(const std::vector<SimEvent>&)>& pred,
                  double seconds) const;
    // The raw log text, for failure messages.
    std::string log_text() const;
    // False once the simulator has exited (after a hangup, or stop()).
    bool running() const;
    // Sends SIGTERM and waits for the simulator to exit; does nothing if it already has.
    void stop();

private:
    std::string dir_;
    std::string log_path_;
    std::string link_;
    std::string slave_path_;
    mutable pid_t pid_ = -1;  // -1 once reaped
};

// CLOCK_MONOTONIC in seconds, the clock of the simulator's log.
double mono_now();

// What a board saw of one command over a window: how many came, the first and the last, and the
// widest gap between two in a row. Judge a pace by these, never by one gap: a late command makes
// the next gap short.
struct RxWindow {
    size_t count = 0;
    double first = 0;
    double last = 0;
    double widest = 0;
    // The mean time between two in a row; 0 with fewer than two.
    double mean_gap() const
    {
        return count > 1 ? (last - first) / static_cast<double>(count - 1) : 0;
    }
};

// The rx events carrying exactly these bytes, stamped at `since` or later.
RxWindow rx_window(const std::vector<SimEvent>& events, const std::vector<uint8_t>& bytes,
                   double since);

// Polls every 10 ms until pred() holds (true) or seconds pass (false).
bool wait_until(const std::function<bool()>& pred, double seconds);

// Opens path read-write, non-blocking, without becoming its controlling terminal, and sets it
// raw 8N1 at 9600 baud. Returns the descriptor or -1.
int open_raw_port(const std::string& path);

// Runs a command through the shell; its exit status (-1 when it did not exit), its standard
// output and error appended to *output.
int run_shell(const std::string& command, std::string* output);

// The whole content of a file, or "" when it cannot be read.
std::string read_file(const std::string& path);

// How often `what` occurs in the text (overlapping occurrences count).
size_t count_of(const std::string& text, const std::string& what);

// The text with every asctime stamp "[ Wed Dec 16 21:46:53 2026 ]" replaced by "[ T ]".
std::string unstamp(const std::string& text);

#endif
