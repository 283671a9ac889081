// The Win32 side of the link: the board's line settings and a plain sleep.
#include "link_platform_win32.h"

#include <windows.h>

namespace {

constexpr uint32_t BOARD_BAUD = 9600;
constexpr int BOARD_DATA_BITS = 8;
constexpr uint32_t QUEUE_BYTES = 1024;

}  // namespace

bool Win32LinkPlatform::open_port(int number)
{
    return port_.OpenPort(number, BOARD_BAUD, BOARD_DATA_BITS, ONESTOPBIT, NOPARITY, QUEUE_BYTES,
                          QUEUE_BYTES) != 0;
}

void Win32LinkPlatform::sleep_ms(int ms)
{
    // The search runs on the dialog's thread and blocks it, as the board needs the time to answer.
    Sleep(static_cast<DWORD>(ms));
}
