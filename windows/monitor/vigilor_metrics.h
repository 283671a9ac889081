// Vigilor's metrics for fleets: the Prometheus text it writes for windows_exporter's textfile
// collector, when it is due, and the summary "/status" makes of it. Portable: no file or
// window calls here.
#ifndef VIGILOR_VIGILOR_METRICS_H
#define VIGILOR_VIGILOR_METRICS_H

#include <cstdint>
#include <string>

#include "vigilor_state.h"

// The file is written at every event and otherwise this often.
constexpr int64_t METRICS_PERIOD_MS = 10 * 1000;
// "/status" says Vigilor feeds when the board had a feed this recently before the file was
// written, and the file is no older than this and one period.
constexpr int64_t FED_WITHIN_S = 10;

// What Vigilor is doing, the `state` label of vigilor_state.
enum class RunState { FEEDING, NOT_LINKED, DISABLED, ENDED };
RunState run_state(const VigilorState& state, bool linked);
const char* run_state_label(RunState state);
const char* reset_reason_label(ResetReason reason);

// Brings the metrics' own state up to date (start time, last feed) at unix time `now_s` and
// monotonic `now_ms`, and says whether the file is due: at the first call, at an event since
// the last write (link made or lost, a feed after a loss, a check failure, a reset asked, the
// board disabled, Vigilor ending) and METRICS_PERIOD_MS after the last write. When it says
// so, the caller writes metrics_text: the write counts as done.
bool metrics_due(VigilorState& state, bool linked, int64_t now_s, int64_t now_ms);

// The metrics file's text at unix time `now_s`.
std::string metrics_text(const VigilorState& state, bool linked, int64_t now_s);

// "/status": the summary of a metrics file's text at unix time `now_s`, and its exit code: 0
// when a running Vigilor (`vigilor_running`, the single-instance mutex) fed the board in the
// last FED_WITHIN_S seconds of a fresh file, 1 when not, 2 when the text holds no state or a
// number Vigilor could not have written (out of range, inf, nan, times in the future).
struct StatusReport {
    int exit_code = 2;
    std::string text;
};
StatusReport read_status(const std::string& file_text, int64_t now_s, bool vigilor_running);

#endif
