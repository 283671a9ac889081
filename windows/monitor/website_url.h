// The website check's address: what the operator typed, as the URL the check opens.
// Portable: text only.
#ifndef VIGILOR_WEBSITE_URL_H
#define VIGILOR_WEBSITE_URL_H

#include <cstddef>
#include <string>

// The URL is built in a buffer of this many bytes, its terminator included: a bare host may be
// up to 248 characters ("http://" takes 7), a full address up to 255.
constexpr size_t WEBSITE_URL_BUFFER = 256;

// What the check opens for an address, or why it will not.
struct WebsiteUrl {
    std::string url;      // "http://..." or "https://..."; empty when refused
    bool secure = false;  // https: opened with WinINet's secure flag
    std::string refusal;  // the run-log line saying why the address is refused; empty when taken
};

// A bare host (an optional port and path after it) gets "http://" in front; an address that
// starts with "http://" or "https://" (any letter case) is taken as it is. Refused: any other
// scheme ("ftp://..."), a scheme with no host after it, and a URL that does not fit
// WEBSITE_URL_BUFFER. The empty text is no address at all: an empty url and no refusal.
WebsiteUrl website_url(const std::string& text);

#endif
