// daemon_bench: uart_watchdog raced against a pyserial loop and a minimal C loop.
// Usage: daemon_bench [--quick] [BUILD_DIR]. Prints one table; asserts nothing; restarts nothing.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "protocol.h"
#include "uart.h"

extern char** environ;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double MIB = 1024.0 * 1024.0;
// A probe on the wire: 1 byte out and 3 back, 10 bits a byte.
constexpr double WIRE_PROBE_MS = 4 * 10 * 1000.0 / LINE_RATE;
constexpr int WARM_UP_EXCHANGES = 20;
constexpr int EXCHANGES = 500;
constexpr int MANY_BOARDS = 20;
constexpr int SILENT_AMONG = 5;
constexpr int SILENT_BEFORE = 50;
// Probes further apart than this belong to different keep-alive rounds.
constexpr double ROUND_GAP_S = 0.5;
// How long a run waits for a first byte before it gives up on it.
constexpr double FIRST_BYTE_WAIT_S = 5;

std::string g_board_sim = BOARD_SIM_PATH;
std::string g_daemon = UART_WATCHDOG_PATH;
std::string g_c_loop = KEEPALIVE_MIN_PATH;
std::string g_pyserial_loop = KEEPALIVE_PYSERIAL_PATH;
// Every program runs with this PATH: the fake shutdown first, no /usr/sbin, no /sbin.
const char* const SAFE_PATH_TAIL = "/usr/bin:/bin";

// How long each kind of run lasts; --quick shortens them all and runs one round.
struct Plan {
    int rounds;
    double warm_up_s;      // left out of every rate: start-up is not steady running
    double one_board_s;    // 1 board
    double many_s;         // 20 boards
    double silent_mix_s;   // 20 boards and 5 silent devices
    double idle_s;         // no board, 50 silent nodes (the daemon alone)
    double trace_s;        // the daemon without -quiet, 1 and 20 boards
    int pairs;             // 1 board: the daemon and the C loop side by side on one CPU
    int self_pairs;        // the same, the C loop beside itself (what the method is off by)
    double pair_s;         // each pair's run
};
// One board runs a minute: its CPU is a tenth of a millisecond a round, and a shorter run holds
// too few rounds and too few metrics-file rewrites (one every 10 s) for a steady figure.
constexpr Plan FULL_PLAN = {3, 3, 60, 25, 15, 40, 15, 5, 3, 60};
constexpr Plan QUICK_PLAN = {1, 2, 8, 8, 5, 8, 5, 1, 1, 8};

// ---- small helpers ----

double mono_now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void sleep_until(double t)
{
    double left = t - mono_now();
    if (left <= 0)
        return;
    timespec ts{static_cast<time_t>(left), static_cast<long>((left - std::floor(left)) * 1e9)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char buf[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// The last line of a text that is not blank ("" when there is none).
std::string last_line(const std::string& text)
{
    size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos)
        return "";
    size_t newline = text.rfind('\n', end);
    size_t begin = newline == std::string::npos ? 0 : newline + 1;
    return text.substr(begin, end - begin + 1);
}

// argv for exec: pointers into the strings, which must outlive it.
std::vector<char*> exec_args(std::vector<std::string>& words)
{
    std::vector<char*> out;
    for (std::string& w : words)
        out.push_back(&w[0]);
    out.push_back(nullptr);
    return out;
}

double median(std::vector<double> values)
{
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }),
                 values.end());
    if (values.empty())
        return NaN;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Nearest-rank percentile, p in (0, 1].
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::max<size_t>(rank, 1) - 1];
}

// ---- the run's folder, the simulated boards, the program under test ----

// A private folder for one run: bin/shutdown (a fake that only notes its arguments), the
// program's stdout and stderr, the daemon's log and lock, the nodes and the boards' event logs.
// Removed at the end.
class Workdir {
public:
    Workdir()
    {
        char tmpl[] = "/tmp/daemon_bench.XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        path = tmpl;
        std::filesystem::create_directory(path + "/bin");
        std::filesystem::create_directory(path + "/metrics");
        // The state folder there before the daemon starts, as systemd makes it for the unit
        // (StateDirectory=): made by the daemon beside the nodes, it would change their folder
        // and cost one rescan that a deployed daemon does not do.
        std::filesystem::create_directory(path + "/state");
        // The simulators' event logs away from the nodes: "ttyUSB00.log" beside them would match
        // the daemon's "ttyUSB*", be taken for a silent device and rescanned every 30 s.
        std::filesystem::create_directory(path + "/logs");
        std::ofstream(path + "/bin/shutdown")
            << "#!/bin/sh\necho \"$*\" >> \"" << path << "/shutdown.txt\"\n";
        chmod((path + "/bin/shutdown").c_str(), 0755);
    }
    ~Workdir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    Workdir(const Workdir&) = delete;
    Workdir& operator=(const Workdir&) = delete;

    // What the fake shutdown was asked for; empty when nobody asked for a restart.
    std::string shutdowns() const { return read_text(path + "/shutdown.txt"); }

    std::string path;
};

// A board_sim child playing a board (or, with silent, a device that never answers) at `link`
// with the line timing of 9600 baud. Started at once; ready() tells when its link is there.
class Board {
public:
    Board(const std::string& link, const std::string& log, bool silent) : log_(log)
    {
        std::vector<std::string> words = {g_board_sim, "--link",      link, "--log",
                                          log,         "--wire-baud", "9600"};
        if (silent)
            words.push_back("--silent");
        std::vector<char*> argv = exec_args(words);
        // With --log the simulator still prints its pseudo-terminal's path on stdout.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + g_board_sim + ": " + std::strerror(rc));
        }
    }
    ~Board() { stop(); }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // True once the log's first line, "<t> ready <pty> link <link>", is there.
    bool ready() const
    {
        std::istringstream in(read_text(log_));
        std::string t, event;
        return (in >> t >> event) && event == "ready";
    }

    // True when the simulator has ended (it is then reaped).
    bool exited()
    {
        if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) != pid_)
            return false;
        pid_ = -1;
        return true;
    }

    // SIGTERM: the simulator removes its link and exits.
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // Times (s, CLOCK_MONOTONIC) of every command received, and of the probes among them.
    void received(std::vector<double>* all, std::vector<double>* probes) const
    {
        std::istringstream in(read_text(log_));
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            double t = 0;
            std::string kind, byte, name;
            if (!(words >> t >> kind >> byte >> name) || kind != "rx")
                continue;
            if (all != nullptr)
                all->push_back(t);
            if (probes != nullptr && name == "PROBE")
                probes->push_back(t);
        }
    }

    // Time of the first byte received, or NaN.
    double first_rx() const
    {
        std::vector<double> all;
        received(&all, nullptr);
        return all.empty() ? NaN : all.front();
    }

