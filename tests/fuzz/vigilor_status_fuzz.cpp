// Fuzz target: Vigilor's "/status" reading a metrics file that a disk, a hand or another program
// may have spoilt. It never fails, always answers 0, 1 or 2 with a summary, and answers 0 only
// for a Vigilor that still runs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "vigilor_metrics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    constexpr int64_t NOW = 1800000040;
    for (bool running : {true, false}) {
        const StatusReport r = read_status(text, NOW, running);
        FUZZ_CHECK(r.exit_code >= 0 && r.exit_code <= 2);
        FUZZ_CHECK(!r.text.empty() && r.text.back() == '\n');
        FUZZ_CHECK(running || r.exit_code != 0);
    }
    return 0;
}
