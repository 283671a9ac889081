// uart_watchdog's trace on standard output: a line per step, never allowed to hold up the cycle.
#ifndef WATCHDOG_TRACE_H
#define WATCHDOG_TRACE_H

// Prepares standard output and standard error for writes that never wait: a line that cannot
// go out at once (a terminal on hold, a pipe nobody reads, a stuck journal) is dropped and
// counted, and the count is printed once the reader catches up. With quiet, chatter() is off.
void trace_init(bool quiet);

// Sets whether chatter() writes (a settings file read after trace_init may say -quiet).
void trace_set_quiet(bool quiet);

// say or chatter, as the kind of a step's lines depends on the moment.
using trace_fn = void (*)(const char*, ...);

// Writes a trace line (printf-style) on standard output: start lines, discoveries, verdicts.
// When standard output is the journal's stream (JOURNAL_STREAM names it), every line carries
// its syslog priority as "<N>" in front; on a terminal, a pipe or a file the lines are bare.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// As say, at the priority warning: failures and lost boards.
void say_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// As say, at the priority error: restart requests and settings refused.
void say_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// As say, at the priority critical: the keep-alives stop.
void say_critical(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a line of the once-a-second kind (exchanges, the day test), at the priority debug;
// left out with -quiet.
void chatter(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True unless -quiet: whether chatter() writes anything (to skip working out its arguments).
bool trace_chatty();

// Writes "what: reason" on standard error, as perror does, without ever waiting (a warning).
void complain(const char* what, int error_number);

#endif
