// The application: one global object whose InitInstance runs the main dialog modally.
#include "monitor_app.h"

#include "monitor_dlg.h"

CMonitorApp theApp;

BOOL CMonitorApp::InitInstance()
{
    // The framework's WinMain has registered the common controls (track bar, tab control).
    CMonitorDlg* dialog = new CMonitorDlg(nullptr);
    dialog->DoModal();
    delete dialog;
    // No message loop of our own: the program ends with the dialog.
    return FALSE;
}
