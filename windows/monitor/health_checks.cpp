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
        ++net_notlink_times;
        // Saved before the reset request: the count has to survive the reset it causes.
        view.save_settings();
        view.log_line("Internet checked error!");
        if (net_notlink_times >= WEBSITE_RESET_FIRST && net_notlink_times <= WEBSITE_RESET_LAST)
            request_reset(view, board);
    } else if (net_notlink_times != 0) {
        net_notlink_times = 0;
        view.save_settings();
    }
}
