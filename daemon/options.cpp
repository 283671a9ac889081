// uart_watchdog's command line: strict reading of option words and whole-number values.
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "protocol.h"

namespace {

constexpr int64_t MAX_RESTART_DAYS = 99;
constexpr int64_t MIN_PROCESS_SCAN = 10;
constexpr int64_t MAX_CHECK_TIMEOUT = 3600;
constexpr int64_t MAX_RESTART_BUDGET = 1000;

// A whole decimal number (an optional sign, then digits only) that fits in 64 bits.
bool whole_number(const char* word, int64_t* out)
{
    const char* p = word;
    if (*p == '+' || *p == '-')
        ++p;
    if (*p == '\0')
        return false;
    for (const char* q = p; *q; ++q)
        if (*q < '0' || *q > '9')
            return false;
    errno = 0;
    long long v = strtoll(word, nullptr, 10);
    if (errno == ERANGE)
        return false;
    *out = v;
    return true;
}

bool is(const char* word, const char* a, const char* b = nullptr)
{
    return strcmp(word, a) == 0 || (b != nullptr && strcmp(word, b) == 0);
}

}  // namespace

watch_dog_options parse_options(int argc, char* argv[])
{
    watch_dog_options o;
    auto refuse = [&o](const char* word, const char* value, bool is_option) {
        if (o.bad_word != nullptr)
            return;
        o.bad_word = word;
        o.bad_value = value;
        o.bad_is_option = is_option;
    };
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        const struct {
            const char* word;
            bool* flag;
        } flags[] = {{"-quiet", &o.quiet},
                     {"-disable", &o.disable},
                     {"-status", &o.status},
                     {"-check_gpus", &o.check_gpus}};
        bool* flag = nullptr;
        for (const auto& f : flags)
            if (is(word, f.word))
                flag = f.flag;
        if (flag != nullptr) {
            *flag = true;
            continue;
        }
        const char** text = nullptr;
        if (is(word, "-devices"))
            text = &o.devices;
        else if (is(word, "-log_file"))
            text = &o.log_file;
        else if (is(word, "-lock_file"))
            text = &o.lock_file;
        else if (is(word, "-metrics_file"))
            text = &o.metrics_file;
        else if (is(word, "-state_dir"))
            text = &o.state_dir;
        else if (is(word, "-pci_devices"))
            text = &o.pci_devices;
        if (text != nullptr) {
            if (i + 1 >= argc)
                refuse(word, nullptr, true);
            else
                *text = argv[++i];
            continue;
        }

        int64_t* number = nullptr;
        const char** typed = nullptr;
        if (is(word, "-timeout", "-t")) {
            number = &o.timeout_tens;
            typed = &o.timeout_word;
        } else if (is(word, "-process_scan", "-s")) {
            number = &o.process_scan;
            typed = &o.process_scan_word;
        } else if (is(word, "-restart_days", "-r")) {
            number = &o.restart_days;
            typed = &o.restart_days_word;
        } else if (is(word, "-restart_now")) {
            number = &o.restart_now;
        } else if (is(word, "-check_timeout")) {
            number = &o.check_timeout;
        } else if (is(word, "-max_restarts")) {
            number = &o.max_restarts;
        } else {
            refuse(word, nullptr, false);
            continue;
        }
        if (i + 1 >= argc) {
            refuse(word, nullptr, true);
            continue;
        }
        const char* value = argv[++i];
        int64_t v = 0;
        if (!whole_number(value, &v)) {
            refuse(word, value, true);
            continue;
        }
        // The timeout is given in seconds and held in tens, the fraction dropped.
        *number = number == &o.timeout_tens ? v / 10 : v;
        if (typed != nullptr)
            *typed = value;
    }
    return o;
}

const char* option_out_of_range(const watch_dog_options& o)
{
    if (o.timeout_tens < 1 || o.timeout_tens > CMD_FEED_MAX)
        return "-timeout";
    if (o.process_scan < 0 || (o.process_scan > 0 && o.process_scan < MIN_PROCESS_SCAN) ||
        o.process_scan > INT32_MAX)
        return "-process_scan";
    if (o.restart_days > MAX_RESTART_DAYS || o.restart_days < INT32_MIN)
        return "-restart_days";
    // The pending command is any high command byte but the disable switch: a feed byte would
    // change the timeout behind the operator's back and CMD_DISABLE would leave a hung machine
    // unwatched for good (that switch is "-disable").
    if (o.restart_now < 0 || o.restart_now > 0xFF ||
        (o.restart_now >= CMD_FEED && o.restart_now <= CMD_FEED_MAX) || o.restart_now == CMD_DISABLE)
        return "-restart_now";
    if (o.check_timeout < 1 || o.check_timeout > MAX_CHECK_TIMEOUT)
        return "-check_timeout";
    if (o.max_restarts < 0 || o.max_restarts > MAX_RESTART_BUDGET)
        return "-max_restarts";
    return nullptr;
}

bool options_accepted(const watch_dog_options& o)
{
    return option_out_of_range(o) == nullptr;
}