private:
    std::string log_;
    pid_t pid_ = -1;
};

// One node of a run's set-up.
struct Node {
    std::string name;
    bool silent;
};

// The nodes of a run, in the order the daemon lists them (names sort as listed), all starting
// with prefix so that "-devices DIR/prefix*" finds them.
struct Layout {
    std::string what;
    std::string prefix;
    std::vector<Node> nodes;

    // Index of the first and of the last node that answers.
    size_t first_board() const
    {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (!nodes[i].silent)
                return i;
        return nodes.size();
    }
    size_t last_board() const
    {
        for (size_t i = nodes.size(); i-- > 0;)
            if (!nodes[i].silent)
                return i;
        return nodes.size();
    }
    size_t board_count() const
    {
        return static_cast<size_t>(
            std::count_if(nodes.begin(), nodes.end(), [](const Node& n) { return !n.silent; }));
    }
};

// `nodes` nodes ttyUSB00 ... ; with silent_every, every such node from the third on is silent.
Layout boards_layout(const std::string& what, int nodes, int silent_every)
{
    Layout out{what, "ttyUSB", {}};
    for (int i = 0; i < nodes; ++i)
        out.nodes.push_back({format("ttyUSB%02d", i), silent_every > 0 && i % silent_every == 2});
    return out;
}

// `silent` nodes that never answer, then `boards` boards, all named so that they sort so.
Layout behind_silent_layout(const std::string& what, int silent, int boards)
{
    Layout out{what, "node", {}};
    for (int i = 0; i < silent + boards; ++i)
        out.nodes.push_back({format("node%02d", i), i < silent});
    return out;
}

// The three programs raced.
enum Kind { DAEMON, PYSERIAL, C_LOOP, KINDS };
const char* const KIND_NAMES[KINDS] = {"uart_watchdog", "pyserial loop", "minimal C loop"};

// What a running program looks like at one moment, from /proc.
struct Sample {
    double t = NaN;
    double cpu_s = NaN;        // /proc/PID/schedstat: time on the CPU so far
    double switches = NaN;     // voluntary + involuntary context switches so far
    double rss_kib = NaN;      // VmRSS
    double stdout_bytes = NaN; // the size of its standard output so far
};

struct Ending {
    bool started = false;  // exec succeeded
    bool early = false;    // ended before it was stopped
    int status = 0;
    rusage usage{};
    double t = NaN;
};

// A program under test, started with the safe PATH in a Workdir, stdout and stderr in files
// there. Its exec time is taken in the child just before execve, on CLOCK_MONOTONIC.
class Contender {
public:
    Contender(std::vector<std::string> words, const Workdir& dir) : dir_(dir.path)
    {
        std::vector<char*> argv = exec_args(words);
        // The real shutdown lives in /usr/sbin and /sbin, neither of them on this PATH: a
        // restart request can only reach the fake one.
        std::vector<std::string> env = {"PATH=" + dir_ + "/bin:" + SAFE_PATH_TAIL};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "PATH=", 5) != 0)
                env.emplace_back(*e);
        std::vector<char*> envp = exec_args(env);
        std::string out_path = dir_ + "/stdout.txt", err_path = dir_ + "/stderr.txt";

        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        // fork rather than posix_spawn: the child takes its exec time itself and sends it, or
        // why execve failed, through the pipe (closed on a successful exec).
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        if (pid_ == 0) {
            close(report[0]);
            int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || chdir(dir_.c_str()) != 0)
                _exit(127);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            (void)!write(report[1], &now, sizeof now);
            execve(argv[0], argv.data(), envp.data());
            int why = errno;
            (void)!write(report[1], &why, sizeof why);
            _exit(127);
        }
        close(report[1]);
        timespec at{};
        int why = 0;
        bool timed = read(report[0], &at, sizeof at) == static_cast<ssize_t>(sizeof at);
        started_ = timed && read(report[0], &why, sizeof why) == 0;
        close(report[0]);
        exec_t = timed ? static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) / 1e9
                       : mono_now();
        if (!started_)
            start_error = std::string("cannot run ") + words[0] + ": " +
                          (why != 0 ? std::strerror(why) : "failed before exec");
    }
    ~Contender()
    {
        if (pid_ > 0)
            finish();
    }
    Contender(const Contender&) = delete;
    Contender& operator=(const Contender&) = delete;

    // False once it has ended (it is then reaped and its ending kept).
    bool running()
    {
        if (pid_ <= 0)
            return false;
        if (wait4(pid_, &end_.status, WNOHANG, &end_.usage) != pid_)
            return true;
        end_.early = true;
        end_.t = mono_now();
        pid_ = -1;
        return false;
    }

    Sample sample() const
    {
        Sample s;
        s.t = mono_now();
        std::string proc = "/proc/" + std::to_string(pid_);
        std::istringstream sched(read_text(proc + "/schedstat"));
        double ns = 0;
        if (sched >> ns)
            s.cpu_s = ns / 1e9;
        std::istringstream status(read_text(proc + "/status"));
        double switches = 0;
        int found = 0;
        for (std::string line; std::getline(status, line);) {
            std::istringstream words(line);
            std::string key;
            double value = 0;
            if (!(words >> key >> value))
                continue;
            if (key == "VmRSS:")
                s.rss_kib = value;
            if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
                switches += value;
                ++found;
            }
        }
        if (found == 2)
            s.switches = switches;
        struct stat st {};
        if (stat((dir_ + "/stdout.txt").c_str(), &st) == 0)
            s.stdout_bytes = static_cast<double>(st.st_size);
        return s;
    }

    // SIGTERM unless it has ended, then its status and resource use from wait4.
    Ending finish()
    {
        if (running()) {
            kill(pid_, SIGTERM);
            wait4(pid_, &end_.status, 0, &end_.usage);
            end_.t = mono_now();
            pid_ = -1;
        }
        end_.started = started_;
        return end_;
    }

    // What it wrote on standard error (a Python traceback, a daemon complaint).
    std::string errors() const { return read_text(dir_ + "/stderr.txt"); }

    double exec_t = NaN;
    std::string start_error;

private:
    std::string dir_;
    pid_t pid_ = -1;
    bool started_ = false;
    Ending end_;
};

std::string g_python;  // python3 as the safe PATH finds it

