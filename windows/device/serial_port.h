// One Win32 COM port: opened by number with line settings; bytes waiting, read, write, close.
#ifndef VIGILOR_SERIAL_PORT_H
#define VIGILOR_SERIAL_PORT_H

#include <windows.h>

#include <cstdint>
#include <vector>

class CSerialPort {
public:
    CSerialPort() = default;
    // Does not close the port: the owner closes it first.
    virtual ~CSerialPort() = default;
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens COM<port> (1-255) with the settings (stop bits and parity as the platform's codes);
    // 1 when open and configured, 0 otherwise (and then no port is open).
    int OpenPort(int port, uint32_t baud, int data_bits, int stop_bits, int parity,
                 uint32_t in_queue, uint32_t out_queue);
    // Drops every received byte not read yet, the driver's and our own.
    void PurgeInput();
    // Received bytes waiting in the driver's queue; 0 when closed or on error.
    int BytesWaiting();
    // Copies up to count waiting bytes without waiting; how many were copied.
    int ReadBytes(void* buffer, int count);
    // Writes count bytes; nonzero when the platform reported the write done, 0 otherwise.
    int WriteBytes(const void* buffer, int count);
    // 1 when no port is open afterwards, 0 when closing failed.
    int ClosePort();
    bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::vector<uint8_t> received_;  // bytes BytesWaiting has taken from the driver already
};

#endif
