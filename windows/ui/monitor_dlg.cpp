// The main dialog: opening, side panel, About box, settings handlers and the log pane.
#include "monitor_dlg.h"

#include <shellapi.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "health_checks.h"
#include "host_system_win32.h"
#include "labels.h"
#include "metrics_file.h"
#include "maintenance.h"
#include "monitor_tick.h"
#include "project_version.h"
#include "protocol.h"
#include "resource.h"
#include "run_log.h"
#include "settings_file.h"
#include "settings_text.h"
#include "vigilor_metrics.h"

namespace {

constexpr int PANEL_HEIGHT = 500;
constexpr int WIDTH_OPEN_GAP = 8;         // right edge of the process list + 8: panel shown
constexpr int WIDTH_CLOSED_GAP = 8;       // left edge - 8: after taking a program
constexpr int WIDTH_HELP_CLOSED_GAP = 4;  // left edge - 4: a help button closing the panel
constexpr int WIDTH_START_GAP = 2;        // left edge - 2: when the dialog opens

// The timeout slider ends at the longest timeout the board takes, the one a restart holds it at.
static_assert(TIMEOUT_MAX == RESTART_HOLD_SECONDS, "one longest timeout");

// A multi-line edit inside a dialog closes the dialog on Escape (it posts WM_CLOSE to its
// parent, in Windows as in Wine): the log and help panes swallow the key, so that Escape never
// ends the program. The edit's own procedure is kept in the window's user data.
LRESULT CALLBACK pane_without_escape(HWND pane, UINT message, WPARAM wparam, LPARAM lparam)
{
    if ((message == WM_KEYDOWN || message == WM_CHAR) && wparam == VK_ESCAPE)
        return 0;
    auto edit = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(pane, GWLP_USERDATA));
    return CallWindowProcA(edit, pane, message, wparam, lparam);
}

void swallow_escape(HWND pane)
{
    LONG_PTR edit =
        SetWindowLongPtrA(pane, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pane_without_escape));
    SetWindowLongPtrA(pane, GWLP_USERDATA, edit);
}

}  // namespace

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

BEGIN_MESSAGE_MAP(CMonitorDlg)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_CLOSE()
    ON_WM_TIMER()
    ON_WM_QUERYENDSESSION()
    ON_WM_ENDSESSION()
    ON_BN_CLICKED(IDC_FIND, OnFind)
    ON_BN_CLICKED(IDC_RESET_NOW, OnResetNow)
    ON_WM_HSCROLL()
    ON_BN_CLICKED(IDC_SAVE_CONFIG, OnSaveConfig)
    ON_BN_CLICKED(IDC_VIDEO_CARD_MONITOR, OnVideoCardMonitor)
    ON_BN_CLICKED(IDC_HUNG_WINDOW, OnHungWindow)
    ON_BN_CLICKED(IDC_VIDEO_CARD_LIST, OnVideoCardList)
    ON_BN_CLICKED(IDC_DISABLE, OnDisable)
    ON_BN_CLICKED(IDC_TEST_WEBSITE, OnTestWebsite)
    ON_BN_CLICKED(IDC_TEST_PROGRAM, OnTestProgram)
    ON_BN_CLICKED(IDC_MAKER_WEB, OnMakerWeb)
    ON_EN_CHANGE(IDC_WEBSITE, OnEditChange)
    ON_EN_CHANGE(IDC_PROGRAM_TITLE, OnEditChange)
    ON_BN_CLICKED(IDC_ADD_PROGRAM, OnAddProgram)
    ON_LBN_SELCHANGE(IDC_PROCESS_LIST, OnProcessSelChange)
    ON_BN_CLICKED(IDC_CLEAR_LOG, OnClearLog)
    ON_BN_CLICKED(IDC_SET_NUMBER, OnSetNumber)
    ON_BN_CLICKED(IDC_HELP_TIMEOUT, OnHelpTimeout)
    ON_BN_CLICKED(IDC_HELP_RESTART_DAYS, OnHelpRestartDays)
    ON_BN_CLICKED(IDC_HELP_WEBSITE, OnHelpWebsite)
    ON_BN_CLICKED(IDC_HELP_PROGRAM, OnHelpProgram)
    ON_BN_CLICKED(IDC_HELP_DISPLAY, OnHelpDisplay)
    ON_BN_CLICKED(IDC_HELP_VIDEO_CARD, OnHelpVideoCard)
    ON_BN_CLICKED(IDC_GENERAL_HELP, OnHelp)
    ON_BN_CLICKED(IDC_DISPLAY_TIME, OnDisplayTime)
    ON_BN_CLICKED(IDC_DISPLAY_CARD_NUM, OnDisplayCardNum)
    ON_BN_CLICKED(IDC_SOUND_SWITCH, OnSoundSwitch)
    ON_NOTIFY(TCN_SELCHANGE, IDC_SIDE_TABS, OnTabChange)