// The command line of one program for a run in dir over the layout's nodes. With c_loop_file
// the C loop also replaces a file of the daemon's metrics file's size every 10 s.
std::vector<std::string> command(Kind kind, const Workdir& dir, const Layout& layout, bool quiet,
                                 bool c_loop_file)
{
    std::vector<std::string> words;
    if (kind == DAEMON) {
        // As the unit runs it: the package's own settings file (the metrics file written, the
        // restart budget on), its paths moved into the run's folder (the command line wins).
        // The metrics in a folder of their own, as node_exporter's is: a file renamed beside
        // the nodes every 10 s would change their folder, and the daemon would look for new
        // boards each time.
        words = {g_daemon,         "-config",        PACKAGE_SETTINGS_PATH,
                 "-metrics_file",  dir.path + "/metrics/uart_watchdog.prom",
                 "-state_dir",     dir.path + "/state",
                 "-devices",       dir.path + "/" + layout.prefix + "*",
                 "-log_file",      dir.path + "/runlog.txt",
                 "-lock_file",     dir.path + "/uart_watchdog.lock"};
        if (quiet)
            words.push_back("-quiet");
        return words;
    }
    words = kind == PYSERIAL ? std::vector<std::string>{g_python, g_pyserial_loop}
                             : std::vector<std::string>{g_c_loop};
    if (kind == C_LOOP && c_loop_file)
        words.insert(words.end(), {"-m", dir.path + "/metrics/keepalive.prom"});
    for (const Node& node : layout.nodes)
        words.push_back(dir.path + "/" + node.name);
    return words;
}

// What one run of one program measured. Rates cover the steady part: from the end of the
// warm-up to the stop.
struct RunResult {
    std::string note;                        // why the figures are missing or doubtful
    bool broken = false;                     // the program could not start or ended early
    double exec_t = NaN;
    double steady_from = NaN;                // probes before this are start-up
    double steady_to = NaN;                  // the last sample before the stop
    std::vector<std::vector<double>> probes; // each node's probes received
    std::vector<double> first_rx;            // each node's first byte received
    double cpu_per_hour = NaN;               // seconds of CPU per hour, steady
    double cpu_whole_ms = NaN;               // wait4: the whole run, start and stop included
    double cpu_whole_per_hour = NaN;         // the same per hour of the whole run
    double wakeups_per_s = NaN;
    double rss_mib = NaN;
    double stdout_mib_per_day = NaN;
};

double seconds_of(const timeval& tv)
{
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// The layout's simulated nodes in dir, once every one of them is ready.
std::vector<std::unique_ptr<Board>> start_boards(const Workdir& dir, const Layout& layout)
{
    std::vector<std::unique_ptr<Board>> sims;
    for (const Node& node : layout.nodes)
        sims.push_back(std::make_unique<Board>(dir.path + "/" + node.name,
                                               dir.path + "/logs/" + node.name + ".log", node.silent));
    double give_up = mono_now() + 10;
    for (auto& sim : sims) {
        while (!sim->ready()) {
            if (mono_now() > give_up || sim->exited())
                throw std::runtime_error("board_sim did not get ready in " + dir.path);
            sleep_until(mono_now() + 0.005);
        }
    }
    return sims;
}

// What went wrong in a program's run, for the notes: it could not start, it ended by itself (its
// status and its last word on stderr), or it ran the fake shutdown. Empty when nothing did.
std::string ending_note(const std::string& label, const Ending& end, const Contender& program,
                        const Workdir& dir)
{
    if (!end.started)
        return label + ": " + program.start_error + "\n";
    std::string note;
    if (end.early) {
        note = label + ": ended by itself (" +
               (WIFEXITED(end.status) ? format("exit status %d", WEXITSTATUS(end.status))
                                      : format("signal %d", WTERMSIG(end.status))) +
               ")\n";
        std::string said = last_line(program.errors());
        if (!said.empty())
            note += "  its last word on stderr: " + said + "\n";
    }
    std::string restarts = dir.shutdowns();
    if (!restarts.empty())
        note += label + ": ran the (fake) shutdown: " + restarts;
    return note;
}

// Runs one program against the layout's simulated nodes. CPU time comes from
// /proc/PID/schedstat (the scheduler's count, the one wait4 reports at the end) at the end of the
// warm-up and just before the stop, so that neither start-up nor stopping (the daemon's last
// exchange and log entry, an interpreter's teardown) counts in the hourly rate. With watch set, the run ends as soon
// as that node has received a byte (or after FIRST_BYTE_WAIT_S); otherwise it lasts `seconds`.
RunResult run(Kind kind, const Layout& layout, const Plan& plan, double seconds, bool quiet,
              int watch = -1, bool c_loop_file = false)
{
    Workdir dir;
    std::vector<std::unique_ptr<Board>> sims = start_boards(dir, layout);

    RunResult out;
    std::string label = std::string(KIND_NAMES[kind]) + ", " + layout.what;
    Contender program(command(kind, dir, layout, quiet, c_loop_file), dir);
    out.exec_t = program.exec_t;
    out.steady_from = program.exec_t + plan.warm_up_s;
    Sample first, last;
    if (watch >= 0) {
        while (program.running() && mono_now() < program.exec_t + FIRST_BYTE_WAIT_S &&
               std::isnan(sims[watch]->first_rx()))
            sleep_until(mono_now() + 0.005);
    } else {
        sleep_until(out.steady_from);
        if (program.running())
            first = program.sample();
        sleep_until(program.exec_t + seconds);
        if (program.running())
            last = program.sample();
    }
    Ending end = program.finish();
    for (auto& sim : sims)
        sim->stop();

    for (auto& sim : sims) {
        std::vector<double> probes;
        sim->received(nullptr, &probes);
        out.probes.push_back(probes);
        out.first_rx.push_back(sim->first_rx());
    }
    out.note = ending_note(label, end, program, dir);
    out.broken = !end.started || end.early;
    if (!end.started || end.early || std::isnan(last.t))  // no steady figures (or a run to the first byte)
        return out;
    double cpu_total = seconds_of(end.usage.ru_utime) + seconds_of(end.usage.ru_stime);
    out.cpu_whole_ms = cpu_total * 1000;
    out.cpu_whole_per_hour = cpu_total / (end.t - out.exec_t) * 3600;
    double window = last.t - first.t;
    out.steady_to = last.t;
    out.cpu_per_hour = (last.cpu_s - first.cpu_s) / window * 3600;
    out.wakeups_per_s = (last.switches - first.switches) / window;
    out.rss_mib = last.rss_kib / 1024;
    out.stdout_mib_per_day = (last.stdout_bytes - first.stdout_bytes) / window * 86400 / MIB;
    return out;
}

// ---- side by side on one CPU ----

// The last CPU this process may run on (the first one takes most of the machine's interrupts),
// or -1.
int last_cpu()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return -1;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET(cpu, &set))
            return cpu;
    return -1;
}

