// The restart record: a small text file rewritten whole and synced, read to count the last 24
// hours and to tell the next start why the machine went down.
#include "restart_budget.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plain_file.h"

namespace {

struct entry {
    int64_t when;
    char reason[32];
};

void record_path(const char* state_dir, char* out, size_t size, const char* suffix)
{
    snprintf(out, size, "%s/restarts%s", state_dir, suffix);
}

// Reads one line of any length: its first line_size - 1 bytes into line (the rest passed over).
// False at the end of the file.
bool read_line(FILE* f, char* line, size_t line_size)
{
    if (fgets(line, static_cast<int>(line_size), f) == nullptr)
        return false;
    if (strchr(line, '\n') == nullptr) {
        int c;
        while ((c = getc(f)) != EOF && c != '\n') {
        }
    }
    return true;
}

// What a pass over the record found: the entries in the budget's window and the newest.
struct record_scan {
    int in_window = 0;
    int64_t last_when = 0;  // 0: none
    char last_reason[32] = {};
};

// Reads the entries recorded at or before now into scan and, when out is not null, the newest
// MAX_RECORDED of them, oldest first, into out; how many out holds. Nothing but out grows with
// the file: the budget's count and the last restart cost no memory of their own.
int read_entries(const char* state_dir, int64_t now, entry* out, record_scan* scan)
{
    char path[4096];
    record_path(state_dir, path, sizeof path, "");
    // Never a FIFO's open, which would wait for a writer that may never come.
    FILE* f = read_plain_file(path);
    if (f == nullptr)
        return 0;
    int64_t n = 0;
    char line[128];
    while (read_line(f, line, sizeof line)) {
        char* end = nullptr;
        errno = 0;
        long long when = strtoll(line, &end, 10);
        // A time out of range (a spoilt file) is no restart: it must not spend the budget.
        if (end == line || errno == ERANGE || when <= 0 || when > now)
            continue;
        if (when > now - BUDGET_WINDOW_S && scan->in_window < INT32_MAX)
            ++scan->in_window;
        scan->last_when = when;
        snprintf(scan->last_reason, sizeof scan->last_reason, "%s", *end == ' ' ? end + 1 : "");
        scan->last_reason[strcspn(scan->last_reason, " \n")] = '\0';
        // A label in the metrics: plain letters, digits and '_' only, whatever the file holds.
        for (char* c = scan->last_reason; *c; ++c)
            if (!isalnum(static_cast<unsigned char>(*c)))
                *c = '_';
        if (out != nullptr) {
            // A ring: a file of any length costs one pass.
            entry& e = out[n++ % MAX_RECORDED];
            e.when = when;
            snprintf(e.reason, sizeof e.reason, "%s", scan->last_reason);
        }
    }
    fclose(f);
    if (n > MAX_RECORDED)
        std::rotate(out, out + n % MAX_RECORDED, out + MAX_RECORDED);
    return n < MAX_RECORDED ? static_cast<int>(n) : MAX_RECORDED;
}

bool sync_dir(const char* dir)
{
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

}  // namespace

int restarts_in_window(const char* state_dir, int64_t now)
{
    record_scan scan;
    read_entries(state_dir, now, nullptr, &scan);
    return scan.in_window;
}

bool last_restart(const char* state_dir, int64_t now, int64_t* when, char* reason, size_t size)
{
    record_scan scan;
    read_entries(state_dir, now, nullptr, &scan);
    if (scan.last_when == 0)
        return false;
    *when = scan.last_when;
    snprintf(reason, size, "%s", scan.last_reason);
    return true;
}

bool record_restart(const char* state_dir, int64_t now, const char* reason)
{
    if (mkdir(state_dir, 0755) != 0 && errno != EEXIST)
        return false;
    // Only here does the whole record sit in memory, for the moment of its rewrite.
    entry entries[MAX_RECORDED];
    record_scan scan;
    int n = read_entries(state_dir, now, entries, &scan);
    int from = n == MAX_RECORDED ? 1 : 0;  // the oldest makes room: the file never grows past it
    char path[4096], tmp[4096];
    record_path(state_dir, path, sizeof path, "");
    record_path(state_dir, tmp, sizeof tmp, ".tmp");
    FILE* f = start_replacement(path, tmp);
    if (f == nullptr)
        return false;
    for (int i = from; i < n; ++i)
        fprintf(f, "%lld %s\n", static_cast<long long>(entries[i].when), entries[i].reason);
    fprintf(f, "%lld %s\n", static_cast<long long>(now), reason);
    // The next thing may be the reboot: the record must be on the disk before it.
    return finish_replacement(f, tmp, path) && sync_dir(state_dir);
}

bool restart_record_writable(const char* state_dir)
{
    struct stat st;
    if (stat(state_dir, &st) != 0) {
        if (errno != ENOENT)
            return false;
        // Not there yet: record_restart makes it in its parent folder.
        char parent[4096];
        snprintf(parent, sizeof parent, "%s", state_dir);
        char* slash = strrchr(parent, '/');
        if (slash == parent)
            slash[1] = '\0';
        else if (slash != nullptr)
            *slash = '\0';
        else
            snprintf(parent, sizeof parent, "%s", ".");
        return access(parent, W_OK | X_OK) == 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    char path[4096];
    record_path(state_dir, path, sizeof path, "");
    if (!regular_or_absent(path))
        return false;
    return access(state_dir, W_OK | X_OK) == 0;
}

void read_board_counts(const char* state_dir, board_counts* out)
{
    out->n = 0;
    char path[4096];
    snprintf(path, sizeof path, "%s/board_resets", state_dir);
    FILE* f = read_plain_file(path);
    if (f == nullptr)
        return;
    char line[DEVICE_NAME_MAX + 32];
    while (out->n < MAX_DEVICE_STATS && read_line(f, line, sizeof line)) {
        char* end = nullptr;
        errno = 0;
        long long count = strtoll(line, &end, 10);
        if (end == line || errno == ERANGE || count < 0 || count > INT32_MAX || *end != ' ')
            continue;
        board_count& b = out->entries[out->n];
        snprintf(b.device, sizeof b.device, "%s", end + 1);
        b.device[strcspn(b.device, "\n")] = '\0';
        if (b.device[0] == '\0')
            continue;
        b.count = count;
        ++out->n;
    }
    fclose(f);
}

bool write_board_counts(const char* state_dir, const board_counts& counts)
{
    if (mkdir(state_dir, 0755) != 0 && errno != EEXIST)
        return false;
    char path[4096], tmp[4096];
    snprintf(path, sizeof path, "%s/board_resets", state_dir);
    snprintf(tmp, sizeof tmp, "%s/board_resets.tmp", state_dir);
    FILE* f = start_replacement(path, tmp);
    if (f == nullptr)
        return false;
    for (int i = 0; i < counts.n; ++i)
        fprintf(f, "%lld %s\n", static_cast<long long>(counts.entries[i].count), counts.entries[i].device);
    return finish_replacement(f, tmp, path);
}
