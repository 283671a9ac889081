// Board simulator: plays the USB watchdog board on a pseudo-terminal and logs every exchange.
#include "protocol.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr double NEVER = std::numeric_limits<double>::infinity();
// A frame whose remaining bytes do not follow within this time is dropped, as the board does.
constexpr double FRAME_GATHER_S = 0.2;
// Timeout the board counts down before it has ever been fed, in units.
constexpr int DEFAULT_TIMEOUT_UNITS = 18;
constexpr uint8_t SOUND_ON_REPLY = 0xF4;
constexpr uint8_t QUERY_RESETS_REPLY = 0xE4;

volatile sig_atomic_t g_stop = 0;

// SIGINT/SIGTERM: asks the main loop to clean up and exit.
void on_signal(int)
{
    g_stop = 1;
}

// CLOCK_MONOTONIC in seconds, the clock of every log line.
double mono_now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Bytes as upper-case two-digit hex separated by blanks: "E0 3F".
std::string hex(const Bytes& bytes)
{
    std::string out;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        if (!out.empty())
            out += ' ';
        out += buf;
    }
    return out;
}

struct Options {
    std::string link;
    std::string log;
    int version = 0x0384;
    int resets = 0;
    long unit_ms = 10000;
    long wire_baud = 0;  // 0: no line timing
    bool silent = false;
    bool garbage = false;
    long split_ms = -1;  // <0: replies go out in one piece
    long late_ms = 0;
    double mute_after = -1;
    double mute_for = -1;  // <0: a mute board stays mute
    double hangup_after = -1;
    long miss_every = 0;  // 0: every reply goes out
};

const char USAGE[] =
    "usage: board_sim [options]\n"
    "Plays a USB watchdog board on a pseudo-terminal and logs what it receives and sends.\n"
    "  --link PATH         symlink PATH to the pseudo-terminal (removed at exit)\n"
    "  --log FILE          event log to FILE instead of stdout\n"
    "  --version HEX       firmware version, 4 hex digits (default 0384; 0000: not a board)\n"
    "  --resets N          reset count answered to a reset query (0-255, default 0)\n"
    "  --unit-ms MS        length of one timeout unit (default 10000)\n"
    "  --wire-baud B       take as long as a serial line at B baud (10 bits a byte)\n"
    "  --silent            never answer\n"
    "  --split MS          send each reply as its first byte, then the rest MS ms later\n"
    "  --late MS           send each reply MS ms late\n"
    "  --garbage           answer with the right length but each byte inverted\n"
    "  --mute-after SEC    stop answering after SEC seconds\n"
    "  --mute-for SEC      with --mute-after: answer again SEC seconds after going mute\n"
    "  --hangup-after SEC  after SEC seconds close the port as when unplugged, then exit\n"
    "  --miss-every N      leave every Nth reply out (the command still acts)\n"
    "  --help              this text\n";

// Parses a whole decimal integer within [min, max] into out; false otherwise.
bool parse_long(const char* text, long min, long max, long& out)
{
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max)
        return false;
    out = v;
    return true;
}

// Parses a whole non-negative number of seconds into out; false otherwise.
bool parse_seconds(const char* text, double& out)
{
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v) || v < 0)
        return false;
    out = v;
    return true;
}

// Parses exactly four hex digits into out; false otherwise.
bool parse_version(const char* text, int& out)
{
    if (std::strlen(text) != 4)
        return false;
    for (const char* p = text; *p; ++p)
        if (!std::isxdigit(static_cast<unsigned char>(*p)))
            return false;
    out = static_cast<int>(std::strtol(text, nullptr, 16));
    return true;
}

