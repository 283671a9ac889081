// uart_watchdog: start-up, discovery, the once-a-second cycle, restarts it asks for and stopping.
#include "watch_dog.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <glob.h>
#include <link.h>
#include <new>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "notify.h"
#include "plain_file.h"
#include "protocol.h"
#include "restart_budget.h"
#include "trace.h"
#include "video_cards.h"

namespace {

constexpr int LINE_RATE = 9600;
// The address sanitizer reserves terabytes of shadow memory: a check build must not lock it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED_BUILD = true;
#else
constexpr bool SANITIZED_BUILD = false;
#endif
// Nodes looked at in one scan; a longer listing is cut here (said in the trace).
constexpr int MAX_NODES = 256;

// Set by the signal handlers, which can reach nothing else.
volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t hangup_signal = 0;
// The running daemon's state, reached by watch_dog_main alone (not a local static: no guard
// code; not on the stack: its pages are touched once, when built in place).
watch_dog the_daemon;

void on_stop_signal(int number)
{
    stop_signal = number;
}

void on_hangup(int)
{
    hangup_signal = 1;
}

// SIGTERM and SIGINT stop the daemon, SIGHUP asks it to open its log again. All three are held
// back except while the cycle waits (wait_mask is the mask for that wait), so that an exchange
// in progress always ends first; from here on a hang-up can no longer end the process.
void take_signals(sigset_t* wait_mask)
{
    sigset_t held;
    sigemptyset(&held);
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&held, number);
    sigprocmask(SIG_BLOCK, &held, wait_mask);
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        sigdelset(wait_mask, number);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_stop_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = on_hangup;
    sigaction(SIGHUP, &sa, nullptr);
}

// A hang-up, as logrotate or an operator sends it: the run log is opened anew (and a settings
// file would be read again here, once the daemon has one). The boards are not touched.
void hang_up(watch_dog* wd)
{
    reopen_run_log(&wd->log);
    say("[ %s ] : hang-up signal: the run log %s is opened anew; the daemon goes on.\n", get_time(),
        wd->log.path);
    write_log(&wd->log, "hang-up signal: the run log is opened anew; %d board(s) kept alive.\n", wd->count);
}

using trace_fn = void (*)(const char*, ...);

void print_day(const struct tm& t)
{
    chatter("day:%d hour:%d min:%d sec:%d.\n", t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// Runs in a child before exec: a plain start, whatever the daemon blocks or ignores.
void plain_child()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
}

// The keep-alives stop for good: the boards reset the machine once their timeout runs out.
void starve(watch_dog* wd, const char* why)
{
    wd->restart = RESTART_STARVING;
    write_log(&wd->log, "%s; the keep-alives stop: the boards reset the machine within their timeout.\n", why);
    say("[ %s ] : %s; the keep-alives stop: the boards reset the machine within their timeout.\n",
        get_time(), why);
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

// Tells systemd how many boards are kept alive (READY=1 with the first word).
void notify_boards(const watch_dog* wd, bool ready)
{
    char state[96];
    snprintf(state, sizeof state, "%sSTATUS=%d board(s) kept alive", ready ? "READY=1\n" : "",
             wd->count);
    notify_systemd(state);
}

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
        say("restart_watchdog error.\n");
        if (wd->pending_tries >= PENDING_TRIES) {
            say("-restart_now %d not acknowledged after %d tries: given up.\n", cmd, PENDING_TRIES);
            write_log(&wd->log, "-restart_now %d not acknowledged after %d tries: given up.\n", cmd, PENDING_TRIES);
            wd->pending = 0;
        }
    }
}

// Takes the lock that makes this the only daemon feeding the boards. The descriptor (held for
// the whole run), -1 when there is no lock file to be had (the daemon goes on: feeding the boards
// matters more), or -2 when another copy holds it.
int take_lock(const char* path)
{
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        say("can't open the lock file %s (%s): going on without it.\n", path, strerror(errno));
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char pid_text[32];
        memset(pid_text, 0, sizeof pid_text);
        ssize_t n = read(fd, pid_text, sizeof pid_text - 1);
        if (n > 0 && pid_text[n - 1] == '\n')
            pid_text[n - 1] = '\0';
        say("uart_watchdog already runs (pid %s, lock %s): this copy touches no port.\n",
            n > 0 ? pid_text : "?", path);
        close(fd);
        return -2;
    }
    char pid_text[32];
    int len = snprintf(pid_text, sizeof pid_text, "%d\n", static_cast<int>(getpid()));
    if (ftruncate(fd, 0) != 0 || write(fd, pid_text, static_cast<size_t>(len)) != len)
        say("can't write the pid into %s.\n", path);
    return fd;
}

