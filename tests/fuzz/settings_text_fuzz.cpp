// Fuzz target: config.inf as a hand or a broken disk may leave it. Loading never fails, every
// number lands in its control's range, and what the dialog would save from it loads back the
// same, with no change line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "settings_text.h"

namespace {

// The name as the writer stores it: a line break becomes a blank.
std::string saved_name(std::string name)
{
    for (char& c : name)
        if (c == '\r' || c == '\n')
            c = ' ';
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const SettingsLoaded first = load_settings_text(text);
    FUZZ_CHECK(first.timeout_seconds >= TIMEOUT_MIN && first.timeout_seconds <= TIMEOUT_MAX);
    FUZZ_CHECK(first.restart_days >= RESTART_DAYS_MIN && first.restart_days <= RESTART_DAYS_MAX);
    FUZZ_CHECK(!first.language || *first.language == 0 || *first.language == 1);

    SettingsValues values;
    values.timeout_seconds = first.timeout_seconds;
    values.restart_days = first.restart_days;
    values.http_name = first.http_name.value_or("");
    values.app_name = first.app_name.value_or("");
    values.video_card_monitor = first.video_card_monitor.value_or(false);
    values.hung_window = first.hung_window.value_or(false);
    values.display_time = first.display_time.value_or(true);
    values.display_card_num = first.display_card_num.value_or(true);
    values.sound_switch = first.sound_switch.value_or(true);
    values.net_notlink_times = first.net_notlink_times.value_or(0);
    values.language = first.language.value_or(1);
    values.metrics_file = first.metrics_file.value_or("");

    const SettingsLoaded again = load_settings_text(build_settings_text(values));
    FUZZ_CHECK(again.changes.empty());
    FUZZ_CHECK(again.timeout_seconds == values.timeout_seconds);
    FUZZ_CHECK(again.restart_days == values.restart_days);
    FUZZ_CHECK(again.http_name.value_or("") == saved_name(values.http_name));
    FUZZ_CHECK(again.app_name.value_or("") == saved_name(values.app_name));
    FUZZ_CHECK(again.video_card_monitor == values.video_card_monitor);
    FUZZ_CHECK(again.hung_window == values.hung_window);
    FUZZ_CHECK(again.display_time == values.display_time);
    FUZZ_CHECK(again.display_card_num == values.display_card_num);
    FUZZ_CHECK(again.sound_switch == values.sound_switch);
    FUZZ_CHECK(again.net_notlink_times == values.net_notlink_times);
    FUZZ_CHECK(again.language == values.language);
    FUZZ_CHECK(again.metrics_file.value_or("") == saved_name(values.metrics_file));
    return 0;
}