// While it lives, this process, and every child it starts meanwhile for good, runs on one CPU
// only; this process gets its own CPUs back at the end.
class PinnedTo {
public:
    explicit PinnedTo(int cpu)
    {
        CPU_ZERO(&saved_);
        if (cpu < 0 || sched_getaffinity(0, sizeof saved_, &saved_) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~PinnedTo()
    {
        if (pinned_)
            sched_setaffinity(0, sizeof saved_, &saved_);
    }
    PinnedTo(const PinnedTo&) = delete;
    PinnedTo& operator=(const PinnedTo&) = delete;

private:
    cpu_set_t saved_;
    bool pinned_ = false;
};

// Two programs run at once, each against a board of its own.
struct Pair {
    Kind kinds[2];
    double per_hour[2] = {NaN, NaN};  // seconds of CPU per hour, steady
    std::string note;
    bool broken = false;
};

constexpr double PAIR_STAGGER_S = 0.5;

// Runs two programs at once, each with its own simulated board, the two and their simulators all
// on one CPU, for plan.pair_s. Why: on this kind of virtual machine a wake-up that crosses to the
// other CPU costs several times one that stays, and where the scheduler puts a program and its
// simulator moves one program's figure by a third from one run to the next, more than the
// difference the goal is about. On one CPU no wake-up crosses, and the two programs share the
// same seconds of whatever else the machine does. The measure is the ratio of the two.
Pair side_by_side(Kind first, Kind second, const Layout& layout, const Plan& plan)
{
    Pair out;
    out.kinds[0] = first;
    out.kinds[1] = second;
    Workdir dirs[2];
    std::vector<std::unique_ptr<Board>> sims[2];
    std::unique_ptr<Contender> programs[2];
    {
        PinnedTo pinned(last_cpu());
        for (int i = 0; i < 2; ++i)
            sims[i] = start_boards(dirs[i], layout);
        // Half a second apart: both keep a 1 s grid from their start, and started at once their
        // rounds would fall on the same instant all run long, each exchange waiting behind the
        // other's and the one started first taking the cost. Apart, neither runs while the other
        // does, as on a machine where it is alone.
        for (int i = 0; i < 2; ++i) {
            if (i == 1)
                sleep_until(programs[0]->exec_t + PAIR_STAGGER_S);
            programs[i] = std::make_unique<Contender>(
                command(out.kinds[i], dirs[i], layout, true, false), dirs[i]);
        }
    }
    double from = std::max(programs[0]->exec_t, programs[1]->exec_t) + plan.warm_up_s;
    sleep_until(from);
    Sample start[2], end[2];
    for (int i = 0; i < 2; ++i)
        if (programs[i]->running())
            start[i] = programs[i]->sample();
    sleep_until(from + plan.pair_s - plan.warm_up_s);
    for (int i = 0; i < 2; ++i)
        if (programs[i]->running())
            end[i] = programs[i]->sample();
    for (int i = 0; i < 2; ++i) {
        Ending ending = programs[i]->finish();
        std::string label = format("%s beside %s, %s", KIND_NAMES[out.kinds[i]],
                                   KIND_NAMES[out.kinds[1 - i]], layout.what.c_str());
        out.note += ending_note(label, ending, *programs[i], dirs[i]);
        if (!ending.started || ending.early) {
            out.broken = true;
            continue;
        }
        out.per_hour[i] = (end[i].cpu_s - start[i].cpu_s) / (end[i].t - start[i].t) * 3600;
    }
    for (int i = 0; i < 2; ++i)
        for (auto& sim : sims[i])
            sim->stop();
    return out;
}

// ---- figures from the runs ----

// The intervals (ms) between one node's steady keep-alive probes.
std::vector<double> periods_ms(const RunResult& r, size_t node)
{
    std::vector<double> out;
    if (node >= r.probes.size())
        return out;
    const std::vector<double>& t = r.probes[node];
    for (size_t i = 1; i < t.size(); ++i)
        if (t[i - 1] >= r.steady_from)
            out.push_back((t[i] - t[i - 1]) * 1000);
    return out;
}

struct Period {
    double mean = NaN, min = NaN, max = NaN;
};

// One node's period over the rounds: the median of each round's mean, the least and the
// greatest interval of all rounds.
Period period_over(const std::vector<RunResult>& runs, size_t node)
{
    Period p;
    std::vector<double> means, all;
    for (const RunResult& r : runs) {
        std::vector<double> ms = periods_ms(r, node);
        if (ms.empty())
            continue;
        double sum = 0;
        for (double v : ms)
            sum += v;
        means.push_back(sum / static_cast<double>(ms.size()));
        all.insert(all.end(), ms.begin(), ms.end());
    }
    if (all.empty())
        return p;
    p.mean = median(means);
    p.min = *std::min_element(all.begin(), all.end());
    p.max = *std::max_element(all.begin(), all.end());
    return p;
}

// The spread (ms) of each whole steady keep-alive round: from the first board's probe to the
// last one's, as the simulators logged them. Silent nodes are left out.
std::vector<double> round_spreads_ms(const RunResult& r, const Layout& layout)
{
    std::vector<double> t;
    for (size_t i = 0; i < r.probes.size(); ++i)
        if (!layout.nodes[i].silent)
            for (double v : r.probes[i])
                if (v >= r.steady_from)
                    t.push_back(v);
    std::sort(t.begin(), t.end());
    std::vector<double> out;
    size_t boards = layout.board_count();
    for (size_t begin = 0; begin < t.size();) {
        size_t end = begin + 1;
        while (end < t.size() && t[end] - t[end - 1] < ROUND_GAP_S)
            ++end;
        if (end - begin == boards)
            out.push_back((t[end - 1] - t[begin]) * 1000);
        begin = end;
    }
    return out;
}

// How often a silent node was probed per minute of steady running (median over the silent nodes).
double silent_probes_per_minute(const RunResult& r, const Layout& layout)
{
    if (std::isnan(r.steady_to))
        return NaN;
    std::vector<double> rates;
    for (size_t i = 0; i < r.probes.size(); ++i) {
        if (!layout.nodes[i].silent)
            continue;
        double n = static_cast<double>(std::count_if(
            r.probes[i].begin(), r.probes[i].end(),
            [&r](double t) { return t >= r.steady_from && t <= r.steady_to; }));
        rates.push_back(n / (r.steady_to - r.steady_from) * 60);
    }
    return median(rates);
}

// A figure of each run, its median over the rounds.
template <class F>
double median_of(const std::vector<RunResult>& runs, F figure)
{
    std::vector<double> values;
    for (const RunResult& r : runs)
        values.push_back(figure(r));
    return median(values);
}

// ---- the table ----

struct Row {
    std::string figure;
    std::string value[KINDS];
    double number[KINDS] = {NaN, NaN, NaN};  // what the ratios compare
    std::string goal;
    std::string versus_c;  // the daemon / C column when it is not number's ratio
};

std::string number_text(double v, const char* fmt)
{
    return std::isnan(v) ? "n/a" : format(fmt, v);
}

// A row of single numbers, with the ratios of the daemon's to the others'.
Row number_row(const std::string& figure, const double (&v)[KINDS], const char* fmt,
               const std::string& goal = "")
{
    Row row{figure, {}, {v[0], v[1], v[2]}, goal, ""};
    for (int k = 0; k < KINDS; ++k)
        row.value[k] = number_text(v[k], fmt);
    return row;
}

// A figure measured for the daemon alone.
Row daemon_row(const std::string& figure, const std::string& value, const std::string& goal = "")
{
    Row row{figure, {value, "", ""}, {NaN, NaN, NaN}, goal, ""};
    return row;
}

std::string period_text(const Period& p)
{
    if (std::isnan(p.mean))
        return "n/a";
    return format("%.1f (%.1f-%.1f)", p.mean, p.min, p.max);
}

std::string ratio_text(double a, double b)
{
    if (std::isnan(a) || std::isnan(b) || b <= 0)
        return "";
    return format("%.2f x", a / b);
}

std::string verdict(bool met)
{
    return met ? " - met" : " - NOT met";
}

void print_table(const std::vector<Row>& rows)
{
    const char* head[] = {"figure", KIND_NAMES[0], KIND_NAMES[1], KIND_NAMES[2],
                          "daemon / C",     "daemon / pyserial", "goal (daemon)"};
    std::vector<std::vector<std::string>> cells;
    cells.emplace_back(std::begin(head), std::end(head));
    for (const Row& r : rows)
        cells.push_back({r.figure, r.value[0], r.value[1], r.value[2],
                         r.versus_c.empty() ? ratio_text(r.number[DAEMON], r.number[C_LOOP])
                                            : r.versus_c,
                         ratio_text(r.number[DAEMON], r.number[PYSERIAL]), r.goal});
    std::vector<size_t> width(cells[0].size(), 3);
    for (const auto& line : cells)
        for (size_t c = 0; c < line.size(); ++c)
            width[c] = std::max(width[c], line[c].size());
    auto print_line = [&](const std::vector<std::string>& line) {
        std::printf("|");
        for (size_t c = 0; c < line.size(); ++c)
            std::printf(" %-*s |", static_cast<int>(width[c]), line[c].c_str());
        std::printf("\n");
    };
    print_line(cells[0]);
    std::vector<std::string> rule;
    for (size_t w : width)
        rule.push_back(std::string(w, '-'));
    print_line(rule);
    for (size_t i = 1; i < cells.size(); ++i)
        print_line(cells[i]);
}

// ---- the in-process exchange ----

struct Exchanges {
    std::vector<double> ms;
    int rejected = 0;
};

// send_to_uart(fd, CMD_PROBE) in this process against one simulated board, one after another.
Exchanges time_exchanges()
{
    Workdir dir;
    Board board(dir.path + "/ttyUSB0", dir.path + "/board.log", false);
    for (double give_up = mono_now() + 10; !board.ready();) {
        if (mono_now() > give_up || board.exited())
            throw std::runtime_error("board_sim did not get ready");
        sleep_until(mono_now() + 0.005);
    }
    int fd = init_uart((dir.path + "/ttyUSB0").c_str(), 9600);
    if (fd < 0)
        throw std::runtime_error("init_uart failed on the simulated board");

    // send_to_uart traces every exchange on stdout: that would swamp the table, and the
    // terminal's writes would be timed too. stdout goes to /dev/null meanwhile.
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);

    Exchanges out;
    for (int i = 0; i < WARM_UP_EXCHANGES + EXCHANGES; ++i) {
        double start = mono_now();
        int rc = send_to_uart(fd, CMD_PROBE);
        double ms = (mono_now() - start) * 1000;
        if (i < WARM_UP_EXCHANGES)
            continue;
        out.ms.push_back(ms);
        if (rc != 0)
            ++out.rejected;
    }

    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close_uart(fd);
    return out;
}

int usage_error(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s [--quick] [--pairs] [BUILD_DIR]\n"
                 "  --quick     one round of short runs (about 2 minutes) instead of three\n"
                 "  --pairs     only the one-board pairs on one CPU (about 8 minutes; with\n"
                 "              --quick, 20 s)\n"
                 "  BUILD_DIR   take uart_watchdog, board_sim and keepalive_min from BUILD_DIR\n"
                 "              (default: the ones built with this bench)\n",
                 program);
    return 2;
}

