// The periodic checks of the program window, the video cards and the website.
#include "health_checks.h"

#include "app_state.h"
#include "protocol.h"

PendingWebsiteTest website_test = {false, false, false, 0};

namespace {

void request_reset(MonitorView& view, BoardLink& board)
{
    view.log_line("Reboot the system!");
    board.send_command(CMD_RESET_NOW);
}

// The periodic check's verdict on the website: the failure count, and its reset requests.
void website_checked(bool reachable, MonitorView& view, BoardLink& board)
{
    if (reachable) {
        if (net_notlink_times != 0) {
            net_notlink_times = 0;
            view.save_settings();
        }
        return;
    }
    const uint8_t before = net_notlink_times;
    net_notlink_times = count_failure(net_notlink_times);
    // Saved before the reset request: the count has to survive the reset it causes. A count
    // that cannot be saved would start again at every boot, so it asks for none.
    const bool kept = net_notlink_times == before || view.save_settings();
    view.log_line("Internet checked error!");
    if (kept && net_notlink_times >= WEBSITE_RESET_FIRST &&
        net_notlink_times <= WEBSITE_RESET_LAST)
        request_reset(view, board);
}

void website_tested(bool reachable, MonitorView& view)
{
    if (reachable) {
        view.log_line("Test Internet link ok!");
        net_notlink_times = 0;
        view.save_settings();
    } else {
        view.log_line("Test Internet link error!");
    }
}

// Starts a test for the check or the button, or joins the one running. False when none could
// start: an abandoned test still holds the line.
bool start_or_join(HostSystem& system, const std::string& host, bool for_check)
{
    if (!website_test.running) {
        if (!system.start_website_test(host))
            return false;
        website_test = {true, false, false, 0};
    }
    (for_check ? website_test.for_check : website_test.for_button) = true;
    return true;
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

    // Only when the operator asked for it: display adapters come and go on healthy machines
    // (a remote-desktop session adds one, a driver update enumerates them again).
    if (view.video_card_monitor_ticked() && system.count_video_cards() != initial_card_count) {
        view.log_line("VideoCards Nquantity error!");
        request_reset(view, board);
    }

    const std::string host = view.website();
    // An empty host means no website is watched.
    if (host.empty())
        website_checked(true, view, board);
    else if (!start_or_join(system, host, true))
        website_checked(false, view, board);
}

void test_website(MonitorView& view, HostSystem& system)
{
    const std::string host = view.website();
    if (host.empty())
        website_tested(true, view);
    else if (!start_or_join(system, host, false))
        website_tested(false, view);
}

void collect_website_test(MonitorView& view, HostSystem& system, BoardLink& board)
{
    if (!website_test.running)
        return;
    WebsiteTest outcome = system.website_test_result();
    if (outcome == WebsiteTest::RUNNING) {
        if (++website_test.seconds < WEBSITE_LIMIT_SECONDS)
            return;
        system.abandon_website_test();
        outcome = WebsiteTest::UNREACHABLE;
    }
    const PendingWebsiteTest done = website_test;
    website_test = {false, false, false, 0};
    const bool reachable = outcome == WebsiteTest::REACHABLE;
    if (done.for_button)
        website_tested(reachable, view);
    if (done.for_check)
        website_checked(reachable, view, board);
}
