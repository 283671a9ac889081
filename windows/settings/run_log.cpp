// The run log's lines, its pane text and its file.
#include "run_log.h"

#include <cstdio>

#include "durable_file.h"

namespace {

constexpr const char HEADING[] = "Great RunLog File!\r\n";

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

void RunLog::show_pane()
{
    if (sink_)
        sink_(pane_.text());
}

void RunLog::log_line(const std::string& message)
{
    bool first = !first_line_written_;
    first_line_written_ = true;
    const LocalTime now = local_time_now();
    const std::string line = format_log_line(now, cut_log_message(message), first);
    // While the file cannot be written the status text says so (see failing()); the first
    // line that reaches it again says where the gap ends.
    const std::string again =
        failing_ ? format_log_line(now, "RunLog.txt is written again.", false) : "";
    const bool written = append_to_file(again + line);
    failing_ = !written;
    if (written)
        pane_.append(again);
    pane_.append(line);
    show_pane();
}

void RunLog::clear_pane()
{
    pane_.clear();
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
