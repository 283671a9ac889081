// "Vigilor.exe /status": the summary of the metrics file, for scripts and fleet tools.
#ifndef VIGILOR_STATUS_COMMAND_H
#define VIGILOR_STATUS_COMMAND_H

#include <string>

// The words after the program's name in a Windows command line (the name may be quoted).
std::string command_arguments(const char* command_line);

// True when the arguments are "/status" (any case, blanks around allowed).
bool status_asked(const std::string& arguments);

// Reads the metrics file named by config.inf in the working directory, prints the summary on
// standard output (or the console Vigilor was started from) and returns the exit code of
// read_status; 2 when config.inf names no metrics file or it cannot be read. `instance_mutex`
// is the running Vigilor's mutex: held, Vigilor still runs.
int run_status_command(const char* instance_mutex);

#endif
