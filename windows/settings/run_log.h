// The run log: timestamped lines shown in the log pane and appended to RunLog.txt.
#ifndef VIGILOR_RUN_LOG_H
#define VIGILOR_RUN_LOG_H

#include <functional>
#include <string>

#include "local_time.h"
#include "logged_text.h"

constexpr const char* RUN_LOG_FILE = "RunLog.txt";
// RunLog.txt becomes RunLog.1.txt (replacing the one before) when a line would take it past
// this many bytes: the log keeps the newest 10 to 20 MB, in two files.
constexpr const char* RUN_LOG_OLD_FILE = "RunLog.1.txt";
constexpr long RUN_LOG_ROTATE_BYTES = 10L * 1024 * 1024;
// The pane's text is emptied when an appended line takes it past this many bytes.
constexpr size_t LOG_PANE_LIMIT = 10240;
// A message is logged with at most this many bytes of its own, followed by LOG_CUT_MARK when
// cut: the last guard, after each quoted title or address has been cut to LOGGED_TITLE_MAX.
constexpr size_t LOG_MESSAGE_MAX = 1024;
// Shown in place of the pane's caption while RunLog.txt cannot be written.
constexpr const char* RUN_LOG_FAILING_NOTE = "Run Log: RunLog.txt cannot be written!";

// "[ 2026-12-16 21:58:06 ] : message\r\n"; the first line of a run starts with "\r\n" too.
std::string format_log_line(const LocalTime& when, const std::string& message, bool first_of_run);

// The message as logged: cut after LOG_MESSAGE_MAX bytes, never inside a double-byte (GBK)
// character, with LOG_CUT_MARK after the cut.
std::string cut_log_message(const std::string& message);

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

// The run log of this run: the pane's text and the lines appended to RunLog.txt. The dialog
// owns the one instance.
class RunLog {
public:
    // Where log_line shows the pane's text (the dialog sets it; nothing until then).
    void set_pane_sink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }

    // Appends one timestamped line (local time) to the pane and to RunLog.txt, on the disk
    // before it returns, moving a full RunLog.txt to RunLog.1.txt first. The message is data,
    // never a format. After a run of lines that could not be written, the first one that is
    // says so. The first line of the run starts with "\r\n".
    void log_line(const std::string& message);

    // True while the last line could not be written to RunLog.txt.
    bool failing() const { return failing_; }

    // Empties the pane (the "Clear" button); the file and the first-line mark stay.
    void clear_pane();

private:
    void show_pane();

    LogPane pane_;
    std::function<void(const std::string&)> sink_;
    bool first_line_written_ = false;
    bool failing_ = false;  // the last line did not reach RunLog.txt
};

// Creates RunLog.txt with its heading line when it does not exist yet.
void create_run_log_file();

#endif
