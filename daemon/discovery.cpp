// uart_watchdog: which nodes are boards? The scan, and the quiet nodes it leaves alone a while.
#include "discovery.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "protocol.h"
#include "restart_policy.h"
#include "trace.h"

namespace {

uint64_t hash_bytes(uint64_t h, const void* data, size_t n)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ULL;  // FNV-1a
    return h;
}

uint64_t hash_of(const char* text)
{
    return hash_bytes(1469598103934665603ULL, text, strlen(text));
}

// What makes a node the same device: its number, inode and creation time, and those of the
// link in front of it. A replugged adapter's node is made anew (another inode or time) even
// when it gets the same number, and so is a link pointed somewhere else.
bool device_hash(const char* name, uint64_t* out)
{
    struct stat target, link;
    if (stat(name, &target) != 0 || lstat(name, &link) != 0)
        return false;
    uint64_t h = 1469598103934665603ULL;
    for (const struct stat* st : {&target, &link}) {
        h = hash_bytes(h, &st->st_rdev, sizeof st->st_rdev);
        h = hash_bytes(h, &st->st_ino, sizeof st->st_ino);
        h = hash_bytes(h, &st->st_ctim, sizeof st->st_ctim);
    }
    *out = h;
    return true;
}

// The node is one that gave no board at its last probe and is still the same device.
bool known_quiet(const watch_dog* wd, const char* name)
{
    uint64_t device = 0;
    if (wd == nullptr || !device_hash(name, &device))
        return false;
    uint64_t h = hash_of(name);
    for (int i = 0; i < wd->quiet_count; ++i)
        if (wd->quiet[i].name_hash == h && wd->quiet[i].device_hash == device)
            return true;
    return false;
}

void remember_quiet(watch_dog* wd, const char* name, int64_t now_ms)
{
    uint64_t device = 0;
    if (!device_hash(name, &device))
        return;
    int slot = wd->quiet_count;
    if (slot >= MAX_QUIET_NODES) {
        // Full: the one probed longest ago makes room (it is probed again by a later scan).
        slot = 0;
        for (int i = 1; i < wd->quiet_count; ++i)
            if (wd->quiet[i].since_ms < wd->quiet[slot].since_ms)
                slot = i;
        wd->quiet_overflow = true;
    } else {
        ++wd->quiet_count;
    }
    wd->quiet[slot] = {hash_of(name), device, now_ms};
}

// Forgets the quiet nodes whose time is up: the next scan probes them again (a board that missed
// one probe is not left out for good).
void expire_quiet(watch_dog* wd, int64_t now_ms)
{
    int kept = 0;
    for (int i = 0; i < wd->quiet_count; ++i)
        if (now_ms - wd->quiet[i].since_ms < IDLE_REPROBE_MS)
            wd->quiet[kept++] = wd->quiet[i];
    wd->quiet_count = kept;
}

// Whether the next scan may be skipped: the folder the nodes are listed from has not changed
// since the last scan (no node came or went), that scan looked at every node and could open
// each, and no quiet node is due to be probed again. Fills mtime with the folder's time when
// known.
bool nothing_new(const watch_dog* wd, int64_t now_ms, struct timespec* mtime)
{
    const char* slash = strrchr(wd->options.devices, '/');
    char dir[PATH_MAX];
    size_t len = slash == nullptr ? 0 : static_cast<size_t>(slash - wd->options.devices);
    if (len == 0 || len >= sizeof dir)
        return false;
    memcpy(dir, wd->options.devices, len);
    dir[len] = '\0';
    struct stat st;
    if (strpbrk(dir, "*?[") != nullptr || stat(dir, &st) != 0)
        return false;
    *mtime = st.st_mtim;
    if (wd->scanned_ms < 0 || wd->scan_open_failed || wd->quiet_overflow ||
        wd->scan_from[0] != '\0')
        return false;
    if (st.st_mtim.tv_sec != wd->scanned_dir_mtime.tv_sec ||
        st.st_mtim.tv_nsec != wd->scanned_dir_mtime.tv_nsec)
        return false;
    for (int i = 0; i < wd->quiet_count; ++i)
        if (now_ms - wd->quiet[i].since_ms >= IDLE_REPROBE_MS)
            return false;
    return true;
}

