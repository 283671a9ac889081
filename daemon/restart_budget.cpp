// The restart record: a small text file rewritten whole and synced, read to count the last 24 hours.
#include "restart_budget.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plain_file.h"

namespace {

constexpr int MAX_ENTRIES = 256;

struct entry {
    int64_t when;
    char reason[32];
};

void record_path(const char* state_dir, char* out, size_t size, const char* suffix)
{
    snprintf(out, size, "%s/restarts%s", state_dir, suffix);
}

// The entries of the window before now, oldest first; how many.
int read_window(const char* state_dir, int64_t now, entry* out)
{
    char path[4096];
    record_path(state_dir, path, sizeof path, "");
    // Never a FIFO's open, which would wait for a writer that may never come.
    FILE* f = read_plain_file(path);
    if (f == nullptr)
        return 0;
    int n = 0;
    char line[128];
    while (fgets(line, sizeof line, f) != nullptr) {
        // A line longer than the buffer is one entry all the same: its time is in front, the
        // rest of its reason is passed over.
        if (strchr(line, '\n') == nullptr) {
            int c;
            while ((c = getc(f)) != EOF && c != '\n') {
            }
        }
        char* end = nullptr;
        errno = 0;
        long long when = strtoll(line, &end, 10);
        // A time out of range (a spoilt file) is no restart: it must not spend the budget.
        if (end == line || errno == ERANGE || when > now || when <= now - BUDGET_WINDOW_S)
            continue;
        entry& e = out[n < MAX_ENTRIES ? n++ : MAX_ENTRIES - 1];
        e.when = when;
        snprintf(e.reason, sizeof e.reason, "%s", *end == ' ' ? end + 1 : "");
        e.reason[strcspn(e.reason, "\n")] = '\0';
    }
    fclose(f);
    return n;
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
    entry entries[MAX_ENTRIES];
    return read_window(state_dir, now, entries);
}

bool record_restart(const char* state_dir, int64_t now, const char* reason)
{
    if (mkdir(state_dir, 0755) != 0 && errno != EEXIST)
        return false;
    entry entries[MAX_ENTRIES];
    int n = read_window(state_dir, now, entries);
    char path[4096], tmp[4096];
    record_path(state_dir, path, sizeof path, "");
    record_path(state_dir, tmp, sizeof tmp, ".tmp");
    FILE* f = start_replacement(path, tmp);
    if (f == nullptr)
        return false;
    for (int i = 0; i < n; ++i)
        fprintf(f, "%lld %s\n", static_cast<long long>(entries[i].when), entries[i].reason);
    fprintf(f, "%lld %s\n", static_cast<long long>(now), reason);
    // The next thing may be the reboot: the record must be on the disk before it.
    bool ok = fflush(f) == 0 && fsync(fileno(f)) == 0;
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp, path) != 0) {
        int error_number = errno;
        unlink(tmp);
        errno = error_number;
        return false;
    }
    return sync_dir(state_dir);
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
