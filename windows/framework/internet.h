// Our small stand-in for the framework's WinINet session class.
#ifndef VIGILOR_INTERNET_H
#define VIGILOR_INTERNET_H

#include <windows.h>
#include <wininet.h>

// A WinINet session; closed by Close() or with the object.
class CInternetSession {
public:
    // A null agent means the executable's file name without its extension.
    explicit CInternetSession(const char* agent = nullptr,
                              DWORD access = INTERNET_OPEN_TYPE_PRECONFIG,
                              const char* proxy = nullptr, const char* bypass = nullptr,
                              DWORD flags = 0);
    ~CInternetSession() { Close(); }
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // Releases the session handle; nothing happens a second time.
    void Close();

    // The session's handle, for the WinINet calls the class does not wrap (null when closed).
    operator HINTERNET() const { return handle_; }

private:
    HINTERNET handle_;
};

#endif