END_MESSAGE_MAP()

CMonitorDlg::CMonitorDlg(HWND parent)
    : CDialog(IDD_VIGILOR_DIALOG, parent),
      hid_(windows_hid_platform()),
      link_view_(*this, run_log_),
      link_(link_platform_, hid_, link_view_, state_.app),
      monitor_view_(*this, state_.app, run_log_, [this] { close_side_panel(WIDTH_CLOSED_GAP); })
{
    m_hIcon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDI_VIGILOR));
}

void CMonitorDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_SIDE_TABS, m_tab);
    DDX_Control(dx, IDC_PROCESS_LIST, m_process_list);
    DDX_Control(dx, IDC_RESTART_DAYS_SLIDER, m_restart_days_slider);
    DDX_Control(dx, IDC_TIMEOUT_SLIDER, m_timeout_slider);
}

BOOL CMonitorDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    if (HMENU menu = GetSystemMenu(FALSE)) {
        char about[256] = "";
        LoadStringA(AfxGetInstanceHandle(), IDS_ABOUTBOX, about, sizeof about);
        if (about[0] != '\0') {
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuA(menu, MF_STRING, IDM_ABOUTBOX, about);
        }
    }
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    m_timeout_slider.SetRangeMin(TIMEOUT_MIN, TRUE);
    m_timeout_slider.SetRangeMax(TIMEOUT_MAX, TRUE);
    m_timeout_slider.SetTicFreq(TIMEOUT_STEP_SECONDS);
    m_timeout_slider.SetLineSize(TIMEOUT_STEP_SECONDS);
    m_timeout_slider.SetPageSize(TIMEOUT_STEP_SECONDS);
    m_restart_days_slider.SetRangeMin(RESTART_DAYS_MIN, TRUE);
    m_restart_days_slider.SetRangeMax(RESTART_DAYS_MAX, TRUE);
    m_restart_days_slider.SetTicFreq(1);
    m_restart_days_slider.SetLineSize(1);
    m_restart_days_slider.SetPageSize(1);

    // The dialog manager put the window at the work area's corner: the width ends just
    // left of the side panel, so only the left-hand controls show.
    RECT list;
    m_process_list.GetWindowRect(&list);
    SetWindowPos(nullptr, 0, 0, list.left - WIDTH_START_GAP, PANEL_HEIGHT,
                 SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(nullptr, 1, 1, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    swallow_escape(GetDlgItem(IDC_LOG_PANE));
    swallow_escape(GetDlgItem(IDC_HELP_PANE));

    state_.app.initial_card_count = static_cast<uint8_t>(host_.count_video_cards());

    // Loaded even when the file cannot be created: the sliders and the feed then agree on the
    // default timeout instead of the board getting the shortest one.
    if (!settings_file_exists())
        create_default_settings_file();
    const std::vector<std::string> settings_changes = load_settings(m_hWnd, state_.app);
    create_run_log_file();

    // No board has been searched for yet, so this reaches none: the search runs on the tick.
    link_.send_command(IsChecked(IDC_SOUND_SWITCH) ? CMD_SOUND_ON : CMD_SOUND_OFF);

    label_controls();
    const int language = state_.app.language;
    m_tab.InsertItem(0, label(LBL_HELP, language));
    m_tab.InsertItem(1, label(LBL_WIRING, language));
    m_tab.InsertItem(2, label(LBL_PROCESS_LIST, language));

    SetTimer(TICK_TIMER, TICK_MS);

    HWND pane = GetDlgItem(IDC_LOG_PANE);
    run_log_.set_pane_sink(
        [pane](const std::string& text) { ::SetWindowTextA(pane, text.c_str()); });
    run_log_.log_line("Start... Vigilor " PROJECT_VERSION_TEXT);
    std::string cards = std::string(label(LBL_CARD_COUNT, language)) + ":" +
                        std::to_string(static_cast<int>(state_.app.initial_card_count));
    run_log_.log_line(cards);
    for (const std::string& change : settings_changes)
        run_log_.log_line(change);
    write_metrics_if_due();  // the first state, before any board is found
    website_address(state_, monitor_view_, monitor_view_.website());  // a refused address, said now

    EnableItem(IDC_SAVE_CONFIG, FALSE);
    // Enter outside a push button is the OK command, which only applies an edit: never
    // "Reset now", which the dialog manager would otherwise make the default as the first
    // control that takes the focus.
    SendMessage(DM_SETDEFID, IDOK);
    // The first focus goes to the read-only log pane, where Space and Enter do nothing.
    SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(IDC_LOG_PANE)), TRUE);
    return FALSE;
}

