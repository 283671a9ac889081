// Fuzz target: "-status" reading a metrics file that a disk, a hand or another program may have
// spoilt. It never fails, and always answers 0, 1 or 2.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "metrics.h"
#include "trace.h"

namespace {
std::string state_file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (freopen("/dev/null", "w", stdout) == nullptr)
        return 1;
    trace_init(true);
    char folder[] = "/tmp/status-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    state_file = std::string(folder) + "/uart_watchdog.prom";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fopen(state_file.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(fwrite(data, 1, size, f) == size);
    fclose(f);
    // A fixed now, in 2027: the file's own times decide how fresh it looks.
    const int status = print_status(state_file.c_str(), 1800000000);
    FUZZ_CHECK(status == 0 || status == 1 || status == 2);
    return 0;
}
