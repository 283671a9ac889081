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

bool restart_allowed(watch_dog* wd)
{
    if (wd->restart != RESTART_NONE)
        return false;
    const watch_dog_options& o = wd->options;
    if (o.max_restarts <= 0)
        return true;
    int made = restarts_in_window(o.state_dir, wd->wall_now());
    if (made < o.max_restarts)
        return true;
    // A machine that reboots in a loop is not helped by one more: the keep-alives go on, and
    // the board still resets a machine that really hangs.
    if (!wd->budget_said) {
        say_error("restart budget spent: %d restarts asked for in 24 hours; no more.\n", made);
        write_log(&wd->log, "restart budget spent: %d restarts asked for in 24 hours; no more.\n", made);
    }
    wd->budget_said = true;
    wd->stats.budget_spent = true;
    wd->metrics_due = true;
    return false;
}

bool request_restart(watch_dog* wd, int64_t now_ms, restart_reason why, const char* reason)
{
    if (!restart_allowed(wd))
        return false;
    if (reason != nullptr)
        write_log(&wd->log, "%s", reason);
    const watch_dog_options& o = wd->options;
    int64_t wall = wd->wall_now();
    // Recorded whatever the budget: the next start tells why the machine went down.
    if (!record_restart(o.state_dir, wall, reason_label(why))) {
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

void recall_last_restart(watch_dog* wd)
{
    const char* dir = wd->options.state_dir;
    read_board_counts(dir, &wd->seen_resets);
    daemon_stats& st = wd->stats;
    int64_t when = 0;
    if (!last_restart(dir, wd->wall_now(), &when, st.last_restart_reason, sizeof st.last_restart_reason))
        return;
    st.last_restart_time = when;
    char words[32], stamp[32];
    reason_words(st.last_restart_reason, words, sizeof words);
    local_stamp(when, stamp, sizeof stamp);
    say("last restart asked for: %s, %s.\n", words, stamp);
    write_log(&wd->log, "last restart asked for: %s, %s.\n", words, stamp);
}

void note_board_resets(watch_dog* wd, device_stats* d, int count)
{
    board_counts& seen = wd->seen_resets;
    int i = 0;
    while (i < seen.n && strcmp(seen.entries[i].device, d->device) != 0)
        ++i;
    if (i < seen.n && count >= seen.entries[i].count) {
        d->resets_since = static_cast<int>(count - seen.entries[i].count);
        if (d->resets_since > 0) {
            // A reset with no restart asked before it: the machine hung or the feeding stopped.
            say("%s reset this machine %d time(s) since the daemon last saw it.\n", d->device, d->resets_since);
            write_log(&wd->log, "%s reset this machine %d time(s) since the daemon last saw it.\n", d->device,
                      d->resets_since);
        }
    }
    if (i < seen.n && seen.entries[i].count == count)
        return;
    if (i == seen.n) {
        if (seen.n == MAX_DEVICE_STATS)
            return;
        ++seen.n;
        snprintf(seen.entries[i].device, sizeof seen.entries[i].device, "%s", d->device);
    }
    seen.entries[i].count = count;
    if (!write_board_counts(wd->options.state_dir, seen)) {
        if (!wd->board_counts_failure_said) {
            const char* why = file_error_text(errno);
            say("can't write the boards' reset counts in %s (%s).\n", wd->options.state_dir, why);
            write_log(&wd->log, "can't write the boards' reset counts in %s (%s).\n", wd->options.state_dir, why);
        }
        wd->board_counts_failure_said = true;
    }
}
