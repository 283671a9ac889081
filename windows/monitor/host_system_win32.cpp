// Window titles, display devices, the website test and the system restart over Win32.
#include "host_system_win32.h"

#include <setupapi.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "internet.h"
#include "website_url.h"

namespace {

// The Display device setup class {4D36E968-E325-11CE-BFC1-08002BE10318}.
const GUID DISPLAY_CLASS = {
    0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Window titles are compared as read into this many bytes.
constexpr int TITLE_BUFFER = 128;

// The device description, whatever its length ("" when the device has none).
std::string device_description(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    std::string text(TITLE_BUFFER, '\0');
    DWORD needed = 0;
    // One byte stays zero: a registry string need not be stored with its terminator.
    if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_DEVICEDESC, nullptr,
                                           reinterpret_cast<BYTE*>(&text[0]),
                                           static_cast<DWORD>(text.size() - 1), &needed)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return "";
        text.assign(needed + 1, '\0');
        if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_DEVICEDESC, nullptr,
                                               reinterpret_cast<BYTE*>(&text[0]), needed, nullptr))
            return "";
    }
    text.resize(text.find('\0'));
    return text;
}

// Enumeration callback: keeps the window in the list `found` points to when it is visible.
BOOL CALLBACK collect_visible_window(HWND window, LPARAM found)
{
    if ((GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE) == 0)
        return TRUE;
    // An exception must not unwind through the system's enumeration: stop it instead.
    try {
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

}  // namespace

std::vector<HWND> visible_windows()
{
    std::vector<HWND> found;
    EnumWindows(collect_visible_window, reinterpret_cast<LPARAM>(&found));
    return found;
}

std::string window_title(HWND window)
{
    char title[TITLE_BUFFER];
    // GetWindowTextA leaves the buffer alone when the window has gone meanwhile.
    title[0] = '\0';
    GetWindowTextA(window, title, TITLE_BUFFER);
    return title;
}

namespace {

// WinINet's limit on each step of a website test (connect, send, receive). Set on the request
// itself: a limit set on the session alone does not reach the request in every WinINet (Wine's
// drops it, and a held request then waits for as long as the site holds it).
constexpr DWORD WEBSITE_STEP_MS = 5000;
// Website tests alive at once: the running one and those given up whose calls have not ended
// yet. Closing a test's handles ends its calls on Windows; Wine's WinINet lets them run on
// until the step limit or the site lets go, so a few given-up tests may still be alive when the
// next check starts its own.
constexpr int WEBSITE_TESTS_MAX = 4;

}  // namespace

// One website test's WinINet handles, shared by its thread and the tick that may give it up.
struct WebsiteTestHandles {
    std::mutex lock;
    std::vector<HINTERNET> open;  // the connection and the request, in the order opened
    bool given_up = false;
    std::atomic<int> outcome{static_cast<int>(WebsiteTest::RUNNING)};

    // Keeps a handle the test just opened; false (and the handle closed) when it did not open
    // or the test was given up meanwhile.
    bool keep(HINTERNET handle)
    {
        if (handle == nullptr)
            return false;
        std::lock_guard<std::mutex> hold(lock);
        if (given_up) {
            InternetCloseHandle(handle);
            return false;
        }
        open.push_back(handle);
        return true;
    }

    // Closes the handles still open, the request first; `give_up` marks the test abandoned.
    void close(bool give_up)
    {
        std::lock_guard<std::mutex> hold(lock);
        given_up = given_up || give_up;
        for (auto h = open.rbegin(); h != open.rend(); ++h)
            InternetCloseHandle(*h);
        open.clear();
    }
};

namespace {

// True when the site of the URL ("http://..." or "https://...", as website_url makes it)
// answers a GET with a response of any status. Waits for the network, so it runs on a thread
// of its own; the tick may close the handles under it.
bool website_reachable(const std::string& url, WebsiteTestHandles& test)
{
    char host[WEBSITE_URL_BUFFER] = "", user[WEBSITE_URL_BUFFER] = "",
         password[WEBSITE_URL_BUFFER] = "", path[WEBSITE_URL_BUFFER] = "",
         extra[WEBSITE_URL_BUFFER] = "";
    URL_COMPONENTSA parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUserName = user;
    parts.dwUserNameLength = sizeof user;
    parts.lpszPassword = password;
    parts.dwPasswordLength = sizeof password;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = sizeof extra;
    if (!InternetCrackUrlA(url.c_str(), 0, 0, &parts))
        return false;
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    // The "#fragment" belongs to the browser: it is never sent.
    std::string object = std::string(path) + extra;
    object = object.substr(0, object.find('#'));
    if (object.empty())
        object = "/";

    CInternetSession session(nullptr, INTERNET_OPEN_TYPE_PRECONFIG);
    HINTERNET connection =
        InternetConnectA(session, host, parts.nPort, user[0] ? user : nullptr,
                         password[0] ? password : nullptr, INTERNET_SERVICE_HTTP, 0, 1);
    if (!test.keep(connection))
        return false;
    // RELOAD and NO_CACHE_WRITE: a page WinINet still holds from an earlier visit must not make
    // a site that is down look reachable. SECURE for https, with the certificate checked.
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                        (secure ? INTERNET_FLAG_SECURE : 0);
    HINTERNET request = HttpOpenRequestA(connection, nullptr, object.c_str(), nullptr,
                                         nullptr, nullptr, flags, 1);
    if (!test.keep(request)) {
        test.close(false);
        return false;
    }
    DWORD step = WEBSITE_STEP_MS;
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT})
        InternetSetOptionA(request, option, &step, sizeof step);
    const bool answered = HttpSendRequestA(request, nullptr, 0, nullptr, 0) != FALSE;
    test.close(false);
    return answered;
}

}  // namespace

