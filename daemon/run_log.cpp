// uart_watchdog's run log: stamped entries appended to the log file, each on the disk at once.
#include "run_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "plain_file.h"
#include "trace.h"

namespace {

constexpr size_t LOG_BUFFER = 1024;

void said_write_failure(run_log* log, int error_number)
{
    if (log->write_said == error_number)
        return;
    log->write_said = error_number;
    say_warning("write to %s failed (%s), log entries are lost.\n", log->path, strerror(error_number));
}

}  // namespace

char* get_time()
{
    static char fallback[] = "??? ??? ?? ??:??:?? ????";
    time_t now = time(nullptr);
    struct tm local;
    static char text[64];
    if (localtime_r(&now, &local) == nullptr || asctime_r(&local, text) == nullptr)
        return fallback;
    size_t len = strlen(text);
    if (len > 0 && text[len - 1] == '\n')
        text[len - 1] = '\0';
    return text;
}

void write_log(run_log* log, const char* format, ...)
{
    if (log->path == nullptr)
        return;
    char message[LOG_BUFFER];
    char line[LOG_BUFFER];
    memset(message, 0, sizeof message);
    memset(line, 0, sizeof line);

    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // A message longer than the buffers is cut at 1023 bytes; its entry then lacks the end.
    if (snprintf(line, sizeof line, "[ %s ] : %s", get_time(), message) < 0)
        return;

    // Never the open of a FIFO nobody reads or of a device: it would hold the daemon, and the
    // boards' keep-alives with it, for as long as it waits.
    int fd = open_plain_file(log->path, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0 && errno == NOT_A_REGULAR_FILE) {
        if (!log->not_regular_said)
            say_warning("%s is not a regular file (a FIFO, a device?): log entries are not written there.\n",
                log->path);
        log->not_regular_said = true;
        return;
    }
    if (fd < 0) {
        if (!log->open_said)
            say_warning("open %s failed, can't write log to file.\n", log->path);
        log->open_said = true;
        return;
    }
    log->open_said = false;
    log->not_regular_said = false;
    size_t len = strlen(line), done = 0;
    int error_number = 0;
    while (done < len) {
        ssize_t n = write(fd, line + done, len - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            error_number = n < 0 ? errno : ENOSPC;
            break;
        }
    }
    // The next thing to happen may be a hard reset by the board or a reboot: the entry that
    // explains it has to be on the disk before we go on. (EINVAL: a file system that cannot
    // sync, as some FUSE and special ones; nothing more can be done there.)
    if (error_number == 0 && log->sync(fd) != 0 && errno != EINVAL)
        error_number = errno;
    if (close(fd) != 0 && error_number == 0 && errno != EINTR)
        error_number = errno;
    if (error_number != 0)
        said_write_failure(log, error_number);
    else
        log->write_said = 0;
}

void reopen_run_log(run_log* log)
{
    // Each entry opens the file anew, so a log moved aside is followed at once; what is left
    // is to say a failure again should the file still fail.
    log->open_said = false;
    log->not_regular_said = false;
    log->write_said = 0;
}
