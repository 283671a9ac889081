// config.inf on disk: created once with the defaults, read whole, replaced whole.
#ifndef VIGILOR_SETTINGS_FILE_H
#define VIGILOR_SETTINGS_FILE_H

#include <optional>
#include <string>

constexpr const char* SETTINGS_FILE = "config.inf";

// True when config.inf exists in the current directory.
bool settings_file_exists();

// Creates config.inf with the default text; false when it cannot be created.
bool create_default_settings_file();

// The whole text of config.inf, or nothing when it cannot be opened.
std::optional<std::string> read_settings_file();

// Replaces config.inf with the text: written to a file beside it, flushed to the disk and
// renamed over it, so a reset in the middle leaves the old or the new file, never a cut one.
// False when it could not be written; the old file is then untouched.
bool write_settings_file(const std::string& text);

// Tells a run of failed saves once: a line at the first failure, none for the failures after
// it, and a line at the first save that works again. Nothing while saves work.
class SaveFailureNotice {
public:
    // The run-log line this save's outcome calls for, if any.
    std::optional<std::string> after_save(bool saved);

private:
    bool failing_ = false;
};

#endif