void CMonitorDlg::label_controls()
{
    const struct {
        int id;
        int pair;
    } labels[] = {
        {IDC_LABEL_TIMEOUT, LBL_TIMEOUT},           {IDC_LABEL_RESTART_DAYS, LBL_RESTART_DAYS},
        {IDC_LABEL_WEBSITE, LBL_WEBSITE},           {IDC_LABEL_PROGRAM, LBL_PROGRAM},
        {IDC_LABEL_VIDEO_CARD, LBL_VIDEO_CARD},     {IDC_RESET_NOW, LBL_RESET_NOW},
        {IDC_SAVE_CONFIG, LBL_SAVE_CONFIG},         {IDC_GENERAL_HELP, LBL_HELP},
        {IDC_DISPLAY_GROUP, LBL_DISPLAY_SETUP},     {IDC_LABEL_DEVICE_NUMBER, LBL_DISPLAY_NUMBER},
        {IDC_LABEL_DISPLAY_TIME, LBL_DISPLAY_TIME}, {IDC_LABEL_DISPLAY_CARDS, LBL_DISPLAY_CARDS},
        {IDC_LABEL_SOUND, LBL_SOUND_SWITCH},        {IDC_HUNG_WINDOW, LBL_HUNG_WINDOW},
    };
    for (const auto& l : labels)
        SetDlgItemText(l.id, label(l.pair, state_.app.language));
}

// Enter: applies the edit box that has the focus. The program goes on; without it the board
// would reset the machine when its timeout runs out.
void CMonitorDlg::OnOK()
{
    HWND focus = ::GetFocus();
    if (focus == GetDlgItem(IDC_WEBSITE))
        website_address(state_, monitor_view_, monitor_view_.website());
    if (focus == GetDlgItem(IDC_WEBSITE) || focus == GetDlgItem(IDC_PROGRAM_TITLE))
        monitor_view_.save_settings();
    else if (focus == GetDlgItem(IDC_DEVICE_NUMBER) && IsWindowEnabled(GetDlgItem(IDC_SET_NUMBER)))
        OnSetNumber();
}

// Escape: nothing. Ending the program is the close box's or the system menu's alone.
void CMonitorDlg::OnCancel() {}

void CMonitorDlg::OnClose()
{
    run_log_.log_line(closing_notice(fed_timeout_seconds(state_)));
    link_.close_link();
    state_.metrics.ended = true;
    write_metrics_if_due();
    EndDialog(IDCANCEL);
}

