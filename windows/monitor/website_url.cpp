// The website check's address rules.
#include "website_url.h"

#include <cctype>

#include "logged_text.h"

namespace {

constexpr const char HTTP[] = "http://";
constexpr const char HTTPS[] = "https://";

bool starts_with_nocase(const std::string& text, const char* prefix)
{
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) !=
                                    static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}

// True when the text starts with a URL scheme and "://" ("ftp://", "file://"); a scheme-like
// word later on (a path or query naming another URL) does not count.
bool has_scheme(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) ||
                               text[i] == '+' || text[i] == '-' || text[i] == '.'))
        ++i;
    return i > 0 && std::isalpha(static_cast<unsigned char>(text[0])) &&
           text.compare(i, 3, "://") == 0;
}

std::string refused(const std::string& text, const char* why)
{
    return "Website address \"" + cut_text(text, LOGGED_TITLE_MAX) + "\" refused: " + why +
           " No website is checked.";
}

}  // namespace

WebsiteUrl website_url(const std::string& text)
{
    WebsiteUrl address;
    if (text.empty())
        return address;
    std::string url;
    if (starts_with_nocase(text, HTTPS)) {
        address.secure = true;
        url = text;
    } else if (starts_with_nocase(text, HTTP)) {
        url = text;
    } else if (has_scheme(text)) {
        address.refusal = refused(text, "only http:// and https:// addresses can be checked.");
        return address;
    } else {
        url = HTTP + text;
    }
    const size_t scheme = address.secure ? sizeof HTTPS - 1 : sizeof HTTP - 1;
    if (url.size() == scheme || url[scheme] == '/') {
        address.refusal = refused(text, "it names no host.");
        return address;
    }
    if (url.size() >= WEBSITE_URL_BUFFER) {
        address.refusal = refused(text, ("it makes a URL longer than " +
                                         std::to_string(WEBSITE_URL_BUFFER - 1) + " characters.")
                                            .c_str());
        return address;
    }
    address.url = url;
    return address;
}