// The machine's load average over the last minute, as /proc/loadavg gives it.
std::string load_average()
{
    std::istringstream in(read_text("/proc/loadavg"));
    std::string one;
    return in >> one ? one : "?";
}

// python3 as a program started with the safe PATH finds it, or "" when there is none.
std::string find_python()
{
    for (const char* dir : {"/usr/bin", "/bin"}) {
        std::string path = std::string(dir) + "/python3";
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return "";
}

// The set-ups every program runs, round after round.
enum SetupId { ONE_BOARD, MANY_BOARDS_SETUP, SILENT_MIX, BEHIND_SILENT, SETUPS };

struct Layouts {
    Layout one = boards_layout("1 board", 1, 0);
    Layout many = boards_layout("20 boards", MANY_BOARDS, 0);
    Layout mixed = boards_layout("20 boards and 5 silent devices", MANY_BOARDS + SILENT_AMONG,
                                 (MANY_BOARDS + SILENT_AMONG) / SILENT_AMONG);
    Layout behind = behind_silent_layout("1 board behind 50 silent nodes", SILENT_BEFORE, 1);
    Layout idle = behind_silent_layout("no board, 50 silent nodes", SILENT_BEFORE, 0);
};

struct Results {
    Exchanges exchanges;
    std::vector<RunResult> runs[SETUPS][KINDS];  // one a round
    std::vector<RunResult> c_loop_file;          // 1 board, the C loop replacing a file too
    RunResult idle;                              // the daemon alone, no board, 50 silent nodes
    RunResult loud_one, loud_many;               // the daemon without -quiet
    std::vector<Pair> pairs;                     // 1 board: the daemon beside the C loop
    std::vector<Pair> self_pairs;                // 1 board: the C loop beside itself
};

// The one-board pairs: the daemon beside the C loop, then the C loop beside itself.
void run_pairs(const Plan& plan, const Layouts& l, Results* out)
{
    // Which of the two starts first changes from one pair to the next.
    for (int i = 0; i < plan.pairs; ++i) {
        std::fprintf(stderr, "pair %d/%d: %s beside %s on one CPU, %s, %.0f s ...\n", i + 1,
                     plan.pairs, KIND_NAMES[DAEMON], KIND_NAMES[C_LOOP], l.one.what.c_str(),
                     plan.pair_s);
        out->pairs.push_back(i % 2 == 0 ? side_by_side(DAEMON, C_LOOP, l.one, plan)
                                       : side_by_side(C_LOOP, DAEMON, l.one, plan));
    }
    for (int i = 0; i < plan.self_pairs; ++i) {
        std::fprintf(stderr, "pair %d/%d: %s beside itself on one CPU, %s, %.0f s ...\n", i + 1,
                     plan.self_pairs, KIND_NAMES[C_LOOP], l.one.what.c_str(), plan.pair_s);
        out->self_pairs.push_back(side_by_side(C_LOOP, C_LOOP, l.one, plan));
    }
}

// Every run: the in-process exchanges, then the rounds (each set-up run by each program in
// turn, the first program moving on by one each round), then the daemon's runs of its own.
Results run_all(const Plan& plan, const Layouts& l)
{
    Results out;
    std::fprintf(stderr, "probe exchanges: %d in process ...\n", EXCHANGES);
    out.exchanges = time_exchanges();

    struct Setup {
        const Layout* layout;
        double seconds;
        int watch;  // the node whose first byte ends the run, or -1 for a run of `seconds`
    };
    const Setup setups[SETUPS] = {{&l.one, plan.one_board_s, -1},
                                  {&l.many, plan.many_s, -1},
                                  {&l.mixed, plan.silent_mix_s, -1},
                                  {&l.behind, 0, static_cast<int>(l.behind.last_board())}};
    for (int round = 0; round < plan.rounds; ++round) {
        for (int s = 0; s < SETUPS; ++s) {
            const Setup& setup = setups[s];
            for (int j = 0; j < KINDS; ++j) {
                Kind kind = static_cast<Kind>((round + j) % KINDS);
                std::string length = setup.watch >= 0 ? " (to the first byte)"
                                                      : format(", %.0f s", setup.seconds);
                std::fprintf(stderr, "round %d/%d: %s, %s%s ...\n", round + 1, plan.rounds,
                             KIND_NAMES[kind], setup.layout->what.c_str(), length.c_str());
                out.runs[s][kind].push_back(
                    run(kind, *setup.layout, plan, setup.seconds, true, setup.watch));
            }
            if (s == ONE_BOARD) {
                std::fprintf(stderr, "round %d/%d: %s replacing a file every 10 s, %s, %.0f s ...\n",
                             round + 1, plan.rounds, KIND_NAMES[C_LOOP], setup.layout->what.c_str(),
                             setup.seconds);
                out.c_loop_file.push_back(
                    run(C_LOOP, *setup.layout, plan, setup.seconds, true, -1, true));
            }
        }
    }
    run_pairs(plan, l, &out);
    std::fprintf(stderr, "uart_watchdog, %s, %.0f s ...\n", l.idle.what.c_str(), plan.idle_s);
    out.idle = run(DAEMON, l.idle, plan, plan.idle_s, true);
    std::fprintf(stderr, "uart_watchdog without -quiet, 1 board and 20 boards, %.0f s each ...\n",
                 plan.trace_s);
    out.loud_one = run(DAEMON, l.one, plan, plan.trace_s, false);
    out.loud_many = run(DAEMON, l.many, plan, plan.trace_s, false);
    return out;
}

// " - met" or " - NOT met" after a goal, nothing when the figure is missing.
std::string judged(double figure, bool met)
{
    return std::isnan(figure) ? "" : verdict(met);
}

// A row of one node's keep-alive period in each program's runs.
Row period_row(const std::string& figure, const std::vector<RunResult> (&runs)[KINDS], size_t node,
               bool goal)
{
    Row row{figure, {}, {NaN, NaN, NaN}, "", ""};
    Period p[KINDS];
    for (int k = 0; k < KINDS; ++k) {
        p[k] = period_over(runs[k], node);
        row.value[k] = period_text(p[k]);
    }
    if (goal)
        row.goal = "mean 1000 ms within 1 %" +
                   judged(p[DAEMON].mean, std::fabs(p[DAEMON].mean - 1000) <= 10);
    return row;
}

// A row of the round spreads in each program's runs: the median of the rounds' medians, the max.
Row spread_row(const std::string& figure, const std::vector<RunResult> (&runs)[KINDS],
               const Layout& layout)
{
    Row row{figure, {}, {NaN, NaN, NaN}, "", ""};
    for (int k = 0; k < KINDS; ++k) {
        std::vector<double> medians, all;
        for (const RunResult& r : runs[k]) {
            std::vector<double> spreads = round_spreads_ms(r, layout);
            medians.push_back(median(spreads));
            all.insert(all.end(), spreads.begin(), spreads.end());
        }
        row.value[k] = all.empty() ? "n/a"
                                   : format("%.2f / %.2f", median(medians),
                                            *std::max_element(all.begin(), all.end()));
    }
    return row;
}

// A row of one figure of each program's runs, the median over the rounds.
template <class F>
Row median_row(const std::string& figure, const std::vector<RunResult> (&runs)[KINDS], F of,
               const char* fmt)
{
    double v[KINDS];
    for (int k = 0; k < KINDS; ++k)
        v[k] = median_of(runs[k], of);
    return number_row(figure, v, fmt);
}

// The field of a run, as a figure for median_row.
auto field(double RunResult::*member)
{
    return [member](const RunResult& r) { return r.*member; };
}

// From exec to the node's first byte (ms).
auto first_byte_ms(size_t node)
{
    return [node](const RunResult& r) {
        return node < r.first_rx.size() ? (r.first_rx[node] - r.exec_t) * 1000 : NaN;
    };
}

// How far the C loop beside itself may stray from 1 x for the pairs to judge the goal: half the
// margin the goal leaves.
constexpr double PAIR_ERROR_ALLOWED = 0.10;

// The first / second ratios of the pairs that measured both programs.
std::vector<double> pair_ratios(const std::vector<Pair>& pairs)
{
    std::vector<double> ratios;
    for (const Pair& p : pairs)
        if (!std::isnan(p.per_hour[0]) && !std::isnan(p.per_hour[1]) && p.per_hour[1] > 0)
            ratios.push_back(p.per_hour[0] / p.per_hour[1]);
    return ratios;
}

// "median x (least-greatest)" of a non-empty list of ratios.
std::string ratios_text(const std::vector<double>& ratios)
{
    return format("%.2f x (%.2f-%.2f)", median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()));
}

