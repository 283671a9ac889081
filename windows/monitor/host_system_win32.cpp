// Window titles, display devices, the website test and the system restart over Win32.
#include "host_system_win32.h"

#include <setupapi.h>

#include <atomic>
#include <new>
#include <thread>

#include "internet.h"

std::vector<HWND> window_table;

namespace {

// The Display device setup class {4D36E968-E325-11CE-BFC1-08002BE10318}.
const GUID DISPLAY_CLASS = {
    0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Window titles are compared as read into this many bytes.
constexpr int TITLE_BUFFER = 128;

// WinINet's limit on each step of a website test (connect, send, receive).
constexpr DWORD WEBSITE_STEP_MS = 5000;

// Set while a box of reboot_system is open. The box's message loop keeps delivering the
// dialog's timer messages, so without it every tick would stack up another box.
bool reboot_box_open = false;

void reboot_error(const char* text)
{
    reboot_box_open = true;
    MessageBoxA(GetActiveWindow(), text, nullptr, MB_OK);
    reboot_box_open = false;
}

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

}  // namespace

BOOL CALLBACK collect_visible_window(HWND window, LPARAM)
{
    if ((GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE) == 0)
        return TRUE;
    // An exception must not unwind through the system's enumeration: stop it instead.
    try {
        window_table.push_back(window);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

void enumerate_visible_windows()
{
    window_table.clear();
    EnumWindows(collect_visible_window, 0);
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

class Win32HostSystem : public HostSystem {
public:
    bool program_window_present(const std::string& title) override
    {
        enumerate_visible_windows();
        for (HWND window : window_table) {
            if (title == window_title(window))
                return true;
        }
        return false;
    }
    // IsHungAppWindow answers at once: Windows calls a window hung when its thread has not
    // taken a message for 5 s, without sending it one. Reading a title of another process's
    // window sends none either, so a hung window never holds up the dialog.
    WindowState program_window_state(const std::string& title) override
    {
        enumerate_visible_windows();
        for (HWND window : window_table) {
            if (title == window_title(window))
                return IsHungAppWindow(window) ? WindowState::NOT_RESPONDING
                                               : WindowState::RESPONDING;
        }
        return WindowState::MISSING;
    }
    int count_video_cards() override { return ::count_video_cards(); }
    bool start_website_test(const std::string& host) override;
    WebsiteTest website_test_result() override;
    void abandon_website_test() override;
    void reboot_system() override { ::reboot_system(); }

private:
    bool waiting_ = false;  // a test was started and its outcome not yet taken
};

// The website test runs on a thread of its own, so the dialog's thread never waits for the
// network. One thread at a time: a test abandoned while the site still holds it keeps the
// line until WinINet gives up, and no second thread piles up behind it.
std::atomic<bool> website_worker_busy{false};
// A test's outcome counts only while its generation is the current one (abandon moves on).
std::atomic<unsigned> website_generation{0};
std::atomic<int> website_outcome{static_cast<int>(WebsiteTest::RUNNING)};

bool Win32HostSystem::start_website_test(const std::string& host)
{
    if (website_worker_busy)
        return false;
    website_worker_busy = true;
    website_outcome = static_cast<int>(WebsiteTest::RUNNING);
    const unsigned generation = ++website_generation;
    try {
        std::thread([host, generation] {
            const bool reachable = ::website_reachable(host);
            if (website_generation == generation)
                website_outcome =
                    static_cast<int>(reachable ? WebsiteTest::REACHABLE : WebsiteTest::UNREACHABLE);
            website_worker_busy = false;
        }).detach();
    } catch (const std::exception&) {
        website_worker_busy = false;
        return false;
    }
    waiting_ = true;
    return true;
}

WebsiteTest Win32HostSystem::website_test_result()
{
    if (!waiting_)
        return WebsiteTest::UNREACHABLE;
    const auto outcome = static_cast<WebsiteTest>(website_outcome.load());
    if (outcome != WebsiteTest::RUNNING)
        waiting_ = false;
    return outcome;
}

void Win32HostSystem::abandon_website_test()
{
    ++website_generation;
    waiting_ = false;
}

}  // namespace

HostSystem& windows_host_system()
{
    static Win32HostSystem system;
    return system;
}

int count_video_cards()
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

bool website_reachable(const std::string& host_text)
{
    if (host_text.empty())
        return true;
    CInternetSession session(nullptr, 1, INTERNET_OPEN_TYPE_PRECONFIG);
    // Each of connecting, sending and receiving gives up after WEBSITE_STEP_MS, so a hung site
    // frees the test's thread soon after the tick has counted it unreachable.
    session.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, WEBSITE_STEP_MS);
    session.SetOption(INTERNET_OPTION_SEND_TIMEOUT, WEBSITE_STEP_MS);
    session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, WEBSITE_STEP_MS);
    bool reachable = false;
    try {
        // RELOAD and NO_CACHE_WRITE: a page WinINet still holds from an earlier visit must not
        // make a site that is down look reachable.
        CInternetFile* file = session.OpenURL(("http://" + host_text).c_str(), 1,
                                              INTERNET_FLAG_TRANSFER_ASCII | INTERNET_FLAG_RELOAD |
                                                  INTERNET_FLAG_NO_CACHE_WRITE);
        if (file != nullptr) {
            file->Close();
            delete file;
            reachable = true;
        }
    } catch (CInternetException* error) {
        error->Delete();
    }
    session.Close();
    return reachable;
}

void reboot_system()
{
    if (reboot_box_open)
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
