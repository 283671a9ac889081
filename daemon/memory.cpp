// uart_watchdog: how do the cycle's pages stay in memory? Start-up pages given back, the rest locked.
#include "memory.h"

#include <cerrno>
#include <cstring>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include "trace.h"

namespace {

// The address sanitizer reserves terabytes of shadow memory: a check build must not lock it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED_BUILD = true;
#else
constexpr bool SANITIZED_BUILD = false;
#endif

// The read-only segments (code, constants, symbol tables) of the program and its libraries,
// page-aligned.
struct code_segments {
    uintptr_t page;
    int count;
    struct {
        uintptr_t start, end;
    } ranges[64];
};

// dl_iterate_phdr's visitor: notes every segment the file maps read-only. Never a writable one:
// its pages hold what the loader and the program wrote (relocations, data, RELRO). They are given back
// only once the listing is done: given back while it runs, the C library's own pages (the
// listing's code, sysconf) would be brought in again at once.
int note_code_pages(struct dl_phdr_info* info, size_t, void* data)
{
    code_segments* seen = static_cast<code_segments*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W))
            continue;
        if (seen->count == static_cast<int>(sizeof seen->ranges / sizeof seen->ranges[0]))
            return 1;
        seen->ranges[seen->count].start = (info->dlpi_addr + ph.p_vaddr) & ~(seen->page - 1);
        seen->ranges[seen->count].end = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
        ++seen->count;
    }
    return 0;
}

}  // namespace

// Lets the kernel take back the code and constant pages the start-up brought in (listing nodes,
// the time zone, reading options): the cycle that runs from now on needs only a few of them, and
// the kernel maps whole runs of pages around each one touched. Read-only pages are clean copies
// of the files, so they simply come back from the page cache when used again.
void release_startup_pages()
{
    code_segments seen;
    seen.page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    seen.count = 0;
    dl_iterate_phdr(note_code_pages, &seen);
    for (int i = 0; i < seen.count; ++i)
        madvise(reinterpret_cast<void*>(seen.ranges[i].start), seen.ranges[i].end - seen.ranges[i].start,
                MADV_DONTNEED);
}

void lock_memory(watch_dog* wd)
{
    // After the start-up's pages were given back: what is locked is what the cycle uses, and
    // what it maps from now on. MCL_ONFAULT locks each page as it is first used (the cycle's
    // within its first rounds) instead of reading in every mapped page at once, which would
    // bring the whole C library and the start-up's pages back: twice the resident memory for
    // code the cycle never runs. Kernels before 4.4 refuse it; they lock everything.
    if (SANITIZED_BUILD || mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0 ||
        (errno == EINVAL && mlockall(MCL_CURRENT | MCL_FUTURE) == 0) || wd->lock_said)
        return;
    const char* why = strerror(errno);
    wd->lock_said = true;
    say_warning("can't lock the daemon's memory (%s): its pages may be read back from disk when memory "
        "runs short.\n",
        why);
    write_log(&wd->log, "can't lock the daemon's memory (%s): its pages may be read back from disk when "
              "memory runs short.\n",
              why);
}
