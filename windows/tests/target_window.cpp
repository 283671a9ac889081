// target_window: a visible top-level window with the title given on its command line, for
// the program-window check to find. Usage: target_window TITLE | target_window @FILE (the
// title is the file's bytes, as the program's code page has them: GBK titles arrive whole).
// Ends when its window closes.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.lpszClassName = "VigilorTestTarget";
    RegisterClassA(&wc);
    // A title with blanks arrives quoted on the command line.
    std::string title = command_line;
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
    MSG msg;
    while (IsWindow(window) && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
