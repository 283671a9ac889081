// uart_watchdog's trace: formatted lines written to stdout/stderr without ever blocking.
#include "trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t LINE_MAX_BYTES = 1024;

// Syslog priorities, as the journal reads them in front of a line ("<4>...").
constexpr int PRIORITY_CRIT = 2;
constexpr int PRIORITY_ERR = 3;
constexpr int PRIORITY_WARNING = 4;
constexpr int PRIORITY_INFO = 6;
constexpr int PRIORITY_DEBUG = 7;

// One output of the trace. How a write is kept from waiting depends on what the descriptor is.
struct channel {
    int fd;
    enum { PLAIN, SOCKET, POLLED } kind;
    unsigned long dropped;
    bool cut;  // the last line went out only in part
    bool journal;     // the journal's stream: each line starts with its priority
    bool line_start;  // the next byte starts a line (where a priority goes)
};

// The trace's two outputs are the process's own descriptors 1 and 2, so there is one of this
// per process, whatever daemon state runs in it.
struct trace_outputs {
    channel out = {1, channel::PLAIN, 0, false, false, true};
    channel err = {2, channel::PLAIN, 0, false, false, true};
    bool quiet = false;
};
trace_outputs outputs;

// Writes as much of buf as goes without waiting; the number of bytes written.
size_t write_some(channel* c, const char* buf, size_t len)
{
    if (c->kind == channel::POLLED) {
        struct pollfd p = {c->fd, POLLOUT, 0};
        if (poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT))
            return 0;
    }
    size_t done = 0;
    while (done < len) {
        ssize_t n;
        if (c->kind == channel::SOCKET)
            n = send(c->fd, buf + done, len - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        else
            n = write(c->fd, buf + done, len - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    return done;
}

void emit(channel* c, const char* text, size_t len)
{
    if (c->dropped > 0) {
        char note[96];
        int n = snprintf(note, sizeof note, "%s%strace: %lu lines dropped while nobody read them.\n",
                         c->cut ? "\n" : "", c->journal ? "<4>" : "", c->dropped);
        size_t want = static_cast<size_t>(n);
        size_t done = write_some(c, note, want);
        if (done < want) {
            c->cut = c->cut || done > 0;
            ++c->dropped;
            return;
        }
        c->dropped = 0;
        c->cut = false;
    }
    size_t done = write_some(c, text, len);
    if (done < len) {
        ++c->dropped;
        c->cut = done > 0;
    }
}

// Writes text as it is, or for the journal with the priority in front of every line it starts.
void emit_at(channel* c, int priority, const char* text, size_t len)
{
    if (!c->journal) {
        emit(c, text, len);
        return;
    }
    char lines[LINE_MAX_BYTES * 4];
    size_t n = 0;
    for (size_t i = 0; i < len && n + 4 <= sizeof lines; ++i) {
        if (c->line_start) {
            lines[n++] = '<';
            lines[n++] = static_cast<char>('0' + priority);
            lines[n++] = '>';
        }
        lines[n++] = text[i];
        c->line_start = text[i] == '\n';
    }
    emit(c, lines, n);
}

void emit_formatted(channel* c, int priority, const char* format, va_list args)
{
    char line[LINE_MAX_BYTES];
    int n = vsnprintf(line, sizeof line, format, args);
    if (n < 0)
        return;
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    emit_at(c, priority, line, len);
}

// Whether fd is the stream JOURNAL_STREAM names ("device:inode", as systemd sets it for a
// service whose output goes to the journal); a variable inherited by a child whose output was
// sent elsewhere names another file, so the descriptor itself is compared.
bool is_journal(int fd)
{
    const char* names = getenv("JOURNAL_STREAM");
    if (names == nullptr)
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long dev = strtoull(names, &end, 10);
    if (end == names || *end != ':' || errno != 0)
        return false;
    const char* ino_text = end + 1;
    unsigned long long ino = strtoull(ino_text, &end, 10);
    if (end == ino_text || *end != '\0' || errno != 0)
        return false;
    struct stat st;
    return fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == dev &&
           static_cast<unsigned long long>(st.st_ino) == ino;
}

// Chooses how the channel's writes avoid waiting.
void prepare(channel* c)
{
    c->journal = is_journal(c->fd);
    struct stat st;
    if (fstat(c->fd, &st) != 0 || S_ISREG(st.st_mode)) {
        c->kind = channel::PLAIN;  // a file never makes a writer wait for a reader
        return;
    }
    if (S_ISSOCK(st.st_mode)) {
        c->kind = channel::SOCKET;  // the journal's stream: MSG_DONTWAIT on each send
        return;
    }
    // A pipe or a terminal. O_NONBLOCK on the inherited descriptor would change it for every
    // process that shares it (the shell that started us, for one), so the daemon opens the
    // same pipe or terminal again, non-blocking, for itself.
    char path[32];
    snprintf(path, sizeof path, "/proc/self/fd/%d", c->fd);
    int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        c->fd = fd;
        c->kind = channel::PLAIN;
    } else {
        c->kind = channel::POLLED;  // no /proc: write only when poll says there is room
    }
}

}  // namespace

void trace_init(bool quiet)
{
    outputs.quiet = quiet;
    prepare(&outputs.out);
    prepare(&outputs.err);
}

void trace_set_quiet(bool quiet)
{
    outputs.quiet = quiet;
}

void say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit_formatted(&outputs.out, PRIORITY_INFO, format, args);
    va_end(args);
}

void say_warning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit_formatted(&outputs.out, PRIORITY_WARNING, format, args);
    va_end(args);
}

void say_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit_formatted(&outputs.out, PRIORITY_ERR, format, args);
    va_end(args);
}

void say_critical(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit_formatted(&outputs.out, PRIORITY_CRIT, format, args);
    va_end(args);
}

void chatter(const char* format, ...)
{
    if (outputs.quiet)
        return;
    va_list args;
    va_start(args, format);
    emit_formatted(&outputs.out, PRIORITY_DEBUG, format, args);
    va_end(args);
}

bool trace_chatty()
{
    return !outputs.quiet;
}

void complain(const char* what, int error_number)
{
    char line[LINE_MAX_BYTES];
    int n = snprintf(line, sizeof line, "%s: %s\n", what, strerror(error_number));
    if (n > 0)
        emit_at(&outputs.err, PRIORITY_WARNING, line,
                static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}
