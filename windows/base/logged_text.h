// Texts from the operator or other programs as the run log quotes them: cut to a sane length.
#ifndef VIGILOR_LOGGED_TEXT_H
#define VIGILOR_LOGGED_TEXT_H

#include <cstddef>
#include <string>

// A window title or a website address is quoted in a run-log line with at most this many
// bytes (a title can be any length, a hand-edited setting too); LOG_CUT_MARK follows a cut.
constexpr size_t LOGGED_TITLE_MAX = 256;
constexpr const char* LOG_CUT_MARK = "...";

// The text cut after `max` bytes, never inside a double-byte (GBK) character, with LOG_CUT_MARK
// after the cut; a text of `max` bytes or fewer as it is.
std::string cut_text(const std::string& text, size_t max);

#endif
