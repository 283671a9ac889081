// The metrics file (Prometheus text format, written whole and swapped in) and "-status" reading it back.
#include "metrics.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "plain_file.h"
#include "trace.h"
#include "version.h"

namespace {

// The metrics text is gathered here and goes to the temporary file in one write: no stdio
// stream and nothing taken from the heap, since it is rewritten every 10 s for as long as the
// daemon runs. A file larger than the buffer (many boards with long names) goes out in more.
constexpr size_t METRICS_BUFFER = 16 * 1024;

struct metrics_text {
    int fd;
    bool failed;
    size_t used;
    off_t written;  // bytes that went to the file so far
    char buf[METRICS_BUFFER];
};

void flush(metrics_text* out)
{
    size_t done = 0;
    while (!out->failed && done < out->used) {
        ssize_t n = pwrite(out->fd, out->buf + done, out->used - done, out->written);
        if (n > 0) {
            done += static_cast<size_t>(n);
            out->written += n;
        } else if (n < 0 && errno == EINTR)
            continue;
        else
            out->failed = true;  // errno says why (0 for a write of nothing: a full disk)
    }
    out->used = 0;
}

void put_char(metrics_text* out, char c)
{
    if (out->used == sizeof out->buf)
        flush(out);
    out->buf[out->used++] = c;
}

void put_bytes(metrics_text* out, const char* text, size_t len)
{
    while (len > 0) {
        if (out->used == sizeof out->buf)
            flush(out);
        size_t room = sizeof out->buf - out->used;
        size_t n = len < room ? len : room;
        memcpy(out->buf + out->used, text, n);
        out->used += n;
        text += n;
        len -= n;
    }
}

// Whole strings at a time: the help texts are most of the file, and a byte at a time they were
// most of the daemon's own instructions.
void put(metrics_text* out, const char* text)
{
    put_bytes(out, text, strlen(text));
}

void put_unsigned(metrics_text* out, unsigned long long value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        put_char(out, digits[--n]);
}

void put_signed(metrics_text* out, long long value)
{
    if (value < 0) {
        put_char(out, '-');
        // The magnitude as unsigned: -LLONG_MIN does not fit a long long.
        put_unsigned(out, 0ULL - static_cast<unsigned long long>(value));
        return;
    }
    put_unsigned(out, static_cast<unsigned long long>(value));
}

// Lower-case hex digits, at least min_digits of them ("%04x" for 4).
void put_hex(metrics_text* out, unsigned value, int min_digits)
{
    char digits[16];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value % 16];
        value /= 16;
    } while (value != 0 || n < min_digits);
    while (n > 0)
        put_char(out, digits[--n]);
}

// A label value as the text format wants it: backslash, double quote and newline escaped.
void put_label(metrics_text* out, const char* text)
{
    while (*text) {
        size_t plain = strcspn(text, "\\\"\n");
        put_bytes(out, text, plain);
        text += plain;
        if (*text) {
            put_char(out, '\\');
            put_char(out, *text == '\n' ? 'n' : *text);
            ++text;
        }
    }
}

void head(metrics_text* out, const char* name, const char* type, const char* help)
{
    put(out, "# HELP ");
    put(out, name);
    put_char(out, ' ');
    put(out, help);
    put(out, "\n# TYPE ");
    put(out, name);
    put_char(out, ' ');
    put(out, type);
    put_char(out, '\n');
}

void gauge(metrics_text* out, const char* name, const char* help, long long value)
{
    head(out, name, "gauge", help);
    put(out, name);
    put_char(out, ' ');
    put_signed(out, value);
    put_char(out, '\n');
}

void counter(metrics_text* out, const char* name, const char* help, unsigned long long value)
{
    head(out, name, "counter", help);
    put(out, name);
    put_char(out, ' ');
    put_unsigned(out, value);
    put_char(out, '\n');
}

