// What the tick and the health checks need from outside monitor/: the dialog (MonitorView,
// implemented in ui/) and the machine (HostSystem, implemented in host_system_win32.cpp).
// The board is reached through BoardLink.
#ifndef VIGILOR_MONITOR_NEEDS_H
#define VIGILOR_MONITOR_NEEDS_H

#include <string>

class MonitorView {
public:
    virtual ~MonitorView() = default;
    virtual std::string program_title() = 0;       // IDC_PROGRAM_TITLE
    virtual std::string website() = 0;             // IDC_WEBSITE
    virtual bool video_card_monitor_ticked() = 0;  // IDC_VIDEO_CARD_MONITOR
    virtual bool display_time_ticked() = 0;        // IDC_DISPLAY_TIME
    virtual bool display_cards_ticked() = 0;       // IDC_DISPLAY_CARD_NUM
    // IDC_HUNG_WINDOW: a window that stops responding counts as not running after a while.
    virtual bool hung_window_ticked() { return false; }
    // Closes the program picker's side panel (the picker's pause ends with it).
    virtual void close_program_picker() {}
    virtual void clear_process_list() = 0;                      // IDC_PROCESS_LIST
    virtual void set_status_text(const std::string& text) = 0;  // IDC_STATUS_TEXT
    // Rewrites config.inf from the dialog and the program-wide state; false when it could not.
    virtual bool save_settings() = 0;
    virtual void log_line(const std::string& message) = 0;
};

// The watched program's window as the checks find it.
enum class WindowState { MISSING, RESPONDING, NOT_RESPONDING };

// Where a website test started by HostSystem::start_website_test stands.
enum class WebsiteTest { RUNNING, REACHABLE, UNREACHABLE };

class HostSystem {
public:
    virtual ~HostSystem() = default;
    // True when a visible top-level window has exactly this title (its first 127 bytes).
    virtual bool program_window_present(const std::string& title) = 0;
    // The first visible top-level window with this title: missing, or whether it responds.
    virtual WindowState program_window_state(const std::string& title)
    {
        return program_window_present(title) ? WindowState::RESPONDING : WindowState::MISSING;
    }
    // Present devices of the Display class; 0 when the system gives no device set.
    virtual int count_video_cards() = 0;
    // Starts opening the URL ("http://..." or "https://...") in the background and returns at
    // once; false (nothing started, no request made) while tests given up earlier still hold
    // every place.
    virtual bool start_website_test(const std::string& url) = 0;
    // The started test's outcome once it has one (then forgotten), RUNNING until then.
    virtual WebsiteTest website_test_result() = 0;
    // Gives the running test up: closes its connection (which ends the calls waiting on it
    // where the system allows) and drops its outcome, whenever it comes.
    virtual void abandon_website_test() = 0;
    // Restarts the operating system at once; an error box when it may not.
    virtual void reboot_system() = 0;
};

#endif