void print_usage(const char* program)
{
    say("Usage: %s watch_dog_timeout(second,10-1270), scan_process_time(second), "
        "restart_pc_days(days).\n",
        program);
    say("for example: %s -t 180 -s 30 -r 1\n", program);
    say("options: -timeout|-t SECONDS -process_scan|-s SECONDS -restart_days|-r DAYS "
        "-restart_now BYTE -check_timeout SECONDS -devices GLOB -log_file PATH -lock_file PATH "
        "-quiet; or -disable\n");
}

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

// Lists the nodes matching the pattern into found (sorted as ls sorts them in the C locale).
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

// Opens the listed terminals from index *from on, until MAX_NODES are open or the listing ends,
// leaving out (when wd is given) the nodes in use and the known quiet ones; a node that is no
// terminal at all is remembered as quiet without being opened. Fills fds and names (pointing into
// found); the number opened. *from becomes the index to go on from, the listing's length when done.
// locked (may be null) counts the nodes left alone because another program holds their port.
int open_candidates(const glob_t& found, int* from, trace_fn note, int* fds, const char** names,
                    watch_dog* wd = nullptr, int64_t now_ms = 0, int* locked = nullptr)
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

// dl_iterate_phdr's visitor: gives back the pages of every executable, read-only segment.
int release_code_pages(struct dl_phdr_info* info, size_t, void*)
{
    const long page = sysconf(_SC_PAGESIZE);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X) || (ph.p_flags & PF_W))
            continue;
        uintptr_t start = (info->dlpi_addr + ph.p_vaddr) & ~static_cast<uintptr_t>(page - 1);
        uintptr_t end = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
        madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
    }
    return 0;
}

// Lets the kernel take back the code pages the start-up brought in (listing nodes, the time
// zone, reading options): the cycle that runs from now on needs only a few of them, and the
// kernel maps whole runs of pages around each one touched. Code pages are clean copies of the
// files, so they simply come back from the page cache when used again.
void release_startup_pages()
{
    dl_iterate_phdr(release_code_pages, nullptr);
}

}  // namespace

int64_t unix_now()
{
    return static_cast<int64_t>(time(nullptr));
}

int64_t boot_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void watch_dog_init(watch_dog* wd, const watch_dog_options& options, int64_t now_ms, time_t wall)
{
    // Built in place: a temporary of the whole state would touch its pages twice (memory the
    // daemon keeps resident for nothing).
    wd->~watch_dog();
    new (wd) watch_dog();
    wd->options = options;
    wd->log.path = options.log_file;
    wd->set_param = {static_cast<int32_t>(options.timeout_tens * 10),
                     static_cast<int32_t>(options.process_scan),
                     static_cast<int32_t>(options.restart_days)};
    wd->pending = static_cast<int32_t>(options.restart_now);
    wd->start_ms = now_ms;
    wd->rearmed_ms = now_ms;
    localtime_r(&wall, &wd->start_local);
    wd->stats.start_time = static_cast<int64_t>(wall);
    wd->stats.max_restarts = static_cast<int>(options.max_restarts);
    if (options.check_gpus) {
        wd->stats.video_cards_expected = count_video_cards(options.pci_devices);
        wd->stats.video_cards = wd->stats.video_cards_expected;
    }
}

// ---- discovery ----

