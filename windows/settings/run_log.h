// The run log: timestamped lines shown in the log pane and appended to RunLog.txt.
#ifndef VIGILOR_RUN_LOG_H
#define VIGILOR_RUN_LOG_H

#include <functional>
#include <string>

#include "local_time.h"

constexpr const char* RUN_LOG_FILE = "RunLog.txt";
// The pane's text is emptied when an appended line takes it past this many bytes.
constexpr size_t LOG_PANE_LIMIT = 10240;

// "[ 2026-12-16 21:58:06 ] : message\r\n"; the first line of a run starts with "\r\n" too.
std::string format_log_line(const LocalTime& when, const std::string& message, bool first_of_run);

// The log pane's text, kept within LOG_PANE_LIMIT bytes.
class LogPane {
public:
    // Appends a line; past the limit the text is emptied, the new line with it.
    void append(const std::string& line);
    void clear() { text_.clear(); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Where log_line shows the pane's text (the dialog sets it; nothing until then).
void set_log_pane_sink(std::function<void(const std::string&)> sink);

// Appends one timestamped line (local time) to the pane and to RunLog.txt, on the disk before
// it returns. The message is data, never a format.
void log_line(const char* message);

// Empties the pane (the "Clear" button); the file and the first-line mark stay.
void clear_log_pane();

// Creates RunLog.txt with its heading line when it does not exist yet.
void create_run_log_file();

#endif
