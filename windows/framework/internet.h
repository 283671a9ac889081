// Our small stand-in for the framework's WinINet classes: a session that opens URLs.
#ifndef VIGILOR_INTERNET_H
#define VIGILOR_INTERNET_H

#include <windows.h>
#include <wininet.h>

// What OpenURL throws, by pointer; the catcher calls Delete().
class CInternetException {
public:
    // Frees the exception.
    void Delete() { delete this; }
};

// An opened URL; closed by Close() or when deleted.
class CInternetFile {
public:
    explicit CInternetFile(HINTERNET handle) : handle_(handle) {}
    ~CInternetFile() { Close(); }
    CInternetFile(const CInternetFile&) = delete;
    CInternetFile& operator=(const CInternetFile&) = delete;

    // Releases the handle; nothing happens a second time.
    void Close();

private:
    HINTERNET handle_;
};

// A WinINet session; closed by Close() or with the object.
class CInternetSession {
public:
    // A null agent means the executable's file name without its extension.
    explicit CInternetSession(const char* agent = nullptr, DWORD_PTR context = 1,
                              DWORD access = INTERNET_OPEN_TYPE_PRECONFIG,
                              const char* proxy = nullptr, const char* bypass = nullptr,
                              DWORD flags = 0);
    ~CInternetSession() { Close(); }
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // Opens the URL; the caller deletes the file. Throws CInternetException* on failure.
    CInternetFile* OpenURL(const char* url, DWORD_PTR context = 1,
                           DWORD flags = INTERNET_FLAG_TRANSFER_ASCII);

    // Sets a numeric WinINet option of the session (a time limit in ms, for instance); false
    // when the session did not open or WinINet refused it.
    bool SetOption(DWORD option, DWORD value);

    // Releases the session handle; nothing happens a second time.
    void Close();

    // The session's handle, for the WinINet calls the class does not wrap (null when closed).
    operator HINTERNET() const { return handle_; }

private:
    HINTERNET handle_;
    DWORD_PTR context_;
};

#endif