// The side-by-side pairs of the daemon and the C loop: each one's median CPU over the pairs, and
// the median (least-greatest) of the pairs' own ratios, which the goal is judged on unless the C
// loop beside itself (self) strayed further from 1 x than PAIR_ERROR_ALLOWED in any pair.
Row pairs_row(const std::vector<Pair>& pairs, const std::vector<Pair>& self, const Plan& plan)
{
    std::vector<double> per_hour[KINDS], ratios;
    for (const Pair& p : pairs) {
        double of[KINDS] = {NaN, NaN, NaN};
        for (int i = 0; i < 2; ++i)
            of[p.kinds[i]] = p.per_hour[i];
        if (std::isnan(of[DAEMON]) || std::isnan(of[C_LOOP]) || of[C_LOOP] <= 0)
            continue;
        per_hour[DAEMON].push_back(of[DAEMON]);
        per_hour[C_LOOP].push_back(of[C_LOOP]);
        ratios.push_back(of[DAEMON] / of[C_LOOP]);
    }
    Row row{format("CPU, 1 board, beside the C loop on one CPU, %zu of %d pairs of %.0f s (s per hour)",
                   ratios.size(), plan.pairs, plan.pair_s),
            {}, {median(per_hour[DAEMON]), NaN, median(per_hour[C_LOOP])}, "", ""};
    for (int k : {DAEMON, C_LOOP})
        row.value[k] = number_text(row.number[k], "%.2f");
    if (ratios.empty())
        return row;
    double ratio = median(ratios);
    row.versus_c = ratios_text(ratios);
    std::vector<double> self_ratios = pair_ratios(self);
    double error = self.empty() || self_ratios.size() != self.size() ? NaN : 0;  // NaN: one failed
    for (double r : self_ratios)
        error = std::max(error, std::fabs(r - 1));
    if (std::isnan(error) || error > PAIR_ERROR_ALLOWED)
        row.goal = "<= 1.2 x C loop - not shown" +
                   (std::isnan(error) ? std::string(" (no C loop beside itself)")
                                      : format(" (the C loop beside itself off by %.0f %%)", error * 100));
    else
        row.goal = "<= 1.2 x C loop" + verdict(ratio <= 1.2);
    return row;
}

