// Vigilor.exe /disable: the board disabled for maintenance, by this process or by the
// Vigilor already running (which holds the board's port).
#include "maintenance_switch.h"

#include <windows.h>

#include <cctype>
#include <string>

#include "device_link.h"
#include "hid_channel.h"
#include "link_platform_win32.h"
#include "maintenance.h"
#include "monitor_tick.h"
#include "protocol.h"
#include "resource.h"
#include "run_log.h"

namespace {

// The link's reports go to the run log alone: there is no status line without the dialog.
class LogOnlyLinkView : public LinkView {
public:
    explicit LogOnlyLinkView(RunLog& run_log) : run_log_(run_log) {}
    void show_link_status(const std::string&) override {}
    void enable_display_setup(bool) override {}
    void log_line(const std::string& message) override { run_log_.log_line(message); }

private:
    RunLog& run_log_;
};

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool command_line_has(const char* command_line, const char* word)
{
    const std::string line = lower(command_line ? command_line : "");
    const std::string wanted = lower(word);
    for (size_t at = line.find(wanted); at != std::string::npos; at = line.find(wanted, at + 1)) {
        const size_t end = at + wanted.size();
        const bool starts = at == 0 || line[at - 1] == ' ' || line[at - 1] == '"';
        const bool ends = end == line.size() || line[end] == ' ' || line[end] == '"';
        if (starts && ends)
            return true;
    }
    return false;
}

int disable_board_alone()
{
    RunLog run_log;
    create_run_log_file();
    Win32LinkPlatform platform;
    HidChannel hid(windows_hid_platform());
    LogOnlyLinkView view(run_log);
    AppState app;
    app.language = 0;
    DeviceLink link(platform, hid, view, app);

    // The search takes its steps a tick apart, as on the dialog's timer.
    link.find_device();
    while (link.searching()) {
        Sleep(TICK_MS);
        link.find_device();
    }
    if (!link.linked()) {
        run_log.log_line(DISABLE_NO_BOARD_NOTICE);
        link.close_link();
        return 1;
    }
    link.send_command(CMD_DISABLE);
    const bool sent = link.linked();
    if (sent)
        run_log.log_line(DISABLED_NOTICE);
    link.close_link();
    return sent ? 0 : 1;
}

int disable_board_through_running()
{
    const UINT message = RegisterWindowMessageA(DISABLE_MESSAGE);
    // The running one may still be opening its dialog.
    HWND dialog = nullptr;
    for (int waited = 0; dialog == nullptr && waited < 3000; waited += 100) {
        dialog = FindWindowA(nullptr, VIGILOR_TITLE);
        if (dialog == nullptr)
            Sleep(100);
    }
    if (dialog == nullptr || message == 0)
        return 1;
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutA(dialog, message, 0, 0, SMTO_ABORTIFHUNG, DISABLE_ANSWER_MS, &answer))
        return 1;
    if (answer != 1)
        return 1;
    // It ends once the dialog is gone: wait for its process, so that the caller can rely on
    // the board being free.
    DWORD pid = 0;
    GetWindowThreadProcessId(dialog, &pid);
    if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid)) {
        WaitForSingleObject(process, DISABLE_ANSWER_MS);
        CloseHandle(process);
    }
    return 0;
}
