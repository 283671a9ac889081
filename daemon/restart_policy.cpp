// uart_watchdog: how is a restart asked for, how often may it be, and what if the machine stays up?
#include "restart_policy.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plain_file.h"
#include "restart_budget.h"
#include "trace.h"

namespace {

// Runs in a child before exec: a plain start, whatever the daemon blocks or ignores.
void plain_child()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
}

// The keep-alives stop for good: the boards reset the machine once their timeout runs out.
void starve(watch_dog* wd, const char* why)
{
    wd->restart = RESTART_STARVING;
    write_log(&wd->log, "%s; the keep-alives stop: the boards reset the machine within their timeout.\n", why);
    say_critical("[ %s ] : %s; the keep-alives stop: the boards reset the machine within their timeout.\n",
        get_time(), why);
}

}  // namespace

bool request_restart(watch_dog* wd, int64_t now_ms, restart_reason why, const char* reason)
{
    if (wd->restart != RESTART_NONE)
        return false;
    if (reason != nullptr)
        write_log(&wd->log, "%s", reason);
    const watch_dog_options& o = wd->options;
    int64_t wall = wd->wall_now();
    if (o.max_restarts > 0) {
        int made = restarts_in_window(o.state_dir, wall);
        if (made >= o.max_restarts) {
            // A machine that reboots in a loop is not helped by one more: the keep-alives go
            // on, and the board still resets a machine that really hangs.
            if (!wd->budget_said) {
                say_error("restart budget spent: %d restarts asked for in 24 hours; no more.\n", made);
                write_log(&wd->log, "restart budget spent: %d restarts asked for in 24 hours; no more.\n", made);
            }
            wd->budget_said = true;
            wd->stats.budget_spent = true;
            wd->metrics_due = true;
            return false;
        }
    }
    if (o.max_restarts > 0 && !record_restart(o.state_dir, wall, reason_label(why))) {
        // Said in the log too: the restart goes on, but -max_restarts cannot count it.
        const char* failure = file_error_text(errno);
        say_warning("can't record the restart in %s/restarts (%s).\n", o.state_dir, failure);
        write_log(&wd->log, "can't record the restart in %s/restarts (%s): -max_restarts does not count it.\n",
                  o.state_dir, failure);
    }
    ++wd->stats.restarts[why];
    wd->metrics_due = true;
    wd->restart = RESTART_ASKED;
    wd->restart_asked_ms = now_ms;
    pid_t pid = fork();
    if (pid == 0) {
        plain_child();
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            dup2(null_fd, 1);
        }
        execlp("shutdown", "shutdown", "-r", "now", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) {
        char failure[128];
        snprintf(failure, sizeof failure, "can't run shutdown -r now (%s)", strerror(errno));
        starve(wd, failure);
        return true;
    }
    wd->shutdown_pid = pid;
    return true;
}

void restart_step(watch_dog* wd, int64_t now_ms)
{
    if (wd->restart != RESTART_ASKED)
        return;
    int status = 0;
    if (wd->shutdown_pid > 0 && waitpid(wd->shutdown_pid, &status, WNOHANG) == wd->shutdown_pid) {
        wd->shutdown_pid = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            char why[96];
            if (WIFEXITED(status))
                snprintf(why, sizeof why, "shutdown -r now failed (exit status %d)",
                         WEXITSTATUS(status));
            else
                snprintf(why, sizeof why, "shutdown -r now failed (signal %d)", WTERMSIG(status));
            starve(wd, why);
            return;
        }
    }
    if (now_ms - wd->restart_asked_ms >= RESTART_GRACE_MS) {
        char why[96];
        snprintf(why, sizeof why, "the machine is still up %d s after the restart was asked",
                 static_cast<int>(RESTART_GRACE_MS / 1000));
        starve(wd, why);
    }
}
