// Our small stand-in for the MFC classes Vigilor uses: application, modal dialog with a
// message map and control binding, and thin control wrappers. Narrow (ANSI) Win32 only.
#ifndef VIGILOR_FRAMEWORK_H
#define VIGILOR_FRAMEWORK_H

#include <windows.h>
#include <commctrl.h>

#include <string>

class CDialog;

// A window handle with the few helpers the program uses.
class CWnd {
public:
    HWND m_hWnd = nullptr;

    void Attach(HWND hwnd) { m_hWnd = hwnd; }
    LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const
    {
        return ::SendMessageA(m_hWnd, message, wparam, lparam);
    }
    void GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
    BOOL ShowWindow(int show) const { return ::ShowWindow(m_hWnd, show); }
    // The window's text, whatever its length.
    std::string GetWindowText() const;
};

// The text of a dialog's control, whatever its length.
std::string dialog_item_text(HWND dialog, int id);

// True when a dialog's check box reports BST_CHECKED.
bool dialog_item_checked(HWND dialog, int id);

// The application: one global object; WinMain calls its InitInstance.
class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Runs the program; returning false ends it without a message loop of our own.
    virtual BOOL InitInstance() = 0;

    HINSTANCE m_hInstance = nullptr;
    // The program's exit status, set by InitInstance.
    int m_exit_code = 0;
};

// The application object, set by CWinApp's constructor.
CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();

// Control binding during data exchange.
class CDataExchange {
public:
    explicit CDataExchange(CDialog* dialog) : m_pDlgWnd(dialog) {}
    CDialog* m_pDlgWnd;
};

// Binds a wrapper to the dialog's control with this id.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// One entry of a dialog's message map: a message, for WM_COMMAND and WM_NOTIFY also the
// notification code and control id, and the handler (a thunk to a member function).
struct MessageMapEntry {
    UINT message;
    UINT code;
    UINT id;
    LRESULT (*call)(CDialog& dialog, WPARAM wparam, LPARAM lparam);
};

struct MessageMap {
    const MessageMapEntry* entries;
    size_t count;
};

// A modal dialog from a template in the program's resources.
class CDialog : public CWnd {
public:
    explicit CDialog(UINT template_id, HWND parent = nullptr);
    virtual ~CDialog() = default;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Shows the dialog and runs its modal loop; the value given to EndDialog.
    INT_PTR DoModal();
    void EndDialog(int result);

    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    void SetDlgItemText(int id, const char* text) const { ::SetDlgItemTextA(m_hWnd, id, text); }
    std::string GetDlgItemText(int id) const;
    void EnableItem(int id, BOOL enable) const { ::EnableWindow(GetDlgItem(id), enable); }
    void ShowItem(int id, int show) const { ::ShowWindow(GetDlgItem(id), show); }
    bool IsChecked(int id) const { return dialog_item_checked(m_hWnd, id); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    HMENU GetSystemMenu(BOOL revert) const { return ::GetSystemMenu(m_hWnd, revert); }
    BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) const
    {
        return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
    }
    UINT_PTR SetTimer(UINT_PTR id, UINT period_ms) const
    {
        return ::SetTimer(m_hWnd, id, period_ms, nullptr);
    }

    // Binds the control wrappers; the program exchanges no values.
    void UpdateData();

protected:
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* dx);
    virtual void OnOK();
    virtual void OnCancel();
    virtual const MessageMap* GetMessageMap() const { return nullptr; }
    // A message registered at run time (RegisterWindowMessage), which no static map can name;
    // true when handled, with its result.
    virtual bool OnRegisteredMessage(UINT, WPARAM, LPARAM, LRESULT*) { return false; }

    // Asks for the system's processing of the message being handled, after the handler.
    void Default() { want_default_ = true; }

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    INT_PTR Dispatch(UINT message, WPARAM wparam, LPARAM lparam);

    UINT template_id_;
    HWND parent_;
    bool want_default_ = false;
};

// Message-map macros: a static table of thunks, so handlers are plain member functions.
// The formatter cannot lay out a table split over macros: kept as written.
// clang-format off
#define DECLARE_MESSAGE_MAP() \
protected:                    \
    const MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(ThisClass)                                  \
    const MessageMap* ThisClass::GetMessageMap() const                \
    {                                                                 \
        using This = ThisClass;                                       \
        static const MessageMapEntry entries[] = {
#define END_MESSAGE_MAP()                                                      \
        };                                                                     \
        static const MessageMap map = {entries, sizeof entries / sizeof entries[0]}; \
        return &map;                                                           \
    }

#define ON_CONTROL(code, id, fn)                                                         \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id),                       \
     [](CDialog& d, WPARAM, LPARAM) -> LRESULT { static_cast<This&>(d).fn(); return 0; }},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_NOTIFY(code, id, fn)                                                          \
    {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id),                        \
     [](CDialog& d, WPARAM, LPARAM lp) -> LRESULT {                                     \
         LRESULT result = 0;                                                            \
         static_cast<This&>(d).fn(reinterpret_cast<NMHDR*>(lp), &result);              \
         return result;                                                                 \
     }},
#define ON_WM_SYSCOMMAND()                                                               \
    {WM_SYSCOMMAND, 0, 0, [](CDialog& d, WPARAM wp, LPARAM lp) -> LRESULT {            \
         static_cast<This&>(d).OnSysCommand(static_cast<UINT>(wp), lp); return 0; }},
#define ON_WM_PAINT()                                                                    \
    {WM_PAINT, 0, 0, [](CDialog& d, WPARAM, LPARAM) -> LRESULT {                       \
         static_cast<This&>(d).OnPaint(); return 0; }},
#define ON_WM_QUERYDRAGICON()                                                            \
    {WM_QUERYDRAGICON, 0, 0, [](CDialog& d, WPARAM, LPARAM) -> LRESULT {               \
         return reinterpret_cast<LRESULT>(static_cast<This&>(d).OnQueryDragIcon()); }},
#define ON_WM_CLOSE()                                                                    \
    {WM_CLOSE, 0, 0, [](CDialog& d, WPARAM, LPARAM) -> LRESULT {                       \
         static_cast<This&>(d).OnClose(); return 0; }},
#define ON_WM_TIMER()                                                                    \
    {WM_TIMER, 0, 0, [](CDialog& d, WPARAM wp, LPARAM) -> LRESULT {                    \
         static_cast<This&>(d).OnTimer(static_cast<UINT_PTR>(wp)); return 0; }},
#define ON_WM_QUERYENDSESSION()                                                          \
    {WM_QUERYENDSESSION, 0, 0, [](CDialog& d, WPARAM, LPARAM) -> LRESULT {             \
         return static_cast<This&>(d).OnQueryEndSession(); }},
#define ON_WM_ENDSESSION()                                                               \
    {WM_ENDSESSION, 0, 0, [](CDialog& d, WPARAM wp, LPARAM) -> LRESULT {               \
         static_cast<This&>(d).OnEndSession(wp != FALSE); return 0; }},
#define ON_WM_HSCROLL()                                                                  \
    {WM_HSCROLL, 0, 0, [](CDialog& d, WPARAM wp, LPARAM lp) -> LRESULT {               \
         static_cast<This&>(d).OnHScroll(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp)); \
         return 0; }},

// clang-format on

#endif
