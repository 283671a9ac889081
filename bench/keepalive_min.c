/* keepalive_min: the least a keep-alive loop can do (for the benchmark); prints nothing.
 * keepalive_min [-m FILE] NODE...: with -m it also replaces FILE every 10th round, as the daemon
 * rewrites its metrics file, in the plain way (a temporary of the same size made anew and renamed
 * over it), so that the file's cost can be told from the loop's. */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#define MAX_NODES 128
#define REPLY_BYTES 3
#define DEADLINE_MS 100
#define FILE_EVERY 10       /* rounds */
#define FILE_BYTES 4035     /* the daemon's metrics file with one board */

/* Writes FILE_BYTES to path.tmp and renames it over path; errors are ignored. */
static void replace_file(const char *path)
{
    static char text[FILE_BYTES];
    char tmp[4096];
    if (text[0] == 0)
        memset(text, '#', sizeof text);
    if (snprintf(tmp, sizeof tmp, "%s.tmp", path) >= (int)sizeof tmp)
        return;
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t put = write(fd, text, sizeof text);
    if (close(fd) == 0 && put == (ssize_t)sizeof text)
        rename(tmp, path);
}

static long long mono_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int main(int argc, char **argv)
{
    const char *file = NULL;
    if (argc > 2 && strcmp(argv[1], "-m") == 0) {
        file = argv[2];
        argc -= 2;
        argv += 2;
    }
    int n = argc - 1, fds[MAX_NODES], have[MAX_NODES];
    struct pollfd p[MAX_NODES];
    if (n < 1 || n > MAX_NODES)
        return 2;
    for (int i = 0; i < n; ++i) {
        struct termios t;
        fds[i] = open(argv[i + 1], O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fds[i] < 0 || tcgetattr(fds[i], &t) != 0)
            return 1;
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        tcsetattr(fds[i], TCSANOW, &t);
    }
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (long round = 1;; ++round) {
        const unsigned char probe = 0x80;
        unsigned char reply[REPLY_BYTES];
        int waiting = 0;
        for (int i = 0; i < n; ++i) {
            have[i] = 0;
            p[i].fd = write(fds[i], &probe, 1) == 1 ? fds[i] : -1; /* poll skips a negative fd */
            p[i].events = POLLIN;
            waiting += p[i].fd >= 0;
        }
        long long deadline = mono_ms() + DEADLINE_MS, left;
        while (waiting > 0 && (left = deadline - mono_ms()) > 0 && poll(p, (nfds_t)n, (int)left) > 0) {
            for (int i = 0; i < n; ++i) {
                if (p[i].fd < 0 || p[i].revents == 0)
                    continue;
                ssize_t got = read(fds[i], reply, (size_t)(REPLY_BYTES - have[i]));
                have[i] += got > 0 ? (int)got : REPLY_BYTES; /* an error ends this node's wait */
                if (have[i] >= REPLY_BYTES) {
                    p[i].fd = -1;
                    --waiting;
                }
            }
        }
        if (file != NULL && round % FILE_EVERY == 0)
            replace_file(file);
        next.tv_sec += 1;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
    }
}
