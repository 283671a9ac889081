// Test helpers: run the board simulator as a child process and read its event log.
#include "sim_board.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

bool is_hex_byte(const std::string& token)
{
    return token.size() == 2 && std::isxdigit(static_cast<unsigned char>(token[0])) &&
           std::isxdigit(static_cast<unsigned char>(token[1]));
}

// Parses "<t> <kind> <rest>"; returns false for a line that is not an event.
bool parse_line(const std::string& line, SimEvent& ev)
{
    std::istringstream in(line);
    if (!(in >> ev.t >> ev.kind))
        return false;
    std::string token;
    if (ev.kind == "rx" || ev.kind == "tx" || ev.kind == "drop" || ev.kind == "miss") {
        while (in >> token) {
            if (!is_hex_byte(token)) {
                ev.name = token;
                break;
            }
            ev.bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
        }
    }
    std::getline(in >> std::ws, ev.detail);
    return true;
}

void sleep_seconds(double s)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(s);
    ts.tv_nsec = static_cast<long>((s - static_cast<double>(ts.tv_sec)) * 1e9);
    nanosleep(&ts, nullptr);
}

}  // namespace

double mono_now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int open_raw_port(const std::string& path)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        close(fd);
        return -1;
    }
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

SimBoard::SimBoard(std::vector<std::string> args, std::string link) : link_(std::move(link))
{
    char tmpl[] = "/tmp/sim_board.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    dir_ = tmpl;
    log_path_ = dir_ + "/events.log";

    args.insert(args.begin(), BOARD_SIM_PATH);
    args.push_back("--log");
    args.push_back(log_path_);
    if (!link_.empty()) {
        args.push_back("--link");
        args.push_back(link_);
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    // The simulator prints its slave path on stdout too; the log has it already.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        rmdir(dir_.c_str());
        throw std::runtime_error(std::string("cannot start " BOARD_SIM_PATH ": ") + std::strerror(rc));
    }
    pid_ = pid;

    // Poll rather than wait_for: a simulator that rejects its arguments exits at once.
    bool ready = false;
    for (double deadline = mono_now() + 5.0; !ready && running() && mono_now() < deadline;) {
        std::vector<SimEvent> evs = events();
        ready = !evs.empty() && evs[0].kind == "ready";
        if (!ready)
            sleep_seconds(0.01);
    }
    if (!ready) {
        std::string log = log_text();
        stop();
        unlink(log_path_.c_str());
        rmdir(dir_.c_str());
        throw std::runtime_error("board_sim did not get ready; log: " + log);
    }
    std::istringstream in(events()[0].detail);
    in >> slave_path_;
}

SimBoard::~SimBoard()
{
    stop();
    // A simulator that could not clean up leaves its link behind; take it away if it is ours.
    if (!link_.empty()) {
        char buf[4096];
        ssize_t n = readlink(link_.c_str(), buf, sizeof buf - 1);
        if (n >= 0 && slave_path_ == std::string(buf, static_cast<size_t>(n)))
            unlink(link_.c_str());
    }
    unlink(log_path_.c_str());
    rmdir(dir_.c_str());
}

const std::string& SimBoard::slave_path() const
{
    return slave_path_;
}

std::string SimBoard::log_text() const
{
    std::ifstream in(log_path_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<SimEvent> SimBoard::events() const
{
    std::vector<SimEvent> out;
    std::string text = log_text();
    size_t pos = 0;
    size_t end;
    // Only whole lines: the simulator may be halfway through writing the last one.
    while ((end = text.find('\n', pos)) != std::string::npos) {
        SimEvent ev;
        if (parse_line(text.substr(pos, end - pos), ev))
            out.push_back(std::move(ev));
        pos = end + 1;
    }
    return out;
}

std::vector<std::vector<uint8_t>> SimBoard::received() const
{
    std::vector<std::vector<uint8_t>> out;
    for (const SimEvent& ev : events())
        if (ev.kind == "rx")
            out.push_back(ev.bytes);
    return out;
}

bool SimBoard::wait_for(const std::function<bool(const std::vector<SimEvent>&)>& pred,
                        double seconds) const
{
    double deadline = mono_now() + seconds;
    for (;;) {
        if (pred(events()))
            return true;
        if (mono_now() >= deadline)
            return false;
        sleep_seconds(0.01);
    }
}

bool SimBoard::running() const
{
    if (pid_ < 0)
        return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        pid_ = -1;
        return false;
    }
    return true;
}

void SimBoard::stop()
{
    if (!running())
        return;
    kill(pid_, SIGTERM);
    // Give it 5 s to clean up, then make sure it does not outlive the test.
    double deadline = mono_now() + 5.0;
    while (running()) {
        if (mono_now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return;
        }
        sleep_seconds(0.005);
    }
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int run_shell(const std::string& command, std::string* output)
{
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr)
        return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        output->append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

namespace {

// "Wed Dec 16 21:46:53 2026": letters, digits and blanks in asctime's fixed places.
bool is_asctime(const std::string& s, size_t at)
{
    static const char shape[] = "aaa aaa _d dd:dd:dd dddd";
    if (s.size() < at + sizeof shape - 1)
        return false;
    for (size_t i = 0; i + 1 < sizeof shape; ++i) {
        unsigned char c = static_cast<unsigned char>(s[at + i]);
        bool ok = shape[i] == 'a'   ? std::isalpha(c) != 0
                  : shape[i] == 'd' ? std::isdigit(c) != 0
                  : shape[i] == '_' ? (c == ' ' || std::isdigit(c) != 0)
                                    : c == static_cast<unsigned char>(shape[i]);
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

std::string unstamp(const std::string& text)
{
    const size_t stamp_len = 24;
    std::string out;
    size_t pos = 0;
    for (size_t at = text.find("[ "); at != std::string::npos; at = text.find("[ ", at + 1)) {
        if (at < pos || !is_asctime(text, at + 2) || text.compare(at + 2 + stamp_len, 2, " ]") != 0)
            continue;
        out.append(text, pos, at - pos).append("[ T ]");
        pos = at + 2 + stamp_len + 2;
    }
    return out.append(text, pos, std::string::npos);
}

RxWindow rx_window(const std::vector<SimEvent>& events, const std::vector<uint8_t>& bytes,
                   double since)
{
    RxWindow w;
    for (const SimEvent& e : events) {
        if (e.kind != "rx" || e.t < since || e.bytes != bytes)
            continue;
        if (w.count++ == 0)
            w.first = e.t;
        else
            w.widest = std::max(w.widest, e.t - w.last);
        w.last = e.t;
    }
    return w;
}

bool wait_until(const std::function<bool()>& pred, double seconds)
{
    for (double end = mono_now() + seconds;; sleep_seconds(0.01)) {
        if (pred())
            return true;
        if (mono_now() >= end)
            return false;
    }
}
