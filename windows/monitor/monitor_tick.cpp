// The half-second tick of the main dialog: status text, scheduled restart and the work of each
// second.
#include "monitor_tick.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "health_checks.h"
#include "labels.h"
#include "protocol.h"

namespace {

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

uint8_t feed_command(int timeout)
{
    return static_cast<uint8_t>(std::clamp(timeout / TIMEOUT_STEP_SECONDS,
                                           static_cast<int>(CMD_FEED),
                                           static_cast<int>(CMD_FEED_MAX)));
}

std::string closing_notice(int timeout)
{
    return formatted("Vigilor ends: the watchdog board will reset this machine in %d seconds "
                     "unless something feeds it.",
                     feed_command(timeout) * TIMEOUT_STEP_SECONDS);
}

int fed_timeout_seconds(const VigilorState& state)
{
    return state.tick.restart_under_way ? RESTART_HOLD_SECONDS : state.app.timeout_seconds;
}

std::string status_text(const VigilorState& state, int lang, int32_t remaining_seconds,
                        const std::string& checks)
{
    const LocalTime& t = state.tick.start_time;
    const int32_t running_seconds = state.tick.running_seconds;
    const int restart_days = state.app.restart_days;
    std::string text =
        formatted("%s : %4d-%02d-%02d %02d:%02d:%02d\r\n", label(LBL_LAST_BOOT, lang), t.year,
                  t.month, t.day, t.hour, t.minute, t.second);
    text += formatted("%s : %02d H %02d M %02d S\r\n", label(LBL_RUNNING_TIME, lang),
                      running_seconds / 3600, running_seconds / 60 % 60, running_seconds % 60);
    if (restart_days > 0)
        text += formatted("%s : %02d days , %s : %02d H %02d M %02d S\r\n",
                          label(LBL_SCHEDULED_RESTART, lang), restart_days,
                          label(LBL_REMAINING_TIME, lang), remaining_seconds / 3600,
                          remaining_seconds / 60 % 60, remaining_seconds % 60);
    if (!checks.empty())
        text += checks + "\r\n";
    return text + label(LBL_RUN_LOG, lang);
}

void hold_board_for_restart(VigilorState& state, MonitorView& view, BoardLink& board)
{
    board.send_command(CMD_FEED_MAX);
    if (!state.tick.restart_under_way)
        view.log_line("Watchdog timeout set to " + std::to_string(RESTART_HOLD_SECONDS) +
                      " s for the restart.");
    state.tick.restart_under_way = true;
}

void restart_called_off(VigilorState& state, MonitorView& view)
{
    if (state.tick.restart_under_way)
        view.log_line(
            "Restart called off: watchdog timeout back to " +
            std::to_string(feed_command(state.app.timeout_seconds) * TIMEOUT_STEP_SECONDS) + " s.");
    state.tick.restart_under_way = false;
}

void monitor_tick(VigilorState& state, MonitorView& view, HostSystem& system, BoardLink& board,
                  const LocalTime& now)
{
    AppState& app = state.app;
    TickState& tick = state.tick;
    // Wraps like the 32-bit product it stands for instead of overflowing when a hand-edited
    // restart_days is huge.
    const auto remaining = static_cast<int32_t>(
        static_cast<int64_t>(app.restart_days) * SECONDS_PER_DAY - tick.running_seconds);
    if (!tick.start_captured) {
        tick.start_time = now;
        tick.start_captured = true;
    }
    view.set_status_text(
        status_text(state, app.language, remaining, checks_status(state, view, app.language)));
    if (app.restart_days > 0 && remaining < RESTART_MARGIN_SECONDS) {
        view.log_line("System timing reboot!");
        // The board must not cut the restart short, however long Windows takes over it.
        hold_board_for_restart(state, view, board);
        ++state.metrics.resets_asked[RESET_SCHEDULED];
        system.reboot_system();
    }

    // A search under way takes its next step on every tick: the board's answers are read a
    // tick after they were asked for, and the dialog never waits for them.
    const bool search_stepped = board.searching();
    if (search_stepped)
        board.find_device();
    if (++tick.half_ticks < TICKS_PER_SECOND)
        return;
    tick.half_ticks = 0;

    if (board.linked()) {
        board.send_command(feed_command(fed_timeout_seconds(state)));
        if (board.linked())
            ++tick.feeds;
    }
    ++tick.running_seconds;
    const int phase = ++app.display_phase;
    if (phase % DISPLAY_CYCLE_SECONDS == TIME_FRAME_SECOND && view.display_time_ticked())
        board.show_time_on_display();
    if (phase % DISPLAY_CYCLE_SECONDS == CARD_FRAME_SECOND && view.display_cards_ticked())
        board.show_card_count_on_display();
    collect_website_test(state, view, system, board);
    watch_program_window(state, view, system, board);
    if (phase % CHECK_PERIOD_SECONDS == CHECK_SECOND)
        run_health_checks(state, view, system, board);
    if (!board.linked() && !search_stepped)
        board.find_device();
}
