// uart_watchdog: how does the daemon start, run its cycle and stop? Options, lock, signals, -disable.
#include "daemon_main.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include "board_rounds.h"
#include "cycle_checks.h"
#include "discovery.h"
#include "memory.h"
#include "metrics.h"
#include "notify.h"
#include "plain_file.h"
#include "protocol.h"
#include "restart_budget.h"
#include "restart_policy.h"
#include "settings_file.h"
#include "trace.h"
#include "video_cards.h"

namespace {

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

// Where the settings come from, kept for a hang-up: the file -config names (or null) and the
// command line, whose words win over the file's.
struct settings_source {
    const char* path;
    int argc;
    char** argv;
};

// Reads the settings file anew on a hang-up. The process check's period and time limit and the
// restart budget are taken at once; any other setting that changed is said to need a restart
// of the daemon (the boards' timeout, the paths, the switches). A file that cannot be read or
// taken changes nothing.
void reread_settings(watch_dog* wd, const settings_source& source)
{
    if (source.path == nullptr)
        return;
    char why[300] = "";
    settings_words settings;
    command_words words;
    watch_dog_options o;
    if (!read_settings_file(source.path, &settings)) {
        if (settings.bad_line != 0)
            snprintf(why, sizeof why, "line %d: %s", settings.bad_line, settings.why);
        else
            snprintf(why, sizeof why, "%s", file_error_text(errno));
    } else {
        combine_words(&settings, source.argc, source.argv, &words);
        o = parse_options(words.argc, words.argv);
        const char* bad = o.bad_word != nullptr ? o.bad_word : option_out_of_range(o);
        if (bad != nullptr)
            snprintf(why, sizeof why, "%.100s refused", bad);
    }
    if (why[0] != '\0') {
        release_words(&words);
        say_warning("settings file %s not taken (%s): the settings stay as they were.\n", source.path, why);
        write_log(&wd->log, "settings file %s not taken (%s): the settings stay as they were.\n",
                  source.path, why);
        return;
    }
    watch_dog_options& now = wd->options;
    now.process_scan = o.process_scan;
    now.check_timeout = o.check_timeout;
    now.max_restarts = o.max_restarts;
    wd->stats.max_restarts = static_cast<int>(o.max_restarts);
    wd->metrics_due = true;
    // The rest is set up at start; a change there waits for the next one.
    char later[400] = "";
    for (int i = 0; i < OPTION_WORD_COUNT; ++i) {
        const option_word& w = OPTION_WORDS[i];
        bool changed = false;
        if (w.number != nullptr)
            changed = now.*w.number != o.*w.number;
        else if (w.text != nullptr)
            changed = (now.*w.text == nullptr) != (o.*w.text == nullptr) ||
                      (now.*w.text != nullptr && strcmp(now.*w.text, o.*w.text) != 0);
        else if (w.flag != &watch_dog_options::quiet)
            changed = now.*w.flag != o.*w.flag;
        size_t used = strlen(later);
        if (changed && w.text != &watch_dog_options::config)
            snprintf(later + used, sizeof later - used, " %s", w.word);
    }
    release_words(&words);
    say("[ %s ] : settings file %s read again: -process_scan %lld, -check_timeout %lld, -max_restarts "
        "%lld.\n", get_time(), source.path, static_cast<long long>(o.process_scan),
        static_cast<long long>(o.check_timeout), static_cast<long long>(o.max_restarts));
    write_log(&wd->log, "settings file %s read again: -process_scan %lld, -check_timeout %lld, "
              "-max_restarts %lld.\n", source.path, static_cast<long long>(o.process_scan),
              static_cast<long long>(o.check_timeout), static_cast<long long>(o.max_restarts));
    if (later[0] != '\0') {
        say_warning("changed in %s, taken at the next start only (systemctl restart uart_watchdog):%s.\n",
                    source.path, later);
        write_log(&wd->log, "changed in %s, taken at the next start only (systemctl restart "
                  "uart_watchdog):%s.\n", source.path, later);
    }
}

// A hang-up, as logrotate or an operator sends it: the run log is opened anew and the settings
// file read again. The boards are not touched.
void hang_up(watch_dog* wd, const settings_source& source)
{
    reopen_run_log(&wd->log);
    say("[ %s ] : hang-up signal: the run log %s is opened anew; the daemon goes on.\n", get_time(),
        wd->log.path);
    write_log(&wd->log, "hang-up signal: the run log is opened anew; %d board(s) kept alive.\n", wd->count);
    reread_settings(wd, source);
}

// Reads the settings file that -config names into settings; true (said, and logged unless
// only -status asks) when it cannot be read or has a line that cannot be taken.
bool settings_file_refused(const watch_dog_options& options, settings_words* settings)
{
    if (options.config == nullptr)
        return false;
    char message[400];
    if (read_settings_file(options.config, settings))
        return false;
    if (settings->bad_line != 0)
        snprintf(message, sizeof message, "Usage Error. settings file %.200s, line %d: %.150s.\n",
                 options.config, settings->bad_line, settings->why);
    else
        snprintf(message, sizeof message, "Usage Error. can't read the settings file %.200s (%s).\n",
                 options.config, file_error_text(errno));
    say_error("%s", message);
    if (!options.status) {
        run_log log;
        log.path = options.log_file;
        write_log(&log, "%s", message);
    }
    return true;
}

// Tries at taking the lock, LOCK_RETRY_US apart.
constexpr int LOCK_ATTEMPTS = 5;
constexpr useconds_t LOCK_RETRY_US = 20 * 1000;

// Takes the lock that makes this the only daemon feeding the boards. The descriptor (held for
// the whole run), -1 when there is no lock file to be had (the daemon goes on: feeding the boards
// matters more), or -2 when another copy holds it.
int take_lock(const char* path)
{
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        say_warning("can't open the lock file %s (%s): going on without it.\n", path, strerror(errno));
        return -1;
    }
    // "-status" holds it shared for an instant to learn whether a daemon runs: a start in that
    // instant tries again a little later rather than taking the status for a running copy.
    bool locked = false;
    for (int attempt = 0; attempt < LOCK_ATTEMPTS && !locked; ++attempt) {
        if (attempt > 0)
            usleep(LOCK_RETRY_US);
        locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    }
    if (!locked) {
        char pid_text[32];
        memset(pid_text, 0, sizeof pid_text);
        ssize_t n = read(fd, pid_text, sizeof pid_text - 1);
        if (n > 0 && pid_text[n - 1] == '\n')
            pid_text[n - 1] = '\0';
        say_warning("uart_watchdog already runs (pid %s, lock %s): this copy touches no port.\n",
            n > 0 ? pid_text : "?", path);
        close(fd);
        return -2;
    }
    char pid_text[32];
    int len = snprintf(pid_text, sizeof pid_text, "%d\n", static_cast<int>(getpid()));
    if (ftruncate(fd, 0) != 0 || write(fd, pid_text, static_cast<size_t>(len)) != len)
        say_warning("can't write the pid into %s.\n", path);
    return fd;
}


