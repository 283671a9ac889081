// The half-second tick of the main dialog: status text, scheduled restart and the work of each second.
#include "monitor_tick.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "app_state.h"
#include "labels.h"
#include "protocol.h"

int32_t half_ticks = 0;
int32_t running_seconds = 0;
StartTime start_time = {{0, 0, 0, 0, 0, 0}, false};

namespace {

constexpr int32_t SECONDS_PER_DAY = 86400;

// printf into a string of whatever length the result needs.
__attribute__((format(printf, 1, 2))) std::string formatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    return text;
}

}  // namespace

// Parameters named apart from the globals they stand for (timeout_seconds, language).
uint8_t feed_command(int timeout)
{
    return static_cast<uint8_t>(std::clamp(timeout / 10, static_cast<int>(CMD_FEED),
                                           static_cast<int>(CMD_FEED_MAX)));
}

std::string status_text(int lang, int32_t remaining_seconds)
{
    const LocalTime& t = start_time.when;
    std::string text = formatted("%s : %4d-%02d-%02d %02d:%02d:%02d\r\n", label(LBL_LAST_BOOT, lang),
                                 t.year, t.month, t.day, t.hour, t.minute, t.second);
    text += formatted("%s : %02d H %02d M %02d S\r\n", label(LBL_RUNNING_TIME, lang),
                      running_seconds / 3600, running_seconds / 60 % 60, running_seconds % 60);
    if (restart_days > 0)
        text += formatted("%s : %02d days , %s : %02d H %02d M %02d S\r\n",
                          label(LBL_SCHEDULED_RESTART, lang), restart_days,
                          label(LBL_REMAINING_TIME, lang), remaining_seconds / 3600,
                          remaining_seconds / 60 % 60, remaining_seconds % 60);
    return text + label(LBL_RUN_LOG, lang);
}

void monitor_tick(TickHost& host, const LocalTime& now)
{
    // Wraps like the 32-bit product it stands for instead of overflowing when a hand-edited
    // restart_days is huge.
    const auto remaining = static_cast<int32_t>(static_cast<int64_t>(restart_days) * SECONDS_PER_DAY -
                                                running_seconds);
    if (!start_time.captured)
        start_time = {now, true};
    host.set_status_text(status_text(language, remaining));
    if (restart_days > 0 && remaining < 10) {
        host.log_line("System timing reboot!");
        host.reboot_system();
    }

    if (++half_ticks < 2)
        return;
    half_ticks = 0;

    if (host.linked())
        host.send_command(feed_command(timeout_seconds));
    ++running_seconds;
    ++display_phase;
    if (display_phase % 10 == 9 && host.display_time_ticked())
        host.show_time_on_display();
    if (display_phase % 10 == 7 && host.display_cards_ticked())
        host.show_card_count_on_display();
    if (display_phase % 20 == 19)
        host.run_health_checks();
    if (!host.linked())
        host.find_device();
}
