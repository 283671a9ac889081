// The health checks every CHECK_PERIOD_SECONDS: program window, video cards, website.
// Portable: the dialog, the machine and the board come through interfaces; what the checks
// remember is in VigilorState (website_test, checks, and the app's counter and picker flag).
#ifndef VIGILOR_HEALTH_CHECKS_H
#define VIGILOR_HEALTH_CHECKS_H

#include <cstdint>
#include <string>

#include "board_link.h"
#include "monitor_needs.h"
#include "vigilor_state.h"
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

// The program picker ("Add") pauses the program check until it closes: a program taken, a
// help button, a second "Add", or this many seconds without a selection.
constexpr int PICKER_LIMIT_SECONDS = 60;
// With the hung-window box ticked, a watched window that does not respond for this many
// seconds in a row counts as not running: a reset is asked for then, and again every check
// period while it stays so.
constexpr int HUNG_LIMIT_SECONDS = 60;

// The picker opened ("Add"): the program check pauses, and the run log says so.
void picker_opened(VigilorState& state, MonitorView& view);

// The picker closed without a program taken, or with one (`why` ends the log line): the program
// check resumes, and the run log says so. Nothing when the picker was not open.
void picker_closed(VigilorState& state, MonitorView& view, const std::string& why);

// Once a second, from the tick: closes a picker left open for PICKER_LIMIT_SECONDS, and counts
// the seconds the watched window has not responded (when the hung-window box is ticked), with
// the reset requests of a window hung for HUNG_LIMIT_SECONDS.
void watch_program_window(VigilorState& state, MonitorView& view, HostSystem& system,
                          BoardLink& board);

// The status text's line of the active checks, e.g. "Program: ok | Website: 2 failed in a row";
// "" when no check is active.
std::string checks_status(const VigilorState& state, MonitorView& view, int language);

// The website failure count after one more failure: it stops at 255 instead of wrapping to 0,
// which would open the reset window again for a site that stays down.
uint8_t count_failure(uint8_t count);

// Empties the process list and looks for the watched program's window; logs
// "\"title\" is not running!" when it is missing. Also the program Test button's check.
bool program_running(MonitorView& view, HostSystem& system);

// The website address as the checks use it. A refused address is logged with the reason, once
// for each refused address in a row (loading, saving and the checks share that once).
WebsiteUrl website_address(VigilorState& state, MonitorView& view, const std::string& text);

// One pass of the three checks, with the reset requests they call for. The website's outcome
// is acted on by a later collect_website_test.
void run_health_checks(VigilorState& state, MonitorView& view, HostSystem& system,
                       BoardLink& board);

// The website Test button: starts a test (or joins the one running); its line, "Test Internet
// link ok!" (the failure count cleared) or "Test Internet link error!", comes with the outcome.
// A refused address gets its reason logged instead.
void test_website(VigilorState& state, MonitorView& view, HostSystem& system);

// Once a second, from the tick: takes the website test's outcome, or gives it up as
// unreachable after WEBSITE_LIMIT_SECONDS, and acts on it for the check and the button.
void collect_website_test(VigilorState& state, MonitorView& view, HostSystem& system,
                          BoardLink& board);

#endif