// Fills opts from argv; returns 0 to run, 1 after --help, 2 on a bad option (message on stderr).
int parse_options(int argc, char** argv, Options& opts)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool has_value = false;
        size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.erase(eq);
            has_value = true;
        }
        auto flag = [&](bool& target) {
            if (has_value)
                return false;
            target = true;
            return true;
        };
        auto next = [&]() -> const char* {
            if (has_value)
                return value.c_str();
            if (i + 1 >= argc)
                return nullptr;
            return argv[++i];
        };

        bool ok = true;
        long n = 0;
        const char* v = nullptr;
        if (arg == "--help") {
            std::fputs(USAGE, stdout);
            return 1;
        } else if (arg == "--silent") {
            ok = flag(opts.silent);
        } else if (arg == "--garbage") {
            ok = flag(opts.garbage);
        } else if (arg == "--link") {
            ok = (v = next()) != nullptr && *v != '\0';
            if (ok)
                opts.link = v;
        } else if (arg == "--log") {
            ok = (v = next()) != nullptr && *v != '\0';
            if (ok)
                opts.log = v;
        } else if (arg == "--version") {
            ok = (v = next()) != nullptr && parse_version(v, opts.version);
        } else if (arg == "--resets") {
            ok = (v = next()) != nullptr && parse_long(v, 0, 255, n);
            opts.resets = static_cast<int>(n);
        } else if (arg == "--unit-ms") {
            ok = (v = next()) != nullptr && parse_long(v, 1, 86400000, opts.unit_ms);
        } else if (arg == "--wire-baud") {
            ok = (v = next()) != nullptr && parse_long(v, 1, 10000000, opts.wire_baud);
        } else if (arg == "--split") {
            ok = (v = next()) != nullptr && parse_long(v, 0, 3600000, opts.split_ms);
        } else if (arg == "--late") {
            ok = (v = next()) != nullptr && parse_long(v, 0, 3600000, opts.late_ms);
        } else if (arg == "--mute-after") {
            ok = (v = next()) != nullptr && parse_seconds(v, opts.mute_after);
        } else if (arg == "--mute-for") {
            ok = (v = next()) != nullptr && parse_seconds(v, opts.mute_for);
        } else if (arg == "--hangup-after") {
            ok = (v = next()) != nullptr && parse_seconds(v, opts.hangup_after);
        } else if (arg == "--miss-every") {
            ok = (v = next()) != nullptr && parse_long(v, 1, 1000000, opts.miss_every);
        } else {
            std::fprintf(stderr, "board_sim: unknown option '%s' (see --help)\n", argv[i]);
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "board_sim: bad or missing value for %s (see --help)\n",
                         arg.c_str());
            return 2;
        }
    }
    return 0;
}

class EventLog {
public:
    explicit EventLog(FILE* out) : out_(out) {}

    // Writes "<monotonic seconds> <text>" as one line and flushes it.
    void line(const std::string& text)
    {
        std::fprintf(out_, "%.6f %s\n", mono_now(), text.c_str());
        std::fflush(out_);
    }

private:
    FILE* out_;
};

// A reply piece waiting for its time to be written to the master.
struct TimedWrite {
    double at;
    Bytes bytes;
    bool reset_after;  // the board resets the machine once this piece is out
};

class Board {
public:
    Board(const Options& opts, EventLog& log, int master)
        : opts_(opts), log_(log), master_(master),
          unit_s_(static_cast<double>(opts.unit_ms) / 1000.0),
          byte_s_(opts.wire_baud > 0 ? 10.0 / static_cast<double>(opts.wire_baud) : 0.0)
    {
    }

    // Takes bytes the host wrote, read at time t: logs and answers each whole command.
    void receive(const uint8_t* data, size_t n, double t)
    {
        for (size_t i = 0; i < n; ++i) {
            if (partial_.empty())
                partial_since_ = t;
            partial_.push_back(data[i]);
            if (partial_.size() == command_length(partial_[0])) {
                Bytes cmd;
                cmd.swap(partial_);
                command(cmd, t);
            }
        }
    }

    // Runs whatever fell due by now: frame drop, countdown expiry, mute, due writes.
    void tick(double now)
    {
        if (!partial_.empty() && now >= partial_since_ + FRAME_GATHER_S) {
            log_.line("drop " + hex(partial_));
            partial_.clear();
        }
        if (armed_ && now >= deadline_) {
            armed_ = false;
            log_.line("reset timeout");
        }
        if (!muted_ && mute_at_ <= now) {
            muted_ = true;
            mute_at_ = NEVER;
            if (opts_.mute_for >= 0)
                unmute_at_ = now + opts_.mute_for;
            queue_.clear();
            log_.line("mute");
        }
        if (muted_ && unmute_at_ <= now) {
            muted_ = false;
            unmute_at_ = NEVER;
            log_.line("unmute");
        }
        write_due(now);
    }

