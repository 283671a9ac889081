// The metrics file's text, when it is due, and "/status" reading it back.
#include "vigilor_metrics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "project_version.h"

namespace {

// The three checks, the `check` label of vigilor_check_consecutive_failures.
const char* const CHECK_LABELS[] = {"window", "video_cards", "website"};
constexpr int CHECK_COUNT = 3;

const RunState RUN_STATES[] = {RunState::FEEDING, RunState::NOT_LINKED, RunState::DISABLED,
                               RunState::ENDED};

int check_failures(const VigilorState& state, int check)
{
    return check == 0   ? state.checks.failures
           : check == 1 ? state.checks.card_failures
                        : state.app.net_notlink_times;
}

bool fed_recently(const MetricsState& m, int64_t now_s)
{
    return m.last_feed_time != 0 && now_s - m.last_feed_time <= FED_WITHIN_S;
}

// Everything whose change is an event that writes the file at once.
std::string events(const VigilorState& state, bool linked, int64_t now_s)
{
    std::string key = run_state_label(run_state(state, linked));
    key += linked ? " linked" : " lost";
    key += fed_recently(state.metrics, now_s) ? " fed" : " unfed";
    for (int c = 0; c < CHECK_COUNT; ++c)
        key += " " + std::to_string(check_failures(state, c));
    for (uint64_t asked : state.metrics.resets_asked)
        key += " " + std::to_string(asked);
    return key;
}

void head(std::string& t, const char* name, const char* type, const char* help)
{
    t += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

void gauge(std::string& t, const char* name, const char* help, long long value)
{
    head(t, name, "gauge", help);
    t += std::string(name) + " " + std::to_string(value) + "\n";
}

}  // namespace

RunState run_state(const VigilorState& state, bool linked)
{
    // A board disabled last counts nothing, whether Vigilor goes on or ends: no alert is due.
    if (state.metrics.disabled)
        return RunState::DISABLED;
    if (state.metrics.ended)
        return RunState::ENDED;
    return linked ? RunState::FEEDING : RunState::NOT_LINKED;
}

const char* run_state_label(RunState state)
{
    switch (state) {
    case RunState::FEEDING:
        return "feeding";
    case RunState::NOT_LINKED:
        return "not_linked";
    case RunState::DISABLED:
        return "disabled";
    default:
        return "ended";
    }
}

const char* reset_reason_label(ResetReason reason)
{
    switch (reason) {
    case RESET_WINDOW:
        return "window";
    case RESET_VIDEO_CARDS:
        return "video_cards";
    case RESET_WEBSITE:
        return "website";
    case RESET_SCHEDULED:
        return "scheduled";
    default:
        return "button";
    }
}

bool metrics_due(VigilorState& state, bool linked, int64_t now_s, int64_t now_ms)
{
    MetricsState& m = state.metrics;
    if (m.start_time == 0)
        m.start_time = now_s;
    if (state.tick.feeds != m.feeds_seen) {
        m.feeds_seen = state.tick.feeds;
        m.last_feed_time = now_s;
        m.disabled = false;  // a feed arms the board again
    }
    std::string key = events(state, linked, now_s);
    const bool due =
        m.written_ms == 0 || key != m.events_written || now_ms - m.written_ms >= METRICS_PERIOD_MS;
    if (due) {
        m.events_written = std::move(key);
        // Never 0, which means "never written", even on a clock that starts at 0.
        m.written_ms = now_ms != 0 ? now_ms : 1;
    }
    return due;
}

std::string metrics_text(const VigilorState& state, bool linked, int64_t now_s)
{
    const MetricsState& m = state.metrics;
    std::string t;
    head(t, "vigilor_info", "gauge", "Vigilor's version.");
    t += "vigilor_info{version=\"" PROJECT_VERSION_TEXT "\"} 1\n";
    gauge(t, "vigilor_start_time_seconds", "When Vigilor started, as a unix time.", m.start_time);
    gauge(t, "vigilor_metrics_time_seconds", "When this state was written, as a unix time.", now_s);
    gauge(t, "vigilor_board_linked", "1 while the board is linked, 0 while it is not.", linked);
    gauge(t, "vigilor_board_last_feed_time_seconds",
          "When the board last took a feed, as a unix time (0: never).", m.last_feed_time);
    if (m.board_resets >= 0)
        gauge(t, "vigilor_board_resets", "Resets the board says it has done.", m.board_resets);
    head(t, "vigilor_check_consecutive_failures", "gauge",
         "Checks in a row that failed, by check.");
    for (int c = 0; c < CHECK_COUNT; ++c)
        t += std::string("vigilor_check_consecutive_failures{check=\"") + CHECK_LABELS[c] +
             "\"} " + std::to_string(check_failures(state, c)) + "\n";
    head(t, "vigilor_restart_requests_total", "counter",
         "Machine resets Vigilor asked for, by reason.");
    for (int r = 0; r < RESET_REASON_COUNT; ++r)
        t += std::string("vigilor_restart_requests_total{reason=\"") +
             reset_reason_label(static_cast<ResetReason>(r)) + "\"} " +
             std::to_string(m.resets_asked[r]) + "\n";
    head(t, "vigilor_state", "gauge", "What Vigilor does now: 1 for its state, 0 for the others.");
    const RunState now_state = run_state(state, linked);
    for (RunState s : RUN_STATES)
        t += std::string("vigilor_state{state=\"") + run_state_label(s) + "\"} " +
             (s == now_state ? "1" : "0") + "\n";
    return t;
}

namespace {

// One sample line: its name, the one label it may carry, its value.
struct Sample {
    std::string name;
    std::string label;  // the value of its first label, "" when none
    double value = 0;
};

// Reads "name{key="v",...} value"; false for comments, blank lines and any other shape.
bool parse_sample(const std::string& line, Sample* s)
{
    if (line.empty() || line[0] == '#')
        return false;
    const size_t n = line.find_first_of("{ ");
    if (n == 0 || n == std::string::npos)
        return false;
    s->name = line.substr(0, n);
    s->label.clear();
    size_t p = n;
    if (line[p] == '{') {
        ++p;
        bool first = true;
        while (p < line.size() && line[p] != '}') {
            const size_t eq = line.find('=', p);
            if (eq == std::string::npos || eq + 1 >= line.size() || line[eq + 1] != '"')
                return false;
            p = eq + 2;
            std::string value;
            for (; p < line.size() && line[p] != '"'; ++p) {
                char c = line[p];
                if (c == '\\' && p + 1 < line.size())
                    c = line[++p] == 'n' ? '\n' : line[p];
                value += c;
            }
            if (p >= line.size())
                return false;
            ++p;
            if (first)
                s->label = value;
            first = false;
            if (p < line.size() && line[p] == ',')
                ++p;
        }
        if (p >= line.size())
            return false;
        ++p;
    }
    const std::string rest = line.substr(p);
    char* end = nullptr;
    s->value = strtod(rest.c_str(), &end);
    return end != rest.c_str();
}

// The largest number "/status" takes: every time (unix seconds, until the year 5000) and every
// count Vigilor writes is below it.
constexpr double LARGEST_VALUE = 1e11;
// How far ahead of this machine's clock the file's times may be: a state written "later" than
// now comes from a clock that jumped or from a spoilt file, and says nothing about feeding.
constexpr double FUTURE_SLACK_S = 5;

bool sane(double value)
{
    return value >= 0 && value <= LARGEST_VALUE;  // false for NaN too
}

std::string number(double value)
{
    return std::to_string(static_cast<long long>(value));
}

}  // namespace

StatusReport read_status(const std::string& file_text, int64_t now_s, bool vigilor_running)
{
    StatusReport report;
    double written = 0, start = 0, linked = 0, last_feed = 0, resets = -1;
    double failures[CHECK_COUNT] = {};
    double asked[RESET_REASON_COUNT] = {};
    std::string state = "unknown";
    std::string version = "?";
    bool have_state = false;

    size_t at = 0;
    while (at < file_text.size()) {
        size_t end = file_text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = file_text.size();
        const std::string line = file_text.substr(at, end - at);
        at = end + 1;
        Sample s;
        if (!parse_sample(line, &s))
            continue;
        if (!sane(s.value)) {
            report.text = "no trustworthy state: " + s.name + " is out of range.\n";
            return report;
        }
        have_state = true;
        if (s.name == "vigilor_info")
            version = s.label;
        else if (s.name == "vigilor_metrics_time_seconds")
            written = s.value;
        else if (s.name == "vigilor_start_time_seconds")
            start = s.value;
        else if (s.name == "vigilor_board_linked")
            linked = s.value;
        else if (s.name == "vigilor_board_last_feed_time_seconds")
            last_feed = s.value;
        else if (s.name == "vigilor_board_resets")
            resets = s.value;
        else if (s.name == "vigilor_state" && s.value == 1)
            state = s.label;
        for (int c = 0; c < CHECK_COUNT; ++c)
            if (s.name == "vigilor_check_consecutive_failures" && s.label == CHECK_LABELS[c])
                failures[c] = s.value;
        for (int r = 0; r < RESET_REASON_COUNT; ++r)
            if (s.name == "vigilor_restart_requests_total" &&
                s.label == reset_reason_label(static_cast<ResetReason>(r)))
                asked[r] = s.value;
    }
    if (!have_state || written == 0) {
        report.text = "no state.\n";
        return report;
    }
    const double now = static_cast<double>(now_s);
    if (written > now + FUTURE_SLACK_S || start > written || last_feed > written) {
        report.text = "no trustworthy state: written in the future, before the start, or with a "
                      "feed after it was written.\n";
        return report;
    }

    const bool fresh = now - written <= FED_WITHIN_S + METRICS_PERIOD_MS / 1000;
    const bool fed = last_feed != 0 && written - last_feed <= FED_WITHIN_S;
    const bool feeding = vigilor_running && state == "feeding" && linked > 0 && fresh && fed;
    std::string& t = report.text;
    t = "Vigilor " + version + ": state written " + number(now - written) + " s ago, running for " +
        number(written - start) + " s, " + (vigilor_running ? "still running" : "not running") +
        ", state " + state + ".\n";
    t += std::string("  board ") + (linked > 0 ? "linked" : "not linked") + ", last feed " +
         (last_feed == 0 ? std::string("never") : number(written - last_feed) + " s before that") +
         ", board resets " + (resets < 0 ? std::string("unknown") : number(resets)) + ".\n";
    t += "  checks failed in a row: window " + number(failures[0]) + ", video cards " +
         number(failures[1]) + ", website " + number(failures[2]) + ".\n";
    double all = 0;
    std::string each;
    for (int r = 0; r < RESET_REASON_COUNT; ++r) {
        all += asked[r];
        each += std::string(r ? ", " : "") + reset_reason_label(static_cast<ResetReason>(r)) +
                " " + number(asked[r]);
    }
    t += "  resets asked for since start: " + number(all) + " (" + each + ").\n";
    t += feeding ? "feeding: yes\n" : "feeding: NO\n";
    report.exit_code = feeding ? 0 : 1;
    return report;
}
