// restart_recorder: stands in for Wine's wineboot.exe in the fault campaign's prefix, where
// ExitWindowsEx runs it. It appends its command line to the file named by
// VIGILOR_RESTART_RECORD and does nothing else, so a restart that is asked for is seen and
// nothing restarts.
#include <windows.h>

#include <cstdio>

int main()
{
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("VIGILOR_RESTART_RECORD", path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return 1;
    FILE* record = fopen(path, "a");
    if (record == nullptr)
        return 1;
    fprintf(record, "%s\n", GetCommandLineA());
    fclose(record);
    return 0;
}
