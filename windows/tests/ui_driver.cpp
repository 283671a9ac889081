// The test driver of Vigilor.exe: process start, dialog lookup, reading and working controls.
#include "ui_driver.h"

#include "labels.h"

#include <cstdio>
#include <vector>

#include "labels.h"
#include "resource.h"

namespace {

struct WindowSearch {
    DWORD process_id;
    std::string title;
    HWND found;
};

BOOL CALLBACK find_window(HWND hwnd, LPARAM lparam)
{
    WindowSearch* f = reinterpret_cast<WindowSearch*>(lparam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    char title[256] = "";
    GetWindowTextA(hwnd, title, sizeof title);
    if (pid == f->process_id && f->title == title && IsWindowVisible(hwnd)) {
        f->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

TempFolder::TempFolder()
{
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    char name[MAX_PATH];
    GetTempFileNameA(base, "vig", 0, name);
    DeleteFileA(name);
    CreateDirectoryA(name, nullptr);
    path_ = name;
}

TempFolder::~TempFolder()
{
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((path_ + "\\*").c_str(), &data);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string n = data.cFileName;
            if (n != "." && n != "..") {
                SetFileAttributesA(file(n).c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(file(n).c_str());
            }
        } while (FindNextFileA(h, &data));
        FindClose(h);
    }
    RemoveDirectoryA(path_.c_str());
}

void TempFolder::write(const std::string& name, const std::string& bytes) const
{
    FILE* f = fopen(file(name).c_str(), "wb");
    if (f == nullptr)
        return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string TempFolder::read(const std::string& name) const
{
    FILE* f = fopen(file(name).c_str(), "rb");
    if (f == nullptr)
        return std::string();
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    fclose(f);
    return text;
}

Vigilor::Vigilor(const std::string& folder)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    std::string command = std::string("\"") + VIGILOR_EXE + "\"";
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    // On a loaded machine Wine now and then fails a start outright: tried again for a while,
    // each failure said, so that a test fails only when Vigilor really cannot start.
    bool started = false;
    wait_until(
        [&] {
            started = CreateProcessA(VIGILOR_EXE, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                     folder.c_str(), &si, &process_) != FALSE;
            if (!started)
                fprintf(stderr, "starting %s failed (error %lu)\n", VIGILOR_EXE, GetLastError());
            return started;
        },
        10000);
    if (!started)
        return;
    wait_until([&] { return (dialog_ = window_titled(VIGILOR_TITLE)) != nullptr; }, 20000);
    // Let OnInitDialog finish: the start-up log line is its last visible work.
    wait_until([&] { return text(IDC_LOG_PANE).find("Start...") != std::string::npos; }, 5000);
}

Vigilor::~Vigilor()
{
    if (process_.hProcess != nullptr) {
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
            close();
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
}

std::string Vigilor::text(int id) const
{
    HWND h = item(id);
    LRESULT len = SendMessageA(h, WM_GETTEXTLENGTH, 0, 0);
    std::string t(static_cast<size_t>(len) + 1, '\0');
    LRESULT got = SendMessageA(h, WM_GETTEXT, t.size(), reinterpret_cast<LPARAM>(&t[0]));
    t.resize(static_cast<size_t>(got));
    return t;
}

HWND Vigilor::window_titled(const std::string& title) const
{
    WindowSearch f = {process_.dwProcessId, title, nullptr};
    EnumWindows(find_window, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

bool Vigilor::ended(DWORD ms) const
{
    return process_.hProcess != nullptr &&
           WaitForSingleObject(process_.hProcess, ms) == WAIT_OBJECT_0;
}

bool Vigilor::checked(int id) const
{
    return SendMessageA(item(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool Vigilor::enabled(int id) const
{
    return IsWindowEnabled(item(id)) != FALSE;
}

bool Vigilor::visible(int id) const
{
    return (GetWindowLongA(item(id), GWL_STYLE) & WS_VISIBLE) != 0;
}

RECT Vigilor::rect(int id) const
{
    RECT r = {};
    GetWindowRect(item(id), &r);
    return r;
}

RECT Vigilor::window_rect() const
{
    RECT r = {};
    GetWindowRect(dialog_, &r);
    return r;
}

LRESULT Vigilor::send(int id, UINT message, WPARAM wparam, LPARAM lparam) const
{
    return SendMessageA(item(id), message, wparam, lparam);
}

void Vigilor::click(int id) const
{
    // BM_CLICK makes the button send its notification as a mouse click would.
    SendMessageA(item(id), BM_CLICK, 0, 0);
    // A message round trip: everything the click posted has been handled after it.
    SendMessageA(dialog_, WM_NULL, 0, 0);
}

void Vigilor::key(int id, UINT virtual_key) const
{
    SendMessageA(item(id), WM_KEYDOWN, virtual_key, 0);
    SendMessageA(item(id), WM_KEYUP, virtual_key, 0);
    SendMessageA(dialog_, WM_NULL, 0, 0);
}

void Vigilor::focus(int id) const
{
    SendMessageA(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(id)), TRUE);
}

HWND Vigilor::focused() const
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(process_.dwThreadId, &info))
        return nullptr;
    return info.hwndFocus;
}

void Vigilor::press(HWND to, UINT virtual_key) const
{
    PostMessageA(to, WM_KEYDOWN, virtual_key, 1);
    // The character the key types, as TranslateMessage would add it.
    const char typed = virtual_key == VK_SPACE    ? ' '
                       : virtual_key == VK_RETURN ? '\r'
                       : virtual_key == VK_ESCAPE ? '\x1B'
                                                  : '\0';
    if (typed != '\0')
        PostMessageA(to, WM_CHAR, static_cast<WPARAM>(typed), 1);
    PostMessageA(to, WM_KEYUP, virtual_key, 0xC0000001);
}

bool Vigilor::settle() const
{
    auto lists = [&] {
        const std::string pane = text(IDC_LOG_PANE);
        size_t n = 0;
        for (size_t at = pane.find("GetVideoCardList"); at != std::string::npos;
             at = pane.find("GetVideoCardList", at + 1))
            ++n;
        return n;
    };
    const size_t before = lists();
    PostMessageA(dialog_, WM_COMMAND, MAKEWPARAM(IDC_VIDEO_CARD_LIST, BN_CLICKED),
                 reinterpret_cast<LPARAM>(item(IDC_VIDEO_CARD_LIST)));
    return wait_until([&] { return lists() > before; }, 10000);
}

HWND Vigilor::question(DWORD ms) const
{
    HWND box = nullptr;
    wait_until(
        [&] {
            box = FindWindowA("#32770", QUESTION_CAPTION);
            return box != nullptr && IsWindowVisible(box);
        },
        ms);
    return box != nullptr && IsWindowVisible(box) ? box : nullptr;
}

std::string message_text(HWND box)
{
    // A message box's message is its static control 0xFFFF.
    char text[1024] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    return text;
}

void answer(HWND box, int button)
{
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
}

DWORD Vigilor::close(DWORD wait_ms)
{
    DWORD code = STILL_ACTIVE;
    if (process_.hProcess == nullptr)
        return code;
    PostMessageA(dialog_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.hProcess, wait_ms) != WAIT_OBJECT_0)
        TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, 5000);
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

bool save_window_bmp(HWND window, const std::string& path)
{
    RECT r;
    GetWindowRect(window, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return false;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    SelectObject(mem, old);

    BITMAPINFOHEADER bi = {};
    bi.biSize = sizeof bi;
    bi.biWidth = w;
    bi.biHeight = h;  // bottom-up, as BMP files are
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    bi.biCompression = BI_RGB;
    DWORD row = static_cast<DWORD>((w * 3 + 3) & ~3);
    std::vector<char> pixels(static_cast<size_t>(row) * static_cast<size_t>(h));
    GetDIBits(mem, bmp, 0, static_cast<UINT>(h), pixels.data(), reinterpret_cast<BITMAPINFO*>(&bi),
              DIB_RGB_COLORS);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);

    BITMAPFILEHEADER bf = {};
    bf.bfType = 0x4D42;
    bf.bfOffBits = sizeof bf + sizeof bi;
    bf.bfSize = bf.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    fwrite(&bf, sizeof bf, 1, f);
    fwrite(&bi, sizeof bi, 1, f);
    fwrite(pixels.data(), 1, pixels.size(), f);
    fclose(f);
    return true;
}
