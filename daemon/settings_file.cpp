// uart_watchdog's settings file: lines of "name = value" turned into the option words they name.
#include "settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "options.h"
#include "plain_file.h"

namespace {

// A settings file larger than this is not a settings file.
constexpr size_t MAX_SETTINGS_BYTES = 64 * 1024;

std::string trimmed(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The option word a name stands for, when a settings file may give it.
const option_word* setting_named(const std::string& name)
{
    static const char* const NOT_SETTINGS[] = {"-config", "-disable", "-status", "-print_config"};
    for (int i = 0; i < OPTION_WORD_COUNT; ++i) {
        const option_word& w = OPTION_WORDS[i];
        if (w.word[0] != '-' || w.word[1] == '-' || name != w.word + 1)
            continue;
        for (const char* no : NOT_SETTINGS)
            if (strcmp(no, w.word) == 0)
                return nullptr;
        return &w;
    }
    return nullptr;
}

}  // namespace

settings_words settings_from_text(const std::string& text)
{
    settings_words out;
    int number = 0;
    for (size_t at = 0; at < text.size() && out.bad_line == 0;) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = trimmed(text.substr(at, end - at));
        at = end + 1;
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        const option_word* w = eq == std::string::npos ? nullptr : setting_named(trimmed(line.substr(0, eq)));
        std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
        // A comment may follow the value after a blank: "restart_days = 0  # off".
        size_t comment = value.find_first_of("#");
        while (comment != std::string::npos && comment > 0 && value[comment - 1] != ' ' &&
               value[comment - 1] != '\t')
            comment = value.find('#', comment + 1);
        value = trimmed(value.substr(0, comment == 0 ? 0 : comment));
        if (eq == std::string::npos) {
            out.why = "not a \"name = value\" line";
        } else if (w == nullptr) {
            out.why = "unknown setting \"" + trimmed(line.substr(0, eq)) + "\"";
        } else if (value.empty()) {
            out.why = std::string(w->word + 1) + " wants a value";
        } else if (w->flag != nullptr) {
            if (value == "yes")
                out.words.push_back(w->word);
            else if (value != "no")
                out.why = std::string(w->word + 1) + " is yes or no, not \"" + value + "\"";
        } else {
            out.words.push_back(w->word);
            out.words.push_back(value);
        }
        if (!out.why.empty())
            out.bad_line = number;
    }
    return out;
}

std::string settings_text(const watch_dog_options& o)
{
    const watch_dog_options defaults;
    std::string text;
    for (int i = 0; i < OPTION_WORD_COUNT; ++i) {
        const option_word& w = OPTION_WORDS[i];
        if (setting_named(w.word + 1) != &w)
            continue;
        std::string value;
        if (w.number != nullptr && o.*w.number != defaults.*w.number)
            value = std::to_string(static_cast<long long>(
                w.number == &watch_dog_options::timeout_tens ? o.*w.number * 10 : o.*w.number));
        else if (w.text != nullptr && o.*w.text != nullptr &&
                 (defaults.*w.text == nullptr || strcmp(o.*w.text, defaults.*w.text) != 0))
            value = o.*w.text;
        else if (w.flag != nullptr && o.*w.flag)
            value = "yes";
        if (!value.empty())
            text += std::string(w.word + 1) + " = " + value + "\n";
    }
    return text;
}

bool read_settings_file(const char* path, std::string* text)
{
    FILE* f = read_plain_file(path);
    if (f == nullptr)
        return false;
    text->clear();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text->size() <= MAX_SETTINGS_BYTES)
        text->append(buf, n);
    bool failed = ferror(f) != 0;
    fclose(f);
    if (text->size() > MAX_SETTINGS_BYTES) {
        errno = EFBIG;
        return false;
    }
    if (failed)
        errno = EIO;
    return !failed;
}

void combine_words(const settings_words& settings, int argc, char* argv[], command_words* out)
{
    out->storage.clear();
    out->storage.push_back(argc > 0 ? argv[0] : "uart_watchdog");
    out->storage.insert(out->storage.end(), settings.words.begin(), settings.words.end());
    for (int i = 1; i < argc; ++i)
        out->storage.push_back(argv[i]);
    out->argv.clear();
    for (std::string& w : out->storage)
        out->argv.push_back(&w[0]);
    out->argv.push_back(nullptr);
}
