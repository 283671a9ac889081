// Durable writes on Windows: _commit (FlushFileBuffers) and MoveFileEx.
#include "durable_file.h"

#include <io.h>
#include <windows.h>

bool flush_to_disk(FILE* file)
{
    return fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

bool replace_file(const char* from, const char* to)
{
    // WRITE_THROUGH: the rename itself is on the disk when the call returns.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
