// uart_watchdog's settings file: "name = value" lines that stand for the option words.
#ifndef WATCHDOG_SETTINGS_FILE_H
#define WATCHDOG_SETTINGS_FILE_H

#include <string>
#include <vector>

#include "options.h"

// Where the package keeps the settings ("-config" names it to the daemon).
constexpr const char* DEFAULT_SETTINGS_FILE = "/etc/uart_watchdog/uart_watchdog.conf";

// The option words a settings file stands for, and the first line it could not take.
struct settings_words {
    std::vector<std::string> words;  // "-name" then its value; a switch set to yes alone
    int bad_line = 0;                // 1 and on: the first line not taken; 0 when all were
    std::string why;                 // what is wrong with that line
};

// Reads the text of a settings file: one "name = value" a line, the names those of the options
// without their dash ("timeout = 180"), "yes" or "no" for a switch ("check_gpus = yes"); blank
// lines and lines that start with # are skipped, and a # after a blank ends the value. -config, -disable, -status and the like are not
// settings and are refused, as are unknown names and lines without "=".
settings_words settings_from_text(const std::string& text);

// The settings of options that differ from the defaults, as settings-file lines ("timeout =
// 600\n"), in the order of the option words.
std::string settings_text(const watch_dog_options& options);

// The whole text of the file at path (a regular file only); false with errno set.
bool read_settings_file(const char* path, std::string* text);

// The daemon's words: the program name, the settings file's words (when -config names one), then
// the command line's, so that a word given on the command line wins. storage holds the texts;
// the pointers stay valid while it lives and is not changed.
struct command_words {
    std::vector<std::string> storage;
    std::vector<char*> argv;  // ends with a null, which argc does not count
    int argc() const { return static_cast<int>(argv.size()) - 1; }
};
void combine_words(const settings_words& settings, int argc, char* argv[], command_words* out);

#endif
