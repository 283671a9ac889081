// Fuzz target: uart_watchdog's command line. The input is the words after the program name,
// each ended by a NUL byte; parsing and the range tests never fail, and what they accept is in
// range.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t MAX_WORDS = 64;
    std::vector<std::string> words{"uart_watchdog"};
    std::string word;
    for (size_t i = 0; i < size && words.size() < MAX_WORDS; ++i) {
        if (data[i] == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (!word.empty() && words.size() < MAX_WORDS)
        words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);

    const watch_dog_options options = parse_options(static_cast<int>(words.size()), argv.data());
    const bool accepted = options_accepted(options);
    FUZZ_CHECK(accepted == (option_out_of_range(options) == nullptr));
    if (accepted) {
        FUZZ_CHECK(options.timeout_tens >= 1 && options.timeout_tens <= 127);
        FUZZ_CHECK(options.check_timeout >= 1 && options.check_timeout <= 3600);
        FUZZ_CHECK(options.max_restarts >= 0 && options.max_restarts <= 1000);
    }
    return 0;
}
