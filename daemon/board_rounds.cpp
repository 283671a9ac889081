// uart_watchdog: how is every board kept fed? The keep-alive round, lost boards, re-arming, stopping.
#include "board_rounds.h"

#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>

#include "discovery.h"
#include "protocol.h"
#include "trace.h"

namespace {

// The pending command after a keep-alive: to each board in list order until one acknowledges it,
// at most PENDING_TRIES sends in all.
void send_pending(watch_dog* wd)
{
    for (int i = 0; i < wd->count && wd->pending != 0; ++i) {
        const board& b = wd->boards[i];
        uint8_t cmd = static_cast<uint8_t>(wd->pending & 0xFF);
        if (cmd == CMD_RESET_NOW)
            write_log(&wd->log, "reset now asked of %s (-restart_now 255).\n", b.name);
        ++wd->pending_tries;
        if (send_to_uart(b.fd, cmd, wd->set_param) == 0) {
            write_log(&wd->log, "-restart_now %d acknowledged by %s.\n", cmd, b.name);
            wd->pending = 0;
            return;
        }
        say_warning("restart_watchdog error.\n");
        if (wd->pending_tries >= PENDING_TRIES) {
            say_warning("-restart_now %d not acknowledged after %d tries: given up.\n", cmd, PENDING_TRIES);
            write_log(&wd->log, "-restart_now %d not acknowledged after %d tries: given up.\n", cmd, PENDING_TRIES);
            wd->pending = 0;
        }
    }
}

// Puts a node that was a board among the lost ones (the descriptor stays open unless the line
// hung up); when they are all taken, the one lost longest ago makes room.
void add_lost(watch_dog* wd, const board& b, bool hung_up)
{
    if (wd->lost_count == MAX_LOST_BOARDS) {
        if (wd->lost[0].fd >= 0)
            close_uart(wd->lost[0].fd);
        memmove(&wd->lost[0], &wd->lost[1], sizeof wd->lost[0] * (MAX_LOST_BOARDS - 1));
        --wd->lost_count;
    }
    lost_board& l = wd->lost[wd->lost_count++];
    l.fd = b.fd;
    if (hung_up) {
        close_uart(b.fd);
        l.fd = -1;
    }
    l.stats = b.stats;
    snprintf(l.name, sizeof l.name, "%s", b.name);
}

// Takes board i out of the list, the others keeping their places and their feeds.
void drop_board(watch_dog* wd, int i, bool hung_up)
{
    board& b = wd->boards[i];
    if (hung_up) {
        say_warning("[ %s ] : %s hung up: left out of the list, looked for at every round.\n", get_time(),
            b.name);
        write_log(&wd->log, "%s hung up: left out of the list, looked for at every round.\n", b.name);
    } else {
        say_warning("[ %s ] : %s missed %d keep-alives in a row: left out of the list, probed at every "
            "round.\n",
            get_time(), b.name, b.fails);
        write_log(&wd->log, 
            "%s missed %d keep-alives in a row: left out of the list, probed at every round.\n",
            b.name, b.fails);
    }
    b.stats->linked = false;
    ++b.stats->drops;
    add_lost(wd, b, hung_up);
    memmove(&wd->boards[i], &wd->boards[i + 1], sizeof wd->boards[0] * (wd->count - i - 1));
    --wd->count;
    wd->stats.boards_linked = wd->count;
    wd->metrics_due = true;
}

// Lost nodes whose probe was answered as a board (0x81 and a version other than 0000) go back
// to the end of the list, as far as it has room, and get their timeout byte.
void take_back(watch_dog* wd, const exchange_result* r, const int* lost_index, int probed)
{
    const int first = wd->count;
    bool gone[MAX_LOST_BOARDS] = {};
    for (int j = 0; j < probed && wd->count < MAX_BOARDS; ++j) {
        uint16_t version = static_cast<uint16_t>(r[j].reply[1] << 8 | r[j].reply[2]);
        if (r[j].result != 0 || version == 0)
            continue;
        lost_board& l = wd->lost[lost_index[j]];
        board& b = wd->boards[wd->count++];
        b.fd = l.fd;
        b.fails = 0;
        b.stats = l.stats;
        snprintf(b.name, sizeof b.name, "%s", l.name);
        b.stats->linked = true;
        b.stats->firmware = version;
        b.stats->last_keepalive = wd->wall_now();
        gone[lost_index[j]] = true;
    }
    if (wd->count == first)
        return;
    int kept = 0;
    for (int i = 0; i < wd->lost_count; ++i)
        if (!gone[i])
            wd->lost[kept++] = wd->lost[i];
    wd->lost_count = kept;
    send_timeouts(wd, first);
    for (int i = first; i < wd->count; ++i) {
        say("[ %s ] : ****watch_dog found again: %s ****\n", get_time(), wd->boards[i].name);
        write_log(&wd->log, "watch_dog found again, %s ****\n", wd->boards[i].name);
    }
    wd->stats.boards_linked = wd->count;
    wd->metrics_due = true;
    notify_boards(wd, false);
}

// Opens again the lost nodes whose line hung up, once their node is back (a replugged adapter),
// so that the next round probes them.
void reopen_lost(watch_dog* wd)
{
    for (int i = 0; i < wd->lost_count; ++i) {
        lost_board& l = wd->lost[i];
        struct stat st;
        if (l.fd >= 0 || stat(l.name, &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        l.fd = init_uart(l.name, LINE_RATE);
    }
}

// Every REARM_MS, the timeout byte again to every board of the list.
void rearm_step(watch_dog* wd, int64_t now_ms)
{
    if (now_ms - wd->rearmed_ms < REARM_MS)
        return;
    wd->rearmed_ms = now_ms;
    if (wd->count > 0)
        send_timeouts(wd);
}

// Lets go of every board, the lost ones included (stopping).
void drop_list(watch_dog* wd)
{
    for (int i = 0; i < wd->count; ++i) {
        close_uart(wd->boards[i].fd);
        wd->boards[i].stats->linked = false;
    }
    for (int i = 0; i < wd->lost_count; ++i)
        if (wd->lost[i].fd >= 0)
            close_uart(wd->lost[i].fd);
    wd->lost_count = 0;
    wd->count = 0;
    wd->stats.boards_linked = 0;
    wd->metrics_due = true;
}

}  // namespace

void send_timeouts(watch_dog* wd, int first)
{
    int fds[MAX_BOARDS];
    exchange_result r[MAX_BOARDS];
    int n = wd->count - first;
    for (int i = 0; i < n; ++i)
        fds[i] = wd->boards[first + i].fd;
    exchange_all(fds, n, static_cast<uint8_t>(wd->options.timeout_tens), r, wd->set_param);
    for (int i = 0; i < n; ++i)
        if (r[i].result == 0)
            say("set timeout successful.\n");
}

void watch_lines(watch_dog* wd)
{
    line_watch& w = wd->watch;
    w.count = wd->count;
    for (int i = 0; i < w.count; ++i) {
        w.fds[i] = wd->boards[i].fd;
        w.seen[i] = LINE_UNSEEN;
    }
}

int watched_lines(const watch_dog* wd, struct pollfd* p)
{
    const line_watch& w = wd->watch;
    int k = 0;
    for (int i = 0; i < w.count; ++i)
        if (w.seen[i] != LINE_SPOKE)
            p[k++] = {w.fds[i], POLLIN, 0};
    return k;
}

void lines_seen(watch_dog* wd, const struct pollfd* p, int k, int ready)
{
    line_watch& w = wd->watch;
    // The entries are the lines not yet spoken, in the watch's order (watched_lines).
    for (int i = 0, j = 0; i < w.count && j < k; ++i) {
        if (w.seen[i] == LINE_SPOKE)
            continue;
        if (ready < 0)
            w.seen[i] = LINE_UNSEEN;
        else
            w.seen[i] = p[j].revents != 0 ? LINE_SPOKE : LINE_SILENT;
        ++j;
    }
}

void keepalive_round(watch_dog* wd)
{
    // The lost nodes are probed in the same poll: the probe feeds them as it does the others,
    // and their answer is what takes them back.
    int fds[MAX_BOARDS + MAX_LOST_BOARDS];
    bool known_empty[MAX_BOARDS + MAX_LOST_BOARDS] = {};
    int lost_index[MAX_LOST_BOARDS];
    exchange_result r[MAX_BOARDS + MAX_LOST_BOARDS];
    const int n = wd->count;
    for (int i = 0; i < n; ++i) {
        fds[i] = wd->boards[i].fd;
        // Only a line the wait saw silent, found by its descriptor: the list may have changed.
        for (int j = 0; j < wd->watch.count; ++j)
            if (wd->watch.fds[j] == fds[i])
                known_empty[i] = wd->watch.seen[j] == LINE_SILENT;
    }
    // What the wait saw holds for this round alone: every exchange after it reads the lines.
    wd->watch.count = 0;
    int probed = 0;
    for (int i = 0; i < wd->lost_count; ++i) {
        if (wd->lost[i].fd >= 0) {
            fds[n + probed] = wd->lost[i].fd;
            lost_index[probed++] = i;
        }
    }
    exchange_all(fds, n + probed, CMD_PROBE, r, wd->set_param, known_empty);

    // Everything below comes after the replies are in: no log entry, no file, holds up a probe.
    int64_t wall = wd->wall_now();
    bool drop[MAX_BOARDS] = {};
    for (int i = 0; i < n; ++i) {
        board& b = wd->boards[i];
        device_stats* d = b.stats;
        if (r[i].result == 0) {
            b.fails = 0;
            if (d->last_keepalive == 0)
                wd->metrics_due = true;  // its first keep-alive: the state says it is fed
            d->last_keepalive = wall;
            continue;
        }
        ++d->failures;
        wd->metrics_due = true;
        say_warning("feed_dog error.\n");
        ++b.fails;
        drop[i] = r[i].ended || b.fails >= FAILS_TO_DROP;
    }
    send_pending(wd);
    for (int i = n - 1; i >= 0; --i)
        if (drop[i])
            drop_board(wd, i, r[i].ended);
    if (wd->count < n)
        notify_boards(wd, false);

    // A lost node whose line hung up is closed until its node is back.
    for (int j = 0; j < probed; ++j) {
        lost_board& l = wd->lost[lost_index[j]];
        if (r[n + j].ended) {
            close_uart(l.fd);
            l.fd = -1;
        }
    }
    take_back(wd, r + n, lost_index, probed);
}

void cycle_boards(watch_dog* wd, int64_t now_ms)
{
    if (wd->restart == RESTART_STARVING)
        return;
    if (wd->count > 0 || wd->lost_count > 0)
        keepalive_round(wd);
    // The round is out and its replies are in: what follows costs no board its feed.
    reopen_lost(wd);
    rearm_step(wd, now_ms);
    // Beside a list, the folder is looked at every IDLE_REPROBE_MS, whether or not the last look
    // found anything new: looking every round would cost a stat a second for nothing.
    if (wd->count >= MAX_BOARDS || (wd->count > 0 && now_ms - wd->looked_ms < IDLE_REPROBE_MS))
        return;
    if (wd->count == 0) {
        trace_fn note = wd->options.quiet && wd->last_scan_empty ? chatter : say;
        note("there is not uart device.\n");
    }
    int first = wd->count;
    if (auto_scan(wd, now_ms) > 0) {
        send_timeouts(wd, first);
        notify_boards(wd, false);
    }
}

void stop_daemon(watch_dog* wd, int signal_number)
{
    check_abandon(&wd->check);
    // A planned reboot or an upgrade stops us first: the boards get the longest timeout, so
    // that they keep their hands off until the next start arms them again.
    // The lost boards that can be reached get it too: one that only answers late still counts.
    int fds[MAX_BOARDS + MAX_LOST_BOARDS];
    exchange_result r[MAX_BOARDS + MAX_LOST_BOARDS];
    int n = wd->count;
    for (int i = 0; i < wd->count; ++i)
        fds[i] = wd->boards[i].fd;
    for (int i = 0; i < wd->lost_count; ++i)
        if (wd->lost[i].fd >= 0)
            fds[n++] = wd->lost[i].fd;
    exchange_all(fds, n, STOP_TIMEOUT_BYTE, r, wd->set_param);
    int set = 0;
    for (int i = 0; i < wd->count; ++i) {
        if (r[i].result == 0)
            ++set;
        else
            write_log(&wd->log, "%s did not take the %d s timeout.\n", wd->boards[i].name, STOP_TIMEOUT_BYTE * 10);
    }
    say("[ %s ] : stopped by signal %d: %d of %d boards set to %d s.\n", get_time(), signal_number,
        set, wd->count, STOP_TIMEOUT_BYTE * 10);
    write_log(&wd->log, "stopped by signal %d: %d of %d boards set to %d s.\n", signal_number, set, wd->count,
              STOP_TIMEOUT_BYTE * 10);
    drop_list(wd);
    wd->stopped = true;
    wd->metrics_due = true;
}