// Vigilor.exe /disable while this one runs: the board is disabled through this one's link
// and the program ends; the answer is 1 when the board got the command. With no board linked
// it answers 0 and goes on watching.
// The installer's close (an upgrade, an uninstall): the board holds its longest timeout, so
// the installer's work is never cut short, and the program ends without a question.
bool CMonitorDlg::OnRegisteredMessage(UINT message, WPARAM, LPARAM, LRESULT* result)
{
    if (message == RegisterWindowMessageA(DISABLE_MESSAGE)) {
        *result = disable_board_and_end() ? 1 : 0;
        return true;
    }
    if (message == RegisterWindowMessageA(CLOSE_FOR_UPGRADE_MESSAGE)) {
        run_log_.log_line(CLOSE_FOR_UPGRADE_NOTICE);
        hold_board_for_restart(state_, monitor_view_, link_);
        OnClose();
        *result = 1;
        return true;
    }
    return false;
}

bool CMonitorDlg::disable_board_and_end()
{
    if (!link_.linked())
        return false;
    link_.send_command(CMD_DISABLE);
    if (!link_.linked())
        return false;
    run_log_.log_line(DISABLED_NOTICE);
    link_.close_link();
    state_.metrics.disabled = true;
    state_.metrics.ended = true;
    write_metrics_if_due();
    EndDialog(IDCANCEL);
    return true;
}

// Closing by hand never surprises: Cancel, the default, keeps the program; "Yes" disables the
// board; "No" leaves it counting, as a close by another program (WM_CLOSE) does.
void CMonitorDlg::ask_before_closing()
{
    if (session_ending_) {
        OnClose();
        return;
    }
    const int language = state_.app.language;
    const std::string question =
        label_with_number(LBL_CLOSE_QUESTION, language,
                          feed_command(fed_timeout_seconds(state_)) * TIMEOUT_STEP_SECONDS);
    const int answer = MessageBoxA(m_hWnd, question.c_str(), QUESTION_CAPTION,
                                   MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONQUESTION);
    if (answer == IDYES) {
        if (!disable_board_and_end()) {
            run_log_.log_line(DISABLE_NO_BOARD_NOTICE);
            OnClose();
        }
    } else if (answer == IDNO) {
        OnClose();
    }
}

void CMonitorDlg::OnTimer(UINT_PTR)
{
    monitor_tick(state_, monitor_view_, host_, link_, local_time_now());
    write_metrics_if_due();
    Default();
}

void CMonitorDlg::write_metrics_if_due()
{
    const std::string& path = state_.app.metrics_file;
    if (path.empty())
        return;
    const auto now = static_cast<int64_t>(time(nullptr));
    state_.metrics.board_resets = link_.reset_count();
    if (!metrics_due(state_, link_.linked(), now, static_cast<int64_t>(GetTickCount64())))
        return;
    const bool written = write_metrics_file(path, metrics_text(state_, link_.linked(), now));
    // Said once until it can be written again: every ten seconds would fill the log.
    if (written != state_.metrics.write_failure_said)
        return;
    state_.metrics.write_failure_said = !written;
    run_log_.log_line(written ? "Metrics file written again: " + path
                              : "Metrics file not written: " + path);
}

// Windows is about to end the session (an update, a user's restart or shut-down): the board
// gets its longest timeout first, so it does not reset the machine while Windows goes down
// and comes back up; the next start of Vigilor feeds the operator's timeout again.
BOOL CMonitorDlg::OnQueryEndSession()
{
    session_ending_ = true;
    hold_board_for_restart(state_, monitor_view_, link_);
    return TRUE;
}

void CMonitorDlg::OnEndSession(bool ending)
{
    session_ending_ = ending;
    if (ending)
        hold_board_for_restart(state_, monitor_view_, link_);
    else
        restart_called_off(state_, monitor_view_);
}

void CMonitorDlg::OnFind()
{
    link_.find_device();
}

// A reset of a healthy machine is never one click away: No is the default.
void CMonitorDlg::OnResetNow()
{
    if (MessageBoxA(m_hWnd, label(LBL_RESET_QUESTION, state_.app.language), QUESTION_CAPTION,
                    MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) != IDYES)
        return;
    run_log_.log_line("Reset the system now!");
    ++state_.metrics.resets_asked[RESET_BUTTON];
    link_.send_command(CMD_RESET_NOW);
    write_metrics_if_due();
}

void CMonitorDlg::OnDisable()
{
    link_.send_command(CMD_DISABLE);
    state_.metrics.disabled = true;
    write_metrics_if_due();
}

