// The Win32 side of the link: the board's line settings on each COM port that is open.
#include "link_platform_win32.h"

#include <windows.h>

namespace {

constexpr uint32_t BOARD_BAUD = 9600;
constexpr int BOARD_DATA_BITS = 8;
constexpr uint32_t QUEUE_BYTES = 1024;

}  // namespace

Win32LinkPlatform::~Win32LinkPlatform()
{
    // CSerialPort leaves closing to its owner.
    for (auto& entry : ports_)
        entry.second->ClosePort();
}

CSerialPort* Win32LinkPlatform::port(int number)
{
    auto found = ports_.find(number);
    return found == ports_.end() ? nullptr : found->second.get();
}

bool Win32LinkPlatform::open_port(int number)
{
    close_port(number);
    auto opened = std::make_unique<CSerialPort>();
    if (opened->OpenPort(number, BOARD_BAUD, BOARD_DATA_BITS, ONESTOPBIT, NOPARITY, QUEUE_BYTES,
                         QUEUE_BYTES) == 0)
        return false;
    ports_[number] = std::move(opened);
    return true;
}

void Win32LinkPlatform::close_port(int number)
{
    if (CSerialPort* open = port(number)) {
        open->ClosePort();
        ports_.erase(number);
    }
}

int Win32LinkPlatform::bytes_waiting(int number)
{
    CSerialPort* open = port(number);
    return open != nullptr ? open->BytesWaiting() : 0;
}

int Win32LinkPlatform::read(int number, uint8_t* buffer, int count)
{
    CSerialPort* open = port(number);
    return open != nullptr ? open->ReadBytes(buffer, count) : 0;
}

bool Win32LinkPlatform::write(int number, const uint8_t* bytes, int count)
{
    CSerialPort* open = port(number);
    return open != nullptr && open->WriteBytes(bytes, count) != 0;
}

void Win32LinkPlatform::purge_input(int number)
{
    if (CSerialPort* open = port(number))
        open->PurgeInput();
}

int64_t Win32LinkPlatform::milliseconds()
{
    // Counts from boot and never steps with the wall clock.
    return static_cast<int64_t>(GetTickCount64());
}
