// daemon_bench: probe exchange time, keep-alive period, CPU time and memory of uart_watchdog.
// Usage: daemon_bench [--quick] [BUILD_DIR]. Runs against simulated boards; restarts nothing.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "protocol.h"
#include "uart.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A probe on the wire at 9600 baud: 1 byte out and 3 back, 10 bits a byte.
constexpr double WIRE_PROBE_MS = 4 * 10 * 1000.0 / 9600;
constexpr int WARM_UP = 20;
constexpr int EXCHANGES = 500;
constexpr double KEEP_ALIVE_S = 12;
constexpr int MANY_BOARDS = 20;
// Periods thrown away at the front: the daemon's first cycles follow the start-up scan.
constexpr size_t SKIP_PERIODS = 2;

std::string g_board_sim = BOARD_SIM_PATH;
std::string g_daemon = UART_WATCHDOG_PATH;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void sleep_seconds(double s)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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

// A private folder for one run: bin/shutdown (a fake that only notes its arguments), the
// daemon's log and trace, the boards' nodes ttyUSB<n> and their event logs. Removed at the end.
class Workdir {
public:
    Workdir()
    {
        char tmpl[] = "/tmp/daemon_bench.XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        path = tmpl;
        std::filesystem::create_directory(path + "/bin");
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

    // What the fake shutdown was asked for; empty when the daemon never asked for a restart.
    std::string shutdowns() const { return read_text(path + "/shutdown.txt"); }

    std::string path;
};

// A board_sim child playing a board at `link` with the line timing of 9600 baud.
class Board {
public:
    Board(const std::string& link, const std::string& log) : log_(log)
    {
        std::vector<std::string> words = {g_board_sim, "--link",      link, "--log",
                                          log,         "--wire-baud", "9600"};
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
        for (auto start = Clock::now(); !ready();) {
            if (ms_since(start) > 5000 || waitpid(pid_, nullptr, WNOHANG) == pid_) {
                stop();
                throw std::runtime_error("board_sim did not get ready at " + link);
            }
            sleep_seconds(0.01);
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

    // SIGTERM: the simulator removes its link and exits.
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // Times (s) of the probes received after the daemon's timeout feed: its keep-alives.
    std::vector<double> keep_alive_probes() const
    {
        std::istringstream in(read_text(log_));
        std::vector<double> out;
        bool fed = false;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            double t = 0;
            std::string kind, byte, name;
            if (!(words >> t >> kind >> byte >> name) || kind != "rx")
                continue;
            if (name == "FEED")
                fed = true;
            else if (fed && name == "PROBE")
                out.push_back(t);
        }
        return out;
    }

private:
    std::string log_;
    pid_t pid_ = -1;
};

struct DaemonEnd {
    int status = 0;
    rusage usage{};
    double wall_s = 0;
};

// uart_watchdog as a child working in a Workdir, its stdout and stderr in trace.txt there.
class Daemon {
public:
    explicit Daemon(const std::string& dir)
    {
        std::vector<std::string> words = {g_daemon,      "-timeout",      "180",
                                          "-process_scan", "0",           "-restart_days",
                                          "0",             "-devices",    dir + "/ttyUSB*",
                                          "-log_file",     dir + "/runlog.txt"};
        std::vector<char*> argv = exec_args(words);
        // The real shutdown lives in /usr/sbin and /sbin, neither of them on this PATH: a
        // restart request can only reach the fake one.
        std::vector<std::string> env = {"PATH=" + dir + "/bin:/usr/bin:/bin"};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "PATH=", 5) != 0)
                env.emplace_back(*e);
        std::vector<char*> envp = exec_args(env);
        std::string trace = dir + "/trace.txt";

