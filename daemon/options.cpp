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

using opt = watch_dog_options;
const option_word OPTION_WORDS[] = {
    {"-timeout", "-t", nullptr, nullptr, &opt::timeout_tens, &opt::timeout_word},
    {"-process_scan", "-s", nullptr, nullptr, &opt::process_scan, &opt::process_scan_word},
    {"-restart_days", "-r", nullptr, nullptr, &opt::restart_days, &opt::restart_days_word},
    {"-restart_now", nullptr, nullptr, nullptr, &opt::restart_now, nullptr},
    {"-check_timeout", nullptr, nullptr, nullptr, &opt::check_timeout, nullptr},
    {"-max_restarts", nullptr, nullptr, nullptr, &opt::max_restarts, nullptr},
    {"-devices", nullptr, nullptr, &opt::devices, nullptr, nullptr},
    {"-log_file", nullptr, nullptr, &opt::log_file, nullptr, nullptr},
    {"-lock_file", nullptr, nullptr, &opt::lock_file, nullptr, nullptr},
    {"-metrics_file", nullptr, nullptr, &opt::metrics_file, nullptr, nullptr},
    {"-state_dir", nullptr, nullptr, &opt::state_dir, nullptr, nullptr},
    {"-pci_devices", nullptr, nullptr, &opt::pci_devices, nullptr, nullptr},
    {"-quiet", nullptr, &opt::quiet, nullptr, nullptr, nullptr},
    {"-disable", nullptr, &opt::disable, nullptr, nullptr, nullptr},
    {"-status", nullptr, &opt::status, nullptr, nullptr, nullptr},
    {"-check_gpus", nullptr, &opt::check_gpus, nullptr, nullptr, nullptr},
    {"-config", nullptr, nullptr, &opt::config, nullptr, nullptr},
    {"--help", "-h", &opt::help, nullptr, nullptr, nullptr},
    {"--version", nullptr, &opt::version, nullptr, nullptr, nullptr},
    {"-print_config", nullptr, &opt::print_config, nullptr, nullptr, nullptr},
};
const int OPTION_WORD_COUNT = sizeof OPTION_WORDS / sizeof OPTION_WORDS[0];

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
        const option_word* known = nullptr;
        for (const option_word& w : OPTION_WORDS)
            if (is(word, w.word, w.short_word))
                known = &w;
        if (known == nullptr) {
            refuse(word, nullptr, false);
            continue;
        }
        if (known->flag != nullptr) {
            o.*known->flag = true;
            continue;
        }
        if (i + 1 >= argc) {
            refuse(word, nullptr, true);
            continue;
        }
        const char* value = argv[++i];
        if (known->text != nullptr) {
            o.*known->text = value;
            continue;
        }
        int64_t v = 0;
        if (!whole_number(value, &v)) {
            refuse(word, value, true);
            continue;
        }
        // The timeout is given in seconds and held in tens, the fraction dropped.
        o.*known->number = known->number == &watch_dog_options::timeout_tens ? v / 10 : v;
        if (known->typed != nullptr)
            o.*known->typed = value;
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

const char* option_range(const char* word)
{
    // The same bounds as option_out_of_range tests, in words.
    static const struct {
        const char* word;
        const char* range;
    } ranges[] = {
        {"-timeout", "10 to 1279 seconds (sent in tens: 1270 s at most)"},
        {"-process_scan", "0 (off) or 10 to 2147483647 cycles"},
        {"-restart_days", "-2147483648 to 99 days (0 or less: off)"},
        {"-restart_now", "0 (none) or a command byte 128 to 255, not 253"},
        {"-check_timeout", "1 to 3600 seconds"},
        {"-max_restarts", "0 (no limit) to 1000"},
    };
    for (const auto& r : ranges)
        if (strcmp(r.word, word) == 0)
            return r.range;
    return nullptr;
}

bool options_accepted(const watch_dog_options& o)
{
    return option_out_of_range(o) == nullptr;
}
