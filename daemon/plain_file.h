// Opening the daemon's own files (run log, metrics, restart record) so that nothing can hold it.
#ifndef WATCHDOG_PLAIN_FILE_H
#define WATCHDOG_PLAIN_FILE_H

#include <cstdio>
#include <sys/types.h>

// errno after open_plain_file refused a path that is not a regular file; past the system's own
// numbers, so that it passes through errno like any other failure.
constexpr int NOT_A_REGULAR_FILE = 0x4E52;

// Opens path with flags (O_CLOEXEC and O_NOCTTY added) as a regular file only, without ever
// waiting: a FIFO without a reader, a terminal waiting for its carrier or any other device is
// refused (errno NOT_A_REGULAR_FILE) rather than waited on. The descriptor (blocking, as a
// file's always is), or -1 with errno set.
int open_plain_file(const char* path, int flags, mode_t mode = 0644);

// open_plain_file for reading, as a stream; null with errno set.
FILE* read_plain_file(const char* path);

// Starts a file that will replace path (a rename of tmp over it once written): path must hold a
// regular file or nothing; tmp is made anew, whatever stood under its name before (a crash's
// leftover, a FIFO). The stream for writing, or null with errno set.
FILE* start_replacement(const char* path, const char* tmp);
// start_replacement as a bare descriptor (no stream, nothing from the heap); -1 with errno set.
int start_replacement_fd(const char* path, const char* tmp);

// A file replaced again and again (the metrics file, every 10 s): the file at its name, the one
// put aside under the temporary's name and their folder stay open from one replacement to the
// next, so that a replacement looks its paths up once instead of five times and opens nothing.
// What is held is used only while the paths still lead to it; anything else starts over from
// the paths. Starts empty as constructed; end with drop_kept.
struct kept_file {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
};
struct kept_replacement {
    int dir_fd = -1;   // path's folder, opened as a place only (O_PATH)
    kept_file placed;  // the file at path, put there by the last replacement
    kept_file spare;   // the file under tmp's name, to be written over next
};

// The file to write the next text into (from offset 0, with pwrite): path must hold a regular
// file or nothing (else errno NOT_A_REGULAR_FILE). The file put aside under tmp's name by the
// last exchange is written over when it is a regular file of this user's with no other name (a
// link planted there is never written through); otherwise tmp is made anew. *old_size is its
// length, for the caller to cut what the new text leaves over. The descriptor stays k's: not to
// be closed. -1 with errno set.
int kept_replacement_fd(kept_replacement* k, const char* path, const char* tmp, off_t* old_size);

// Puts the written tmp in path's place for readers, whole: exchanged with the file at path where
// the file system can (tmp then holds the earlier text, to be written over next time), renamed
// over it otherwise. k then holds the file at path and the one put aside. False with errno set
// (k then holds nothing).
bool kept_swap_into_place(kept_replacement* k, const char* tmp, const char* path);

// Closes what k holds.
void drop_kept(kept_replacement* k);

// Ends a replacement: flushes the stream, syncs it to the disk, closes it and renames tmp over
// path. False when any step failed; tmp is then gone and errno says why.
bool finish_replacement(FILE* f, const char* tmp, const char* path);

// Whether path holds a regular file or nothing at all; false (errno NOT_A_REGULAR_FILE) when a
// FIFO, a device, a socket or a folder stands there.
bool regular_or_absent(const char* path);

// The reason for a failure of the daemon's own files: strerror's, or the refusal's.
const char* file_error_text(int error_number);

#endif