void CMonitorDlg::OnVideoCardList()
{
    run_log_.log_line(video_card_listing());
}

// The test runs in the background; its line comes with the tick that collects the outcome.
void CMonitorDlg::OnTestWebsite()
{
    test_website(state_, monitor_view_, host_);
}

void CMonitorDlg::OnTestProgram()
{
    if (program_running(monitor_view_, host_))
        run_log_.log_line("Running!");
}

void CMonitorDlg::OnSetNumber()
{
    int number = static_cast<int>(GetDlgItemInt(m_hWnd, IDC_DEVICE_NUMBER, nullptr, TRUE));
    state_.app.display_phase = 0;
    int r = number % 10000;
    NumberFrame frame = number_frame(r);
    link_.send_frame(frame.data(), static_cast<int>(frame.size()));
    char text[64];
    snprintf(text, sizeof text, "Set watchdog device No. : %04d!", r);
    run_log_.log_line(text);
}

void CMonitorDlg::OnSysCommand(UINT id, LPARAM)
{
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
    } else if ((id & 0xFFF0) == SC_CLOSE) {
        ask_before_closing();
    } else {
        Default();
    }
}

void CMonitorDlg::OnPaint()
{
    if (!IsIconic()) {
        Default();
        return;
    }
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    int cx = GetSystemMetrics(SM_CXICON);
    int cy = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(m_hWnd, &rect);
    int x = (rect.right - rect.left - cx + 1) / 2;
    int y = (rect.bottom - rect.top - cy + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_hWnd, &ps);
}

HCURSOR CMonitorDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

void CMonitorDlg::OnHScroll(UINT, UINT, HWND)
{
    AppState& app = state_.app;
    app.timeout_seconds = m_timeout_slider.GetPos();
    SetDlgItemText(IDC_TIMEOUT_VALUE, std::to_string(app.timeout_seconds).c_str());
    app.restart_days = m_restart_days_slider.GetPos();
    SetDlgItemText(IDC_RESTART_DAYS_VALUE, std::to_string(app.restart_days).c_str());
    monitor_view_.save_settings();
}

void CMonitorDlg::OnSaveConfig()
{
    website_address(state_, monitor_view_, monitor_view_.website());
    monitor_view_.save_settings();
}

void CMonitorDlg::OnVideoCardMonitor()
{
    monitor_view_.save_settings();
}

void CMonitorDlg::OnHungWindow()
{
    monitor_view_.save_settings();
}

void CMonitorDlg::OnEditChange()
{
    EnableItem(IDC_SAVE_CONFIG, TRUE);
}

void CMonitorDlg::OnMakerWeb()
{
    ShellExecuteA(nullptr, "open", MAKER_WEB_ADDRESS, nullptr, nullptr, SW_SHOW);
}

