// The periodic checks of the program window, the video cards and the website.
#include "health_checks.h"

#include "app_state.h"
#include "protocol.h"

namespace {

void request_reset(MonitorView& view, BoardLink& board)
{
    view.log_line("Reboot the system!");
    board.send_command(CMD_RESET_NOW);
}

}  // namespace

uint8_t count_failure(uint8_t count)
{
    return count < UINT8_MAX ? static_cast<uint8_t>(count + 1) : count;
}

bool program_running(MonitorView& view, HostSystem& system)
{
    const std::string title = view.program_title();
    view.clear_process_list();
    if (system.program_window_present(title))
        return true;
    view.log_line("\"" + title + "\" is not running!");
    return false;
}

void run_health_checks(MonitorView& view, HostSystem& system, BoardLink& board)
{
    // An empty title means no program is watched.
    if (!picking_program && !view.program_title().empty() && !program_running(view, system))
        request_reset(view, board);

    if (system.count_video_cards() != initial_card_count)
        request_reset(view, board);

    if (view.video_card_monitor_ticked() && system.count_video_cards() != initial_card_count) {
        view.log_line("VideoCards Nquantity error!");
        request_reset(view, board);
    }

    if (!system.website_reachable(view.website())) {
        const uint8_t before = net_notlink_times;
        net_notlink_times = count_failure(net_notlink_times);
        // Saved before the reset request: the count has to survive the reset it causes. A
        // count that cannot be saved would start again at every boot, so it asks for none.
        const bool kept = net_notlink_times == before || view.save_settings();
        view.log_line("Internet checked error!");
        if (kept && net_notlink_times >= WEBSITE_RESET_FIRST &&
            net_notlink_times <= WEBSITE_RESET_LAST)
            request_reset(view, board);
    } else if (net_notlink_times != 0) {
        net_notlink_times = 0;
        view.save_settings();
    }
}