// The C loop beside itself: the median (least-greatest) of the first one's CPU over the second's,
// what a pair's ratio is off by when the two programs are the same.
Row self_pairs_row(const std::vector<Pair>& pairs, const Plan& plan)
{
    std::vector<double> ratios = pair_ratios(pairs);
    Row row{format("CPU, 1 board, the C loop beside itself on one CPU, %zu of %d pairs: first / "
                   "second",
                   ratios.size(), plan.self_pairs),
            {}, {NaN, NaN, NaN}, "", ""};
    if (!ratios.empty())
        row.value[C_LOOP] = ratios_text(ratios);
    return row;
}

std::vector<Row> table_rows(const Results& res, const Plan& plan, const Layouts& l)
{
    const auto& one = res.runs[ONE_BOARD];
    const auto& many = res.runs[MANY_BOARDS_SETUP];
    const auto& mixed = res.runs[SILENT_MIX];
    const auto& behind = res.runs[BEHIND_SILENT];
    std::vector<Row> rows;

    const Exchanges& ex = res.exchanges;
    double ex_median = percentile(ex.ms, 0.5), ex_p99 = percentile(ex.ms, 0.99);
    rows.push_back(daemon_row("probe exchange in process (send_to_uart), median / p99",
                              format("%.2f / %.2f ms", ex_median, ex_p99),
                              format("wire time %.2f ms (median %.2f x)", WIRE_PROBE_MS,
                                     ex_median / WIRE_PROBE_MS)));
    rows.push_back(daemon_row("probe exchanges not accepted",
                              format("%d of %zu", ex.rejected, ex.ms.size()), "0"));

    rows.push_back(period_row("keep-alive period (ms), 1 board: mean (min-max)", one, 0, false));
    rows.push_back(period_row("keep-alive period (ms), 20 boards, 1st: mean (min-max)", many,
                              l.many.first_board(), false));
    rows.push_back(period_row("keep-alive period (ms), 20 boards, 20th: mean (min-max)", many,
                              l.many.last_board(), true));
    rows.push_back(spread_row("round spread (ms), 20 boards: median / max", many, l.many));
    rows.push_back(
        spread_row("round spread (ms), 20 boards + 5 silent: median / max", mixed, l.mixed));
    rows.push_back(period_row("keep-alive period (ms), 20 boards + 5 silent, 20th: mean (min-max)",
                              mixed, l.mixed.last_board(), true));
    Row silent = median_row("probes per minute to a silent device, 20 boards + 5 silent", mixed,
                            [&l](const RunResult& r) { return silent_probes_per_minute(r, l.mixed); },
                            "%.1f");
    std::fill(std::begin(silent.number), std::end(silent.number), NaN);  // no ratio
    rows.push_back(silent);

    for (auto [runs, what] : {std::make_pair(&one, "1 board"), std::make_pair(&many, "20 boards")}) {
        Row cpu = median_row(format("CPU, %s (s per hour)", what), *runs,
                             field(&RunResult::cpu_per_hour), "%.2f");
        cpu.goal = "<= 1.2 x C loop" + judged(cpu.number[DAEMON] + cpu.number[C_LOOP],
                                              cpu.number[DAEMON] <= 1.2 * cpu.number[C_LOOP]);
        rows.push_back(cpu);
    }
    rows.push_back(pairs_row(res.pairs, res.self_pairs, plan));
    rows.push_back(self_pairs_row(res.self_pairs, plan));
    // The daemon rewrites its metrics file every 10 s: the C loop given a file of the same size
    // to replace (made anew and renamed) tells a file's cost from the loop's own.
    Row with_file{"CPU, 1 board, the C loop also replacing a 4 KiB file every 10 s (s per hour)",
                  {}, {median_of(one[DAEMON], field(&RunResult::cpu_per_hour)), NaN,
                       median_of(res.c_loop_file, field(&RunResult::cpu_per_hour))}, "", ""};
    for (int k = 0; k < KINDS; ++k)
        with_file.value[k] = k == PYSERIAL ? "" : number_text(with_file.number[k], "%.2f");
    rows.push_back(with_file);
    rows.push_back(median_row(format("CPU of a whole 1-board run of %.0f s, start and stop "
                                     "included (wait4, ms)",
                                     plan.one_board_s),
                              one, field(&RunResult::cpu_whole_ms), "%.1f"));
    rows.push_back(median_row("wake-ups per second, 1 board", one,
                              field(&RunResult::wakeups_per_s), "%.2f"));
    rows.push_back(median_row("wake-ups per second, 20 boards", many,
                              field(&RunResult::wakeups_per_s), "%.2f"));
    Row rss = median_row("VmRSS, 1 board (MiB)", one, field(&RunResult::rss_mib), "%.2f");
    rss.goal = "<= 1.0 MiB" + judged(rss.number[DAEMON], rss.number[DAEMON] <= 1.0);
    rows.push_back(rss);

    rows.push_back(median_row("start to first byte, 20th of 20 boards (ms)", many,
                              first_byte_ms(l.many.last_board()), "%.1f"));
    Row behind_row = median_row("start to first byte, 1 board behind 50 silent nodes (ms)", behind,
                                first_byte_ms(l.behind.last_board()), "%.1f");
    behind_row.goal = "< 150 ms" + judged(behind_row.number[DAEMON], behind_row.number[DAEMON] < 150);
    rows.push_back(behind_row);

    const RunResult& idle = res.idle;
    rows.push_back(daemon_row("probes per minute to a silent node, no board and 50 silent",
                              number_text(silent_probes_per_minute(idle, l.idle), "%.1f")));
    rows.push_back(daemon_row("wake-ups per second, no board and 50 silent nodes",
                              number_text(idle.wakeups_per_s, "%.2f")));
    rows.push_back(daemon_row("CPU, no board and 50 silent nodes (s per hour)",
                              number_text(idle.cpu_per_hour, "%.2f") +
                                  format(" (whole run %.2f)", idle.cpu_whole_per_hour),
                              "<= 5 s" + judged(idle.cpu_per_hour, idle.cpu_per_hour <= 5)));

    rows.push_back(median_row("stdout, 1 board, -quiet (MiB per day)", one,
                              field(&RunResult::stdout_mib_per_day), "%.3f"));
    rows.push_back(median_row("stdout, 20 boards, -quiet (MiB per day)", many,
                              field(&RunResult::stdout_mib_per_day), "%.3f"));
    rows.push_back(daemon_row("stdout, 1 board, without -quiet (MiB per day)",
                              number_text(res.loud_one.stdout_mib_per_day, "%.1f")));
    rows.push_back(daemon_row("stdout, 20 boards, without -quiet (MiB per day)",
                              number_text(res.loud_many.stdout_mib_per_day, "%.1f")));
    return rows;
}