// One line of the file as "-status" reads it: the name, the device label if any, the value.
struct sample {
    char name[96];
    char device[DEVICE_NAME_MAX];
    char reason[32];  // the reason label, or the state label of uart_watchdog_state
    double value;
};

// Reads "name{label="v",...} value"; false for comments and lines of another shape.
bool parse_sample(const char* line, sample* s)
{
    memset(s, 0, sizeof *s);
    if (*line == '#' || *line == '\n' || *line == '\0')
        return false;
    size_t n = strcspn(line, "{ ");
    if (n == 0 || n >= sizeof s->name)
        return false;
    memcpy(s->name, line, n);
    const char* p = line + n;
    if (*p == '{') {
        ++p;
        while (*p && *p != '}') {
            size_t key_len = strcspn(p, "=");
            if (p[key_len] != '=' || p[key_len + 1] != '"')
                return false;
            char* into = nullptr;
            size_t room = 0;
            if (key_len == 6 && strncmp(p, "device", 6) == 0) {
                into = s->device;
                room = sizeof s->device;
            } else if ((key_len == 6 && strncmp(p, "reason", 6) == 0) ||
                       (key_len == 5 && strncmp(p, "state", 5) == 0)) {
                into = s->reason;
                room = sizeof s->reason;
            }
            p += key_len + 2;
            size_t used = 0;
            for (; *p && *p != '"'; ++p) {
                char c = *p;
                if (c == '\\' && p[1] != '\0')
                    c = *++p == 'n' ? '\n' : *p;
                if (into != nullptr && used + 1 < room)
                    into[used++] = c;
            }
            if (*p != '"')
                return false;
            ++p;
            if (*p == ',')
                ++p;
        }
        if (*p != '}')
            return false;
        ++p;
    }
    char* end = nullptr;
    s->value = strtod(p, &end);
    return end != p;
}

// The largest number "-status" takes from the file: every time (unix seconds, until the year
// 5000) and every count the daemon writes is below it, and it still fits a long long.
constexpr double LARGEST_VALUE = 1e11;
// How far ahead of this machine's clock the file's times may be: a state written "later" than
// now comes from a clock that jumped or from a spoilt file, and says nothing about feeding.
constexpr double FUTURE_SLACK_S = 5;

// A value the daemon could have written: a finite number from 0 to LARGEST_VALUE.
bool sane(double value)
{
    return value >= 0 && value <= LARGEST_VALUE;  // false for NaN too
}

}  // namespace

const char* reason_label(restart_reason reason)
{
    switch (reason) {
    case REASON_PROCESS_CHECK:
        return "process_check";
    case REASON_SCHEDULED:
        return "scheduled";
    case REASON_NOT_A_BOARD:
        return "not_a_board";
    case REASON_VIDEO_CARDS:
        return "video_cards";
    default:
        return "other";
    }
}

void reason_words(const char* label, char* out, size_t size)
{
    snprintf(out, size, "%s", label[0] != '\0' ? label : "unknown");
    for (char* c = out; *c; ++c)
        if (*c == '_')
            *c = ' ';
}

void local_stamp(int64_t when, char* out, size_t size)
{
    time_t t = static_cast<time_t>(when);
    struct tm local;
    if (localtime_r(&t, &local) == nullptr || strftime(out, size, "%Y-%m-%d %H:%M:%S", &local) == 0)
        snprintf(out, size, "%lld", static_cast<long long>(when));
}

const char* state_label(daemon_state state)
{
    static const char* const labels[STATE_COUNT] = {"feeding",         "no_board", "stopped",
                                                    "disabled",        "restart_pending",
                                                    "starving",        "budget_spent"};
    return state >= 0 && state < STATE_COUNT ? labels[state] : "no_board";
}

