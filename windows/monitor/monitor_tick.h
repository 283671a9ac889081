// The half-second tick: status text, scheduled restart, feeding, display frames, health
// checks and the board search. Portable: the dialog, the machine and the board come through
// interfaces and the time of day is given, so tests run it with a clock of their own.
#ifndef VIGILOR_MONITOR_TICK_H
#define VIGILOR_MONITOR_TICK_H

#include <cstdint>
#include <string>

#include "board_link.h"
#include "local_time.h"
#include "monitor_needs.h"
#include "protocol.h"
#include "vigilor_state.h"

// The dialog's one timer and its period; the second's work runs on every second tick.
constexpr unsigned TICK_TIMER = 100;
constexpr unsigned TICK_MS = 500;
constexpr int TICKS_PER_SECOND = 2;
// Display frames, counted in seconds of display_phase: a cycle of ten, the video-card count
// in its seventh second and the time in its ninth.
constexpr int DISPLAY_CYCLE_SECONDS = 10;
constexpr int CARD_FRAME_SECOND = 7;
constexpr int TIME_FRAME_SECOND = 9;
// The health checks: every twenty seconds, in the last second of each period.
constexpr int CHECK_PERIOD_SECONDS = 20;
constexpr int CHECK_SECOND = CHECK_PERIOD_SECONDS - 1;
// The scheduled restart is asked for once fewer than this many seconds remain.
constexpr int RESTART_MARGIN_SECONDS = 10;
constexpr int32_t SECONDS_PER_DAY = 86400;

// During a planned restart (TickState::restart_under_way) the board is fed its longest timeout
// instead of the operator's, so that it keeps its hands off while Windows goes down and comes
// back.
constexpr int RESTART_HOLD_SECONDS = CMD_FEED_MAX * TIMEOUT_STEP_SECONDS;

// Before a planned restart: sends the board its longest timeout (1270 s) and keeps the feeds
// that follow at it; the first call of a restart logs it.
void hold_board_for_restart(VigilorState& state, MonitorView& view, BoardLink& board);

// The session goes on after all: the feeds go back to the operator's timeout.
void restart_called_off(VigilorState& state, MonitorView& view);

// The feed byte for a timeout in seconds, kept in the feed range 1-127 whatever the settings
// file says (0 would be no command, 128 and more other commands).
uint8_t feed_command(int timeout_seconds);

// The run-log line when the program ends: the board goes on counting down from the last feed
// and resets the machine unless something else feeds it.
std::string closing_notice(int timeout_seconds);

// The timeout the feeds give the board now: the longest during a planned restart, else the
// operator's.
int fed_timeout_seconds(const VigilorState& state);

// The status text of IDC_STATUS_TEXT for the remaining seconds of the scheduled restart, with
// the line of the active checks (checks_status) before the log caption when there is one.
std::string status_text(const VigilorState& state, int language, int32_t remaining_seconds,
                        const std::string& checks = std::string());

// One tick of TICK_TIMER at local time `now`. Never waits: the board search and the website
// test advance a step per tick.
void monitor_tick(VigilorState& state, MonitorView& view, HostSystem& system, BoardLink& board,
                  const LocalTime& now);

#endif
