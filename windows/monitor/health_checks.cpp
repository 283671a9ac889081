// The periodic checks of the program window, the video cards and the website.
#include "health_checks.h"

#include "app_state.h"
#include "protocol.h"

namespace {

void request_reset(HealthHost& host)
{
    host.log_line("Reboot the system!");
    host.send_command(CMD_RESET_NOW);
}

}  // namespace

void run_health_checks(HealthHost& host)
{
    // An empty title means no program is watched.
    if (!picking_program && !host.app_name().empty() && !host.program_window_present())
        request_reset(host);

    if (host.count_video_cards() != initial_card_count)
        request_reset(host);

    if (host.video_card_monitor_ticked() && host.count_video_cards() != initial_card_count) {
        host.log_line("VideoCards Nquantity error!");
        request_reset(host);
    }

    if (!host.website_reachable()) {
        ++net_notlink_times;
        // Saved before the reset request: the count has to survive the reset it causes.
        host.save_settings();
        host.log_line("Internet checked error!");
        if (net_notlink_times > 1 && net_notlink_times < 5)
            request_reset(host);
    } else if (net_notlink_times != 0) {
        net_notlink_times = 0;
        host.save_settings();
    }
}
