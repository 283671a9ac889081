// The periodic checks of the program window, the video cards and the website.
#include "health_checks.h"

#include <climits>

#include "labels.h"
#include "monitor_tick.h"
#include "logged_text.h"
#include "protocol.h"

namespace {

// Asks the board for a reset and counts it in `asked`, the reason's counter.
void request_reset(MonitorView& view, BoardLink& board, uint64_t& asked)
{
    ++asked;
    view.log_line("Reboot the system!");
    board.send_command(CMD_RESET_NOW);
}

// The periodic check's verdict on the website: the failure count, and its reset requests.
void website_checked(bool reachable, AppState& app, MonitorView& view, BoardLink& board,
                     uint64_t& resets_asked)
{
    uint8_t& net_notlink_times = app.net_notlink_times;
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
        request_reset(view, board, resets_asked);
}

void website_tested(bool reachable, AppState& app, MonitorView& view)
{
    if (reachable) {
        view.log_line("Test Internet link ok!");
        app.net_notlink_times = 0;
        view.save_settings();
    } else {
        view.log_line("Test Internet link error!");
    }
}

// Starts a test for the check or the button, or joins the one running (which is then waited
// for, up to its limit, and counted once). False when none could start: tests given up earlier
// still hold every place, and no request is made.
bool start_or_join(PendingWebsiteTest& website_test, HostSystem& system, const std::string& url,
                   bool for_check)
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
void check_not_started(PendingWebsiteTest& website_test, MonitorView& view)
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

void picker_opened(VigilorState& state, MonitorView& view)
{
    if (!state.app.picking_program)
        view.log_line("Program check paused: picking a program.");
    state.app.picking_program = true;
    state.checks.picker_seconds = 0;
    state.checks.hung_seconds = 0;
}

void picker_closed(VigilorState& state, MonitorView& view, const std::string& why)
{
    if (!state.app.picking_program)
        return;
    state.app.picking_program = false;
    state.checks.picker_seconds = 0;
    view.log_line("Program check resumed: " + why + ".");
}

void watch_program_window(VigilorState& state, MonitorView& view, HostSystem& system,
                          BoardLink& board)
{
    CheckStates& check_states = state.checks;
    // A picker left open would keep the program check off for good.
    if (state.app.picking_program && ++check_states.picker_seconds >= PICKER_LIMIT_SECONDS) {
        view.close_program_picker();
        picker_closed(state, view,
                      "no program taken in " + std::to_string(PICKER_LIMIT_SECONDS) + " s");
    }
    const std::string title = view.program_title();
    if (state.app.picking_program || title.empty() || !view.hung_window_ticked()) {
        check_states.hung_seconds = 0;
        return;
    }
    const WindowState window = system.program_window_state(title);
    if (window == WindowState::NOT_RESPONDING) {
        if (check_states.hung_seconds == 0)
            view.log_line("\"" + title + "\" is not responding.");
        if (check_states.hung_seconds < INT_MAX)
            ++check_states.hung_seconds;
        // Not running from the minute on, and again every check period while it stays so, as a
        // window gone is reported at every check.
        const int over = check_states.hung_seconds - HUNG_LIMIT_SECONDS;
        if (over >= 0 && over % CHECK_PERIOD_SECONDS == 0) {
            view.log_line("\"" + title + "\" has not responded for " +
                          std::to_string(check_states.hung_seconds) + " s: not running!");
            check_states.checked = true;
            ++check_states.failures;
            request_reset(view, board, state.metrics.resets_asked[RESET_WINDOW]);
        }
        return;
    }
    // A window gone is the program check's to report.
    if (window == WindowState::RESPONDING && check_states.hung_seconds > 0)
        view.log_line("\"" + title + "\" responds again.");
    check_states.hung_seconds = 0;
}

WebsiteUrl website_address(VigilorState& state, MonitorView& view, const std::string& text)
{
    PendingWebsiteTest& website_test = state.website_test;
    WebsiteUrl address = website_url(text);
    if (address.refusal.empty()) {
        website_test.refused_address.clear();
    } else if (text != website_test.refused_address) {
        website_test.refused_address = text;
        view.log_line(address.refusal);
    }
    return address;
}

void run_health_checks(VigilorState& state, MonitorView& view, HostSystem& system, BoardLink& board)
{
    CheckStates& check_states = state.checks;
    // An empty title means no program is watched. A window hung for the limit is counted by
    // watch_program_window, once every check period.
    const std::string title = view.program_title();
    if (!state.app.picking_program && !title.empty()) {
        const bool running = program_running(view, system);
        check_states.checked = true;
        if (!running) {
            ++check_states.failures;
            request_reset(view, board, state.metrics.resets_asked[RESET_WINDOW]);
        } else if (check_states.hung_seconds < HUNG_LIMIT_SECONDS) {
            check_states.failures = 0;
        }
    }

    // Only when the operator asked for it: display adapters come and go on healthy machines
    // (a remote-desktop session adds one, a driver update enumerates them again).
    if (view.video_card_monitor_ticked()) {
        const bool changed = system.count_video_cards() != state.app.initial_card_count;
        check_states.cards_checked = true;
        check_states.card_failures = changed ? check_states.card_failures + 1 : 0;
        if (changed) {
            view.log_line("VideoCards Nquantity error!");
            request_reset(view, board, state.metrics.resets_asked[RESET_VIDEO_CARDS]);
        }
    }

    const std::string text = view.website();
    // An empty address means no website is watched; a refused one is watched by nobody either,
    // but the failure count stays as it is.
    const WebsiteUrl address = website_address(state, view, text);
    if (text.empty())
        website_checked(true, state.app, view, board,
                        state.metrics.resets_asked[RESET_WEBSITE]);
    else if (!address.url.empty() && !start_or_join(state.website_test, system, address.url, true))
        check_not_started(state.website_test, view);
}

std::string checks_status(const VigilorState& state, MonitorView& view, int lang)
{
    const uint8_t net_notlink_times = state.app.net_notlink_times;
    auto failed = [lang](int failures) {
        return label_with_number(LBL_CHECK_FAILED, lang, failures);
    };
    std::string line;
    auto add = [&line, lang](int name, const std::string& shown) {
        line += (line.empty() ? "" : " | ") + std::string(label(name, lang)) + ": " + shown;
    };
    if (!view.program_title().empty()) {
        const CheckStates& w = state.checks;
        if (state.app.picking_program)
            add(LBL_CHECK_PROGRAM, label(LBL_CHECK_PAUSED, lang));
        else if (w.failures > 0)
            add(LBL_CHECK_PROGRAM, failed(w.failures));
        else if (w.hung_seconds > 0)
            add(LBL_CHECK_PROGRAM,
                label_with_number(LBL_CHECK_NOT_RESPONDING, lang, w.hung_seconds));
        else
            add(LBL_CHECK_PROGRAM, label(w.checked ? LBL_CHECK_OK : LBL_CHECK_WAITING, lang));
    }
    if (!view.website().empty()) {
        if (net_notlink_times == 0) {
            add(LBL_CHECK_WEBSITE, label(LBL_CHECK_OK, lang));
        } else {
            std::string shown = failed(net_notlink_times);
            const int next = count_failure(net_notlink_times);
            if (next >= WEBSITE_RESET_FIRST && next <= WEBSITE_RESET_LAST)
                shown += std::string(", ") + label(LBL_CHECK_NEXT_RESETS, lang);
            add(LBL_CHECK_WEBSITE, shown);
        }
    }
    if (view.video_card_monitor_ticked()) {
        const CheckStates& w = state.checks;
        if (w.card_failures > 0)
            add(LBL_CHECK_CARDS, failed(w.card_failures));
        else
            add(LBL_CHECK_CARDS, label(w.cards_checked ? LBL_CHECK_OK : LBL_CHECK_WAITING, lang));
    }
    return line;
}

void test_website(VigilorState& state, MonitorView& view, HostSystem& system)
{
    const std::string text = view.website();
    const WebsiteUrl address = website_url(text);
    if (text.empty())
        website_tested(true, state.app, view);
    else if (!address.refusal.empty())
        view.log_line(address.refusal);  // asked for: said every time
    else if (!start_or_join(state.website_test, system, address.url, false))
        website_tested(false, state.app, view);
}

void collect_website_test(VigilorState& state, MonitorView& view, HostSystem& system,
                          BoardLink& board)
{
    PendingWebsiteTest& website_test = state.website_test;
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
        website_tested(reachable, state.app, view);
    if (for_check)
        website_checked(reachable, state.app, view, board,
                        state.metrics.resets_asked[RESET_WEBSITE]);
}