bool Win32HostSystem::program_window_present(const std::string& title)
{
    for (HWND window : visible_windows()) {
        if (title == window_title(window))
            return true;
    }
    return false;
}

WindowState Win32HostSystem::program_window_state(const std::string& title)
{
    for (HWND window : visible_windows()) {
        if (title == window_title(window))
            return IsHungAppWindow(window) ? WindowState::NOT_RESPONDING : WindowState::RESPONDING;
    }
    return WindowState::MISSING;
}

// The website test runs on a thread of its own, so the dialog's thread never waits for the
// network.
bool Win32HostSystem::start_website_test(const std::string& url)
{
    if (*tests_alive_ >= WEBSITE_TESTS_MAX)
        return false;
    auto test = std::make_shared<WebsiteTestHandles>();
    std::shared_ptr<std::atomic<int>> alive = tests_alive_;
    ++*alive;
    try {
        std::thread([url, test, alive] {
            const bool reachable = website_reachable(url, *test);
            test->outcome =
                static_cast<int>(reachable ? WebsiteTest::REACHABLE : WebsiteTest::UNREACHABLE);
            --*alive;
        }).detach();
    } catch (const std::exception&) {
        --*alive;
        return false;
    }
    test_ = test;
    return true;
}

WebsiteTest Win32HostSystem::website_test_result()
{
    if (!test_)
        return WebsiteTest::UNREACHABLE;
    const auto outcome = static_cast<WebsiteTest>(test_->outcome.load());
    if (outcome != WebsiteTest::RUNNING)
        test_.reset();
    return outcome;
}

void Win32HostSystem::abandon_website_test()
{
    if (test_)
        test_->close(true);
    test_.reset();
}

int Win32HostSystem::count_video_cards()
{
    HDEVINFO set = SetupDiGetClassDevsA(&DISPLAY_CLASS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return 0;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    int count = 0;
    while (SetupDiEnumDeviceInfo(set, static_cast<DWORD>(count), &device))
        ++count;
    SetupDiDestroyDeviceInfoList(set);
    return count;
}

std::string video_card_listing()
{
    std::string text = "GetVideoCardList...\r\n";
    HDEVINFO set = SetupDiGetClassDevsA(&DISPLAY_CLASS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return text;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index)
        text += std::to_string(index + 1) + " : " + device_description(set, device) + "\r\n";
    SetupDiDestroyDeviceInfoList(set);
    return text;
}

void Win32HostSystem::reboot_error(const char* text)
{
    reboot_box_open_ = true;
    MessageBoxA(GetActiveWindow(), text, nullptr, MB_OK);
    reboot_box_open_ = false;
}

void Win32HostSystem::reboot_system()
{
    if (reboot_box_open_)
        return;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        reboot_error("OpenProcessToken Error!");
        return;
    }
    TOKEN_PRIVILEGES privileges = {};
    // The name spelt out: SE_SHUTDOWN_NAME turns wide when UNICODE is defined.
    LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    // AdjustTokenPrivileges succeeds even when the privilege was not granted; only the last
    // error (ERROR_NOT_ALL_ASSIGNED) tells.
    DWORD error = GetLastError();
    CloseHandle(token);
    if (error != 0) {
        reboot_error("Rebbot Error!");
        return;
    }
    // A planned restart for maintenance: Windows' own event log says why it went down.
    ExitWindowsEx(EWX_REBOOT | EWX_FORCE, SHTDN_REASON_MAJOR_APPLICATION |
                                              SHTDN_REASON_MINOR_MAINTENANCE |
                                              SHTDN_REASON_FLAG_PLANNED);
}