// Says the first word the parser refused, in the trace and the log; false when there is none.
bool words_refused(const watch_dog_options& options, run_log* log)
{
    if (options.bad_word == nullptr)
        return false;
    char message[512];
    if (!options.bad_is_option)
        snprintf(message, sizeof message, "Usage Error. unknown option \"%.200s\".\n",
                 options.bad_word);
    else if (options.bad_value == nullptr)
        snprintf(message, sizeof message, "Usage Error. %.200s wants a value.\n", options.bad_word);
    else
        snprintf(message, sizeof message, "Usage Error. %.100s wants a whole number, not \"%.200s\".\n",
                 options.bad_word, options.bad_value);
    say_error("%s", message);
    write_log(log, "%s", message);
    return true;
}

// The value of a numeric option word as the operator gave it, in text (size bytes at most).
void given_value(const watch_dog_options& o, const char* word, char* text, size_t size)
{
    snprintf(text, size, "?");
    for (int i = 0; i < OPTION_WORD_COUNT; ++i) {
        const option_word& w = OPTION_WORDS[i];
        if (strcmp(w.word, word) != 0 || w.number == nullptr)
            continue;
        if (w.typed != nullptr && o.*w.typed != nullptr)
            snprintf(text, size, "%s", o.*w.typed);
        else
            snprintf(text, size, "%lld", static_cast<long long>(o.*w.number));
    }
}

// Says the settings read, then the first out of its range (in the trace and the log); false
// when all are within their ranges.
bool settings_refused(const watch_dog_options& options, run_log* log)
{
    long long timeout_seconds = options.timeout_tens * 10;
    say("watch dog time : %lld, scan process time : %lld, restart pc days : %lld.\n", timeout_seconds,
        static_cast<long long>(options.process_scan), static_cast<long long>(options.restart_days));
    write_log(log, "timeout_restart(s):%lld,scan process time(s):%lld,restart pc days:%lld.\n",
              timeout_seconds, static_cast<long long>(options.process_scan),
              static_cast<long long>(options.restart_days));

    const char* out_of_range = option_out_of_range(options);
    if (out_of_range != nullptr) {
        char given[64];
        given_value(options, out_of_range, given, sizeof given);
        say_error("Usage Error. %s %.40s is out of its range: %s.\n", out_of_range, given,
                  option_range(out_of_range));
        if (strcmp(out_of_range, "-restart_now") == 0 || strcmp(out_of_range, "-check_timeout") == 0)
            write_log(log, "Usage Error. %s : %lld.\n", out_of_range,
                      static_cast<long long>(strcmp(out_of_range, "-restart_now") == 0
                                                 ? options.restart_now
                                                 : options.check_timeout));
        else {
            // A value not given is named by its default.
            char timeout[24], scan[24], days[24];
            snprintf(timeout, sizeof timeout, "%lld", static_cast<long long>(DEFAULT_TIMEOUT_TENS * 10));
            snprintf(scan, sizeof scan, "%lld", static_cast<long long>(DEFAULT_PROCESS_SCAN));
            snprintf(days, sizeof days, "%lld", static_cast<long long>(DEFAULT_RESTART_DAYS));
            write_log(log, "Usage Error. watch dog time : %s, scan process time : %s, "
                      "restart pc days : %s.\n",
                      options.timeout_word ? options.timeout_word : timeout,
                      options.process_scan_word ? options.process_scan_word : scan,
                      options.restart_days_word ? options.restart_days_word : days);
        }
        return true;
    }
    return false;
}

}  // namespace