    // Earliest time tick() has something to do; NEVER when nothing is pending.
    double next_wakeup() const
    {
        double next = NEVER;
        if (!partial_.empty())
            next = std::min(next, partial_since_ + FRAME_GATHER_S);
        if (armed_)
            next = std::min(next, deadline_);
        if (!muted_)
            next = std::min(next, mute_at_);
        else
            next = std::min(next, unmute_at_);
        if (!queue_.empty() && !blocked_)
            next = std::min(next, queue_.front().at);
        return next;
    }

    // True when a write hit a full buffer: wait for POLLOUT on the master.
    bool blocked() const { return blocked_; }
    void unblock() { blocked_ = false; }

    void set_mute_at(double t) { mute_at_ = t; }

private:
    // Logs one whole command read at t, acts on it and queues its reply.
    void command(const Bytes& c, double t)
    {
        uint8_t b = c[0];
        std::string text = "rx " + hex(c) + " ";
        Bytes reply;
        bool reset = false;

        if (b >= CMD_FEED && b <= CMD_FEED_MAX) {
            text += "FEED " + std::to_string(b * 10) + "s";
            // A timeout byte sets the countdown and ends a disable.
            timeout_units_ = b;
            disabled_ = false;
            arm(t);
            reply = {b};
        } else if (b == CMD_PROBE) {
            text += "PROBE";
            // A disabled board still answers, but only a timeout byte starts it counting again.
            if (!disabled_)
                arm(t);
            reply = {PROBE_REPLY, static_cast<uint8_t>(opts_.version >> 8),
                     static_cast<uint8_t>(opts_.version & 0xFF)};
        } else if (b == CMD_DISPLAY) {
            text += "DISPLAY " + display_text(c);
        } else if (b == CMD_SET_NUMBER) {
            text += "SET_NUMBER " + std::to_string(c[1] * 256 + c[2]);
        } else if (b == CMD_QUERY_RESETS) {
            text += "QUERY_RESETS";
            reply = {QUERY_RESETS_REPLY, static_cast<uint8_t>(opts_.resets)};
        } else if (b == CMD_SOUND_ON) {
            text += "SOUND_ON";
            reply = {SOUND_ON_REPLY, 0x00, 0x00};
        } else if (b == CMD_SOUND_OFF) {
            text += "SOUND_OFF";
        } else if (b == CMD_DISABLE) {
            text += "DISABLE";
            armed_ = false;
            disabled_ = true;
        } else if (b == CMD_RESET_NOW) {
            text += "RESET_NOW";
            armed_ = false;
            reply = {0x00};
            reset = true;
        } else {
            text += "UNKNOWN";
        }
        log_.line(text);

        double done = t;
        if (byte_s_ > 0) {
            // On a real line the command's bytes arrive one after another, behind any still on the way.
            done = std::max(t, rx_line_free_) + static_cast<double>(c.size()) * byte_s_;
            rx_line_free_ = done;
        }
        if (reply.empty() || opts_.silent || muted_) {
            if (reset)
                log_.line("reset command");
            return;
        }
        if (opts_.miss_every > 0 && ++answerable_ % opts_.miss_every == 0) {
            log_.line("miss " + hex(reply));
            if (reset)
                log_.line("reset command");
            return;
        }
        if (opts_.garbage)
            for (uint8_t& r : reply)
                r = static_cast<uint8_t>(~r);
        schedule(reply, done + static_cast<double>(opts_.late_ms) / 1000.0, reset);
    }

    // Restarts the countdown from t with the current timeout.
    void arm(double t)
    {
        armed_ = true;
        deadline_ = t + timeout_units_ * unit_s_;
    }

