// Discovery of the board, its status line, and the sending of commands and frames.
#include "device_link.h"

#include <cstdio>
#include <ctime>
#include <new>
#include <string>

#include "app_state.h"
#include "labels.h"
#include "protocol.h"
#include "resource.h"
#include "run_log.h"

DeviceLink device_link;
HidChannel hid_channel(windows_hid_platform());

namespace {

HWND dialog_hwnd = nullptr;

constexpr int FIRST_COM = 1;
constexpr int LAST_COM = 15;
constexpr DWORD PROBE_WAIT_MS = 100;
constexpr int REPLY_MAX = 9;
constexpr int MIN_DISPLAY_LEVEL = 9;

const int DISPLAY_SETUP_CONTROLS[] = {
    IDC_DISPLAY_GROUP,      IDC_LABEL_DEVICE_NUMBER, IDC_DEVICE_NUMBER,     IDC_SET_NUMBER,
    IDC_HELP_DISPLAY,       IDC_LABEL_DISPLAY_TIME,  IDC_DISPLAY_TIME,      IDC_LABEL_DISPLAY_CARDS,
    IDC_DISPLAY_CARD_NUM,   IDC_LABEL_SOUND,         IDC_SOUND_SWITCH,
};

void enable_display_setup(BOOL enable)
{
    if (dialog_hwnd == nullptr)
        return;
    for (int id : DISPLAY_SETUP_CONTROLS)
        EnableWindow(GetDlgItem(dialog_hwnd, id), enable);
}

// Probes one COM port; true when a board answered there (the port then stays open).
bool probe_port(int number, int* version)
{
    CSerialPort* port = device_link.port;
    if (port->IsOpen())
        port->ClosePort();
    if (!port->OpenPort(number, 9600, 8, 0, 0, 1024, 1024))
        return false;
    send_command(CMD_PROBE);
    Sleep(PROBE_WAIT_MS);
    int waiting = port->BytesWaiting();
    if (waiting < 1 || waiting > REPLY_MAX)
        return false;
    uint8_t reply[REPLY_MAX] = {0};
    int got = port->ReadBytes(reply, waiting);
    if (got < 1 || reply[0] != PROBE_REPLY)
        return false;
    // A reply cut short carries no whole version: it counts as version 0 rather than as
    // whatever an earlier reply left in the buffer.
    *version = got >= 3 ? firmware_version(reply[1], reply[2]) : 0;
    device_link.linked = true;
    device_link.firmware_level = firmware_level(*version);

    Sleep(PROBE_WAIT_MS);
    QueryResetsFrame query = query_resets_frame(reply[1]);
    send_frame(query.data(), static_cast<int>(query.size()));
    Sleep(PROBE_WAIT_MS);
    waiting = port->BytesWaiting();
    if (waiting >= 1 && waiting <= REPLY_MAX) {
        uint8_t answer[REPLY_MAX] = {0};
        got = port->ReadBytes(answer, waiting);
        if (got >= 2 && answer[1] >= 1 && answer[1] <= 5) {
            std::string line = std::string(label(LBL_RESET_TIMES, language)) + " " +
                               std::to_string(static_cast<int>(answer[1]));
            log_line(line.c_str());
        }
    }
    return true;
}

}  // namespace

void attach_link_dialog(HWND dialog)
{
    dialog_hwnd = dialog;
}

void create_link_port()
{
    device_link.port = new (std::nothrow) CSerialPort();
}

void send_command(uint8_t command)
{
    hid_channel.set_command(command);
    if (!device_link.hid_mode) {
        if (device_link.port == nullptr || !device_link.port->WriteBytes(&command, 1))
            device_link.linked = false;
        return;
    }
    if (!hid_channel.hid_found)
        hid_channel.find_hid_device();
    if (hid_channel.hid_found)
        hid_channel.write_hid_report();
    else
        device_link.linked = false;
}

void send_frame(const uint8_t* bytes, int length)
{
    if (device_link.hid_mode)
        return;
    if (device_link.port == nullptr || !device_link.port->WriteBytes(bytes, length))
        device_link.linked = false;
}

void find_device()
{
    if (hid_channel.find_hid_device()) {
        device_link.hid_mode = true;
        device_link.linked = true;
    }
    enable_display_setup(FALSE);
    device_link.firmware_level = 0;
    int version = 0;
    if (!device_link.hid_mode && device_link.port != nullptr) {
        for (int n = FIRST_COM; n <= LAST_COM; ++n) {
            if (probe_port(n, &version))
                break;
        }
    }

    if (device_link.linked) {
        char text[128];
        snprintf(text, sizeof text, "%s Ver:3.%04X", label(LBL_LINKED, language), version);
        if (!device_link.status_logged)
            log_line(text);
        show_link_status(text);
        if (device_link.firmware_level >= MIN_DISPLAY_LEVEL)
            enable_display_setup(TRUE);
    } else {
        if (!device_link.status_logged)
            log_line(label(LBL_LINK_ERROR, language));
        show_link_status(label(LBL_LINK_ERROR, language));
    }
    device_link.status_logged = true;
}

void show_time_on_display()
{
    time_t now = time(nullptr);
    struct tm* local = localtime(&now);
    if (local == nullptr)
        return;
    DisplayFrame frame = time_frame(local->tm_hour, local->tm_min);
    if (device_link.firmware_level >= MIN_DISPLAY_LEVEL)
        send_frame(frame.data(), static_cast<int>(frame.size()));
}

void show_card_count_on_display()
{
    DisplayFrame frame = count_frame(initial_card_count % 99);
    if (device_link.firmware_level >= MIN_DISPLAY_LEVEL)
        send_frame(frame.data(), static_cast<int>(frame.size()));
}

void close_link()
{
    if (device_link.port == nullptr)
        return;
    if (device_link.port->IsOpen())
        device_link.port->ClosePort();
    delete device_link.port;
    device_link.port = nullptr;
}

void show_link_status(const char* text)
{
    if (dialog_hwnd != nullptr)
        SetDlgItemTextA(dialog_hwnd, IDC_STATUS_LINE, text);
}