// The node is already the daemon's: in the list or among the lost boards.
bool node_in_use(const watch_dog* wd, const char* name)
{
    for (int i = 0; i < wd->count; ++i)
        if (strcmp(wd->boards[i].name, name) == 0)
            return true;
    for (int i = 0; i < wd->lost_count; ++i)
        if (strcmp(wd->lost[i].name, name) == 0)
            return true;
    return false;
}

}  // namespace

void list_nodes(glob_t* found, const char* pattern, trace_fn note)
{
    memset(found, 0, sizeof *found);
    // glob(3) rather than "ls" through the shell: the pattern comes from the command line and
    // must never reach a shell. glob sorts like ls in the C locale: ttyUSB10 before ttyUSB2.
    if (glob(pattern, 0, nullptr, found) != 0)
        found->gl_pathc = 0;
    for (size_t i = 0; i < found->gl_pathc; ++i)
        note("%s\n", found->gl_pathv[i]);
    note(".\n");
}

int open_candidates(const glob_t& found, int* from, trace_fn note, int* fds, const char** names,
                    watch_dog* wd, int64_t now_ms, int* locked)
{
    const int listed = static_cast<int>(found.gl_pathc);
    int opened = 0;
    int i = *from;
    for (; i < listed && opened < MAX_NODES; ++i) {
        const char* name = found.gl_pathv[i];
        if (wd != nullptr && node_in_use(wd, name))
            continue;
        note("%s\n", name);
        if (known_quiet(wd, name)) {
            chatter("%s gave no board a moment ago and has not changed: left alone.\n", name);
            continue;
        }
        // A node that is no terminal (a file the pattern also matches, /dev/null behind a link)
        // will not become one: it is never opened, and left alone like a silent device.
        struct stat st;
        if (stat(name, &st) == 0 && !S_ISCHR(st.st_mode)) {
            if (wd != nullptr)
                remember_quiet(wd, name, now_ms);
            continue;
        }
        int fd = init_uart(name, LINE_RATE);
        if (fd == -1) {
            if (locked != nullptr && errno == EWOULDBLOCK)
                ++*locked;
            // Busy, being set up by udev, or a device that is no terminal: a terminal is tried
            // again at the next scan, anything else only when its quiet time is up.
            if (wd != nullptr && errno == ENOTTY)
                remember_quiet(wd, name, now_ms);
            else if (wd != nullptr)
                wd->scan_open_failed = true;
            continue;
        }
        fds[opened] = fd;
        names[opened] = name;
        ++opened;
    }
    *from = i;
    return opened;
}

