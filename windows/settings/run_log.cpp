// The run log's lines, its pane text and its file.
#include "run_log.h"

#include <cstdio>

#include "durable_file.h"

namespace {

constexpr const char HEADING[] = "Great RunLog File!\r\n";

LogPane pane;
std::function<void(const std::string&)> pane_sink;
struct RunLogFile {
    bool first_line_written = false;
    bool failing = false;  // the last line did not reach RunLog.txt
};
RunLogFile run_log;

void show_pane()
{
    if (pane_sink)
        pane_sink(pane.text());
}

}  // namespace

std::string format_log_line(const LocalTime& w, const std::string& message, bool first_of_run)
{
    char stamp[64];
    snprintf(stamp, sizeof stamp, "[ %4d-%02d-%02d %02d:%02d:%02d ] : ", w.year, w.month, w.day,
             w.hour, w.minute, w.second);
    return (first_of_run ? "\r\n" : "") + std::string(stamp) + message + "\r\n";
}

void LogPane::append(const std::string& line)
{
    text_ += line;
    if (text_.size() > LOG_PANE_LIMIT)
        text_.clear();
}

void set_log_pane_sink(std::function<void(const std::string&)> sink)
{
    pane_sink = std::move(sink);
}

std::string cut_log_message(const std::string& message)
{
    return cut_text(message, LOG_MESSAGE_MAX);
}

namespace {

// True when appending `line_size` bytes to the open file would take it past
// RUN_LOG_ROTATE_BYTES.
bool full(FILE* f, size_t line_size)
{
    if (fseek(f, 0, SEEK_END) != 0)
        return false;
    const long size = ftell(f);
    return size > 0 && static_cast<unsigned long>(size) >
                           static_cast<unsigned long>(RUN_LOG_ROTATE_BYTES) - line_size;
}

// Appends the line to RunLog.txt, on the disk before it returns; false when it could not. A
// file the line would take past RUN_LOG_ROTATE_BYTES first becomes RunLog.1.txt and a new one
// starts with its heading; when it cannot be moved (another program holding it open, on
// Windows) the line goes to the end of it all the same and the next line tries again.
bool append_to_file(const std::string& line)
{
    FILE* f = fopen(RUN_LOG_FILE, "a+");
    if (f == nullptr)
        return false;
    if (full(f, line.size())) {
        fclose(f);
        if (replace_file(RUN_LOG_FILE, RUN_LOG_OLD_FILE))
            create_run_log_file();
        f = fopen(RUN_LOG_FILE, "a+");
        if (f == nullptr)
            return false;
    }
    bool written = fwrite(line.data(), 1, line.size(), f) == line.size();
    // The next thing to happen may be the board resetting the machine: the line that says
    // why has to be on the disk first.
    written = flush_to_disk(f) && written;
    return fclose(f) == 0 && written;
}

}  // namespace

void log_line(const char* message)
{
    bool first = !run_log.first_line_written;
    run_log.first_line_written = true;
    const LocalTime now = local_time_now();
    const std::string line = format_log_line(now, cut_log_message(message), first);
    // While the file cannot be written the status text says so (see run_log_failing); the first
    // line that reaches it again says where the gap ends.
    const std::string again =
        run_log.failing ? format_log_line(now, "RunLog.txt is written again.", false) : "";
    const bool written = append_to_file(again + line);
    run_log.failing = !written;
    if (written)
        pane.append(again);
    pane.append(line);
    show_pane();
}

bool run_log_failing()
{
    return run_log.failing;
}

void clear_log_pane()
{
    pane.clear();
    show_pane();
}

void create_run_log_file()
{
    FILE* f = fopen(RUN_LOG_FILE, "r");
    if (f != nullptr) {
        fclose(f);
        return;
    }
    f = fopen(RUN_LOG_FILE, "w");
    if (f == nullptr)
        return;
    fputs(HEADING, f);
    flush_to_disk(f);
    fclose(f);
}
