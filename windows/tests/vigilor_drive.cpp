// vigilor_drive: works the running Vigilor dialog from the command line, for tests that run
// outside Wine. Usage: vigilor_drive ACTION [ID [VALUE]]; prints what it reads on stdout.
//   text ID | checked ID | enabled ID | click ID | settext ID VALUE | close | foreground
//   sysclose: the close box (the system menu's Close), which asks before closing
//   answer BUTTON: presses IDYES (6), IDNO (7) or IDCANCEL (2) of the question the dialog
//   shows, waiting up to 5 s for it; prints 1 when there was one, 0 when not
//   answer default: presses the question's default button, as Enter does; prints its id (0:
//   no question)
//   ping SECONDS: how long the dialog takes to answer, asked every 20 ms for SECONDS; prints
//   "max_ms N over_100ms K of M"
//   ticks N: delivers N of the dialog's timer ticks at once, so that hours of running time pass
//   in minutes (the real timer goes on beside them)
//   window TITLE: waits up to 60 s for a top-level window with this title (another program's,
//   no dialog needed); prints 1 when it came, 0 when not
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "labels.h"
#include "monitor_tick.h"
#include "question_box.h"
#include "resource.h"

namespace {

// How long a click is waited for before the command returns.
constexpr UINT CLICK_WAIT_MS = 2000;

HWND find_dialog()
{
    for (int waited = 0; waited < 20000; waited += 50) {
        HWND dialog = FindWindowA(nullptr, VIGILOR_TITLE);
        if (dialog != nullptr)
            return dialog;
        Sleep(50);
    }
    return nullptr;
}

double now_ms()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The dialog answers a message only between its handlers: the time an answer takes is how
// long the dialog's thread was busy.
int ping(HWND dialog, double seconds)
{
    double worst = 0;
    int slow = 0, asked = 0;
    for (double end = now_ms() + seconds * 1000; now_ms() < end; Sleep(20)) {
        double start = now_ms();
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &result))
            return 1;
        double took = now_ms() - start;
        worst = took > worst ? took : worst;
        slow += took > 100 ? 1 : 0;
        ++asked;
    }
    printf("max_ms %.0f over_100ms %d of %d", worst, slow, asked);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string action = argv[1];
    if (action == "window" && argc >= 3) {
        bool found = false;
        for (int waited = 0; !found && waited < 60000; waited += 50) {
            found = FindWindowA(nullptr, argv[2]) != nullptr;
            if (!found)
                Sleep(50);
        }
        printf("%d", found ? 1 : 0);
        return 0;
    }
    HWND dialog = find_dialog();
    if (dialog == nullptr) {
        fprintf(stderr, "vigilor_drive: no Vigilor dialog\n");
        return 1;
    }
    if (action == "answer" && argc >= 3) {
        HWND box = nullptr;
        for (int waited = 0; box == nullptr && waited < 5000; waited += 50) {
            box = FindWindowA("#32770", QUESTION_CAPTION);
            if (box == nullptr)
                Sleep(50);
        }
        const bool by_default = std::string(argv[2]) == "default";
        const int button = box == nullptr ? 0 : by_default ? default_button(box) : atoi(argv[2]);
        if (box != nullptr)
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
        printf("%d", by_default ? button : box != nullptr ? 1 : 0);
        return 0;
    }
    if (action == "sysclose") {
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    }
    if (action == "close") {
        PostMessageA(dialog, WM_CLOSE, 0, 0);
        return 0;
    }
    if (action == "foreground") {
        printf("%d", GetForegroundWindow() == dialog ? 1 : 0);
        return 0;
    }
    if (action == "ping" && argc >= 3)
        return ping(dialog, atof(argv[2]));
    if (action == "ticks" && argc >= 3) {
        // Sent, not posted: each tick is handled before the next, as the timer's would be, and
        // the message queue never fills.
        for (long n = atol(argv[2]); n > 0; --n)
            SendMessageA(dialog, WM_TIMER, TICK_TIMER, 0);
        return 0;
    }
    if (argc < 3)
        return 2;
    HWND item = GetDlgItem(dialog, atoi(argv[2]));
    if (action == "text") {
        LRESULT len = SendMessageA(item, WM_GETTEXTLENGTH, 0, 0);
        std::string t(static_cast<size_t>(len) + 1, '\0');
        LRESULT got = SendMessageA(item, WM_GETTEXT, t.size(), reinterpret_cast<LPARAM>(&t[0]));
        fwrite(t.data(), 1, static_cast<size_t>(got), stdout);
    } else if (action == "checked") {
        printf("%d", SendMessageA(item, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
    } else if (action == "enabled") {
        printf("%d", IsWindowEnabled(item) ? 1 : 0);
    } else if (action == "click") {
        // A click that asks a question is handled only once it is answered ("answer"): the
        // wait is bounded so that the question can be answered by the next command.
        DWORD_PTR unused = 0;
        SendMessageTimeoutA(item, BM_CLICK, 0, 0, SMTO_NORMAL, CLICK_WAIT_MS, &unused);
        SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_NORMAL, CLICK_WAIT_MS, &unused);
    } else if (action == "settext" && argc >= 4) {
        SendMessageA(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3]));
        SendMessageA(dialog, WM_NULL, 0, 0);
    } else {
        return 2;
    }
    return 0;
}
