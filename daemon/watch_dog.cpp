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

// Tells systemd how many boards are kept alive (READY=1 with the first word).
void notify_boards(const watch_dog* wd, bool ready)
{
    char state[96];
    snprintf(state, sizeof state, "%sSTATUS=%d board(s) kept alive", ready ? "READY=1\n" : "",
             wd->count);
    notify_systemd(state);
}
