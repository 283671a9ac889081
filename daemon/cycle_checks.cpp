// uart_watchdog: what does each cycle check besides the feeds? The process, the days, the video
// cards, and the metrics file.
#include "cycle_checks.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "plain_file.h"
#include "restart_policy.h"
#include "trace.h"
#include "video_cards.h"

namespace {

void print_day(const struct tm& t)
{
    chatter("day:%d hour:%d min:%d sec:%d.\n", t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

}  // namespace

bool judge_process_output(watch_dog* wd, const char* output)
{
    say("%s\n", output);
    say("tmp_buffer %d.\n", static_cast<int>(strlen(output)));
    if (strstr(output, "is_run=false") != nullptr) {
        ++wd->monitor_count;
        say_warning("[ %s ] : process is not running, monitor_count =  : %d\n", get_time(), wd->monitor_count);
        write_log(&wd->log, "process is not running. monitor_count :%d\n", wd->monitor_count);
    }
    if (strstr(output, "is_run=true") != nullptr) {
        wd->monitor_count = 0;
        say("[ %s ] : process is running .\n", get_time());
    }
    if (wd->monitor_count < PROCESS_RESTART_THRESHOLD)
        return false;
    wd->monitor_count = 0;
    // Said once per restart that goes out: none while one is pending or the budget is spent.
    if (!restart_allowed(wd))
        return false;
    say_error("[ %s ] : process is not running, restart now : %d.\n", get_time(), wd->monitor_count);
    write_log(&wd->log, "process is not running. restart now.\n");
    write_log(&wd->log, "reboot computer.\n");
    say_error("reboot computer.\n");
    return true;
}

void check_step(watch_dog* wd, int64_t now_ms)
{
    const watch_dog_options& o = wd->options;
    if (o.process_scan > 9 && ++wd->cycles_since_check >= o.process_scan) {
        wd->cycles_since_check = 0;
        if (wd->check.pid >= 0) {
            // the last one still runs; its own time limit ends it
        } else if (access(CHECK_SCRIPT, F_OK) != 0) {
            if (!wd->script_missing_said) {
                char cwd[PATH_MAX];
                if (getcwd(cwd, sizeof cwd) == nullptr)
                    snprintf(cwd, sizeof cwd, "%s", "?");
                say_warning("%s not found in %s: the process check gives no verdict.\n", CHECK_SCRIPT, cwd);
                write_log(&wd->log, "%s not found in %s: the process check gives no verdict.\n", CHECK_SCRIPT,
                          cwd);
            }
            wd->script_missing_said = true;
        } else {
            wd->script_missing_said = false;
            if (!check_start(&wd->check, now_ms))
                say_warning("can't run %s.\n", "sh monitor_process.sh");
        }
    }

    bool restart = false;
    daemon_stats& st = wd->stats;
    switch (check_poll(&wd->check, now_ms, o.check_timeout)) {
    case CHECK_ENDED:
        // A NUL byte in the output ends the text there, as it would for any C string.
        restart = judge_process_output(wd, wd->check.output);
        if (strstr(wd->check.output, "is_run=") != nullptr) {
            st.check_last_verdict = wd->wall_now();
            if (strstr(wd->check.output, "is_run=true") != nullptr)
                st.check_last_good = st.check_last_verdict;
            wd->metrics_due = true;
        }
        break;
    case CHECK_TIMED_OUT:
        ++st.check_timeouts;
        st.check_last_verdict = wd->wall_now();
        wd->metrics_due = true;
        say_warning("[ %s ] : process check ran out of time (%d s): counted as not running.\n", get_time(),
            static_cast<int>(o.check_timeout));
        write_log(&wd->log, "process check ran out of time (%d s): counted as not running.\n",
                  static_cast<int>(o.check_timeout));
        restart = judge_process_output(wd, "is_run=false");
        break;
    default:
        // No verdict this cycle: the count shown stays (6 after a restart asked, until the next).
        return;
    }
    st.check_failures_in_row = restart ? PROCESS_RESTART_THRESHOLD : wd->monitor_count;
    if (restart)
        request_restart(wd, now_ms, REASON_PROCESS_CHECK, nullptr);
}

void day_step(watch_dog* wd, int64_t now_ms)
{
    const int64_t days = wd->options.restart_days;
    if (days <= 0)
        return;
    if (trace_chatty()) {
        time_t wall = time(nullptr);
        struct tm now_local;
        localtime_r(&wall, &now_local);
        print_day(wd->start_local);
        print_day(now_local);
    }
    // Days of running time, not of the wall clock: no clock step (an NTP correction, a board
    // without a real-time clock set at boot) counts a day or takes one away.
    int64_t elapsed = (now_ms - wd->start_ms) / DAY_MS;
    if (elapsed <= wd->days_count)
        return;
    wd->days_count = static_cast<int32_t>(elapsed);
    if (wd->days_count < days || !restart_allowed(wd))
        return;
    write_log(&wd->log, "the machine has run %d day(s) since the daemon started (-restart_days %d).\n",
              wd->days_count, static_cast<int>(days));
    write_log(&wd->log, "reboot computer.");
    say_error("reboot computer.\n");
    request_restart(wd, now_ms, REASON_SCHEDULED, nullptr);
}

void video_card_step(watch_dog* wd, int64_t now_ms)
{
    const watch_dog_options& o = wd->options;
    if (!o.check_gpus)
        return;
    // Counted when the process check runs, or every 20 cycles when there is none.
    int32_t period = o.process_scan > 9 ? static_cast<int32_t>(o.process_scan) : VIDEO_CARD_PERIOD_CYCLES;
    if (++wd->cycles_since_cards < period)
        return;
    wd->cycles_since_cards = 0;
    daemon_stats& st = wd->stats;
    int cards = count_video_cards(o.pci_devices);
    if (cards != st.video_cards)
        wd->metrics_due = true;
    st.video_cards = cards;
    if (cards < 0 || cards >= st.video_cards_expected) {
        wd->cards_low = 0;
        return;
    }
    chatter("video card count %d, expected %d.\n", cards, st.video_cards_expected);
    if (++wd->cards_low < VIDEO_CARD_CHECKS)
        return;
    wd->cards_low = 0;
    char reason[96];
    snprintf(reason, sizeof reason, "video card count %d, expected %d\n", cards, st.video_cards_expected);
    say_error("%s", reason);
    request_restart(wd, now_ms, REASON_VIDEO_CARDS, reason);
}

void metrics_step(watch_dog* wd, int64_t now_ms)
{
    if (update_state(wd))
        wd->metrics_due = true;
    const char* path = wd->options.metrics_file;
    if (path == nullptr || (!wd->metrics_due && now_ms - wd->metrics_written_ms < METRICS_PERIOD_MS))
        return;
    wd->metrics_due = false;
    wd->metrics_written_ms = now_ms;
    if (!write_metrics(wd->stats, path, wd->wall_now(), &wd->metrics_kept)) {
        if (!wd->metrics_failure_said) {
            const char* why = file_error_text(errno);
            say_warning("can't write the metrics file %s (%s).\n", path, why);
            write_log(&wd->log, "can't write the metrics file %s (%s).\n", path, why);
        }
        wd->metrics_failure_said = true;
    } else {
        wd->metrics_failure_said = false;
    }
}
