// The health checks every CHECK_PERIOD_SECONDS: program window, video cards, website.
// Portable: the dialog, the machine and the board come through interfaces.
#ifndef VIGILOR_HEALTH_CHECKS_H
#define VIGILOR_HEALTH_CHECKS_H

#include <cstdint>
#include <string>

#include "board_link.h"
#include "monitor_needs.h"
#include "website_url.h"

// Consecutive website failures that ask the board for a reset: the second to the fourth. The
// counter survives the reset, so a site that stays down costs three restarts, then only log lines.
constexpr int WEBSITE_RESET_FIRST = 2;
constexpr int WEBSITE_RESET_LAST = 4;
// The website test runs in the background and the tick collects its outcome once a second. A
// test still without one after this many seconds has its connection closed and counts as a
// site that does not answer: a slow or hung site never holds up the feed, never waits for more
// than this (name lookup included), and the next check asks the site afresh.
constexpr int WEBSITE_LIMIT_SECONDS = 10;

// The website test in progress, if any, and who waits for its outcome; and what the run log has
// been told about the address and about checks that could not start a test.
struct PendingWebsiteTest {
    bool running;
    bool for_check;                    // the periodic check counts it
    bool for_button;                   // the Test button logs it
    int seconds;                       // seconds the tick has waited for it
    std::string refused_address = "";  // the refused address last logged; "" when none
    bool not_started_logged = false;   // a check found no room for a test and said so
};
extern PendingWebsiteTest website_test;

// The website failure count after one more failure: it stops at 255 instead of wrapping to 0,
// which would open the reset window again for a site that stays down.
uint8_t count_failure(uint8_t count);

// Empties the process list and looks for the watched program's window; logs
// "\"title\" is not running!" when it is missing. Also the program Test button's check.
bool program_running(MonitorView& view, HostSystem& system);

// The website address as the checks use it. A refused address is logged with the reason, once
// for each refused address in a row (loading, saving and the checks share that once).
WebsiteUrl website_address(MonitorView& view, const std::string& text);

// One pass of the three checks, with the reset requests they call for. The website's outcome
// is acted on by a later collect_website_test.
void run_health_checks(MonitorView& view, HostSystem& system, BoardLink& board);

// The website Test button: starts a test (or joins the one running); its line, "Test Internet
// link ok!" (the failure count cleared) or "Test Internet link error!", comes with the outcome.
// A refused address gets its reason logged instead.
void test_website(MonitorView& view, HostSystem& system);

// Once a second, from the tick: takes the website test's outcome, or gives it up as
// unreachable after WEBSITE_LIMIT_SECONDS, and acts on it for the check and the button.
void collect_website_test(MonitorView& view, HostSystem& system, BoardLink& board);

#endif