int auto_scan(watch_dog* wd, int64_t now_ms)
{
    // While nothing is found, the scan that runs every second says so only in the full trace,
    // and costs next to nothing while nothing has changed. Beside a list, a scan is routine:
    // said in the full trace only.
    trace_fn note = (wd->options.quiet && wd->last_scan_empty) || wd->count > 0 ? chatter : say;
    struct timespec dir_mtime = {};
    wd->looked_ms = now_ms;
    if (nothing_new(wd, now_ms, &dir_mtime)) {
        chatter("%s: nothing new on %s.\n", "auto_scan", wd->options.devices);
        return 0;
    }
    note("%s enter.\n", "auto_scan");
    wd->scanned_ms = now_ms;

    glob_t found;
    int fds[MAX_NODES];
    const char* names[MAX_NODES];
    expire_quiet(wd, now_ms);
    wd->scan_open_failed = false;
    wd->quiet_overflow = false;
    list_nodes(&found, wd->options.devices, note);
    // A listing longer than one scan opens is looked at in turns: this scan goes on from where
    // the last one stopped.
    int from = 0;
    while (wd->scan_from[0] != '\0' && from < static_cast<int>(found.gl_pathc) &&
           strcmp(found.gl_pathv[from], wd->scan_from) < 0)
        ++from;
    int opened = open_candidates(found, &from, note, fds, names, wd, now_ms);
    if (from < static_cast<int>(found.gl_pathc))
        snprintf(wd->scan_from, sizeof wd->scan_from, "%s", found.gl_pathv[from]);
    else
        wd->scan_from[0] = '\0';

    exchange_result first[MAX_NODES];
    exchange_all(fds, opened, CMD_PROBE, first, wd->set_param);

    // Those that answered the probe, up to 20; a board beyond that is disabled, never armed
    // and dropped: its countdown would reset a healthy machine.
    int keep = 0;
    for (int i = 0; i < opened; ++i) {
        if (first[i].result != 0) {
            if (first[i].garbled)
                write_log(&wd->log, "%s answers, but not as a watchdog board: not taken.\n", names[i]);
            remember_quiet(wd, names[i], now_ms);
            close_uart(fds[i]);
            continue;
        }
        if (wd->count + keep >= MAX_BOARDS) {
            uint8_t off = CMD_DISABLE;
            if (write(fds[i], &off, 1) != 1)
                say_warning("Error: write file %d failed.\n", fds[i]);
            say_warning("Error: too much equipment.\n");
            write_log(&wd->log, "Error: too much equipment.\n");
            write_log(&wd->log, "%s not used: more than %d boards; disabled.\n", names[i], MAX_BOARDS);
            close_uart(fds[i]);
            continue;
        }
        fds[keep] = fds[i];
        names[keep] = names[i];
        ++keep;
    }

    exchange_result sound[MAX_BOARDS];
    identity ids[MAX_BOARDS];
    uint16_t versions[MAX_BOARDS];
    int resets[MAX_BOARDS];
    exchange_all(fds, keep, CMD_SOUND_ON, sound, wd->set_param);
    identify_all(fds, keep, ids, versions);
    query_resets_all(fds, keep, versions, resets);

    int taken = 0;
    for (int i = 0; i < keep; ++i) {
        const char* name = names[i];
        if (sound[i].result == 0) {
            say_warning("[ %s ] : ****DISABLE_REBOOT_24R: %s ****\n", get_time(), name);
            write_log(&wd->log, "DISABLE_REBOOT_24R, %s ****\n", name);
        }
        if (ids[i] == NO_IDENTITY) {
            say_warning("%s answered a probe but gave no identity in %d tries: not taken.\n", name,
                IDENTITY_TRIES);
            write_log(&wd->log, "%s answered a probe but gave no identity in %d tries: not taken.\n", name,
                      IDENTITY_TRIES);
            remember_quiet(wd, name, now_ms);
            close_uart(fds[i]);
            continue;
        }
        if (ids[i] == IDENTIFIED) {
            say("is_zarvon_watchdog.\n");
        } else {
            say_error("isn't_zarvon_watchdog,reboot computer.\n");
            char reason[PATH_MAX + 96];
            snprintf(reason, sizeof reason,
                     "%s says it is not a watchdog board (version 0000): restart.\n", name);
            request_restart(wd, now_ms, REASON_NOT_A_BOARD, reason);
        }
        say("[ %s ] : ****watch_dog is connected: %s ****\n", get_time(), name);
        write_log(&wd->log, "watch_dog is connected, %s ****\n", name);
        if (resets[i] >= 0) {
            say("board reset count %d, %s\n", resets[i], name);
            write_log(&wd->log, "board reset count %d, %s\n", resets[i], name);
        }
        board& b = wd->boards[wd->count + taken++];
        b.fd = fds[i];
        b.fails = 0;
        snprintf(b.name, sizeof b.name, "%s", name);
        device_stats* d = stats_for(&wd->stats, name);
        b.stats = d;
        d->linked = true;
        d->firmware = versions[i];
        d->reset_count = resets[i];
        if (resets[i] >= 0)
            note_board_resets(wd, d, resets[i]);
    }
    globfree(&found);
    wd->count += taken;
    note("count = %d.\n", wd->count);
    wd->stats.boards_linked = wd->count;
    if (taken > 0 || !wd->last_scan_empty)
        wd->metrics_due = true;
    wd->last_scan_empty = wd->count == 0;
    wd->scanned_dir_mtime = dir_mtime;
    return taken;
}
