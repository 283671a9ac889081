// The WinINet session over InternetOpenA and InternetCloseHandle.
#include "internet.h"

#include <string>

namespace {

// The executable's file name without directory and extension.
std::string application_name()
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
        // A full buffer means the name may have been cut (and not terminated on older
        // systems): try again with more room.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

CInternetSession::CInternetSession(const char* agent, DWORD access, const char* proxy,
                                   const char* bypass, DWORD flags)
    : handle_(nullptr)
{
    std::string name = agent != nullptr ? agent : application_name();
    handle_ = InternetOpenA(name.c_str(), access, proxy, bypass, flags);
}

void CInternetSession::Close()
{
    if (handle_ != nullptr)
        InternetCloseHandle(handle_);
    handle_ = nullptr;
}
