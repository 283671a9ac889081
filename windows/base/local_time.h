// The local time of day as the program shows it: broken down, year with century, month 1-12.
#ifndef VIGILOR_LOCAL_TIME_H
#define VIGILOR_LOCAL_TIME_H

struct LocalTime {
    int year, month, day, hour, minute, second;
};

// The local time now; 1970-01-01 00:00:00 when the C library cannot break it down.
LocalTime local_time_now();

#endif
