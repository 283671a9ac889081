// The main dialog: every control of the program, the side panel and the handlers.
#ifndef VIGILOR_MONITOR_DLG_H
#define VIGILOR_MONITOR_DLG_H

#include "controls.h"
#include "device_link.h"
#include "dialog_adapters.h"
#include "framework.h"
#include "host_system_win32.h"
#include "link_platform_win32.h"
#include "vigilor_state.h"

class CMonitorDlg : public CDialog {
public:
    explicit CMonitorDlg(HWND parent = nullptr);

    // Handlers (public so the message map's thunks can reach them).
    void OnSysCommand(UINT id, LPARAM lparam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnClose();
    void OnTimer(UINT_PTR id);
    BOOL OnQueryEndSession();
    void OnEndSession(bool ending);
    void OnFind();
    void OnResetNow();
    void OnDisable();
    void OnVideoCardList();
    void OnTestWebsite();
    void OnTestProgram();
    void OnSetNumber();
    void OnHScroll(UINT code, UINT pos, HWND slider);
    void OnSaveConfig();
    void OnVideoCardMonitor();
    void OnHungWindow();
    void OnEditChange();
    void OnMakerWeb();
    void OnAddProgram();
    void OnProcessSelChange();
    void OnClearLog();
    void OnHelpTimeout();
    void OnHelpRestartDays();
    void OnHelpWebsite();
    void OnHelpProgram();
    void OnHelpDisplay();
    void OnHelpVideoCard();
    void OnHelp();
    void OnDisplayTime();
    void OnDisplayCardNum();
    void OnSoundSwitch();
    void OnTabChange(NMHDR* header, LRESULT* result);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnCancel() override;
    bool OnRegisteredMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;

private:
    // Moves the window to (1, 1) and sets its width from the process list's edges.
    void open_side_panel();
    void close_side_panel(int gap);
    void show_help(int button_id, const char* text);
    void display_box_clicked(int box, void (DeviceLink::*show)());
    void label_controls();
    // Writes the metrics file when one is asked for and it is due (metrics_due).
    void write_metrics_if_due();
    // The close box's or the system menu's Close: asks whether to disable the board, leave
    // it counting, or go on.
    void ask_before_closing();
    // Sends the board CMD_DISABLE, logs it and ends the program; false (and nothing ended)
    // when no board is linked.
    bool disable_board_and_end();

    CTabCtrl m_tab;
    CListBox m_process_list;
    CSliderCtrl m_restart_days_slider;
    CSliderCtrl m_timeout_slider;
    HICON m_hIcon;

    // Everything the program remembers between messages; the link, the tick and the checks
    // get it by reference.
    VigilorState state_;
    // The side panel was opened by a help button.
    bool help_panel_open_ = false;
    // Windows is ending the session: the board holds its longest timeout and nothing asks.
    bool session_ending_ = false;
    // The run log of this run: the log pane and RunLog.txt.
    RunLog run_log_;
    // The machine: windows, video cards, the website test and the restart.
    Win32HostSystem host_;
    // The link to the board, over the Win32 COM port and HID, reporting into this dialog.
    Win32LinkPlatform link_platform_;
    HidChannel hid_;
    DialogLinkView link_view_;
    DeviceLink link_;
    // What the tick and the health checks read and show in this dialog.
    DialogMonitorView monitor_view_;

    DECLARE_MESSAGE_MAP()
};

// The About box, opened from the system menu.
class CAboutDlg : public CDialog {
public:
    CAboutDlg();
};

#endif
