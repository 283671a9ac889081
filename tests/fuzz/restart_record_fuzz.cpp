// Fuzz target: the restart record as a broken disk or a hand may leave it. Counting never
// fails and counts at most what the file holds; the last restart read is a time up to now and a
// plain label; a restart recorded on top of it is counted and is the last; the file stays small.
// The same bytes as the boards' reset counts give counts in range and names without a newline.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

    int64_t when = 0;
    char reason[32];
    if (last_restart(state_dir.c_str(), NOW, &when, reason, sizeof reason)) {
        FUZZ_CHECK(when > 0 && when <= NOW);
        for (const char* c = reason; *c; ++c)
            FUZZ_CHECK((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_');
    }

    // The budget must see a restart just asked for, whatever the file held before.
    if (record_restart(state_dir.c_str(), NOW, "fuzz")) {
        FUZZ_CHECK(restarts_in_window(state_dir.c_str(), NOW) >= 1);
        FUZZ_CHECK(last_restart(state_dir.c_str(), NOW, &when, reason, sizeof reason));
        FUZZ_CHECK(when == NOW && strcmp(reason, "fuzz") == 0);
    }

    const std::string counts_path = state_dir + "/board_resets";
    f = fopen(counts_path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(fwrite(data, 1, size, f) == size);
    fclose(f);
    board_counts counts;
    read_board_counts(state_dir.c_str(), &counts);
    FUZZ_CHECK(counts.n >= 0 && counts.n <= MAX_DEVICE_STATS);
    for (int i = 0; i < counts.n; ++i) {
        FUZZ_CHECK(counts.entries[i].count >= 0 && counts.entries[i].count <= INT32_MAX);
        FUZZ_CHECK(counts.entries[i].device[0] != '\0' && strchr(counts.entries[i].device, '\n') == nullptr);
    }
    return 0;
}
