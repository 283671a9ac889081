// CSerialPort over the Win32 comm API: synchronous I/O, reads that never wait.
#include "serial_port.h"

#include <algorithm>

#include <cstdio>

namespace {

// The line settings as the driver accepts them: out-of-range values fall back to a safe default.
void normalise(uint32_t* baud, int* data_bits, int* stop_bits, int* parity)
{
    if (*baud < 50)
        *baud = 50;
    if (*data_bits < 4 || *data_bits > 8)
        *data_bits = 8;
    if (*stop_bits < 0 || *stop_bits > 3)
        *stop_bits = 1;
    if (*parity < 0 || *parity > 3)
        *parity = 1;
}

}  // namespace

int CSerialPort::OpenPort(int port, uint32_t baud, int data_bits, int stop_bits, int parity,
                          uint32_t in_queue, uint32_t out_queue)
{
    if (IsOpen())
        ClosePort();
    if (IsOpen()) {
        // ClosePort failed; one more try, then forget the handle either way.
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    if (port < 1 || port > 255)
        return 0;
    normalise(&baud, &data_bits, &stop_bits, &parity);

    // "COM10" and up resolve only in the device namespace; "\\.\COMn" works for every n, but
    // COM1-COM9 keep their short names as the operator knows them.
    char name[16];
    std::snprintf(name, sizeof name, port > 9 ? "\\\\.\\COM%d" : "COM%d", port);
    handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;

    // Start from the driver's settings so flow control and special characters stay as they are.
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    bool configured = GetCommState(handle, &dcb) != 0;
    if (configured) {
        dcb.BaudRate = baud;
        dcb.ByteSize = static_cast<BYTE>(data_bits);
        dcb.Parity = static_cast<BYTE>(parity);
        dcb.StopBits = static_cast<BYTE>(stop_bits);
        configured = SetCommState(handle, &dcb) != 0;
    }
    if (!configured) {
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        return 0;
    }

    // Interval MAXDWORD with both read totals 0 is Win32's "return at once with what has arrived";
    // write totals 0 mean no write time-out.
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    SetCommTimeouts(handle, &timeouts);
    SetupComm(handle, in_queue, out_queue);
    return 1;
}

namespace {

constexpr size_t MAX_READ_AHEAD = 4096;

}  // namespace

int CSerialPort::BytesWaiting()
{
    if (!IsOpen())
        return 0;
    DWORD errors = 0;
    COMSTAT status = {};
    if (!ClearCommError(handle, &errors, &status))
        return 0;
    // Wine's count can lag behind the line (right after a write it may still say 0 while the
    // reply is there), so the waiting bytes are taken into our own buffer and counted there.
    // Reads never wait (see OpenPort's time-outs), so this costs nothing when none came.
    uint8_t chunk[256];
    DWORD got = 0;
    while (received_.size() < MAX_READ_AHEAD &&
           ReadFile(handle, chunk, sizeof chunk, &got, nullptr) && got > 0)
        received_.insert(received_.end(), chunk, chunk + got);
    return static_cast<int>(received_.size());
}

void CSerialPort::PurgeInput()
{
    received_.clear();
    if (!IsOpen())
        return;
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_RXABORT);
    // Some drivers keep bytes beyond what PurgeComm clears (Wine's count lags, see
    // BytesWaiting): what a read returns at once is dropped too.
    uint8_t chunk[256];
    DWORD got = 0;
    for (size_t dropped = 0; dropped < MAX_READ_AHEAD &&
                             ReadFile(handle, chunk, sizeof chunk, &got, nullptr) && got > 0;
         dropped += got) {
    }
}

int CSerialPort::ReadBytes(void* buffer, int count)
{
    if (!IsOpen() || count <= 0)
        return 0;
    // First what BytesWaiting already took from the driver, then the driver's queue.
    size_t taken = std::min(received_.size(), static_cast<size_t>(count));
    std::copy(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(taken),
              static_cast<uint8_t*>(buffer));
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(taken));
    if (taken == static_cast<size_t>(count))
        return count;
    DWORD read = 0;
    // A synchronous ReadFile needs the count pointer: only overlapped calls may pass null.
    if (!ReadFile(handle, static_cast<uint8_t*>(buffer) + taken,
                  static_cast<DWORD>(count) - static_cast<DWORD>(taken), &read, nullptr))
        return static_cast<int>(taken);
    return static_cast<int>(taken + read);
}

int CSerialPort::WriteBytes(const void* buffer, int count)
{
    if (!IsOpen() || count < 0)
        return 0;
    DWORD written = 0;
    // The count is required (see ReadBytes) but not looked at: the caller gets the success flag.
    return WriteFile(handle, buffer, static_cast<DWORD>(count), &written, nullptr);
}

int CSerialPort::ClosePort()
{
    received_.clear();
    if (IsOpen() && CloseHandle(handle))
        handle = INVALID_HANDLE_VALUE;
    return IsOpen() ? 0 : 1;
}
