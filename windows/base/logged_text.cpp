// Cutting quoted texts for the run log.
#include "logged_text.h"

std::string cut_text(const std::string& text, size_t max)
{
    if (text.size() <= max)
        return text;
    // A GBK lead byte (0x81-0xFE) and the byte after it are one character.
    size_t end = 0;
    while (end < max) {
        const auto byte = static_cast<unsigned char>(text[end]);
        const size_t step = byte >= 0x81 && byte <= 0xFE ? 2 : 1;
        if (end + step > max)
            break;
        end += step;
    }
    return text.substr(0, end) + LOG_CUT_MARK;
}
