// The metrics file through the C library and replace_file (MoveFileEx on Windows).
#include "metrics_file.h"

#include <cstdio>

#include "durable_file.h"

bool write_metrics_file(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".tmp";
    // Binary: the collector reads "\n" line ends, whatever the platform's text mode makes.
    FILE* f = fopen(tmp.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fclose(f) == 0 && ok;
    if (!ok || !replace_file(tmp.c_str(), path.c_str())) {
        remove(tmp.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> read_metrics_file(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    size_t n = 0;
    // A metrics file is a few kilobytes; anything far beyond is no file of Vigilor's.
    constexpr size_t LARGEST = 1 << 20;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < LARGEST)
        text.append(buffer, n);
    const bool failed = ferror(f) != 0;
    fclose(f);
    if (failed)
        return std::nullopt;
    return text;
}
