// target_window: a visible top-level window with the title given on its command line, for
// the program-window check to find. Usage: target_window [--hang AFTER FOR] TITLE |
// target_window @FILE (the title is the file's bytes, as the program's code page has them:
// GBK titles arrive whole). With --hang the window stops taking its messages AFTER seconds
// after it opened, for FOR seconds (0: for good), as a hung program's window does: Windows
// then calls it "Not Responding". Ends when its window closes.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.lpszClassName = "VigilorTestTarget";
    RegisterClassA(&wc);
    std::string title = command_line;
    int hang_after = -1, hang_for = 0;
    if (title.rfind("--hang ", 0) == 0) {
        std::istringstream words(title.substr(7));
        words >> hang_after >> hang_for;
        std::getline(words >> std::ws, title);
    }
    // A title with blanks arrives quoted on the command line.
    if (title.size() >= 2 && title.front() == '"' && title.back() == '"')
        title = title.substr(1, title.size() - 2);
    // A title from a file: bytes the command line would pass through the Unix locale.
    if (!title.empty() && title.front() == '@') {
        std::ifstream file(title.substr(1), std::ios::binary);
        title.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    HWND window =
        CreateWindowA("VigilorTestTarget", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600,
                      600, 200, 100, nullptr, nullptr, instance, nullptr);
    if (hang_after >= 0)
        SetTimer(nullptr, 0, static_cast<UINT>(hang_after) * 1000 + 1, nullptr);
    MSG msg;
    while (IsWindow(window) && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr) {
            KillTimer(nullptr, msg.wParam);
            Sleep(hang_for > 0 ? static_cast<DWORD>(hang_for) * 1000 : INFINITE);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
