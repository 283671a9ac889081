// uart_watchdog's command line: the option words, their values and their ranges.
#ifndef WATCHDOG_OPTIONS_H
#define WATCHDOG_OPTIONS_H

#include <cstdint>

// The defaults of the options (the man page and the README say the same).
constexpr int64_t DEFAULT_TIMEOUT_TENS = 18;
constexpr int64_t DEFAULT_PROCESS_SCAN = 30;
constexpr int64_t DEFAULT_RESTART_DAYS = 1;
constexpr int64_t CHECK_TIMEOUT_DEFAULT = 60;
constexpr const char* DEFAULT_DEVICES = "/dev/ttyUSB*";
constexpr const char* DEFAULT_LOG_FILE = "/var/log/runlog.txt";
constexpr const char* DEFAULT_LOCK_FILE = "/run/uart_watchdog.lock";
// Where "-status" reads unless "-metrics_file" says otherwise (node-exporter's textfile folder).
constexpr const char* DEFAULT_METRICS_FILE = "/var/lib/prometheus/node-exporter/uart_watchdog.prom";
constexpr const char* DEFAULT_STATE_DIR = "/var/lib/uart_watchdog";
constexpr const char* DEFAULT_PCI_DEVICES = "/sys/bus/pci/devices";

// What the command line asked for. Numbers are held wide so that no value wraps before its
// range is tested. The *_word fields point at the value words as typed (null when the option
// was not given); they name the values in the rejected-settings entry.
struct watch_dog_options {
    int64_t timeout_tens = DEFAULT_TIMEOUT_TENS;
    int64_t process_scan = DEFAULT_PROCESS_SCAN;
    int64_t restart_days = DEFAULT_RESTART_DAYS;
    int64_t restart_now = 0;
    int64_t check_timeout = CHECK_TIMEOUT_DEFAULT;
    const char* devices = DEFAULT_DEVICES;
    const char* log_file = DEFAULT_LOG_FILE;
    const char* lock_file = DEFAULT_LOCK_FILE;
    const char* metrics_file = nullptr;  // none unless "-metrics_file" (or "-status") names one
    const char* state_dir = DEFAULT_STATE_DIR;
    const char* pci_devices = DEFAULT_PCI_DEVICES;
    int64_t max_restarts = 0;  // restarts allowed in 24 hours, 0 for no limit
    bool quiet = false;
    bool disable = false;
    bool status = false;
    bool check_gpus = false;
    bool help = false;     // -h, --help: the usage on standard output, nothing else
    bool version = false;  // --version
    bool print_config = false;  // -print_config: the settings as settings-file lines
    const char* config = nullptr;  // the settings file named by -config
    const char* timeout_word = nullptr;
    const char* process_scan_word = nullptr;
    const char* restart_days_word = nullptr;
    // The first word that could not be taken: an unknown word, or the option whose value is
    // missing or not a whole number (then bad_value is that value, or null when missing).
    const char* bad_word = nullptr;
    const char* bad_value = nullptr;
    bool bad_is_option = false;
};

// One option word the parser takes, and where its value goes: exactly one of flag, text and
// number is set.
struct option_word {
    const char* word;
    const char* short_word;                 // null when it has none
    bool watch_dog_options::*flag;          // a switch
    const char* watch_dog_options::*text;   // a text value
    int64_t watch_dog_options::*number;     // a whole-number value
    const char* watch_dog_options::*typed;  // where a number's word is kept as typed (or null)
};

// Every option word parse_options takes (the usage names each of them).
extern const option_word OPTION_WORDS[];
extern const int OPTION_WORD_COUNT;

// Walks the words after the program name. Every word must be an option (or its value); a
// later value wins. The first word that is not is kept in bad_word; the walk goes on, so that
// "-log_file" is known even then.
watch_dog_options parse_options(int argc, char* argv[]);

// Null when every setting is within its range, else the option word of the first that is not.
const char* option_out_of_range(const watch_dog_options& options);

// The accepted values of a numeric option word, as the operator reads them ("10 to 1279
// seconds"); null for a word without a range.
const char* option_range(const char* word);

// True when timeout, scan period, restart days, pending command and check timeout are all
// within their ranges.
bool options_accepted(const watch_dog_options& options);

#endif