void CMonitorDlg::open_side_panel()
{
    SetWindowPos(nullptr, 1, 1, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT list;
    m_process_list.GetWindowRect(&list);
    SetWindowPos(nullptr, 0, 0, list.right + WIDTH_OPEN_GAP, PANEL_HEIGHT,
                 SWP_NOMOVE | SWP_NOZORDER);
}

void CMonitorDlg::close_side_panel(int gap)
{
    SetWindowPos(nullptr, 1, 1, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT list;
    m_process_list.GetWindowRect(&list);
    SetWindowPos(nullptr, 0, 0, list.left - gap, PANEL_HEIGHT, SWP_NOMOVE | SWP_NOZORDER);
}

// "Add" opens the program picker; a second "Add" closes it again without a program taken.
void CMonitorDlg::OnAddProgram()
{
    if (state_.app.picking_program) {
        picker_closed(state_, monitor_view_, "picker closed");
        close_side_panel(WIDTH_CLOSED_GAP);
        return;
    }
    m_tab.SetCurSel(2);
    ShowItem(IDC_HELP_PANE, SW_HIDE);
    m_process_list.ShowWindow(SW_SHOW);
    m_process_list.ResetContent();
    picker_opened(state_, monitor_view_);
    help_panel_open_ = false;
    for (HWND window : visible_windows())
        m_process_list.AddString(window_title(window).c_str());
    open_side_panel();
}

void CMonitorDlg::OnProcessSelChange()
{
    int item = m_process_list.GetCurSel();
    if (help_panel_open_)
        return;
    const std::string title = m_process_list.GetText(item);
    picker_closed(state_, monitor_view_, "\"" + title + "\" taken");
    SetDlgItemText(IDC_PROGRAM_TITLE, title.c_str());
    close_side_panel(WIDTH_CLOSED_GAP);
}

void CMonitorDlg::OnClearLog()
{
    run_log_.clear_pane();
}

// A help button takes the side panel over: an open program picker closes with it.
void CMonitorDlg::show_help(int button_id, const char* text)
{
    picker_closed(state_, monitor_view_, "picker closed");
    ShowItem(IDC_HELP_PANE, SW_SHOW);
    m_process_list.ShowWindow(SW_HIDE);
    if (button_id == IDC_HELP_TIMEOUT)
        m_process_list.ResetContent();
    SetDlgItemText(IDC_HELP_PANE, text);
    if (!help_panel_open_) {
        open_side_panel();
        help_panel_open_ = true;
    } else {
        close_side_panel(WIDTH_HELP_CLOSED_GAP);
        help_panel_open_ = false;
    }
}

void CMonitorDlg::OnHelpTimeout()
{
    show_help(IDC_HELP_TIMEOUT, help_text(IDC_HELP_TIMEOUT, state_.app.language));
}
void CMonitorDlg::OnHelpRestartDays()
{
    show_help(IDC_HELP_RESTART_DAYS, help_text(IDC_HELP_RESTART_DAYS, state_.app.language));
}
void CMonitorDlg::OnHelpWebsite()
{
    show_help(IDC_HELP_WEBSITE, help_text(IDC_HELP_WEBSITE, state_.app.language));
}
void CMonitorDlg::OnHelpProgram()
{
    show_help(IDC_HELP_PROGRAM, help_text(IDC_HELP_PROGRAM, state_.app.language));
}
void CMonitorDlg::OnHelpDisplay()
{
    show_help(IDC_HELP_DISPLAY, help_text(IDC_HELP_DISPLAY, state_.app.language));
}
void CMonitorDlg::OnHelpVideoCard()
{
    show_help(IDC_HELP_VIDEO_CARD, help_text(IDC_HELP_VIDEO_CARD, state_.app.language));
}

void CMonitorDlg::OnHelp()
{
    std::string text = general_help(state_.app.language, LOGO_DISPLAY != 0);
    show_help(IDC_GENERAL_HELP, text.c_str());
}

// A display box clicked: the frame cycle starts again, a ticked box shows its frame at once.
// "Save config" stays enabled after the save.
void CMonitorDlg::display_box_clicked(int box, void (DeviceLink::*show)())
{
    state_.app.display_phase = 0;
    if (IsChecked(box))
        (link_.*show)();
    monitor_view_.save_settings();
    EnableItem(IDC_SAVE_CONFIG, TRUE);
}

void CMonitorDlg::OnDisplayTime()
{
    display_box_clicked(IDC_DISPLAY_TIME, &DeviceLink::show_time_on_display);
}

void CMonitorDlg::OnDisplayCardNum()
{
    display_box_clicked(IDC_DISPLAY_CARD_NUM, &DeviceLink::show_card_count_on_display);
}

void CMonitorDlg::OnSoundSwitch()
{
    state_.app.display_phase = 0;
    link_.send_command(IsChecked(IDC_SOUND_SWITCH) ? CMD_SOUND_ON : CMD_SOUND_OFF);
    monitor_view_.save_settings();
    EnableItem(IDC_SAVE_CONFIG, TRUE);
}

void CMonitorDlg::OnTabChange(NMHDR*, LRESULT* result)
{
    int page = m_tab.GetCurSel();
    const int pages[] = {IDC_HELP_PANE, IDC_WIRING_PICTURE, IDC_PROCESS_LIST};
    if (page >= 0 && page < 3) {
        for (int i = 0; i < 3; ++i)
            ShowItem(pages[i], i == page ? SW_SHOW : SW_HIDE);
    }
    *result = 0;
}