void run_cycle(watch_dog* wd)
{
    // The round goes out first; everything else of the cycle (the script, log entries, the
    // metrics file, a restart) comes after its replies are in, so that no file or child of ours
    // holds up a probe.
    cycle_boards(wd, wd->boot_now());
    int64_t now = wd->boot_now();
    check_step(wd, now);
    video_card_step(wd, now);
    day_step(wd, now);
    restart_step(wd, now);
    metrics_step(wd, now);
}

void wait_step(watch_dog* wd, int64_t left_ms, const sigset_t* wait_mask)
{
    struct pollfd p[1 + MAX_BOARDS];
    int k = 0;
    if (wd->check.output_fd >= 0)
        p[k++] = {wd->check.output_fd, POLLIN, 0};
    int lines = watched_lines(wd, p + k);
    struct timespec ts = {static_cast<time_t>(left_ms / 1000),
                          static_cast<long>(left_ms % 1000) * 1000000};
    int ready = ppoll(p, static_cast<nfds_t>(k + lines), &ts, wait_mask);
    lines_seen(wd, p + k, lines, ready);
    if (k == 1 && ready > 0 && p[0].revents != 0)
        check_pump(&wd->check);
}

void print_usage(const char* program)
{
    say("Usage: %s watch_dog_timeout(second,10-1270), scan_process_time(second), "
        "restart_pc_days(days).\n",
        program);
    say("for example: %s -t 180 -s 30 -r 1\n", program);
    say("options: -timeout|-t SECONDS -process_scan|-s SECONDS -restart_days|-r DAYS "
        "-restart_now BYTE -check_timeout SECONDS -max_restarts COUNT -devices GLOB -log_file PATH "
        "-lock_file PATH -metrics_file PATH -state_dir DIR -pci_devices DIR -check_gpus -quiet "
        "-config FILE; or -disable; or -status; or -print_config; or -h|--help; or --version\n");
}

