// Serial line set-up (raw 9600 8N1) and the exchanges with boards, many at once under one deadline.
#include "uart.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "protocol.h"
#include "run_log.h"
#include "trace.h"

namespace {

// Devices gathered under one poll (a scan opens at most this many); a longer list is served in
// runs of this many.
constexpr int RUN = 256;

int64_t mono_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Writes one command byte after dropping whatever the line still holds: a reply that came after
// an earlier exchange gave up must not be taken for this one's. A line known to hold nothing
// (known_empty) is not flushed: a system call less for each board at every round. False when
// the write failed.
bool start_exchange(int fd, uint8_t cmd, bool known_empty = false)
{
    if (!known_empty)
        tcflush(fd, TCIFLUSH);
    return write(fd, &cmd, 1) == 1;
}

// Waits until a descriptor of the set is readable or the deadline passes; the number ready.
// Past the deadline it still looks once without waiting: on a loaded machine we may be woken
// long after a reply came in time, and that reply counts.
int wait_readable(struct pollfd* p, int k, int64_t deadline)
{
    int64_t left = deadline - mono_ms();
    int ready = poll(p, static_cast<nfds_t>(k), left > 0 ? static_cast<int>(left) : 0);
    return ready < 0 ? 0 : ready;
}

// Sleeps until a reply of reply_bytes can have come whole: the command's byte and the reply's on
// the wire, and one byte's time more for the board and the adapter. Why: looked for at once, a
// reply comes a byte or two at a time (a 3-byte one takes 3 ms at 9600 baud), and every piece
// is a wake-up of its own, which costs more than the round's own work; after this sleep one
// wake-up reads the whole reply. A reply that takes longer (an adapter's latency timer, a late
// board) is still waited for by the poll, up to the deadline.
void wait_wire_time(size_t reply_bytes)
{
    int64_t us = static_cast<int64_t>(reply_bytes + 2) * BYTE_WIRE_US;
    struct timespec ts = {0, static_cast<long>(us * 1000)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

// One line under gather: where its reply goes and how many of its bytes have come.
struct line_reply {
    uint8_t* bytes;
    size_t have;
};

// Reads what the lines send, under one poll, until none waits or the deadline passes; the first
// look comes once a reply of reply_bytes can be whole. Line i waits while p[i].fd holds its
// descriptor (poll passes over a negative one); its bytes go to got[i] (room: size bytes), then
// judge(i, false) says whether it still waits. A line that reads as ended (unplugged) gets
// judge(i, true) and waits no more. Each line keeps its place in p from the first poll to the
// last.
template <typename Judge>
void gather(struct pollfd* p, line_reply* got, int n, size_t size, size_t reply_bytes,
            Judge judge)
{
    int left = 0;
    for (int i = 0; i < n; ++i)
        left += p[i].fd >= 0;
    const int64_t deadline = mono_ms() + EXCHANGE_DEADLINE_MS;
    if (left > 0)
        wait_wire_time(reply_bytes);
    while (left > 0 && wait_readable(p, n, deadline) > 0) {
        for (int i = 0; i < n; ++i) {
            if (p[i].fd < 0 || p[i].revents == 0)
                continue;
            line_reply& r = got[i];
            ssize_t count = read(p[i].fd, r.bytes + r.have, size - r.have);
            if (count < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            bool waits = false;
            if (count <= 0) {
                judge(i, true);
            } else {
                r.have += static_cast<size_t>(count);
                waits = judge(i, false);
            }
            if (!waits) {
                p[i].fd = -1;
                --left;
            }
        }
    }
}

void exchange_run(const int* fds, int n, uint8_t cmd, exchange_result* results,
                  const set_param_t& shown, const bool* known_empty)
{
    const size_t want = expected_reply_length(cmd);
    struct pollfd p[RUN];
    line_reply got[RUN];
    for (int i = 0; i < n; ++i) {
        chatter("%s enter.\n", "send_to_uart");
        memset(&results[i], 0, sizeof results[i]);
        results[i].result = -1;
        got[i] = {results[i].reply, 0};
        bool written = start_exchange(fds[i], cmd, known_empty != nullptr && known_empty[i]);
        p[i] = {written && want > 0 ? fds[i] : -1, POLLIN, 0};
        if (!written) {
            // A full output buffer is a passing jam; any other failure is a line that is gone.
            results[i].ended = errno != EAGAIN && errno != EINTR;
            say_warning("Error: write file %d failed.\n", fds[i]);
        }
    }

    gather(p, got, n, sizeof results[0].reply, want, [&](int i, bool ended) {
        uint8_t* reply = results[i].reply;
        size_t& have = got[i].have;
        // USB serial adapters hand a reply over in pieces (a 3-byte answer often comes as
        // 1 + 2): it is judged once as many bytes as the command wants have come.
        results[i].ended = ended;
        if (ended || have < want)
            return !ended;
        if (have == want && reply_accepted(cmd, reply, want)) {
            results[i].result = 0;
            return false;
        }
        if (have == want) {
            say("read_buffer, %d, %d, %d, %d.\n", reply[0], reply[1], reply[2], reply[3]);
            results[i].garbled = true;
        }
        // A wrong reply, or more bytes than the reply has (a doubled echo): start over.
        memset(reply, 0, sizeof results[i].reply);
        have = 0;
        return true;
    });

    for (int i = 0; i < n && trace_chatty(); ++i) {
        if (results[i].result == 0) {
            if (cmd <= CMD_FEED_MAX)
                chatter("set timeout successful, timeout = %d.\n", cmd * 10);
            else if (cmd == CMD_RESET_NOW)
                chatter("reset watch dog successful\n");
            else
                chatter("set feed_dog successful, SYS_Time = %s.\n", get_time());
        }
        chatter("timeout_restart(s):%d,scan process time(s):%d,restart pc days:%d.\n",
                shown.timeout_seconds, shown.process_scan, shown.restart_days);
    }
}

void identify_run(const int* fds, int n, identity* results, uint16_t* versions)
{
    bool asking[RUN];
    for (int i = 0; i < n; ++i) {
        results[i] = NO_IDENTITY;
        versions[i] = 0;
        asking[i] = true;
    }
    for (int attempt = 0; attempt < IDENTITY_TRIES; ++attempt) {
        uint8_t buffer[RUN][3];
        struct pollfd p[RUN];
        line_reply got[RUN];
        int left = 0;
        for (int i = 0; i < n; ++i) {
            p[i] = {-1, POLLIN, 0};
            got[i] = {buffer[i], 0};
            if (!asking[i])
                continue;
            memset(buffer[i], 0, sizeof buffer[i]);
            if (!start_exchange(fds[i], CMD_PROBE)) {
                say_warning("Error: write file failed.\n");
                asking[i] = false;
                continue;
            }
            p[i].fd = fds[i];
            ++left;
        }
        if (left == 0)
            return;

        gather(p, got, n, sizeof buffer[0], sizeof buffer[0], [&](int i, bool ended) {
            if (ended) {
                asking[i] = false;
                return false;
            }
            // Bytes in front of 0x81 cannot belong to this reply (line noise): dropped.
            size_t& have = got[i].have;
            while (have > 0 && buffer[i][0] != PROBE_REPLY) {
                memmove(buffer[i], buffer[i] + 1, --have);
                buffer[i][have] = 0;
            }
            if (have < sizeof buffer[i])
                return true;
            asking[i] = false;
            versions[i] = static_cast<uint16_t>(buffer[i][1] << 8 | buffer[i][2]);
            results[i] = versions[i] == 0 ? NOT_A_BOARD : IDENTIFIED;
            return false;
        });
    }
}

void query_resets_run(const int* fds, int n, const uint16_t* versions, int* counts)
{
    uint8_t reply[RUN][2];
    struct pollfd p[RUN];
    line_reply got[RUN];
    for (int i = 0; i < n; ++i) {
        counts[i] = -1;
        got[i] = {reply[i], 0};
        QueryResetsFrame frame = query_resets_frame(static_cast<uint8_t>(versions[i] >> 8));
        // The old bytes go first: a reply left over from before must not be taken for a count.
        tcflush(fds[i], TCIFLUSH);
        bool written = write(fds[i], frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
        p[i] = {written ? fds[i] : -1, POLLIN, 0};
    }
    gather(p, got, n, sizeof reply[0], sizeof reply[0], [&](int i, bool ended) {
        if (ended || got[i].have < sizeof reply[i])
            return !ended;
        counts[i] = reply[i][1];
        return false;
    });
}

}  // namespace

int open_dev(const char* path)
{
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1) {
        int error_number = errno;
        complain("Can't Open Serial Port", error_number);
        errno = error_number;
        return -1;
    }
    return fd;
}

int set_speed(int fd, int speed)
{
    speed_t constant;
    switch (speed) {
    case 9600:
        constant = B9600;
        break;
    case 19200:
        constant = B19200;
        break;
    case 115200:
        constant = B115200;
        break;
    default:
        return 0;
    }
    struct termios opt;
    memset(&opt, 0, sizeof opt);
    // Never a speed set on a line whose settings could not be read: the zeroed ones would go
    // out with it.
    if (tcgetattr(fd, &opt) != 0) {
        complain("SetupSerial speed", errno);
        return -1;
    }
    tcflush(fd, TCIOFLUSH);
    cfsetispeed(&opt, constant);
    cfsetospeed(&opt, constant);
    if (tcsetattr(fd, TCSANOW, &opt) != 0) {
        complain("SetupSerial speed", errno);
        return -1;
    }
    tcflush(fd, TCIOFLUSH);
    return 0;
}

int set_data_mode(int fd)
{
    struct termios options;
    if (tcgetattr(fd, &options) != 0) {
        complain("SetupSerial 1", errno);
        return -1;
    }
    options.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB);
    options.c_cflag |= CS8;
    tcflush(fd, TCIFLUSH);

    // Raw line: the board's bytes 0x00-0xFF must reach us unchanged, with no echo, no signals,
    // no CR/LF mapping and no flow control; VMIN and VTIME do not matter on a non-blocking fd.
    options.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ISIG);
    options.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    options.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    options.c_cflag |= CLOCAL | CREAD;

    if (tcsetattr(fd, TCSAFLUSH, &options) != 0) {
        complain("SetupSerial 2", errno);
        return -1;
    }
    if (tcsetattr(fd, TCSANOW, &options) != 0) {
        complain("SetupSerial 3", errno);
        return -1;
    }
    return 0;
}

int set_com_option(int fd, int speed)
{
    if (set_speed(fd, speed) == -1 || set_data_mode(fd) == -1) {
        complain("Set Parity Error", errno);
        return -1;
    }
    return 0;
}

int init_uart(const char* path, int speed)
{
    int fd = open_dev(path);
    if (fd == -1)
        return -1;
    // One feeder per board. The port itself is locked, whatever lock file each program uses: a
    // "-disable" or a second daemon must not touch a board a running daemon feeds. Taken before
    // the line is set up, which would flush the replies on their way to the holder.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error_number = errno;
        say_warning("%s is held by another program (locked): left alone.\n", path);
        close(fd);
        errno = error_number;
        return -1;
    }
    if (set_com_option(fd, speed) == -1) {
        // errno says what the node is: ENOTTY for a device that is no terminal at all, else EIO
        // (whatever the trace's writes left there, never "held by another").
        int error = isatty(fd) ? EIO : ENOTTY;
        close(fd);
        errno = error;
        return -1;
    }
    // And a program that does not lock (a terminal program) would take the board's replies
    // from us: exclusive mode keeps it out, root excepted.
    // Not having it costs nothing else: programs that lock still keep off.
    if (ioctl(fd, TIOCEXCL) != 0)
        say_warning("%s: no exclusive mode (%s): a program that does not lock the port could read the "
            "board's replies.\n", path, strerror(errno));
    return fd;
}