// What went wrong in any run; true when a program could not start or ended by itself.
bool collect_notes(const Results& res, std::string* notes)
{
    bool broken = false;
    auto add = [&](const RunResult& r) {
        *notes += r.note;
        broken = broken || r.broken;
    };
    for (const auto& setup : res.runs)
        for (const auto& runs : setup)
            for (const RunResult& r : runs)
                add(r);
    for (const RunResult* r : {&res.idle, &res.loud_one, &res.loud_many})
        add(*r);
    for (const auto* pairs : {&res.pairs, &res.self_pairs})
        for (const Pair& p : *pairs) {
            *notes += p.note;
            broken = broken || p.broken;
        }
    return broken;
}

}  // namespace

int main(int argc, char* argv[])
{
    Plan plan = FULL_PLAN;
    bool pairs_only = false;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--quick") {
            plan = QUICK_PLAN;
        } else if (word == "--pairs") {
            pairs_only = true;
        } else if (!word.empty() && word[0] != '-') {
            g_board_sim = word + "/tools/board_sim";
            g_daemon = word + "/daemon/uart_watchdog";
            g_c_loop = word + "/bench/keepalive_min";
        } else {
            return usage_error(argv[0]);
        }
    }
    // Each program starts in its private folder, so a path relative to here would not do.
    for (std::string* program : {&g_board_sim, &g_daemon, &g_c_loop, &g_pyserial_loop}) {
        *program = std::filesystem::absolute(*program).string();
        if (access(program->c_str(), R_OK) != 0) {
            std::fprintf(stderr, "daemon_bench: %s is not there\n", program->c_str());
            return 1;
        }
    }
    g_python = find_python();
    if (g_python.empty())
        g_python = "/usr/bin/python3";  // its runs then say that it cannot start

    try {
        std::string load_at_start = load_average();
        const Layouts layouts;
        Results results;
        const char* pairs_text =
            "Pairs: two programs at once, each with its own board, all four processes on the last CPU,\n"
            "the second started half a second after the first; the pair's figure is the ratio of the two,\n"
            "its row the median (least-greatest) of them; which program starts first alternates. The goal\n"
            "is judged on the pairs only when the C loop beside itself stayed within %.0f %% of 1 x in\n"
            "every one of its pairs.\n";
        if (pairs_only) {
            run_pairs(plan, layouts, &results);
            std::printf("\n");
            print_table({pairs_row(results.pairs, results.self_pairs, plan),
                         self_pairs_row(results.self_pairs, plan)});
            std::printf("\n");
        } else {
            results = run_all(plan, layouts);
            std::printf("\n");
            print_table(table_rows(results, plan, layouts));
            std::printf(
                "\n%d round(s), programs in turn; medians over the rounds, min/max over all of them.\n"
                "Simulated boards at 9600 baud. Rates leave out the first %.0f s of each run (start-up):\n"
                "CPU = /proc/PID/schedstat (what wait4 reports at the end) after the warm-up and just\n"
                "before the stop; whole-run figures from wait4 rusage. Wake-ups = voluntary + involuntary\n"
                "context switches (/proc/PID/status). VmRSS read just before the stop.\n"
                "Round spread: first to last board's probe of one round, as the simulators log them;\n"
                "silent devices are not counted; while it has boards the daemon does not probe them after\n"
                "its scan, while both loops probe them every second and wait out their timeouts.\n"
                "Start to first byte: exec (CLOCK_MONOTONIC in the child) to the board's first rx.\n"
                "stdout: bytes written from the warm-up to the stop, scaled to a day (start lines left out).\n",
                plan.rounds, plan.warm_up_s);
        }
        std::printf(pairs_text, PAIR_ERROR_ALLOWED * 100);
        std::printf("Load average (1 min) at the start and at the end: %s and %s%s\n",
                    load_at_start.c_str(), load_average().c_str(),
                    pairs_only ? "." : "; other work on the\nmachine shows most in the periods' min-max and the round spreads' max.");

        std::string notes;
        bool broken = collect_notes(results, &notes);
        if (!notes.empty())
            std::printf("\nnotes:\n%s", notes.c_str());
        return broken ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "daemon_bench: %s\n", e.what());
        return 1;
    }
}