device_stats* stats_for(daemon_stats* stats, const char* device)
{
    for (int i = 0; i < stats->device_count; ++i)
        if (strncmp(stats->devices[i].device, device, DEVICE_NAME_MAX - 1) == 0)
            return &stats->devices[i];
    int slot = stats->device_count;
    if (slot >= MAX_DEVICE_STATS) {
        slot = -1;
        for (int i = 0; i < stats->device_count; ++i)
            if (!stats->devices[i].linked && (slot < 0 || stats->devices[i].last_keepalive <
                                                               stats->devices[slot].last_keepalive))
                slot = i;
        if (slot < 0)
            slot = 0;
    } else {
        ++stats->device_count;
    }
    device_stats& d = stats->devices[slot];
    memset(&d, 0, sizeof d);
    snprintf(d.device, sizeof d.device, "%s", device);
    d.reset_count = -1;
    d.resets_since = -1;
    return &d;
}

bool write_metrics(const daemon_stats& st, const char* path, int64_t now, kept_replacement* kept)
{
    kept_replacement once;
    kept_replacement* k = kept != nullptr ? kept : &once;
    // The temporary's name by hand too: snprintf would bring the whole of printf back in.
    char tmp[4096 + 16];
    size_t len = strnlen(path, sizeof tmp - sizeof ".tmp");
    memcpy(tmp, path, len);
    memcpy(tmp + len, ".tmp", sizeof ".tmp");
    // A FIFO or a device at the file's place is not replaced behind its owner's back. The
    // temporary is the file the last write put aside: written over from its start rather than
    // made anew, so that a rewrite every 10 s makes and frees no file (a third of the cost), and
    // kept open with its folder, so that the rewrite looks up no path but the file's own.
    metrics_text out;
    off_t old_size = 0;
    out.fd = kept_replacement_fd(k, path, tmp, &old_size);
    if (out.fd < 0)
        return false;
    out.failed = false;
    out.used = 0;
    out.written = 0;
    metrics_text* f = &out;

    head(f, "uart_watchdog_info", "gauge", "The daemon's version.");
    put(f, "uart_watchdog_info{version=\"");
    put_hex(f, WDG_VERSION, 1);
    put(f, "\"} 1\n");
    gauge(f, "uart_watchdog_start_time_seconds", "When the daemon started, as a unix time.",
          st.start_time);
    gauge(f, "uart_watchdog_metrics_time_seconds", "When this state was written, as a unix time.",
          now);
    gauge(f, "uart_watchdog_boards_linked", "Boards the daemon keeps alive now.", st.boards_linked);
    head(f, "uart_watchdog_state", "gauge", "What the daemon is doing: 1 for its state, 0 for the others.");
    for (int i = 0; i < STATE_COUNT; ++i) {
        put(f, "uart_watchdog_state{state=\"");
        put(f, state_label(static_cast<daemon_state>(i)));
        put(f, st.state == i ? "\"} 1\n" : "\"} 0\n");
    }

    head(f, "uart_watchdog_board_info", "gauge", "A board the daemon found: its firmware version.");
    for (int i = 0; i < st.device_count; ++i) {
        put(f, "uart_watchdog_board_info{device=\"");
        put_label(f, st.devices[i].device);
        put(f, "\",firmware=\"");
        put_hex(f, st.devices[i].firmware, 4);
        put(f, "\"} 1\n");
    }
    struct per_device {
        const char* name;
        const char* type;
        const char* help;
    };
    const per_device rows[] = {
        {"uart_watchdog_board_linked", "gauge",
         "1 while the board is kept alive, 0 once it is lost."},
        {"uart_watchdog_board_last_keepalive_time_seconds", "gauge",
         "When the board last answered a keep-alive, as a unix time."},
        {"uart_watchdog_board_keepalive_failures_total", "counter",
         "Keep-alives the board did not answer in time."},
        {"uart_watchdog_board_resets", "gauge", "Resets the board says it has done."},
        {"uart_watchdog_board_drops_total", "counter",
         "Times the board left the list (keep-alives missed in a row, or its line hung up)."},
        {"uart_watchdog_board_resets_since_last_run", "gauge",
         "How often the board reset the machine since the daemon last saw it (its count's rise)."},
    };
    for (int r = 0; r < static_cast<int>(sizeof rows / sizeof rows[0]); ++r) {
        head(f, rows[r].name, rows[r].type, rows[r].help);
        for (int i = 0; i < st.device_count; ++i) {
            const device_stats& d = st.devices[i];
            long long value = r == 0   ? d.linked
                              : r == 1 ? d.last_keepalive
                              : r == 2 ? static_cast<long long>(d.failures)
                              : r == 3 ? d.reset_count
                              : r == 4 ? static_cast<long long>(d.drops)
                                       : d.resets_since;
            if ((r == 3 && d.reset_count < 0) || (r == 5 && d.resets_since < 0))
                continue;
            put(f, rows[r].name);
            put(f, "{device=\"");
            put_label(f, d.device);
            put(f, "\"} ");
            put_signed(f, value);
            put_char(f, '\n');
        }
    }

    gauge(f, "uart_watchdog_check_consecutive_failures",
          "Process checks in a row that said the process is not running.", st.check_failures_in_row);
    gauge(f, "uart_watchdog_check_last_verdict_time_seconds",
          "When a process check last gave a verdict, as a unix time (0: never).", st.check_last_verdict);
    gauge(f, "uart_watchdog_check_last_good_time_seconds",
          "When a process check last said the process runs, as a unix time (0: never).",
          st.check_last_good);
    counter(f, "uart_watchdog_check_timeouts_total", "Process checks killed for running too long.",
            st.check_timeouts);
    head(f, "uart_watchdog_restart_requests_total", "counter",
         "Machine restarts the daemon asked for, by reason.");
    for (int r = 0; r < REASON_COUNT; ++r) {
        put(f, "uart_watchdog_restart_requests_total{reason=\"");
        put(f, reason_label(static_cast<restart_reason>(r)));
        put(f, "\"} ");
        put_unsigned(f, st.restarts[r]);
        put_char(f, '\n');
    }
    if (st.last_restart_time > 0) {
        head(f, "uart_watchdog_last_restart_time_seconds", "gauge",
             "When the last restart on the record was asked for (unix time), and why.");
        put(f, "uart_watchdog_last_restart_time_seconds{reason=\"");
        put_label(f, st.last_restart_reason);
        put(f, "\"} ");
        put_signed(f, st.last_restart_time);
        put_char(f, '\n');
    }
    gauge(f, "uart_watchdog_restart_budget", "Restarts allowed in 24 hours (0: no limit).",
          st.max_restarts);
    gauge(f, "uart_watchdog_restart_budget_spent",
          "1 while the restart budget is spent: no restart is asked for.", st.budget_spent);
    if (st.video_cards >= 0) {
        gauge(f, "uart_watchdog_video_cards", "Display-class PCI devices counted now.", st.video_cards);
        gauge(f, "uart_watchdog_video_cards_expected", "Display-class PCI devices counted at start.",
              st.video_cards_expected);
    }

    flush(f);
    int error_number = errno;
    bool ok = !out.failed;
    // The earlier text was longer: its tail goes.
    if (ok && old_size > out.written && ftruncate(out.fd, out.written) != 0) {
        ok = false;
        error_number = errno;
    }
    if (ok && !kept_swap_into_place(k, tmp, path)) {
        ok = false;
        error_number = errno;
    }
    if (!ok || k == &once)
        drop_kept(k);
    if (!ok)
        unlink(tmp);
    errno = error_number;
    return ok;
}

