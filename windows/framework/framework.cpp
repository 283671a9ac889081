// The framework's application start, modal dialog loop and message dispatch.
#include "framework.h"

namespace {

CWinApp* the_app = nullptr;

}  // namespace

std::string CWnd::GetWindowText() const
{
    int len = ::GetWindowTextLengthA(m_hWnd);
    std::string text(static_cast<size_t>(len) + 1, '\0');
    int got = ::GetWindowTextA(m_hWnd, &text[0], len + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

CWinApp::CWinApp()
{
    the_app = this;
}

CWinApp::~CWinApp()
{
    if (the_app == this)
        the_app = nullptr;
}

CWinApp* AfxGetApp()
{
    return the_app;
}

HINSTANCE AfxGetInstanceHandle()
{
    return the_app ? the_app->m_hInstance : GetModuleHandleA(nullptr);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    if (control.m_hWnd == nullptr)
        control.Attach(dx->m_pDlgWnd->GetDlgItem(id));
}

CDialog::CDialog(UINT template_id, HWND parent) : template_id_(template_id), parent_(parent) {}

INT_PTR CDialog::DoModal()
{
    return DialogBoxParamA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(template_id_), parent_,
                           DialogProc, reinterpret_cast<LPARAM>(this));
}

void CDialog::EndDialog(int result)
{
    ::EndDialog(m_hWnd, result);
}

std::string dialog_item_text(HWND dialog, int id)
{
    CWnd item;
    item.Attach(::GetDlgItem(dialog, id));
    return item.GetWindowText();
}

bool dialog_item_checked(HWND dialog, int id)
{
    return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

std::string CDialog::GetDlgItemText(int id) const
{
    return dialog_item_text(m_hWnd, id);
}

void CDialog::UpdateData()
{
    CDataExchange dx(this);
    DoDataExchange(&dx);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData();
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    CDialog* dialog = nullptr;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CDialog*>(lparam);
        SetWindowLongPtrA(hwnd, DWLP_USER, lparam);
        dialog->m_hWnd = hwnd;
        return dialog->OnInitDialog();
    }
    dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    if (dialog == nullptr)
        return FALSE;
    return dialog->Dispatch(message, wparam, lparam);
}

INT_PTR CDialog::Dispatch(UINT message, WPARAM wparam, LPARAM lparam)
{
    UINT code = 0;
    UINT id = 0;
    if (message == WM_COMMAND) {
        code = HIWORD(wparam);
        id = LOWORD(wparam);
    } else if (message == WM_NOTIFY) {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lparam);
        code = header->code;
        id = static_cast<UINT>(header->idFrom);
    }

    if (const MessageMap* map = GetMessageMap()) {
        for (size_t i = 0; i < map->count; ++i) {
            const MessageMapEntry& e = map->entries[i];
            if (e.message != message || e.code != code || e.id != id)
                continue;
            // A handler may run a modal loop (a question, the About box) whose messages come
            // back here: each handler's wish is its own, so an inner one (a repaint asking for
            // the default) never turns the outer message over to the system (the close box
            // would then close the dialog after its question was answered Cancel).
            const bool outer_wants_default = want_default_;
            want_default_ = false;
            LRESULT result = e.call(*this, wparam, lparam);
            const bool wants_default = want_default_;
            want_default_ = outer_wants_default;
            if (wants_default)
                return FALSE;  // the dialog manager's own processing follows
            // Dialog procedures hand most results back through DWLP_MSGRESULT; a few
            // messages, the drag icon among them, return theirs directly.
            if (message == WM_QUERYDRAGICON)
                return static_cast<INT_PTR>(result);
            SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
            return TRUE;
        }
    }

    // Registered messages take the numbers from 0xC000 on.
    LRESULT registered_result = 0;
    if (message >= 0xC000 && message <= 0xFFFF &&
        OnRegisteredMessage(message, wparam, lparam, &registered_result)) {
        SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, registered_result);
        return TRUE;
    }

    if (message == WM_COMMAND && code == BN_CLICKED) {
        if (id == IDOK) {
            OnOK();
            return TRUE;
        }
        if (id == IDCANCEL) {
            OnCancel();
            return TRUE;
        }
    }
    return FALSE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return 1;
    app->m_hInstance = instance;
    // Track bars and tab controls live in the common-controls library.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    app->InitInstance();
    return app->m_exit_code;
}
