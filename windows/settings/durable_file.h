// Getting written files onto the disk: the one platform-specific piece of settings and log.
#ifndef VIGILOR_DURABLE_FILE_H
#define VIGILOR_DURABLE_FILE_H

#include <cstdio>

// Pushes what the C library has buffered for the file through to the disk; false on error.
bool flush_to_disk(FILE* file);

// Puts the file `from` in the place of `to` in one step, replacing it; false on error.
bool replace_file(const char* from, const char* to);

#endif
