// Serial line set-up (raw 9600 8N1) and the exchanges with a board on a descriptor.
#include "uart.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "protocol.h"
#include "watch_dog.h"

int name_arr[20] = {921600, 460800, 115200, 38400, 19200, 9600, 4800, 2400, 1200, 300,
                    921600, 460800, 115200, 38400, 19200, 9600, 4800, 2400, 1200, 300};
int speed_arr[20] = {B921600, B460800, B115200, B38400, B19200, B9600, B4800, B2400, B1200, B300,
                     B921600, B460800, B115200, B38400, B19200, B9600, B4800, B2400, B1200, B300};

namespace {

constexpr int EXCHANGE_TRIES = 20;
constexpr int PROBE_TRIES = 10;
constexpr int TRY_PAUSE_MS = 1;

// The pause after a try: at most 1 ms, but over as soon as bytes arrive. A plain 1 ms sleep
// puts the end of every exchange on a grid of 1 ms steps, so a reply that lands just after a
// read waited a whole step more (a 4.2 ms probe exchange took 5.3 ms).
void pause_for_reply(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, TRY_PAUSE_MS);
}

}  // namespace

int open_dev(const char* path)
{
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd == -1) {
        perror("Can't Open Serial Port");
        return -1;
    }
    return fd;
}

void set_speed(int fd, int speed)
{
    struct termios opt;
    memset(&opt, 0, sizeof opt);
    tcgetattr(fd, &opt);
    for (int i = 0; i < 20; ++i) {
        if (speed != name_arr[i])
            continue;
        tcflush(fd, TCIOFLUSH);
        cfsetispeed(&opt, static_cast<speed_t>(speed_arr[i]));
        cfsetospeed(&opt, static_cast<speed_t>(speed_arr[i]));
        if (tcsetattr(fd, TCSANOW, &opt) == 0)
            tcflush(fd, TCIOFLUSH);
        return;
    }
}

int set_databits(struct termios* options, int databits)
{
    switch (databits) {
    case 7:
        options->c_cflag |= CS7;
        return 0;
    case 8:
        options->c_cflag |= CS8;
        return 0;
    default:
        return -1;
    }
}

int set_stopbits(struct termios* options, int stopbits)
{
    switch (stopbits) {
    case 1:
        options->c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
        return 0;
    case 2:
        options->c_cflag |= CSTOPB;
        return 0;
    default:
        return -1;
    }
}

int set_parity(struct termios* options, int parity)
{
    switch (parity) {
    case 'n':
    case 'N':
        options->c_cflag &= ~static_cast<tcflag_t>(PARENB);
        options->c_iflag &= ~static_cast<tcflag_t>(INPCK);
        return 0;
    case 'o':
    case 'O':
        options->c_cflag |= PARENB | PARODD;
        options->c_iflag |= INPCK;
        return 0;
    case 'e':
    case 'E':
        options->c_cflag |= PARENB;
        options->c_cflag &= ~static_cast<tcflag_t>(PARODD);
        options->c_iflag |= INPCK;
        return 0;
    case 's':
    case 'S':
        options->c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB);
        options->c_iflag |= INPCK;
        return 0;
    default:
        return -1;
    }
}

int set_data_mode(int fd, int databits, int stopbits, int parity)
{
    struct termios options;
    if (tcgetattr(fd, &options) != 0) {
        perror("SetupSerial 1");
        return -1;
    }
    options.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    set_databits(&options, databits);
    set_stopbits(&options, stopbits);
    set_parity(&options, parity);
    tcflush(fd, TCIFLUSH);

    // Raw line: the board's bytes 0x00-0xFF must reach us unchanged, with no echo, no signals,
    // no CR/LF mapping and no flow control; VMIN and VTIME do not matter on a non-blocking fd.
    options.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ISIG);
    options.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    options.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    options.c_cflag |= CLOCAL | CREAD;

    tcsetattr(fd, TCSAFLUSH, &options);
    if (tcsetattr(fd, TCSANOW, &options) != 0) {
        perror("SetupSerial 3");
        return -1;
    }
    return 0;
}

int set_com_option(int fd, int mode, int speed)
{
    if (mode != 1)
        return 0;
    set_speed(fd, speed);
    if (set_data_mode(fd, 8, 1, 'N') == -1) {
        perror("Set Parity Error\n");
        return -1;
    }
    return 0;
}

int init_uart(const char* path, int speed)
{
    int fd = open_dev(path);
    if (fd == -1)
        return -1;
    if (set_com_option(fd, 1, speed) == -1) {
        close(fd);
        return -1;
    }
    return fd;
}

int send_to_uart(int fd, uint8_t cmd)
{
    printf("%s enter.\n", "send_to_uart");
    ssize_t written = write(fd, &cmd, 1);
    if (written != 1) {
        printf("Error: write file %d failed.\n", fd);
        return written < 0 ? static_cast<int>(written) : -1;
    }

    // USB serial adapters hand a reply over in pieces (a 3-byte answer often comes as 1 + 2),
    // so the bytes of all tries are gathered and judged once as many as the command wants
    // have come. Too many bytes, or the right number with the wrong content, start over.
    const size_t want = expected_reply_length(cmd);
    uint8_t buffer[4];
    size_t have = 0;
    bool accepted = false;
    for (int tries = 0; tries < EXCHANGE_TRIES; ++tries) {
        if (have == 0)
            memset(buffer, 0, sizeof buffer);
        ssize_t n = read(fd, buffer + have, sizeof buffer - have);
        if (n > 0) {
            have += static_cast<size_t>(n);
            if (have == want && reply_accepted(cmd, buffer, have)) {
                accepted = true;
                break;
            }
            if (have == want)
                printf("read_buffer, %d, %d, %d, %d.\n", buffer[0], buffer[1], buffer[2], buffer[3]);
            if (have >= want)
                have = 0;
        }
        pause_for_reply(fd);
    }

    if (accepted) {
        if (cmd <= CMD_FEED_MAX)
            printf("set timeout successful, timeout = %d.\n", cmd * 10);
        else if (cmd == CMD_RESET_NOW)
            printf("reset watch dog successful\n");
        else
            printf("set feed_dog successful, SYS_Time = %s.\n", get_time());
    }
    printf("timeout_restart(s):%d,scan process time(s):%d,restart pc days:%d.\n",
           set_param.timeout_seconds, set_param.process_scan, set_param.restart_days);
    return accepted ? 0 : -1;
}

bool is_zarvon_watchdog(int fd)
{
    uint8_t buffer[3] = {0, 0, 0};
    uint8_t cmd = CMD_PROBE;
    if (write(fd, &cmd, 1) != 1) {
        printf("Error: write file failed.\n");
        return true;
    }

    // Gather the reply across tries (it may come in pieces) and judge it only when whole.
    // Bytes in front of 0x81 cannot belong to this reply: late leftovers of an earlier
    // exchange, or line noise. They are dropped.
    size_t have = 0;
    for (int tries = 0; tries < PROBE_TRIES; ++tries) {
        ssize_t n = read(fd, buffer + have, sizeof buffer - have);
        if (n > 0)
            have += static_cast<size_t>(n);
        while (have > 0 && buffer[0] != PROBE_REPLY) {
            memmove(buffer, buffer + 1, --have);
            buffer[have] = 0;
        }
        if (have == sizeof buffer) {
            if (buffer[1] == 0 && buffer[2] == 0)
                return false;
            printf("Version:%02x%x.\n", buffer[1], buffer[2]);
            return true;
        }
        pause_for_reply(fd);
    }
    return false;
}
