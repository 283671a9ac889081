// Durable writes on POSIX systems (where the portable parts are tested): fsync and rename.
#include "durable_file.h"

#include <unistd.h>

bool flush_to_disk(FILE* file)
{
    return fflush(file) == 0 && fsync(fileno(file)) == 0;
}

bool replace_file(const char* from, const char* to)
{
    return rename(from, to) == 0;
}