    // Queues the reply's pieces from time base on, keeping the order of everything queued before.
    void schedule(const Bytes& reply, double base, bool reset)
    {
        double split = opts_.split_ms >= 0 ? static_cast<double>(opts_.split_ms) / 1000.0 : -1;
        std::vector<TimedWrite> pieces;
        if (byte_s_ > 0) {
            for (size_t i = 0; i < reply.size(); ++i) {
                double at = base + static_cast<double>(i + 1) * byte_s_;
                if (split >= 0 && i > 0)
                    at += split;
                pieces.push_back({at, {reply[i]}, false});
            }
        } else if (split >= 0 && reply.size() > 1) {
            pieces.push_back({base, {reply[0]}, false});
            pieces.push_back({base + split, Bytes(reply.begin() + 1, reply.end()), false});
        } else {
            pieces.push_back({base, reply, false});
        }
        pieces.back().reset_after = reset;

        for (TimedWrite& p : pieces) {
            if (!queue_.empty())
                p.at = std::max(p.at, queue_.back().at + byte_s_);
            queue_.push_back(std::move(p));
        }
    }

    // Writes every queued piece whose time has come, logging each write.
    void write_due(double now)
    {
        while (!queue_.empty() && !blocked_ && queue_.front().at <= now) {
            TimedWrite& w = queue_.front();
            ssize_t n = ::write(master_, w.bytes.data(), w.bytes.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // The host is not reading and the terminal's buffer is full: wait until it drains.
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    blocked_ = true;
                    return;
                }
                log_.line(std::string("error write ") + std::strerror(errno));
                queue_.pop_front();
                continue;
            }
            size_t written = static_cast<size_t>(n);
            log_.line("tx " + hex(Bytes(w.bytes.begin(), w.bytes.begin() + n)));
            if (written < w.bytes.size()) {
                w.bytes.erase(w.bytes.begin(), w.bytes.begin() + n);
                continue;
            }
            bool reset = w.reset_after;
            queue_.pop_front();
            if (reset)
                log_.line("reset command");
        }
    }

    // The character a seven-segment pattern shows, '?' when it is none the host sends.
    static char segment_char(uint8_t pattern)
    {
        int d = segment_digit(pattern);
        if (d >= 0)
            return static_cast<char>('0' + d);
        if (pattern == SEGMENT_LETTER_D)
            return 'd';
        if (pattern == SEGMENT_DASH)
            return '-';
        return '?';
    }

    // What a display frame shows: "HH:MM" for a time frame, "d-xx" for a count frame.
    static std::string display_text(const Bytes& c)
    {
        std::string shown;
        for (size_t i = 1; i <= 4; ++i)
            shown += segment_char(c[i]);
        if (c[5] == DISPLAY_ATTR_TIME)
            return shown.substr(0, 2) + ":" + shown.substr(2);
        if (c[5] == DISPLAY_ATTR_COUNT)
            return shown;
        return shown + " attr=" + hex({c[5]});
    }

    const Options& opts_;
    EventLog& log_;
    int master_;
    double unit_s_;
    double byte_s_;  // one byte on the line in seconds, 0 without line timing

    Bytes partial_;
    double partial_since_ = 0;
    bool armed_ = false;
    double deadline_ = 0;
    int timeout_units_ = DEFAULT_TIMEOUT_UNITS;
    bool disabled_ = false;  // after CMD_DISABLE, until the next timeout byte
    long answerable_ = 0;    // replies due so far, for --miss-every
    double rx_line_free_ = 0;
    std::deque<TimedWrite> queue_;
    bool blocked_ = false;
    bool muted_ = false;
    double mute_at_ = NEVER;
    double unmute_at_ = NEVER;
};

// Opens a pseudo-terminal; returns the master and fills slave_fd and slave_path, or -1.
int open_pty(int& slave_fd, std::string& slave_path)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0)
        return -1;
    const char* name = nullptr;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr) {
        close(master);
        return -1;
    }
    slave_path = name;
    // Keep a slave descriptor open for the whole run: when the last slave descriptor closes the
    // master reads EIO and polls as hung up, so a client closing and reopening the port would
    // look like an unplugged board and the poll loop would spin.
    slave_fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    if (slave_fd < 0 || tcgetattr(slave_fd, &tio) != 0) {
        if (slave_fd >= 0)
            close(slave_fd);
        close(master);
        return -1;
    }
    // Raw before anyone sees the path: a new pty echoes, so the board's replies would come back
    // to the master as if the host had sent them, and its output processing would turn 0x0A
    // into 0x0D 0x0A. The settings stay while our descriptor keeps the terminal alive.
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(slave_fd, TCSANOW, &tio) != 0) {
        close(slave_fd);
        close(master);
        return -1;
    }
    return master;
}

