// uart_watchdog's settings file: "name = value" lines that stand for the option words.
#ifndef WATCHDOG_SETTINGS_FILE_H
#define WATCHDOG_SETTINGS_FILE_H

#include <cstddef>

#include "options.h"

// A settings file larger than this is not a settings file; it gives at most this many words.
constexpr size_t MAX_SETTINGS_BYTES = 16 * 1024;
constexpr int MAX_SETTINGS_WORDS = 128;

// The option words a settings file stands for, and the first line it could not take.
struct settings_words {
    char text[MAX_SETTINGS_BYTES + 1];     // the words, each ending in a zero
    const char* words[MAX_SETTINGS_WORDS];  // "-name" then its value; a switch set to yes alone
    int count;
    int bad_line;  // 1 and on: the first line not taken; 0 when all were
    char why[160];  // what is wrong with that line
};

// Reads the text of a settings file: one "name = value" a line, the names those of the options
// without their dash ("timeout = 180"), "yes" or "no" for a switch ("check_gpus = yes"); blank
// lines and lines that start with # are skipped, and a # after a blank ends the value.
// -config, -disable, -status and the like are not settings and are refused, as are unknown
// names and lines without "=". False when a line was refused (bad_line, why).
bool settings_from_text(const char* text, size_t len, settings_words* out);

// The settings of options as settings-file lines ("timeout = 600\n"), in the order of the
// option words: every number, the texts that differ from their defaults and the switches on.
// Writes at most size bytes with the ending zero; the length it wanted.
size_t settings_text(const watch_dog_options& options, char* out, size_t size);

// Reads the file at path (a regular file only) into settings; false with errno set when it
// cannot be read (EFBIG when larger than MAX_SETTINGS_BYTES), or with bad_line set.
bool read_settings_file(const char* path, settings_words* settings);

// The daemon's words: the program name, the settings file's words (when -config names one), then
// the command line's, so that a word given on the command line wins. argv (null-ended) is
// allocated; release_words gives it back. The words themselves stay where they were.
struct command_words {
    char** argv = nullptr;
    int argc = 0;
};
void combine_words(const settings_words* settings, int argc, char* argv[], command_words* out);
void release_words(command_words* words);

#endif
