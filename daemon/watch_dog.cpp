// uart_watchdog's state: what the running daemon keeps, and its clocks.
#include "watch_dog.h"

#include <cstdio>
#include <ctime>
#include <new>

#include "notify.h"
#include "video_cards.h"

int64_t unix_now()
{
    return static_cast<int64_t>(time(nullptr));
}

int64_t boot_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void watch_dog_init(watch_dog* wd, const watch_dog_options& options, int64_t now_ms, time_t wall)
{
    // Built in place: a temporary of the whole state would touch its pages twice (memory the
    // daemon keeps resident for nothing).
    drop_kept(&wd->metrics_kept);  // the files an earlier state held open
    wd->~watch_dog();
    new (wd) watch_dog();
    wd->options = options;
    wd->log.path = options.log_file;
    wd->set_param = {static_cast<int32_t>(options.timeout_tens * 10),
                     static_cast<int32_t>(options.process_scan),
                     static_cast<int32_t>(options.restart_days)};
    wd->pending = static_cast<int32_t>(options.restart_now);
    wd->start_ms = now_ms;
    wd->rearmed_ms = now_ms;
    localtime_r(&wall, &wd->start_local);
    wd->stats.start_time = static_cast<int64_t>(wall);
    wd->stats.max_restarts = static_cast<int>(options.max_restarts);
    if (options.check_gpus) {
        wd->stats.video_cards_expected = count_video_cards(options.pci_devices);
        wd->stats.video_cards = wd->stats.video_cards_expected;
    }
}

daemon_state current_state(const watch_dog* wd)
{
    if (wd->stopped)
        return STATE_STOPPED;
    if (wd->restart == RESTART_STARVING)
        return STATE_STARVING;
    if (wd->restart == RESTART_ASKED)
        return STATE_RESTART_PENDING;
    if (wd->stats.budget_spent)
        return STATE_BUDGET_SPENT;
    return wd->count > 0 ? STATE_FEEDING : STATE_NO_BOARD;
}

void notify_boards(watch_dog* wd, bool ready)
{
    wd->stats.state = current_state(wd);
    wd->told_state = wd->stats.state;
    char state[128];
    snprintf(state, sizeof state, "%sSTATUS=%s, %d board(s) kept alive", ready ? "READY=1\n" : "",
             state_label(wd->stats.state), wd->count);
    notify_systemd(state);
}

bool update_state(watch_dog* wd)
{
    daemon_state now = current_state(wd);
    if (now == wd->told_state)
        return false;
    notify_boards(wd, false);
    return true;
}
