// Fuzz target: what boards (or other devices on the glob) send back. The first byte picks the
// exchange (a command's exchange, the identity probe, the reset-count query), the second the
// command byte, the third how many devices (1-3); the rest is split among them as what each
// device has sent when the daemon starts reading. Each device's end is then closed, so no
// exchange waits out its deadline.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_check.h"
#include "trace.h"
#include "uart.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The exchanges trace every step; the fuzzer's own output goes to standard error.
    if (freopen("/dev/null", "w", stdout) == nullptr)
        return 1;
    trace_init(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr int MAX_DEVICES = 3;
    if (size < 3)
        return 0;
    const uint8_t what = data[0] % 3;
    const uint8_t cmd = data[1];
    const int n = 1 + data[2] % MAX_DEVICES;
    data += 3;
    size -= 3;

    int ours[MAX_DEVICES], theirs[MAX_DEVICES];
    const size_t share = size / n;
    for (int i = 0; i < n; ++i) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            for (int j = 0; j < i; ++j) {
                close(ours[j]);
                close(theirs[j]);
            }
            return 0;
        }
        ours[i] = pair[0];
        theirs[i] = pair[1];
        fcntl(ours[i], F_SETFL, O_NONBLOCK);
        const size_t length = i == n - 1 ? size - share * i : share;
        // A socket's buffer takes far more than a fuzz input holds: the write is whole.
        if (length > 0 && write(theirs[i], data + share * i, length) < 0)
            FUZZ_CHECK(false);
        // The device says no more: once its bytes are read the line reads as ended, as an
        // unplugged one does. The daemon's own writes still land in this end's buffer.
        shutdown(theirs[i], SHUT_WR);
    }

    if (what == 0) {
        exchange_result results[MAX_DEVICES];
        exchange_all(ours, n, cmd, results);
        for (int i = 0; i < n; ++i)
            FUZZ_CHECK(results[i].result == 0 || results[i].result < 0);
    } else if (what == 1) {
        identity results[MAX_DEVICES];
        uint16_t versions[MAX_DEVICES];
        identify_all(ours, n, results, versions);
        for (int i = 0; i < n; ++i)
            FUZZ_CHECK(results[i] != IDENTIFIED || versions[i] != 0);
    } else {
        uint16_t versions[MAX_DEVICES];
        int counts[MAX_DEVICES];
        for (int i = 0; i < n; ++i)
            versions[i] = static_cast<uint16_t>(cmd << 8 | 0x84);
        query_resets_all(ours, n, versions, counts);
        for (int i = 0; i < n; ++i)
            FUZZ_CHECK(counts[i] >= -1 && counts[i] <= 255);
    }
    for (int i = 0; i < n; ++i) {
        close(ours[i]);
        close(theirs[i]);
    }
    return 0;
}
