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
#include "run_log.h"
#include "settings_file.h"

// Reads config.inf into the controls and `app`; a missing key keeps its value, but the timeout
// and restart days always get one within their sliders' ranges. The run-log lines for values
// not taken as written (the log file does not exist yet when this runs).
std::vector<std::string> load_settings(HWND dialog, AppState& app);

// The link's status line, display set-up controls and log.
class DialogLinkView : public LinkView {
public:
    DialogLinkView(const CWnd& dialog, RunLog& run_log) : dialog_(dialog), run_log_(run_log) {}
    void show_link_status(const std::string& text) override;
    void enable_display_setup(bool enable) override;
    void log_line(const std::string& message) override;

private:
    const CWnd& dialog_;
    RunLog& run_log_;
};

// The controls the tick and the health checks read and write, and config.inf saved from them
// and `app`.
class DialogMonitorView : public MonitorView {
public:
    // `close_picker` narrows the dialog when the program picker closes by itself.
    DialogMonitorView(const CWnd& dialog, const AppState& app, RunLog& run_log,
                      std::function<void()> close_picker)
        : dialog_(dialog),
          app_(app),
          run_log_(run_log),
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
    // Rewrites config.inf whole, then disables IDC_SAVE_CONFIG (every save does). False when
    // the file could not be written; the run log says so once, and once when it can be again.
    bool save_settings() override;
    void log_line(const std::string& message) override;

private:
    const CWnd& dialog_;
    const AppState& app_;
    RunLog& run_log_;
    std::function<void()> close_picker_;
    SaveFailureNotice save_notice_;
};

#endif