int auto_scan(watch_dog* wd, int64_t now_ms)
{
    // While nothing is found, the scan that runs every second says so only in the full trace,
    // and costs next to nothing while nothing has changed. Beside a list, a scan is routine:
    // said in the full trace only.
    trace_fn note = (wd->options.quiet && wd->last_scan_empty) || wd->count > 0 ? chatter : say;
    struct timespec dir_mtime = {};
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
                say("Error: write file %d failed.\n", fds[i]);
            say("Error: too much equipment.\n");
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
            say("[ %s ] : ****DISABLE_REBOOT_24R: %s ****\n", get_time(), name);
            write_log(&wd->log, "DISABLE_REBOOT_24R, %s ****\n", name);
        }
        if (ids[i] == NO_IDENTITY) {
            say("%s answered a probe but gave no identity in %d tries: not taken.\n", name,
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
            say("isn't_zarvon_watchdog,reboot computer.\n");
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

// ---- the cycle ----

namespace {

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
        say("[ %s ] : %s hung up: left out of the list, looked for at every round.\n", get_time(),
            b.name);
        write_log(&wd->log, "%s hung up: left out of the list, looked for at every round.\n", b.name);
    } else {
        say("[ %s ] : %s missed %d keep-alives in a row: left out of the list, probed at every "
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

}  // namespace

void keepalive_round(watch_dog* wd)
{
    // The lost nodes are probed in the same poll: the probe feeds them as it does the others,
    // and their answer is what takes them back.
    int fds[MAX_BOARDS + MAX_LOST_BOARDS];
    int lost_index[MAX_LOST_BOARDS];
    exchange_result r[MAX_BOARDS + MAX_LOST_BOARDS];
    const int n = wd->count;
    for (int i = 0; i < n; ++i)
        fds[i] = wd->boards[i].fd;
    int probed = 0;
    for (int i = 0; i < wd->lost_count; ++i) {
        if (wd->lost[i].fd >= 0) {
            fds[n + probed] = wd->lost[i].fd;
            lost_index[probed++] = i;
        }
    }
    exchange_all(fds, n + probed, CMD_PROBE, r, wd->set_param);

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
        say("feed_dog error.\n");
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
    if (wd->count >= MAX_BOARDS || (wd->count > 0 && now_ms - wd->scanned_ms < IDLE_REPROBE_MS))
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

void lock_memory(watch_dog* wd)
{
    // After the start-up's pages were given back: what is locked is what the cycle uses, and
    // what it maps from now on.
    if (SANITIZED_BUILD || mlockall(MCL_CURRENT | MCL_FUTURE) == 0 || wd->lock_said)
        return;
    const char* why = strerror(errno);
    wd->lock_said = true;
    say("can't lock the daemon's memory (%s): its pages may be read back from disk when memory "
        "runs short.\n",
        why);
    write_log(&wd->log, "can't lock the daemon's memory (%s): its pages may be read back from disk when "
              "memory runs short.\n",
              why);
}

// ---- process check ----

bool judge_process_output(watch_dog* wd, const char* output)
{
    say("%s\n", output);
    say("tmp_buffer %d.\n", static_cast<int>(strlen(output)));
    if (strstr(output, "is_run=false") != nullptr) {
        ++wd->monitor_count;
        say("[ %s ] : process is not running, monitor_count =  : %d\n", get_time(), wd->monitor_count);
        write_log(&wd->log, "process is not running. monitor_count :%d\n", wd->monitor_count);
    }
    if (strstr(output, "is_run=true") != nullptr) {
        wd->monitor_count = 0;
        say("[ %s ] : process is running .\n", get_time());
    }
    if (wd->monitor_count < PROCESS_RESTART_THRESHOLD)
        return false;
    wd->monitor_count = 0;
    say("[ %s ] : process is not running, restart now : %d.\n", get_time(), wd->monitor_count);
    write_log(&wd->log, "process is not running. restart now.\n");
    write_log(&wd->log, "reboot computer.\n");
    say("reboot computer.\n");
    return true;
}

void check_step(watch_dog* wd, int64_t now_ms)
{
    const watch_dog_options& o = wd->options;
    if (o.process_scan > 9 && ++wd->cycles_since_check >= o.process_scan) {
        wd->cycles_since_check = 0;
        if (wd->check.pid >= 0) {
            // the last one still runs; its own time limit ends it
        } else if (access(CHECK_SCRIPT, F_OK) != 0) {
            if (!wd->script_missing_said) {
                char cwd[PATH_MAX];
                if (getcwd(cwd, sizeof cwd) == nullptr)
                    snprintf(cwd, sizeof cwd, "%s", "?");
                say("%s not found in %s: the process check gives no verdict.\n", CHECK_SCRIPT, cwd);
                write_log(&wd->log, "%s not found in %s: the process check gives no verdict.\n", CHECK_SCRIPT,
                          cwd);
            }
            wd->script_missing_said = true;
        } else {
            wd->script_missing_said = false;
            if (!check_start(&wd->check, now_ms))
                say("can't run %s.\n", "sh monitor_process.sh");
        }
    }

    bool restart = false;
    daemon_stats& st = wd->stats;
    switch (check_poll(&wd->check, now_ms, o.check_timeout)) {
    case CHECK_ENDED:
        // A NUL byte in the output ends the text there, as it would for any C string.
        restart = judge_process_output(wd, wd->check.output);
        if (strstr(wd->check.output, "is_run=") != nullptr) {
            st.check_last_verdict = wd->wall_now();
            if (strstr(wd->check.output, "is_run=true") != nullptr)
                st.check_last_good = st.check_last_verdict;
            wd->metrics_due = true;
        }
        break;
    case CHECK_TIMED_OUT:
        ++st.check_timeouts;
        st.check_last_verdict = wd->wall_now();
        wd->metrics_due = true;
        say("[ %s ] : process check ran out of time (%d s): counted as not running.\n", get_time(),
            static_cast<int>(o.check_timeout));
        write_log(&wd->log, "process check ran out of time (%d s): counted as not running.\n",
                  static_cast<int>(o.check_timeout));
        restart = judge_process_output(wd, "is_run=false");
        break;
    default:
        break;
    }
    st.check_failures_in_row = restart ? PROCESS_RESTART_THRESHOLD : wd->monitor_count;
    if (restart)
        request_restart(wd, now_ms, REASON_PROCESS_CHECK, nullptr);
}

// ---- the scheduled restart ----

void day_step(watch_dog* wd, int64_t now_ms)
{
    const int64_t days = wd->options.restart_days;
    if (days <= 0)
        return;
    if (trace_chatty()) {
        time_t wall = time(nullptr);
        struct tm now_local;
        localtime_r(&wall, &now_local);
        print_day(wd->start_local);
        print_day(now_local);
    }
    // Days of running time, not of the wall clock: no clock step (an NTP correction, a board
    // without a real-time clock set at boot) counts a day or takes one away.
    int64_t elapsed = (now_ms - wd->start_ms) / DAY_MS;
    if (elapsed <= wd->days_count)
        return;
    wd->days_count = static_cast<int32_t>(elapsed);
    if (wd->days_count < days || wd->restart != RESTART_NONE)
        return;
    write_log(&wd->log, "the machine has run %d day(s) since the daemon started (-restart_days %d).\n",
              wd->days_count, static_cast<int>(days));
    write_log(&wd->log, "reboot computer.");
    say("reboot computer.\n");
    request_restart(wd, now_ms, REASON_SCHEDULED, nullptr);
}

// ---- video cards ----

void video_card_step(watch_dog* wd, int64_t now_ms)
{
    const watch_dog_options& o = wd->options;
    if (!o.check_gpus)
        return;
    // Counted when the process check runs, or every 20 cycles when there is none.
    int32_t period = o.process_scan > 9 ? static_cast<int32_t>(o.process_scan) : VIDEO_CARD_PERIOD_CYCLES;
    if (++wd->cycles_since_cards < period)
        return;
    wd->cycles_since_cards = 0;
    daemon_stats& st = wd->stats;
    int cards = count_video_cards(o.pci_devices);
    if (cards != st.video_cards)
        wd->metrics_due = true;
    st.video_cards = cards;
    if (cards < 0 || cards >= st.video_cards_expected) {
        wd->cards_low = 0;
        return;
    }
    chatter("video card count %d, expected %d.\n", cards, st.video_cards_expected);
    if (++wd->cards_low < VIDEO_CARD_CHECKS)
        return;
    wd->cards_low = 0;
    char reason[96];
    snprintf(reason, sizeof reason, "video card count %d, expected %d\n", cards, st.video_cards_expected);
    say("%s", reason);
    request_restart(wd, now_ms, REASON_VIDEO_CARDS, reason);
}

// ---- metrics ----

void metrics_step(watch_dog* wd, int64_t now_ms)
{
    const char* path = wd->options.metrics_file;
    if (path == nullptr || (!wd->metrics_due && now_ms - wd->metrics_written_ms < METRICS_PERIOD_MS))
        return;
    wd->metrics_due = false;
    wd->metrics_written_ms = now_ms;
    if (!write_metrics(wd->stats, path, wd->wall_now())) {
        if (!wd->metrics_failure_said) {
            const char* why = file_error_text(errno);
            say("can't write the metrics file %s (%s).\n", path, why);
            write_log(&wd->log, "can't write the metrics file %s (%s).\n", path, why);
        }
        wd->metrics_failure_said = true;
    } else {
        wd->metrics_failure_said = false;
    }
}

bool request_restart(watch_dog* wd, int64_t now_ms, restart_reason why, const char* reason)
{
    if (wd->restart != RESTART_NONE)
        return false;
    if (reason != nullptr)
        write_log(&wd->log, "%s", reason);
    const watch_dog_options& o = wd->options;
    int64_t wall = wd->wall_now();
    if (o.max_restarts > 0) {
        int made = restarts_in_window(o.state_dir, wall);
        if (made >= o.max_restarts) {
            // A machine that reboots in a loop is not helped by one more: the keep-alives go
            // on, and the board still resets a machine that really hangs.
            if (!wd->budget_said) {
                say("restart budget spent: %d restarts asked for in 24 hours; no more.\n", made);
                write_log(&wd->log, "restart budget spent: %d restarts asked for in 24 hours; no more.\n", made);
            }
            wd->budget_said = true;
            wd->stats.budget_spent = true;
            wd->metrics_due = true;
            return false;
        }
    }
    if (o.max_restarts > 0 && !record_restart(o.state_dir, wall, reason_label(why))) {
        // Said in the log too: the restart goes on, but -max_restarts cannot count it.
        const char* failure = file_error_text(errno);
        say("can't record the restart in %s/restarts (%s).\n", o.state_dir, failure);
        write_log(&wd->log, "can't record the restart in %s/restarts (%s): -max_restarts does not count it.\n",
                  o.state_dir, failure);
    }
    ++wd->stats.restarts[why];
    wd->metrics_due = true;
    wd->restart = RESTART_ASKED;
    wd->restart_asked_ms = now_ms;
    pid_t pid = fork();
    if (pid == 0) {
        plain_child();
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            dup2(null_fd, 1);
        }
        execlp("shutdown", "shutdown", "-r", "now", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) {
        char failure[128];
        snprintf(failure, sizeof failure, "can't run shutdown -r now (%s)", strerror(errno));
        starve(wd, failure);
        return true;
    }
    wd->shutdown_pid = pid;
    return true;
}

void restart_step(watch_dog* wd, int64_t now_ms)
{
    if (wd->restart != RESTART_ASKED)
        return;
    int status = 0;
    if (wd->shutdown_pid > 0 && waitpid(wd->shutdown_pid, &status, WNOHANG) == wd->shutdown_pid) {
        wd->shutdown_pid = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            char why[96];
            if (WIFEXITED(status))
                snprintf(why, sizeof why, "shutdown -r now failed (exit status %d)",
                         WEXITSTATUS(status));
            else
                snprintf(why, sizeof why, "shutdown -r now failed (signal %d)", WTERMSIG(status));
            starve(wd, why);
            return;
        }
    }
    if (now_ms - wd->restart_asked_ms >= RESTART_GRACE_MS) {
        char why[96];
        snprintf(why, sizeof why, "the machine is still up %d s after the restart was asked",
                 static_cast<int>(RESTART_GRACE_MS / 1000));
        starve(wd, why);
    }
}

// ---- stopping ----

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
}

int disable_boards(const watch_dog_options& options)
{
    int lock = take_lock(options.lock_file);
    if (lock == -2) {
        say("stop the daemon first (systemctl stop uart_watchdog), then disable the boards.\n");
        return 1;
    }
    run_log log;
    log.path = options.log_file;
    glob_t found;
    int fds[MAX_NODES];
    const char* names[MAX_NODES];
    // A port that a running daemon holds (it locks each one, whatever its lock file) is left
    // alone: disabled under it, the board would never be armed again by its keep-alives.
    int locked = 0;
    exchange_result r[MAX_NODES];
    list_nodes(&found, options.devices, chatter);
    int disabled = 0;
    // A long listing in turns of MAX_NODES open at a time.
    for (int from = 0; from < static_cast<int>(found.gl_pathc);) {
        int opened = open_candidates(found, &from, chatter, fds, names, nullptr, 0, &locked);
        exchange_all(fds, opened, CMD_PROBE, r);
        for (int i = 0; i < opened; ++i) {
            // Only a board that says so: 0x81 and a version other than 0000.
            bool is_board = r[i].result == 0 && (r[i].reply[1] != 0 || r[i].reply[2] != 0);
            uint8_t off = CMD_DISABLE;
            if (is_board && write(fds[i], &off, 1) == 1) {
                ++disabled;
                say("%s disabled: it counts nothing until uart_watchdog starts again.\n", names[i]);
                write_log(&log, 
                    "DISABLE, %s: the board counts nothing until uart_watchdog starts again.\n",
                    names[i]);
            }
            close_uart(fds[i]);
        }
    }
    globfree(&found);
    if (locked > 0)
        say("%d port(s) on %s held by a running uart_watchdog: left alone. Stop it first "
            "(systemctl stop uart_watchdog), then disable the boards.\n", locked, options.devices);
    else if (disabled == 0)
        say("no board found on %s.\n", options.devices);
    if (lock >= 0)
        close(lock);
    return disabled > 0 && locked == 0 ? 0 : 1;
}

// ---- main ----

int watch_dog_main(int argc, char* argv[])
{
    // The log file's place is needed before the first entry, so the words are read first;
    // the settings they give are tested only after the start lines and the word count.
    watch_dog_options options = parse_options(argc, argv);
    trace_init(options.quiet);
    // A reader of the trace that goes away must not end the daemon: the write fails instead.
    signal(SIGPIPE, SIG_IGN);

    if (options.disable && options.bad_word == nullptr)
        return disable_boards(options);
    if (options.status && options.bad_word == nullptr)
        return print_status(options.metrics_file ? options.metrics_file : DEFAULT_METRICS_FILE, unix_now());

    // From here on a hang-up never ends the daemon, not even during its start.
    sigset_t wait_mask;
    take_signals(&wait_mask);

    // A second copy (a hand-started one beside the service, or the service retrying while one
    // runs) leaves without a word in the log: only a run that will go on writes its start there.
    int lock = -1;
    if (argc - 1 >= 4 && options.bad_word == nullptr && options_accepted(options)) {
        lock = take_lock(options.lock_file);
        if (lock == -2)
            return 1;
    }

    // The start's entries go in before the daemon's state is set up (its settings are not yet
    // tested); the state's log takes over from this one.
    run_log log;
    log.path = options.log_file;
    say("[ %s ] : *******system start*********.\n", get_time());
    say("WDG_VERSION: %02x \n ", WDG_VERSION);
    write_log(&log, "[ %s ] : *******system start*********.\n", get_time());
    write_log(&log, "WDG_VERSION: %02x \n ", WDG_VERSION);

    if (argc - 1 < 4) {
        print_usage(argv[0]);
        return 255;
    }
    if (options.bad_word != nullptr) {
        char message[512];
        if (!options.bad_is_option)
            snprintf(message, sizeof message, "Usage Error. unknown option \"%.200s\".\n",
                     options.bad_word);
        else if (options.bad_value == nullptr)
            snprintf(message, sizeof message, "Usage Error. %.200s wants a value.\n", options.bad_word);
        else
            snprintf(message, sizeof message, "Usage Error. %.100s wants a whole number, not \"%.200s\".\n",
                     options.bad_word, options.bad_value);
        say("%s", message);
        write_log(&log, "%s", message);
        print_usage(argv[0]);
        return 255;
    }

    long long timeout_seconds = options.timeout_tens * 10;
    say("watch dog time : %lld, scan process time : %lld, restart pc days : %lld.\n", timeout_seconds,
        static_cast<long long>(options.process_scan), static_cast<long long>(options.restart_days));
    write_log(&log, "timeout_restart(s):%lld,scan process time(s):%lld,restart pc days:%lld.\n",
              timeout_seconds, static_cast<long long>(options.process_scan),
              static_cast<long long>(options.restart_days));

    const char* out_of_range = option_out_of_range(options);
    if (out_of_range != nullptr) {
        say("Usage Error.\n");
        if (strcmp(out_of_range, "-restart_now") == 0 || strcmp(out_of_range, "-check_timeout") == 0)
            write_log(&log, "Usage Error. %s : %lld.\n", out_of_range,
                      static_cast<long long>(strcmp(out_of_range, "-restart_now") == 0
                                                 ? options.restart_now
                                                 : options.check_timeout));
        else
            write_log(&log, "Usage Error. watch dog time : %s, scan process time : %s, "
                      "restart pc days : %s.\n",
                      options.timeout_word ? options.timeout_word : "180",
                      options.process_scan_word ? options.process_scan_word : "30",
                      options.restart_days_word ? options.restart_days_word : "1");
        return 255;
    }

    watch_dog_init(&the_daemon, options, boot_ms(), time(nullptr));
    the_daemon.log = log;
    say("day:%d hour:%d min:%d sec:%d.\n", the_daemon.start_local.tm_mday, the_daemon.start_local.tm_hour,
        the_daemon.start_local.tm_min, the_daemon.start_local.tm_sec);
    // Said now, while nothing is wrong: a restart asked later would not be counted.
    if (options.max_restarts > 0 && !restart_record_writable(options.state_dir)) {
        const char* why = file_error_text(errno);
        say("the restart record cannot be written in %s (%s): -max_restarts cannot count "
            "restarts.\n", options.state_dir, why);
        write_log(&the_daemon.log, "the restart record cannot be written in %s (%s): -max_restarts cannot count "
                  "restarts.\n", options.state_dir, why);
    }

    if (auto_scan(&the_daemon, boot_ms()) > 0)
        send_timeouts(&the_daemon);
    notify_boards(&the_daemon, true);
    metrics_step(&the_daemon, boot_ms());
    release_startup_pages();
    lock_memory(&the_daemon);

    int64_t next = boot_ms();
    while (stop_signal == 0) {
        // The round goes out first at each second of the grid; everything else of the cycle
        // (the script, log entries, the metrics file, a restart) comes after its replies are in,
        // so that no file or child of ours holds up a probe.
        int64_t now = boot_ms();
        cycle_boards(&the_daemon, now);
        now = boot_ms();
        check_step(&the_daemon, now);
        video_card_step(&the_daemon, now);
        day_step(&the_daemon, now);
        restart_step(&the_daemon, now);
        metrics_step(&the_daemon, now);

        // Sleep to the next second of a fixed grid, reading the script's output as it comes.
        now = boot_ms();
        for (next += CYCLE_MS; next <= now;)
            next += CYCLE_MS;
        while (stop_signal == 0 && (now = boot_ms()) < next) {
            struct pollfd p = {the_daemon.check.output_fd, POLLIN, 0};
            int64_t left = next - now;
            struct timespec ts = {static_cast<time_t>(left / 1000),
                                  static_cast<long>(left % 1000) * 1000000};
            int k = the_daemon.check.output_fd >= 0 ? 1 : 0;
            if (ppoll(&p, static_cast<nfds_t>(k), &ts, &wait_mask) > 0)
                check_pump(&the_daemon.check);
            if (hangup_signal != 0) {
                hangup_signal = 0;
                hang_up(&the_daemon);
            }
        }
    }
    notify_systemd("STOPPING=1");
    stop_daemon(&the_daemon, stop_signal);
    metrics_step(&the_daemon, boot_ms());
    if (lock >= 0)
        close(lock);
    return 0;
}
