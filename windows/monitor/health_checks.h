// The health checks every 20 seconds: program window, video cards, website. Portable: the
// checks themselves and their effects come through HealthHost.
#ifndef VIGILOR_HEALTH_CHECKS_H
#define VIGILOR_HEALTH_CHECKS_H

#include <cstdint>
#include <string>

class HealthHost {
public:
    virtual ~HealthHost() = default;
    virtual std::string app_name() = 0;            // edit 1026
    virtual bool program_window_present() = 0;     // logs its own "not running" line
    virtual int count_video_cards() = 0;
    virtual bool video_card_monitor_ticked() = 0;  // check box 1028
    virtual bool website_reachable() = 0;          // true when no website is watched
    virtual void save_settings() = 0;
    virtual void log_line(const std::string& message) = 0;
    virtual void send_command(uint8_t command) = 0;
};

// One pass of the three checks, with the reset requests they call for.
void run_health_checks(HealthHost& host);

#endif
