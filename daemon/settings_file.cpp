// uart_watchdog's settings file: lines of "name = value" turned into the option words they name.
#include "settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "plain_file.h"

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The option word a name stands for, when a settings file may give it.
const option_word* setting_named(const char* name, size_t len)
{
    static const char* const NOT_SETTINGS[] = {"-config", "-disable", "-status", "-print_config"};
    for (int i = 0; i < OPTION_WORD_COUNT; ++i) {
        const option_word& w = OPTION_WORDS[i];
        if (w.word[0] != '-' || w.word[1] == '-' || strlen(w.word + 1) != len ||
            strncmp(w.word + 1, name, len) != 0)
            continue;
        for (const char* no : NOT_SETTINGS)
            if (strcmp(no, w.word) == 0)
                return nullptr;
        return &w;
    }
    return nullptr;
}

}  // namespace

bool settings_from_text(const char* text, size_t len, settings_words* out)
{
    out->count = 0;
    out->bad_line = 0;
    out->why[0] = '\0';
    if (len > MAX_SETTINGS_BYTES)
        len = MAX_SETTINGS_BYTES;
    memmove(out->text, text, len);  // text may be out->text itself
    out->text[len] = '\0';
    char* p = out->text;
    for (int number = 1;; ++number) {
        char* line = p;
        char* end = strchr(p, '\n');
        if (end != nullptr) {
            *end = '\0';
            p = end + 1;
        } else {
            p = line + strlen(line);
        }
        while (blank(*line))
            ++line;
        if (*line == '\0' || *line == '#') {
            if (*p == '\0')
                break;
            continue;
        }
        char* eq = strchr(line, '=');
        char* name_end = eq != nullptr ? eq : line + strlen(line);
        while (name_end > line && blank(name_end[-1]))
            --name_end;
        const option_word* w = eq != nullptr ? setting_named(line, static_cast<size_t>(name_end - line)) : nullptr;
        char* value = eq != nullptr ? eq + 1 : name_end;
        while (blank(*value))
            ++value;
        // A comment may follow the value after a blank: "restart_days = 0  # off".
        for (char* c = value; *c != '\0'; ++c)
            if (*c == '#' && (c == value || blank(c[-1]))) {
                *c = '\0';
                break;
            }
        char* value_end = value + strlen(value);
        while (value_end > value && blank(value_end[-1]))
            --value_end;
        *value_end = '\0';
        *name_end = '\0';
        if (eq == nullptr)
            snprintf(out->why, sizeof out->why, "not a \"name = value\" line");
        else if (w == nullptr)
            snprintf(out->why, sizeof out->why, "unknown setting \"%.100s\"", line);
        else if (*value == '\0')
            snprintf(out->why, sizeof out->why, "%s wants a value", w->word + 1);
        else if (out->count + 2 > MAX_SETTINGS_WORDS)
            snprintf(out->why, sizeof out->why, "more than %d settings", MAX_SETTINGS_WORDS / 2);
        else if (w->flag != nullptr && strcmp(value, "yes") == 0)
            out->words[out->count++] = w->word;
        else if (w->flag != nullptr && strcmp(value, "no") != 0)
            snprintf(out->why, sizeof out->why, "%s is yes or no, not \"%.80s\"", w->word + 1, value);
        else if (w->flag == nullptr) {
            out->words[out->count++] = w->word;
            out->words[out->count++] = value;
        }
        if (out->why[0] != '\0') {
            out->bad_line = number;
            return false;
        }
        if (*p == '\0')
            break;
    }
    return true;
}

size_t settings_text(const watch_dog_options& o, char* out, size_t size)
{
    const watch_dog_options defaults;
    size_t used = 0;
    for (int i = 0; i < OPTION_WORD_COUNT; ++i) {
        const option_word& w = OPTION_WORDS[i];
        if (setting_named(w.word + 1, strlen(w.word + 1)) != &w)
            continue;
        char number[24];
        const char* value = nullptr;
        if (w.number != nullptr) {
            long long v = o.*w.number;
            if (w.number == &watch_dog_options::timeout_tens)
                v *= 10;
            snprintf(number, sizeof number, "%lld", v);
            value = number;
        } else if (w.text != nullptr && o.*w.text != nullptr &&
                   (defaults.*w.text == nullptr || strcmp(o.*w.text, defaults.*w.text) != 0)) {
            value = o.*w.text;
        } else if (w.flag != nullptr && o.*w.flag) {
            value = "yes";
        }
        if (value == nullptr)
            continue;
        int n = snprintf(used < size ? out + used : nullptr, used < size ? size - used : 0,
                         "%s = %s\n", w.word + 1, value);
        if (n > 0)
            used += static_cast<size_t>(n);
    }
    if (size > 0 && used >= size)
        out[size - 1] = '\0';
    return used;
}

bool read_settings_file(const char* path, settings_words* settings)
{
    settings->bad_line = 0;
    int fd = open_plain_file(path, O_RDONLY);
    if (fd < 0)
        return false;
    static_assert(sizeof settings->text > MAX_SETTINGS_BYTES, "room for the ending zero");
    // Read into the words' own buffer first; settings_from_text copies it over itself.
    char* buf = settings->text;
    size_t got = 0;
    ssize_t n = 0;
    while (got <= MAX_SETTINGS_BYTES &&
           (n = read(fd, buf + got, MAX_SETTINGS_BYTES + 1 - got)) > 0)
        got += static_cast<size_t>(n);
    int error = n < 0 ? errno : 0;
    close(fd);
    if (error != 0 || got > MAX_SETTINGS_BYTES) {
        errno = error != 0 ? error : EFBIG;
        return false;
    }
    return settings_from_text(buf, got, settings);
}

void combine_words(const settings_words* settings, int argc, char* argv[], command_words* out)
{
    int from_file = settings != nullptr ? settings->count : 0;
    out->argc = 1 + from_file + (argc > 1 ? argc - 1 : 0);
    out->argv = static_cast<char**>(calloc(static_cast<size_t>(out->argc) + 1, sizeof(char*)));
    if (out->argv == nullptr) {
        out->argc = 0;
        return;
    }
    int k = 0;
    out->argv[k++] = argc > 0 ? argv[0] : const_cast<char*>("uart_watchdog");
    for (int i = 0; i < from_file; ++i)
        out->argv[k++] = const_cast<char*>(settings->words[i]);
    for (int i = 1; i < argc; ++i)
        out->argv[k++] = argv[i];
}

void release_words(command_words* words)
{
    free(words->argv);
    words->argv = nullptr;
    words->argc = 0;
}
