// The periodic checks of the program window, the video cards and the website.
#include "health_checks.h"

#include "app_state.h"
#include "logged_text.h"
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

// Starts a test for the check or the button, or joins the one running (which is then waited
// for, up to its limit, and counted once). False when none could start: tests given up earlier
// still hold every place, and no request is made.
bool start_or_join(HostSystem& system, const std::string& url, bool for_check)
{
    if (!website_test.running) {
        if (!system.start_website_test(url))
            return false;
        website_test.running = true;
        website_test.for_check = website_test.for_button = false;
        website_test.seconds = 0;
        website_test.not_started_logged = false;
    }
    (for_check ? website_test.for_check : website_test.for_button) = true;
    return true;
}

// A check that made no request counts nothing: the tests given up before it have counted
// their failures already. Said once until a test starts again.
void check_not_started(MonitorView& view)
{
    if (website_test.not_started_logged)
        return;
    website_test.not_started_logged = true;
    view.log_line("Website not checked: earlier tests of it have not ended yet.");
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
    view.log_line("\"" + cut_text(title, LOGGED_TITLE_MAX) + "\" is not running!");
    return false;
}

WebsiteUrl website_address(MonitorView& view, const std::string& text)
{
    WebsiteUrl address = website_url(text);
    if (address.refusal.empty()) {
        website_test.refused_address.clear();
    } else if (text != website_test.refused_address) {
        website_test.refused_address = text;
        view.log_line(address.refusal);
    }
    return address;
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

    const std::string text = view.website();
    // An empty address means no website is watched; a refused one is watched by nobody either,
    // but the failure count stays as it is.
    const WebsiteUrl address = website_address(view, text);
    if (text.empty())
        website_checked(true, view, board);
    else if (!address.url.empty() && !start_or_join(system, address.url, true))
        check_not_started(view);
}

void test_website(MonitorView& view, HostSystem& system)
{
    const std::string text = view.website();
    const WebsiteUrl address = website_url(text);
    if (text.empty())
        website_tested(true, view);
    else if (!address.refusal.empty())
        view.log_line(address.refusal);  // asked for: said every time
    else if (!start_or_join(system, address.url, false))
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
        // Closes its connection: the next check asks the site afresh instead of waiting on it.
        system.abandon_website_test();
        outcome = WebsiteTest::UNREACHABLE;
    }
    const bool for_button = website_test.for_button;
    const bool for_check = website_test.for_check;
    website_test.running = website_test.for_check = website_test.for_button = false;
    website_test.seconds = 0;
    const bool reachable = outcome == WebsiteTest::REACHABLE;
    if (for_button)
        website_tested(reachable, view);
    if (for_check)
        website_checked(reachable, view, board);
}
