// The run log's lines, its pane text and its file.
#include "run_log.h"

#include <cstdio>

#include "durable_file.h"

namespace {

LogPane pane;
bool first_line_written = false;
std::function<void(const std::string&)> pane_sink;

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

void log_line(const char* message)
{
    bool first = !first_line_written;
    first_line_written = true;
    std::string line = format_log_line(local_time_now(), message, first);
    pane.append(line);
    show_pane();

    FILE* f = fopen(RUN_LOG_FILE, "a+");
    if (f == nullptr)
        return;
    fwrite(line.data(), 1, line.size(), f);
    // The next thing to happen may be the board resetting the machine: the line that says
    // why has to be on the disk first.
    flush_to_disk(f);
    fclose(f);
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
    fputs("Great RunLog File!\r\n", f);
    flush_to_disk(f);
    fclose(f);
}
