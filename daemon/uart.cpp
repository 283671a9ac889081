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

// Reads what the waiting boards send, under one poll, until none waits or the deadline passes.
// Board i's bytes go to reply[i] behind have[i] (room: size bytes); then judge(i, false) says
// whether it still waits. A line that reads as ended (unplugged) gets judge(i, true) and waits
// no more.
template <typename Judge>
void gather(const int* fds, int n, uint8_t* const* reply, size_t size, size_t* have, bool* waiting,
            Judge judge)
{
    const int64_t deadline = mono_ms() + EXCHANGE_DEADLINE_MS;
    for (;;) {
        struct pollfd p[RUN];
        int index[RUN];
        int k = 0;
        for (int i = 0; i < n; ++i) {
            if (waiting[i]) {
                p[k] = {fds[i], POLLIN, 0};
                index[k++] = i;
            }
        }
        if (k == 0 || wait_readable(p, k, deadline) == 0)
            return;
        for (int j = 0; j < k; ++j) {
            if (p[j].revents == 0)
                continue;
            int i = index[j];
            ssize_t got = read(fds[i], reply[i] + have[i], size - have[i]);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (got <= 0) {
                judge(i, true);
                waiting[i] = false;
                continue;
            }
            have[i] += static_cast<size_t>(got);
            waiting[i] = judge(i, false);
        }
    }
}

void exchange_run(const int* fds, int n, uint8_t cmd, exchange_result* results,
                  const set_param_t& shown, const bool* known_empty)
{
    const size_t want = expected_reply_length(cmd);
    size_t have[RUN];
    bool waiting[RUN];
    for (int i = 0; i < n; ++i) {
        chatter("%s enter.\n", "send_to_uart");
        memset(&results[i], 0, sizeof results[i]);
        results[i].result = -1;
        have[i] = 0;
        bool written = start_exchange(fds[i], cmd, known_empty != nullptr && known_empty[i]);
        waiting[i] = written && want > 0;
        if (!written) {
            // A full output buffer is a passing jam; any other failure is a line that is gone.
            results[i].ended = errno != EAGAIN && errno != EINTR;
            say_warning("Error: write file %d failed.\n", fds[i]);
        }
    }

    uint8_t* replies[RUN];
    for (int i = 0; i < n; ++i)
        replies[i] = results[i].reply;
    gather(fds, n, replies, sizeof results[0].reply, have, waiting, [&](int i, bool ended) {
        uint8_t* reply = results[i].reply;
        // USB serial adapters hand a reply over in pieces (a 3-byte answer often comes as
        // 1 + 2): it is judged once as many bytes as the command wants have come.
        results[i].ended = ended;
        if (ended || have[i] < want)
            return !ended;
        if (have[i] == want && reply_accepted(cmd, reply, want)) {
            results[i].result = 0;
            return false;
        }
        if (have[i] == want) {
            say("read_buffer, %d, %d, %d, %d.\n", reply[0], reply[1], reply[2], reply[3]);
            results[i].garbled = true;
        }
        // A wrong reply, or more bytes than the reply has (a doubled echo): start over.
        memset(reply, 0, sizeof results[i].reply);
        have[i] = 0;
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
        size_t have[RUN];
        bool waiting[RUN];
        int left = 0;
        for (int i = 0; i < n; ++i) {
            waiting[i] = false;
            if (!asking[i])
                continue;
            have[i] = 0;
            memset(buffer[i], 0, sizeof buffer[i]);
            if (!start_exchange(fds[i], CMD_PROBE)) {
                say_warning("Error: write file failed.\n");
                asking[i] = false;
                continue;
            }
            waiting[i] = true;
            ++left;
        }
        if (left == 0)
            return;

        uint8_t* replies[RUN];
        for (int i = 0; i < n; ++i)
            replies[i] = buffer[i];
        gather(fds, n, replies, sizeof buffer[0], have, waiting, [&](int i, bool ended) {
            if (ended) {
                asking[i] = false;
                return false;
            }
            // Bytes in front of 0x81 cannot belong to this reply (line noise): dropped.
            while (have[i] > 0 && buffer[i][0] != PROBE_REPLY) {
                memmove(buffer[i], buffer[i] + 1, --have[i]);
                buffer[i][have[i]] = 0;
            }
            if (have[i] < sizeof buffer[i])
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
    size_t have[RUN];
    bool waiting[RUN];
    for (int i = 0; i < n; ++i) {
        counts[i] = -1;
        have[i] = 0;
        QueryResetsFrame frame = query_resets_frame(static_cast<uint8_t>(versions[i] >> 8));
        // The old bytes go first: a reply left over from before must not be taken for a count.
        tcflush(fds[i], TCIFLUSH);
        waiting[i] = write(fds[i], frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
    }
    uint8_t* replies[RUN];
    for (int i = 0; i < n; ++i)
        replies[i] = reply[i];
    gather(fds, n, replies, sizeof reply[0], have, waiting, [&](int i, bool ended) {
        if (ended || have[i] < sizeof reply[i])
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