// Points link at target, replacing an old symlink atomically; refuses to replace anything else.
bool make_link(const std::string& link, const std::string& target)
{
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        std::fprintf(stderr, "board_sim: %s exists and is not a symlink\n", link.c_str());
        return false;
    }
    std::string tmp = link + ".tmp" + std::to_string(getpid());
    unlink(tmp.c_str());
    if (symlink(target.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "board_sim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Removes link if it still points at target: another simulator may have taken the name over.
void remove_link(const std::string& link, const std::string& target)
{
    if (link.empty())
        return;
    char buf[4096];
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n < 0)
        return;
    buf[n] = '\0';
    if (target == buf)
        unlink(link.c_str());
}

// A wait of seconds for ppoll, kept within 0 s to 1 h.
timespec to_timespec(double seconds)
{
    timespec ts{};
    seconds = std::max(0.0, std::min(seconds, 3600.0));
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    return ts;
}

}  // namespace

int main(int argc, char** argv)
{
    Options opts;
    int parsed = parse_options(argc, argv, opts);
    if (parsed == 1)
        return 0;
    if (parsed != 0)
        return 2;

    // Stop signals are blocked except while waiting in ppoll, so one cannot slip in between
    // checking the flag and going to sleep.
    sigset_t stop_set, wait_mask;
    sigemptyset(&stop_set);
    sigaddset(&stop_set, SIGINT);
    sigaddset(&stop_set, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop_set, &wait_mask);
    sigdelset(&wait_mask, SIGINT);
    sigdelset(&wait_mask, SIGTERM);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    FILE* out = stdout;
    if (!opts.log.empty()) {
        out = std::fopen(opts.log.c_str(), "w");
        if (out == nullptr) {
            std::fprintf(stderr, "board_sim: cannot open %s: %s\n", opts.log.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    EventLog log(out);

    int slave_fd = -1;
    std::string slave_path;
    int master = open_pty(slave_fd, slave_path);
    if (master < 0) {
        std::fprintf(stderr, "board_sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    if (!opts.link.empty() && !make_link(opts.link, slave_path))
        return 1;

    log.line("ready " + slave_path + (opts.link.empty() ? "" : " link " + opts.link));
    if (out != stdout) {
        std::printf("%s\n", slave_path.c_str());
        std::fflush(stdout);
    }

    double start = mono_now();
    double hangup_at = opts.hangup_after >= 0 ? start + opts.hangup_after : NEVER;
    Board board(opts, log, master);
    if (opts.mute_after >= 0)
        board.set_mute_at(start + opts.mute_after);

    int status = 0;
    while (!g_stop) {
        double now = mono_now();
        if (now >= hangup_at) {
            log.line("hangup");
            break;
        }
        board.tick(now);

        double wake = std::min(board.next_wakeup(), hangup_at);
        pollfd pfd{master, static_cast<short>(POLLIN | (board.blocked() ? POLLOUT : 0)), 0};
        timespec ts{};
        if (wake != NEVER)
            ts = to_timespec(wake - mono_now());
        int r = ppoll(&pfd, 1, wake == NEVER ? nullptr : &ts, &wait_mask);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "board_sim: poll: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        if (pfd.revents & POLLOUT)
            board.unblock();
        if (pfd.revents & (POLLIN | POLLHUP | POLLERR)) {
            uint8_t buf[256];
            ssize_t n = read(master, buf, sizeof buf);
            double t = mono_now();
            if (n > 0) {
                board.tick(t);  // a frame that timed out meanwhile goes before the new bytes
                board.receive(buf, static_cast<size_t>(n), t);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // Not expected while our own slave descriptor is open; stop rather than spin.
                std::fprintf(stderr, "board_sim: read: %s\n", n == 0 ? "end of file" : std::strerror(errno));
                status = 1;
                break;
            }
        }
    }

    // Closing the master hangs the slave up, just as pulling the board's plug does.
    close(master);
    close(slave_fd);
    remove_link(opts.link, slave_path);
    if (out != stdout)
        std::fclose(out);
    return status;
}
