// The process-check script run as a child: started, read and reaped without ever holding up the cycle.
#include "process_check.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void try_reap(process_check* check)
{
    if (check->unreaped > 0 && waitpid(check->unreaped, nullptr, WNOHANG) != 0)
        check->unreaped = -1;
}

void close_output(process_check* check)
{
    if (check->output_fd >= 0)
        close(check->output_fd);
    check->output_fd = -1;
}

}  // namespace

bool check_start(process_check* check, int64_t now_ms)
{
    try_reap(check);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The script gets a plain start: its own process group (so that a timeout kills what it
        // started too), no signals blocked, SIGPIPE back to its default, nothing on stdin.
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        dup2(fds[1], 1);
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0)
            dup2(null_fd, 0);
        execl("/bin/sh", "sh", CHECK_SCRIPT, static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);  // also here: the group must exist before a kill can name it
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    check->pid = pid;
    check->output_fd = fds[0];
    check->started_ms = now_ms;
    memset(check->output, 0, sizeof check->output);
    check->have = 0;
    return true;
}

void check_pump(process_check* check)
{
    if (check->output_fd < 0)
        return;
    for (;;) {
        char scrap[4096];
        char* into = scrap;
        size_t room = sizeof scrap;
        if (check->have < PROCESS_OUTPUT_MAX) {
            into = check->output + check->have;
            room = PROCESS_OUTPUT_MAX - check->have;
        }
        ssize_t n = read(check->output_fd, into, room);
        if (n > 0) {
            if (into != scrap)
                check->have += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            close_output(check);  // the script and all it started have closed their output
        return;
    }
}

check_state check_poll(process_check* check, int64_t now_ms, int64_t timeout_s)
{
    try_reap(check);
    if (check->pid < 0)
        return CHECK_IDLE;
    check_pump(check);
    int status = 0;
    if (waitpid(check->pid, &status, WNOHANG) == check->pid) {
        // Everything the script printed is in the pipe by now; what something it left running
        // prints later is no part of this check.
        check_pump(check);
        close_output(check);
        check->pid = -1;
        return CHECK_ENDED;
    }
    if (now_ms - check->started_ms < timeout_s * 1000)
        return CHECK_RUNNING;
    check_abandon(check);
    return CHECK_TIMED_OUT;
}

void check_abandon(process_check* check)
{
    if (check->pid < 0)
        return;
    kill(-check->pid, SIGKILL);
    // A process stuck in the kernel (a dead NFS server) ignores even SIGKILL for a while: it is
    // reaped later rather than waited for here.
    if (waitpid(check->pid, nullptr, WNOHANG) == 0)
        check->unreaped = check->pid;
    close_output(check);
    check->pid = -1;
}