void close_uart(int fd)
{
    // The exclusive mode belongs to the terminal, not to our descriptor: a pseudo-terminal whose
    // other side stays open would refuse the next open (ours, after a rescan) without this.
    ioctl(fd, TIOCNXCL);
    close(fd);
}

void exchange_all(const int* fds, int n, uint8_t cmd, exchange_result* results,
                  const set_param_t& shown, const bool* known_empty)
{
    for (int start = 0; start < n; start += RUN) {
        int k = n - start < RUN ? n - start : RUN;
        exchange_run(fds + start, k, cmd, results + start, shown,
                     known_empty != nullptr ? known_empty + start : nullptr);
    }
}

int send_to_uart(int fd, uint8_t cmd, const set_param_t& shown)
{
    exchange_result r;
    exchange_all(&fd, 1, cmd, &r, shown);
    return r.result;
}

void identify_all(const int* fds, int n, identity* results, uint16_t* versions)
{
    for (int start = 0; start < n; start += RUN) {
        int k = n - start < RUN ? n - start : RUN;
        uint16_t got[RUN];
        identify_run(fds + start, k, results + start, got);
        for (int i = 0; i < k; ++i) {
            if (versions != nullptr)
                versions[start + i] = got[i];
            if (results[start + i] == IDENTIFIED)
                say("Version:%02x%x.\n", got[i] >> 8, got[i] & 0xFF);
        }
    }
}

void query_resets_all(const int* fds, int n, const uint16_t* versions, int* counts)
{
    for (int start = 0; start < n; start += RUN) {
        int k = n - start < RUN ? n - start : RUN;
        query_resets_run(fds + start, k, versions + start, counts + start);
    }
}

bool is_zarvon_watchdog(int fd)
{
    identity result;
    identify_all(&fd, 1, &result);
    return result == IDENTIFIED;
}