namespace {

// Whether a daemon runs: it holds its lock file (flock) from start to end, and the kernel lets
// go of it however the process ends. 1 when held, 0 when free or absent, -1 when it cannot be
// told (the file is not ours to open). A shared lock taken here lasts an instant; a daemon
// starting in that instant tries again (take_lock).
int daemon_holds_lock(const char* lock_path)
{
    if (lock_path == nullptr)
        return -1;
    int fd = open(lock_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    int held = -1;
    if (flock(fd, LOCK_SH | LOCK_NB) == 0)
        held = 0;
    else if (errno == EWOULDBLOCK)
        held = 1;
    close(fd);
    return held;
}

}  // namespace

int print_status(const char* path, int64_t now, const char* lock_path)
{
    int running = daemon_holds_lock(lock_path);
    if (running == 0)
        say("uart_watchdog: not running (nothing holds its lock %s).\n", lock_path);
    FILE* f = read_plain_file(path);
    if (f == nullptr) {
        if (running == 0)
            return 1;
        say("no state in %s (%s): is uart_watchdog running with -metrics_file?\n", path,
            file_error_text(errno));
        return 2;
    }
    double written = 0, start = 0, linked = 0, check_fails = 0, spent = 0, budget = 0;
    double last_verdict = 0;
    int state = -1;  // none in the file
    double last_restart = 0;
    char last_reason[32] = "";
    double restarts[REASON_COUNT] = {};
    struct board_line {
        char device[DEVICE_NAME_MAX];
        double linked, last, failures, resets, since;
    } boards[MAX_DEVICE_STATS];
    int board_count = 0;
    bool have_state = false;

    char line[1024];
    while (fgets(line, sizeof line, f) != nullptr) {
        sample s;
        if (!parse_sample(line, &s))
            continue;
        // Whatever the file holds, nothing out of range reaches the sums below; the board
        // reset count alone may be -1 ("unknown").
        if (!sane(s.value) && !(s.value == -1 && strcmp(s.name, "uart_watchdog_board_resets") == 0)) {
            say("no trustworthy state in %s: %s is %g.\n", path, s.name, s.value);
            fclose(f);
            return 2;
        }
        have_state = true;
        const struct {
            const char* name;
            double* into;
        } scalars[] = {
            {"uart_watchdog_metrics_time_seconds", &written},
            {"uart_watchdog_start_time_seconds", &start},
            {"uart_watchdog_boards_linked", &linked},
            {"uart_watchdog_check_consecutive_failures", &check_fails},
            {"uart_watchdog_check_last_verdict_time_seconds", &last_verdict},
            {"uart_watchdog_restart_budget_spent", &spent},
            {"uart_watchdog_restart_budget", &budget},
        };
        bool scalar = false;
        for (const auto& m : scalars) {
            if (strcmp(s.name, m.name) == 0) {
                *m.into = s.value;
                scalar = true;
            }
        }
        if (scalar)
            continue;
        if (strcmp(s.name, "uart_watchdog_last_restart_time_seconds") == 0) {
            last_restart = s.value;
            snprintf(last_reason, sizeof last_reason, "%s", s.reason);
        } else if (strcmp(s.name, "uart_watchdog_state") == 0) {
            for (int i = 0; i < STATE_COUNT; ++i)
                if (s.value == 1 && strcmp(s.reason, state_label(static_cast<daemon_state>(i))) == 0)
                    state = i;
        } else if (strcmp(s.name, "uart_watchdog_restart_requests_total") == 0) {
            for (int r = 0; r < REASON_COUNT; ++r)
                if (strcmp(s.reason, reason_label(static_cast<restart_reason>(r))) == 0)
                    restarts[r] = s.value;
        } else if (strncmp(s.name, "uart_watchdog_board_", 20) == 0 && s.device[0] != '\0') {
            int i = 0;
            while (i < board_count && strcmp(boards[i].device, s.device) != 0)
                ++i;
            if (i == board_count) {
                if (board_count == MAX_DEVICE_STATS)
                    continue;
                memset(&boards[i], 0, sizeof boards[i]);
                boards[i].resets = -1;
                boards[i].since = -1;
                snprintf(boards[i].device, sizeof boards[i].device, "%s", s.device);
                ++board_count;
            }
            const char* what = s.name + 20;
            if (strcmp(what, "linked") == 0)
                boards[i].linked = s.value;
            else if (strcmp(what, "last_keepalive_time_seconds") == 0)
                boards[i].last = s.value;
            else if (strcmp(what, "keepalive_failures_total") == 0)
                boards[i].failures = s.value;
            else if (strcmp(what, "resets") == 0)
                boards[i].resets = s.value;
            else if (strcmp(what, "resets_since_last_run") == 0)
                boards[i].since = s.value;
        }
    }
    fclose(f);
    if (!have_state || written == 0) {
        say("no state in %s.\n", path);
        return 2;
    }
    if (written > static_cast<double>(now) + FUTURE_SLACK_S || start > written) {
        say("no trustworthy state in %s: written in the future or before the start.\n", path);
        return 2;
    }
    if (last_restart > written) {
        say("no trustworthy state in %s: a restart after the state was written.\n", path);
        return 2;
    }
    for (int i = 0; i < board_count; ++i) {
        if (boards[i].last > written) {
            say("no trustworthy state in %s: a keep-alive after the state was written.\n", path);
            return 2;
        }
    }

    bool feeding = running != 0 && (state < 0 || state == STATE_FEEDING) && linked > 0 && now - static_cast<int64_t>(written) <= FED_WITHIN_S + METRICS_PERIOD_MS / 1000;
    say("uart_watchdog: state written %lld s ago, running for %lld s, %lld board(s) linked.\n",
        static_cast<long long>(now - static_cast<int64_t>(written)),
        static_cast<long long>(static_cast<int64_t>(written) - static_cast<int64_t>(start)),
        static_cast<long long>(linked));
    if (state >= 0)
        say("  state: %s.\n", state_label(static_cast<daemon_state>(state)));
    for (int i = 0; i < board_count; ++i) {
        const board_line& b = boards[i];
        char resets[32] = "unknown";
        if (b.resets >= 0)
            snprintf(resets, sizeof resets, "%lld", static_cast<long long>(b.resets));
        if (b.linked > 0) {
            long long age = static_cast<long long>(written - b.last);
            say("  %s: last keep-alive %lld s before that, %lld failed in all, board resets %s.\n",
                b.device, age, static_cast<long long>(b.failures), resets);
            if (b.last == 0 || age > FED_WITHIN_S)
                feeding = false;
        } else {
            say("  %s: lost, board resets %s.\n", b.device, resets);
        }
    }
    double asked = 0;
    for (double r : restarts)
        asked += r;
    say("  process check: %lld failed in a row%s.\n", static_cast<long long>(check_fails),
        last_verdict == 0 ? ", no verdict yet" : "");
    say("  restarts asked for since start: %lld (process check %lld, scheduled %lld, not a board "
        "%lld, video cards %lld)%s.\n",
        static_cast<long long>(asked), static_cast<long long>(restarts[REASON_PROCESS_CHECK]),
        static_cast<long long>(restarts[REASON_SCHEDULED]),
        static_cast<long long>(restarts[REASON_NOT_A_BOARD]),
        static_cast<long long>(restarts[REASON_VIDEO_CARDS]),
        spent > 0 ? "; restart budget spent" : budget > 0 ? "" : "; no restart budget");
    // Why the machine last went down: the restart asked for, then the resets the boards did.
    char last[96] = "none on the record";
    if (last_restart > 0) {
        char words[32], stamp[32];
        reason_words(last_reason, words, sizeof words);
        local_stamp(static_cast<int64_t>(last_restart), stamp, sizeof stamp);
        snprintf(last, sizeof last, "%s, %s", words, stamp);
    }
    double since = -1;
    for (int i = 0; i < board_count; ++i)
        if (boards[i].since > since)
            since = boards[i].since;
    if (since >= 0)
        say("  last restart: %s; the board reset this machine %lld time%s since.\n", last,
            static_cast<long long>(since), since == 1 ? "" : "s");
    else
        say("  last restart: %s.\n", last);
    say("%s\n", feeding ? "feeding: yes" : "feeding: NO");
    if (running == 0)
        say("uart_watchdog: not running.\n");
    return feeding ? 0 : 1;
}
