// The metrics file on the disk: written whole through a temporary file and put in its place in
// one step, so windows_exporter never reads half a file.
#ifndef VIGILOR_METRICS_FILE_H
#define VIGILOR_METRICS_FILE_H

#include <optional>
#include <string>

// Writes `text` to path + ".tmp" and moves it over `path`; false when either step failed (the
// temporary file is then removed).
bool write_metrics_file(const std::string& path, const std::string& text);

// The whole text of the file at `path`; nothing when it cannot be read.
std::optional<std::string> read_metrics_file(const std::string& path);

#endif
