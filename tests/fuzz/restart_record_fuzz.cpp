// Fuzz target: the restart record as a broken disk or a hand may leave it. Counting never
// fails and counts at most what the file holds; a restart recorded on top of it is counted.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "restart_budget.h"

namespace {
std::string state_dir;
constexpr int64_t NOW = 1800000000;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/restart-record-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    state_dir = folder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = state_dir + "/restarts";
    FILE* f = fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(fwrite(data, 1, size, f) == size);
    fclose(f);

    size_t lines = 0;
    for (size_t i = 0; i < size; ++i)
        lines += data[i] == '\n';
    const int before = restarts_in_window(state_dir.c_str(), NOW);
    FUZZ_CHECK(before >= 0 && static_cast<size_t>(before) <= lines + 1);

    // The budget must see a restart just asked for, whatever the file held before.
    if (record_restart(state_dir.c_str(), NOW, "fuzz"))
        FUZZ_CHECK(restarts_in_window(state_dir.c_str(), NOW) >= 1);
    return 0;
}
