// Opening a regular file without waiting on whatever else may stand at its path.
#include "plain_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int refused()
{
    errno = NOT_A_REGULAR_FILE;
    return -1;
}

}  // namespace

int open_plain_file(const char* path, int flags, mode_t mode)
{
    // Looked at before the open: opening a device has effects of its own (a serial port's
    // lines change), and opening a FIFO waits for the other side.
    if (!regular_or_absent(path))
        return -1;
    // O_NONBLOCK for the open itself: should something else have taken the path's place since
    // (a FIFO made between the two calls), the open returns at once instead of waiting.
    int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0)
        return errno == ENXIO ? refused() : -1;  // ENXIO: a FIFO that nobody reads
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return refused();
    }
    int status = fcntl(fd, F_GETFL);
    if (status != -1)
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

namespace {

FILE* stream_of(int fd, const char* mode)
{
    FILE* f = fd < 0 ? nullptr : fdopen(fd, mode);
    if (f == nullptr && fd >= 0) {
        int error_number = errno;
        close(fd);
        errno = error_number;
    }
    return f;
}

}  // namespace

FILE* read_plain_file(const char* path)
{
    return stream_of(open_plain_file(path, O_RDONLY), "r");
}

namespace {

// tmp made anew, whatever stood under its name before (a crash's leftover, a FIFO, a link).
int fresh_file(const char* tmp)
{
    unlink(tmp);
    return open_plain_file(tmp, O_WRONLY | O_CREAT | O_EXCL);
}

// tmp written over from its start when it is a file put aside by an earlier exchange (a regular
// file of this user's with no other name), else made anew; *old_size is its length, for the
// caller to cut what the new text leaves over (0 when made anew). -1 with errno set.
int reuse_or_fresh(const char* tmp, off_t* old_size)
{
    *old_size = 0;
    // lstat and O_NOFOLLOW: a symbolic link at tmp's name is never followed. Only a file of this
    // user's with no other name is written over: a hard link to someone else's file is not ours
    // to change. Anything else is replaced by a file made anew.
    struct stat seen;
    if (lstat(tmp, &seen) == 0 && S_ISREG(seen.st_mode) && seen.st_nlink == 1 &&
        seen.st_uid == geteuid()) {
        int fd = open(tmp, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat st;
        // The same file as looked at: not something put in its place in between.
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_dev == seen.st_dev && st.st_ino == seen.st_ino &&
            st.st_nlink == 1) {
            fcntl(fd, F_SETFL, 0);  // blocking again, as a file's always is
            *old_size = st.st_size;
            return fd;
        }
        if (fd >= 0)
            close(fd);
    }
    return fresh_file(tmp);
}

}  // namespace

int start_replacement_fd(const char* path, const char* tmp)
{
    if (!regular_or_absent(path))
        return -1;
    return fresh_file(tmp);
}

namespace {

void drop(kept_file* f)
{
    if (f->fd >= 0)
        close(f->fd);
    *f = kept_file();
}

// Whether st is f's file, still a regular file with no other name.
bool is_kept(const struct stat& st, const kept_file& f)
{
    return f.fd >= 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_dev == f.dev &&
           st.st_ino == f.ino;
}

// The last part of path: the name within its folder.
const char* base_name(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Opens path's folder for k, once the file at path is k's placed one; kept only when the
// folder is seen to hold that very file (else k goes on by the paths).
void open_folder(kept_replacement* k, const char* path)
{
    const char* base = base_name(path);
    size_t len = static_cast<size_t>(base - path);
    char dir[4096];
    if (len >= sizeof dir)
        return;
    if (len == 0)
        memcpy(dir, ".", 2);
    else {
        memcpy(dir, path, len);
        dir[len > 1 ? len - 1 : 1] = '\0';  // without the slash, unless it is the root
    }
    k->dir_fd = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (k->dir_fd >= 0 &&
        !(fstatat(k->dir_fd, base, &st, AT_SYMLINK_NOFOLLOW) == 0 && is_kept(st, k->placed))) {
        close(k->dir_fd);
        k->dir_fd = -1;
    }
}

}  // namespace

void drop_kept(kept_replacement* k)
{
    drop(&k->placed);
    drop(&k->spare);
    if (k->dir_fd >= 0)
        close(k->dir_fd);
    k->dir_fd = -1;
}

int kept_replacement_fd(kept_replacement* k, const char* path, const char* tmp, off_t* old_size)
{
    *old_size = 0;
    struct stat st;
    bool present = stat(path, &st) == 0;
    if (present && !S_ISREG(st.st_mode)) {
        drop_kept(k);
        errno = NOT_A_REGULAR_FILE;
        return -1;
    }
    // path still leads to the file the last replacement put there: the folder held is path's,
    // and the spare is written over when tmp's name is still it alone (a link planted under
    // that name, or a second name given to the file, is never written through).
    if (!present || !is_kept(st, k->placed)) {
        drop_kept(k);
    } else if (k->dir_fd >= 0 && k->spare.fd >= 0 &&
               fstatat(k->dir_fd, base_name(tmp), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               is_kept(st, k->spare)) {
        *old_size = st.st_size;
        return k->spare.fd;
    }
    drop(&k->spare);
    int fd = reuse_or_fresh(tmp, old_size);
    if (fd >= 0 && fstat(fd, &st) == 0)
        k->spare = kept_file{fd, st.st_dev, st.st_ino};
    else if (fd >= 0) {
        int error_number = errno;
        close(fd);
        errno = error_number;
        return -1;
    }
    return fd;
}

bool kept_swap_into_place(kept_replacement* k, const char* tmp, const char* path)
{
    // By names within the folder held when kept_replacement_fd found k->placed at path just now;
    // by the paths otherwise.
    bool exchanged =
        (k->dir_fd >= 0 && k->placed.fd >= 0 &&
         renameat2(k->dir_fd, base_name(tmp), k->dir_fd, base_name(path), RENAME_EXCHANGE) == 0) ||
        renameat2(AT_FDCWD, tmp, AT_FDCWD, path, RENAME_EXCHANGE) == 0;
    // Nothing at path yet (ENOENT), or a file system (NFS, some FUSE) or a system-call filter
    // that cannot exchange: a plain rename then, and tmp is made anew next time.
    if (!exchanged && rename(tmp, path) != 0) {
        int error_number = errno;
        drop_kept(k);
        errno = error_number;
        return false;
    }
    // Put aside under tmp's name: the file placed before when it was still at path, else
    // nothing of ours (looked at afresh next time).
    kept_file written = k->spare;
    if (exchanged) {
        k->spare = k->placed;
    } else {
        drop(&k->placed);
        k->spare = kept_file();
    }
    k->placed = written;
    if (k->dir_fd < 0)
        open_folder(k, path);
    return true;
}

FILE* start_replacement(const char* path, const char* tmp)
{
    return stream_of(start_replacement_fd(path, tmp), "w");
}

bool finish_replacement(FILE* f, const char* tmp, const char* path)
{
    bool ok = fflush(f) == 0 && fsync(fileno(f)) == 0;
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp, path) != 0) {
        int error_number = errno;
        unlink(tmp);
        errno = error_number;
        return false;
    }
    return true;
}

bool regular_or_absent(const char* path)
{
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = NOT_A_REGULAR_FILE;
        return false;
    }
    return true;
}

const char* file_error_text(int error_number)
{
    if (error_number == NOT_A_REGULAR_FILE)
        return "not a regular file: a FIFO or a device is never opened";
    return strerror(error_number);
}
