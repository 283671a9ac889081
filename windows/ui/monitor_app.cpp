// The application: one global object whose InitInstance runs the main dialog modally.
#include "monitor_app.h"

#include "maintenance.h"
#include "maintenance_switch.h"
#include "monitor_dlg.h"
#include "resource.h"
#include "status_command.h"

CMonitorApp theApp;

namespace {

// Held by the running Vigilor until it ends; Global, so that a second user's Vigilor on the
// same machine sees it too.
const char INSTANCE_MUTEX[] = "Global\\Vigilor-one-instance";
// How long a second Vigilor looks for the first one's window (it may still be opening).
constexpr int FIND_WINDOW_MS = 3000;
constexpr int FIND_WINDOW_STEP_MS = 100;

// Brings the running Vigilor's dialog to the front, restored if it was minimised.
void show_running_instance()
{
    for (int waited = 0; waited < FIND_WINDOW_MS; waited += FIND_WINDOW_STEP_MS) {
        if (HWND dialog = FindWindowA(nullptr, VIGILOR_TITLE)) {
            if (IsIconic(dialog))
                ShowWindow(dialog, SW_RESTORE);
            SetForegroundWindow(dialog);
            return;
        }
        Sleep(FIND_WINDOW_STEP_MS);
    }
}

}  // namespace

BOOL CMonitorApp::InitInstance()
{
    // "/status" reads the metrics file and never touches the board, the mutex or a file of
    // the running Vigilor's. ExitProcess: the framework's WinMain returns no code of ours.
    if (status_asked(command_arguments(GetCommandLineA())))
        ExitProcess(static_cast<UINT>(run_status_command(INSTANCE_MUTEX)));

    // One Vigilor at a time: two would probe and feed the same board and write the same files.
    // A second one shows the first and leaves before it touches the board or a file. The
    // mutex is never released: it goes with the process.
    CreateMutexA(nullptr, TRUE, INSTANCE_MUTEX);
    const bool another_runs = GetLastError() == ERROR_ALREADY_EXISTS;

    // The maintenance switch: the running Vigilor holds the board's port, so it is asked to
    // disable the board itself; alone, this process finds the board and disables it.
    if (command_line_has(GetCommandLineA(), DISABLE_SWITCH)) {
        m_exit_code = another_runs ? disable_board_through_running() : disable_board_alone();
        return FALSE;
    }
    if (another_runs) {
        show_running_instance();
        return FALSE;
    }

    // The framework's WinMain has registered the common controls (track bar, tab control).
    CMonitorDlg* dialog = new CMonitorDlg(nullptr);
    dialog->DoModal();
    delete dialog;
    // No message loop of our own: the program ends with the dialog.
    return FALSE;
}
