// The one place where the layers below meet the main dialog: the views that the link and
// the monitor speak to, and config.inf loaded into and saved from the dialog's controls.
#ifndef VIGILOR_DIALOG_ADAPTERS_H
#define VIGILOR_DIALOG_ADAPTERS_H

#include <functional>
#include <string>
#include <vector>

#include "device_link.h"
#include "framework.h"
#include "monitor_needs.h"

// Reads config.inf into the controls and the program-wide state; a missing key keeps its value,
// but the timeout and restart days always get one within their sliders' ranges. The run-log
// lines for values not taken as written (the log file does not exist yet when this runs).
std::vector<std::string> load_settings(HWND dialog);

// Rewrites config.inf whole from the controls and the program-wide state, then disables
// IDC_SAVE_CONFIG (every save does). False when the file could not be written; the run log
// says so once, and once when it can be written again.
bool save_settings(HWND dialog);

// The link's status line, display set-up controls and log.
class DialogLinkView : public LinkView {
public:
    explicit DialogLinkView(const CWnd& dialog) : dialog_(dialog) {}
    void show_link_status(const std::string& text) override;
    void enable_display_setup(bool enable) override;
    void log_line(const std::string& message) override;

private:
    const CWnd& dialog_;
};

// The controls the tick and the health checks read and write.
class DialogMonitorView : public MonitorView {
public:
    // `close_picker` narrows the dialog when the program picker closes by itself.
    DialogMonitorView(const CWnd& dialog, std::function<void()> close_picker)
        : dialog_(dialog),
          close_picker_(std::move(close_picker))
    {
    }
    std::string program_title() override;
    std::string website() override;
    bool video_card_monitor_ticked() override;
    bool hung_window_ticked() override;
    void close_program_picker() override;
    bool display_time_ticked() override;
    bool display_cards_ticked() override;
    void clear_process_list() override;
    void set_status_text(const std::string& text) override;
    bool save_settings() override;
    void log_line(const std::string& message) override;

private:
    const CWnd& dialog_;
    std::function<void()> close_picker_;
};

#endif
