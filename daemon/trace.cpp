// uart_watchdog's trace: formatted lines written to stdout/stderr without ever blocking.
#include "trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t LINE_MAX_BYTES = 1024;

// One output of the trace. How a write is kept from waiting depends on what the descriptor is.
struct channel {
    int fd;
    enum { PLAIN, SOCKET, POLLED } kind;
    unsigned long dropped;
    bool cut;  // the last line went out only in part
};

// The trace's two outputs are the process's own descriptors 1 and 2, so there is one of this
// per process, whatever daemon state runs in it.
struct trace_outputs {
    channel out = {1, channel::PLAIN, 0, false};
    channel err = {2, channel::PLAIN, 0, false};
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
        int n = snprintf(note, sizeof note, "%strace: %lu lines dropped while nobody read them.\n",
                         c->cut ? "\n" : "", c->dropped);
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

void emit_formatted(channel* c, const char* format, va_list args)
{
    char line[LINE_MAX_BYTES];
    int n = vsnprintf(line, sizeof line, format, args);
    if (n < 0)
        return;
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    emit(c, line, len);
}

// Chooses how the channel's writes avoid waiting.
void prepare(channel* c)
{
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

void say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit_formatted(&outputs.out, format, args);
    va_end(args);
}

void chatter(const char* format, ...)
{
    if (outputs.quiet)
        return;
    va_list args;
    va_start(args, format);
    emit_formatted(&outputs.out, format, args);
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
        emit(&outputs.err, line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}