        // fork rather than posix_spawn: Linux carries the resident size a child had before exec
        // into its ru_maxrss. A vfork-style spawn brings the bench's whole peak along; a fork
        // child only the bench's private pages, which are fewer than the daemon's own.
        start_ = Clock::now();
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        if (pid_ == 0) {
            int out = open(trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || chdir(dir.c_str()) != 0)
                _exit(127);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            close(out);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    ~Daemon()
    {
        if (pid_ > 0)
            finish();
    }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // The daemon's own peak resident size so far in KiB (VmHWM, counted from its exec), or -1.
    long peak_rss_kib() const
    {
        std::istringstream in(read_text("/proc/" + std::to_string(pid_) + "/status"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stol(line.substr(6));
        return -1;
    }

    // SIGTERM, then its status and resource use.
    DaemonEnd finish()
    {
        DaemonEnd end;
        end.wall_s = ms_since(start_) / 1000;
        kill(pid_, SIGTERM);
        wait4(pid_, &end.status, 0, &end.usage);
        pid_ = -1;
        return end;
    }

private:
    pid_t pid_ = -1;
    Clock::time_point start_;
};

// A note when the daemon did not run until the bench ended it, or asked for a restart.
std::string run_note(const char* run, const DaemonEnd& end, const Workdir& dir)
{
    std::string note;
    if (WIFEXITED(end.status))
        note += std::string(run) + ": the daemon ended by itself, exit status " +
                std::to_string(WEXITSTATUS(end.status)) + "\n";
    else if (!(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGTERM))
        note += std::string(run) + ": the daemon died of signal " +
                std::to_string(WTERMSIG(end.status)) + "\n";
    std::string restarts = dir.shutdowns();
    if (!restarts.empty())
        note += std::string(run) + ": the daemon ran the (fake) shutdown: " + restarts;
    return note;
}

// Nearest-rank percentile, p in (0, 1].
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::max<size_t>(rank, 1) - 1];
}

struct Exchanges {
    std::vector<double> ms;
    int rejected = 0;
};

// send_to_uart(fd, CMD_PROBE) in this process against one simulated board, one after another.
Exchanges time_exchanges()
{
    Workdir dir;
    Board board(dir.path + "/ttyUSB0", dir.path + "/board.log");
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
    for (int i = 0; i < WARM_UP + EXCHANGES; ++i) {
        auto start = Clock::now();
        int rc = send_to_uart(fd, CMD_PROBE);
        double ms = ms_since(start);
        if (i < WARM_UP)
            continue;
        out.ms.push_back(ms);
        if (rc != 0)
            ++out.rejected;
    }

    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(fd);
    return out;
}

struct Period {
    double mean = 0, min = 0, max = 0;
    size_t count = 0;
};

// Intervals (ms) between successive keep-alive probes, the first SKIP_PERIODS left out.
Period period_of(const std::vector<double>& probes)
{
    Period p;
    for (size_t i = SKIP_PERIODS + 1; i < probes.size(); ++i) {
        double ms = (probes[i] - probes[i - 1]) * 1000;
        p.min = p.count == 0 ? ms : std::min(p.min, ms);
        p.max = p.count == 0 ? ms : std::max(p.max, ms);
        p.mean += ms;
        ++p.count;
    }
    if (p.count > 0)
        p.mean /= static_cast<double>(p.count);
    return p;
}

struct KeepAlive {
    std::vector<std::string> nodes;  // in the daemon's list order
    std::vector<Period> periods;     // one a node
    std::string note;
};

// The real daemon against `boards` simulated boards for `seconds`; the period each board saw.
KeepAlive run_keep_alive(int boards, double seconds)
{
    Workdir dir;
    KeepAlive out;
    for (int i = 0; i < boards; ++i)
        out.nodes.push_back("ttyUSB" + std::to_string(i));
    // The daemon lists the nodes as ls does in the C locale: ttyUSB0, ttyUSB1, ttyUSB10 ...
    std::sort(out.nodes.begin(), out.nodes.end());

    std::vector<std::unique_ptr<Board>> sims;
    for (const std::string& node : out.nodes)
        sims.push_back(std::make_unique<Board>(dir.path + "/" + node,
                                               dir.path + "/board-" + node + ".log"));
    Daemon daemon(dir.path);
    sleep_seconds(seconds);
    DaemonEnd end = daemon.finish();
    for (auto& sim : sims)
        sim->stop();

    for (auto& sim : sims)
        out.periods.push_back(period_of(sim->keep_alive_probes()));
    out.note = run_note((std::to_string(boards) + "-board run").c_str(), end, dir);
    return out;
}

struct Usage {
    double cpu_percent = 0;
    double wall_s = 0;
    long maxrss_kib = 0;
    long hwm_kib = 0;
    size_t keep_alives = 0;
    std::string note;
};

// The real daemon against one simulated board for `seconds`: its CPU time and peak memory.
Usage run_usage(double seconds)
{
    Workdir dir;
    Board board(dir.path + "/ttyUSB0", dir.path + "/board.log");
    Daemon daemon(dir.path);
    sleep_seconds(seconds);
    Usage out;
    out.hwm_kib = daemon.peak_rss_kib();
    DaemonEnd end = daemon.finish();
    board.stop();

    auto secs = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
    };
    double cpu_s = secs(end.usage.ru_utime) + secs(end.usage.ru_stime);
    out.wall_s = end.wall_s;
    out.cpu_percent = cpu_s / end.wall_s * 100;
    out.maxrss_kib = end.usage.ru_maxrss;
    out.keep_alives = board.keep_alive_probes().size();
    out.note = run_note("CPU/memory run", end, dir);
    return out;
}

std::string format(const char* fmt, double a, double b = 0, double c = 0)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

void row(const std::string& measure, const std::string& value, const std::string& target)
{
    std::printf("  %-50s %-26s %s\n", measure.c_str(), value.c_str(), target.c_str());
}

void period_row(const std::string& measure, const Period& p, int boards)
{
    std::string value = p.count == 0 ? "no keep-alives"
                                     : format("%.1f / %.1f / %.1f", p.mean, p.min, p.max);
    row(measure, value,
        format("~%.0f (1 s sleep + %.0f x 4.17)", 1000 + boards * WIRE_PROBE_MS, boards));
}

int usage_error(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s [--quick] [BUILD_DIR]\n"
                 "  --quick     CPU and memory over 10 s instead of 60 s\n"
                 "  BUILD_DIR   take BUILD_DIR/daemon/uart_watchdog and BUILD_DIR/tools/board_sim\n"
                 "              (default: the ones built with this bench)\n",
                 program);
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    double usage_seconds = 60;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--quick") {
            usage_seconds = 10;
        } else if (!word.empty() && word[0] != '-') {
            g_board_sim = word + "/tools/board_sim";
            g_daemon = word + "/daemon/uart_watchdog";
        } else {
            return usage_error(argv[0]);
        }
    }
    // The daemon starts in its private folder, so a path relative to here would not find it.
    g_board_sim = std::filesystem::absolute(g_board_sim).string();
    g_daemon = std::filesystem::absolute(g_daemon).string();
    for (const std::string& program : {g_board_sim, g_daemon}) {
        if (access(program.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "daemon_bench: %s is not there\n", program.c_str());
            return 1;
        }
    }

    try {
        std::fprintf(stderr, "probe exchanges: %d in process ...\n", EXCHANGES);
        Exchanges ex = time_exchanges();
        std::fprintf(stderr, "keep-alive: daemon and 1 board, %.0f s ...\n", KEEP_ALIVE_S);
        KeepAlive one = run_keep_alive(1, KEEP_ALIVE_S);
        std::fprintf(stderr, "keep-alive: daemon and %d boards, %.0f s ...\n", MANY_BOARDS,
                     KEEP_ALIVE_S);
        KeepAlive many = run_keep_alive(MANY_BOARDS, KEEP_ALIVE_S);
        std::fprintf(stderr, "CPU and memory: daemon and 1 board, %.0f s ...\n", usage_seconds);
        Usage use = run_usage(usage_seconds);

        double median = percentile(ex.ms, 0.5);
        double p99 = percentile(ex.ms, 0.99);
        size_t served = 0;
        for (const Period& p : many.periods)
            served += p.count > 0 ? 1 : 0;

        std::printf("\n");
        row("measure", "value", "target");
        row("probe exchange median / p99 (ms)", format("%.2f / %.2f", median, p99),
            format("<= %.2f (1.2 x %.2f)", 1.2 * WIRE_PROBE_MS, WIRE_PROBE_MS));
        row("probe exchange median / wire time", format("%.2f x", median / WIRE_PROBE_MS),
            "<= 1.2 x");
        double within = 0;
        for (double ms : ex.ms)
            within += ms <= 1.2 * WIRE_PROBE_MS ? 1 : 0;
        row("probe exchanges within 1.2 x wire time",
            format("%.0f %%", 100 * within / static_cast<double>(ex.ms.size())), ">= 50 %");
        row("probe exchanges not accepted",
            format("%.0f of %.0f", ex.rejected, static_cast<double>(ex.ms.size())), "0");
        period_row("keep-alive, 1 board: mean/min/max (ms)", one.periods[0], 1);
        period_row("keep-alive, " + std::to_string(MANY_BOARDS) + " boards, " +
                       many.nodes.front() + ": mean/min/max (ms)",
                   many.periods.front(), MANY_BOARDS);
        period_row("keep-alive, " + std::to_string(MANY_BOARDS) + " boards, " +
                       many.nodes.back() + ": mean/min/max (ms)",
                   many.periods.back(), MANY_BOARDS);
        row("boards kept alive in the " + std::to_string(MANY_BOARDS) + "-board run",
            format("%.0f of %.0f", static_cast<double>(served), MANY_BOARDS),
            std::to_string(MANY_BOARDS));
        row("daemon CPU over " + format("%.0f s", use.wall_s) + " (% of one core)",
            format("%.4f", use.cpu_percent), "< 0.1");
        // ru_maxrss also counts the child's copy of the bench from before exec; VmHWM, read
        // just before the stop, is the daemon's own. The two can differ by some pages.
        row("daemon peak RSS, wait4 ru_maxrss (MiB)",
            format("%.2f", static_cast<double>(use.maxrss_kib) / 1024), "< 4");
        row("daemon peak RSS, /proc VmHWM (MiB)",
            use.hwm_kib < 0 ? "n/a" : format("%.2f", static_cast<double>(use.hwm_kib) / 1024),
            "< 4");
        row("keep-alives the board got in that run",
            format("%.0f", static_cast<double>(use.keep_alives)), format("~%.0f", use.wall_s));

        std::string notes = one.note + many.note + use.note;
        if (!notes.empty()) {
            std::printf("\nnotes:\n%s", notes.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "daemon_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