int disable_boards(const watch_dog_options& options)
{
    int lock = take_lock(options.lock_file);
    if (lock == -2) {
        say_warning("stop the daemon first (systemctl stop uart_watchdog), then disable the boards.\n");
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
    // The metrics say so: a fleet's alerts tell maintenance from a daemon that stopped feeding.
    if (options.metrics_file != nullptr && disabled > 0 && locked == 0) {
        daemon_stats st;
        st.start_time = unix_now();
        st.state = STATE_DISABLED;
        st.max_restarts = static_cast<int>(options.max_restarts);
        if (!write_metrics(st, options.metrics_file, st.start_time))
            say("can't write the metrics file %s (%s).\n", options.metrics_file,
                file_error_text(errno));
    }
    if (locked > 0)
        say_warning("%d port(s) on %s held by a running uart_watchdog: left alone. Stop it first "
            "(systemctl stop uart_watchdog), then disable the boards.\n", locked, options.devices);
    else if (disabled == 0)
        say_warning("no board found on %s.\n", options.devices);
    if (lock >= 0)
        close(lock);
    return disabled > 0 && locked == 0 ? 0 : 1;
}

namespace {

// The cycle once a second on a fixed grid of wd's clock until a stop signal; the wait between
// two cycles reads the script's output as it comes and takes the signals (wait_mask).
void run_until_stopped(watch_dog* wd, const sigset_t* wait_mask, const settings_source& source)
{
    int64_t next = wd->boot_now();
    while (stop_signal == 0) {
        run_cycle(wd);

        // Sleep to the next second of a fixed grid, reading the script's output as it comes.
        int64_t now = wd->boot_now();
        for (next += CYCLE_MS; next <= now;)
            next += CYCLE_MS;
        watch_lines(wd);
        while (stop_signal == 0 && (now = wd->boot_now()) < next) {
            wait_step(wd, next - now, wait_mask);
            if (hangup_signal != 0) {
                hangup_signal = 0;
                hang_up(wd, source);
                wd->watch.count = 0;  // the settings read again: nothing taken for known
            }
        }
    }
}

int run_daemon(int argc, char* argv[], const settings_source& source);

}  // namespace

int watch_dog_main(int argc, char* argv[])
{
    // The log file's place is needed before the first entry, so the words are read first;
    // the settings they give are tested only after the start lines and the word count.
    watch_dog_options options = parse_options(argc, argv);
    trace_init(options.quiet);
    // A reader of the trace that goes away must not end the daemon: the write fails instead.
    signal(SIGPIPE, SIG_IGN);

    // Asked for help or the version, the daemon says it and touches nothing else: no log, no
    // lock, no port.
    if (options.help) {
        print_usage(argv[0]);
        return 0;
    }
    if (options.version) {
        say("uart_watchdog %d.%d.%d\n", WDG_VERSION >> 8, (WDG_VERSION >> 4) & 0xF, WDG_VERSION & 0xF);
        return 0;
    }
    // The settings file's words come first, the command line's after them: given in both, the
    // command line's word wins.
    // (In static storage: the words stay in use for the whole run, and a stack of 16 KiB more
    // would be locked in memory for nothing.)
    static settings_words settings;
    if (settings_file_refused(options, &settings))
        return 255;
    const settings_source source = {options.config, argc, argv};
    command_words words;
    combine_words(options.config != nullptr ? &settings : nullptr, argc, argv, &words);
    if (words.argv == nullptr)
        return 255;
    int status = run_daemon(words.argc, words.argv, source);
    release_words(&words);
    return status;
}

namespace {

// The daemon (or -print_config, -disable, -status) with the words of the settings file and the
// command line.
int run_daemon(int argc, char* argv[], const settings_source& source)
{
    watch_dog_options options = parse_options(argc, argv);
    trace_set_quiet(options.quiet);

    // The settings as a settings file says them (the package moves an old command line with it).
    if (options.print_config) {
        if (options.bad_word != nullptr || !options_accepted(options)) {
            say_error("Usage Error. %s\n", options.bad_word != nullptr ? options.bad_word
                                                                        : option_out_of_range(options));
            return 255;
        }
        char text[4096];
        settings_text(options, text, sizeof text);
        say("%s", text);
        return 0;
    }
    if (options.disable && options.bad_word == nullptr)
        return disable_boards(options);
    if (options.status && options.bad_word == nullptr)
        return print_status(options.metrics_file ? options.metrics_file : DEFAULT_METRICS_FILE, unix_now(),
                            options.lock_file);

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

    if (argc - 1 < 4 || words_refused(options, &log)) {
        print_usage(argv[0]);
        return 255;
    }
    if (settings_refused(options, &log))
        return 255;
    // A video-card check that cannot count the cards would never see one fall off the bus.
    if (options.check_gpus && count_video_cards(options.pci_devices) < 0) {
        const char* why = file_error_text(errno);
        say_error("Usage Error. -check_gpus: can't read the devices folder %s (%s).\n", options.pci_devices, why);
        write_log(&log, "Usage Error. -check_gpus: can't read the devices folder %s (%s).\n",
                  options.pci_devices, why);
        return 255;
    }

    watch_dog_init(&the_daemon, options, boot_ms(), time(nullptr));
    the_daemon.log = log;
    say("day:%d hour:%d min:%d sec:%d.\n", the_daemon.start_local.tm_mday, the_daemon.start_local.tm_hour,
        the_daemon.start_local.tm_min, the_daemon.start_local.tm_sec);
    // Said now, while nothing is wrong: a restart asked later would not be counted.
    if (options.max_restarts > 0 && !restart_record_writable(options.state_dir)) {
        const char* why = file_error_text(errno);
        say_warning("the restart record cannot be written in %s (%s): -max_restarts cannot count "
            "restarts.\n", options.state_dir, why);
        write_log(&the_daemon.log, "the restart record cannot be written in %s (%s): -max_restarts cannot count "
                  "restarts.\n", options.state_dir, why);
    }

    recall_last_restart(&the_daemon);

    if (auto_scan(&the_daemon, the_daemon.boot_now()) > 0)
        send_timeouts(&the_daemon);
    notify_boards(&the_daemon, true);
    metrics_step(&the_daemon, the_daemon.boot_now());
    release_startup_pages();
    lock_memory(&the_daemon);

    run_until_stopped(&the_daemon, &wait_mask, source);
    notify_systemd("STOPPING=1");
    stop_daemon(&the_daemon, stop_signal);
    metrics_step(&the_daemon, the_daemon.boot_now());
    if (lock >= 0)
        close(lock);
    return 0;
}

}  // namespace
