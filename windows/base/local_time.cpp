// The local time now, through the C library.
#include "local_time.h"

#include <ctime>

LocalTime local_time_now()
{
    time_t now = time(nullptr);
    struct tm* t = localtime(&now);
    if (t == nullptr)
        return {1970, 1, 1, 0, 0, 0};
    return {t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec};
}
