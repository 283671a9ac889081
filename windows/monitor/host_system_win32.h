// The Windows side of the health checks: windows, video cards, website, and the system restart.
#ifndef VIGILOR_HOST_SYSTEM_WIN32_H
#define VIGILOR_HOST_SYSTEM_WIN32_H

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "monitor_needs.h"

struct WebsiteTestHandles;

// The machine as the tick and the checks see it. The dialog owns the one instance.
class Win32HostSystem : public HostSystem {
public:
    bool program_window_present(const std::string& title) override;
    // IsHungAppWindow answers at once: Windows calls a window hung when its thread has not
    // taken a message for 5 s, without sending it one. Reading a title of another process's
    // window sends none either, so a hung window never holds up the dialog.
    WindowState program_window_state(const std::string& title) override;
    int count_video_cards() override;
    bool start_website_test(const std::string& url) override;
    WebsiteTest website_test_result() override;
    void abandon_website_test() override;
    // Restarts the operating system at once; shows an error box when the shutdown privilege
    // cannot be had. Returns at once while one of its boxes is open.
    void reboot_system() override;

private:
    void reboot_error(const char* text);

    std::shared_ptr<WebsiteTestHandles> test_;  // started, its outcome not yet taken
    // Website tests alive: the running one and those given up whose calls have not ended yet.
    // Shared with their threads, which may outlive this object.
    std::shared_ptr<std::atomic<int>> tests_alive_ = std::make_shared<std::atomic<int>>(0);
    // Set while a box of reboot_system is open. The box's message loop keeps delivering the
    // dialog's timer messages, so without it every tick would stack up another box.
    bool reboot_box_open_ = false;
};

// The visible top-level windows of the desktop, in enumeration order.
std::vector<HWND> visible_windows();

// A window's title as the checks compare it: its first 127 bytes ("" for a window gone).
std::string window_title(HWND window);

// "GetVideoCardList...\r\n" followed by "n : description\r\n" for each display device, n from 1.
std::string video_card_listing();

#endif
