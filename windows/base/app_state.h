// The program-wide values the dialog shares with the link, the tick and the checks. The dialog
// owns the one AppState (inside its VigilorState) and hands it down by reference; each field
// names who writes it.
#ifndef VIGILOR_APP_STATE_H
#define VIGILOR_APP_STATE_H

#include <cstdint>
#include <string>

// The board takes its timeout in steps of this many seconds: a feed byte n means n steps.
constexpr int TIMEOUT_STEP_SECONDS = 10;

struct AppState {
    // Feed timeout in seconds (config "timeout="). Written by load_settings and the timeout
    // slider (ui/); read by the tick's feeds and save_settings.
    int timeout_seconds = 0;
    // Scheduled restart period in days, 0 = none (config "TimedRestartDays="). Written by
    // load_settings and the restart-days slider (ui/); read by the tick.
    int restart_days = 0;
    // 0 English, 1 Chinese (config "language="). Written by load_settings only.
    int8_t language = 1;
    // Consecutive failed website checks (config "net_notlink_times="). Written by load_settings
    // and the website check and Test button (monitor/health_checks.cpp).
    uint8_t net_notlink_times = 0;
    // Video cards counted when the dialog opened. Written once by OnInitDialog; read by the
    // video-card check and the board's card-count frame.
    uint8_t initial_card_count = 0;
    // Seconds counter pacing the board's display frames and the checks. Advanced by the tick;
    // set back to 0 by the display check boxes and the device-number button (ui/).
    int display_phase = 0;
    // The program picker is open ("Add"): the program check pauses. Written only by
    // picker_opened and picker_closed (monitor/health_checks.cpp).
    bool picking_program = false;
    // Where the metrics file goes, "" for none (config "MetricsFile="). Written by
    // load_settings only; read by the metrics writer and save_settings.
    std::string metrics_file;
};

#endif
