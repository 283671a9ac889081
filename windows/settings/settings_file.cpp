// config.inf through the C library's text mode (on Windows "\r\n" reaches the disk as CR CR LF).
#include "settings_file.h"

#include <cstdio>

#include "durable_file.h"
#include "settings_text.h"

namespace {

constexpr const char* SETTINGS_TEMP_FILE = "config.inf.new";

}  // namespace

bool settings_file_exists()
{
    FILE* f = fopen(SETTINGS_FILE, "r");
    if (f == nullptr)
        return false;
    fclose(f);
    return true;
}

bool create_default_settings_file()
{
    FILE* f = fopen(SETTINGS_FILE, "w");
    if (f == nullptr)
        return false;
    fputs(DEFAULT_SETTINGS_TEXT, f);
    flush_to_disk(f);
    fclose(f);
    return true;
}

std::optional<std::string> read_settings_file()
{
    FILE* f = fopen(SETTINGS_FILE, "r");
    if (f == nullptr)
        return std::nullopt;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    fclose(f);
    return text;
}

bool write_settings_file(const std::string& text)
{
    FILE* f = fopen(SETTINGS_TEMP_FILE, "w");
    if (f == nullptr)
        return false;
    bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
    written = flush_to_disk(f) && written;
    written = fclose(f) == 0 && written;
    if (!written || !replace_file(SETTINGS_TEMP_FILE, SETTINGS_FILE)) {
        remove(SETTINGS_TEMP_FILE);
        return false;
    }
    return true;
}

std::optional<std::string> SaveFailureNotice::after_save(bool saved)
{
    if (saved == !failing_)
        return std::nullopt;
    failing_ = !saved;
    if (saved)
        return std::string("config.inf is written again: the settings are kept.");
    // The website failure count lives in this file: a count that cannot outlive a restart
    // must not ask for restarts (see run_health_checks).
    return std::string("config.inf cannot be written: settings are not kept, and no website "
                       "reset is asked for until they can be.");
}
