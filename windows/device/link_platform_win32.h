// LinkPlatform on Windows: a CSerialPort per open COM port and the C library's local time.
#ifndef VIGILOR_LINK_PLATFORM_WIN32_H
#define VIGILOR_LINK_PLATFORM_WIN32_H

#include <map>
#include <memory>

#include "device_link.h"
#include "serial_port.h"

class Win32LinkPlatform : public LinkPlatform {
public:
    ~Win32LinkPlatform() override;
    bool open_port(int number) override;
    void close_port(int number) override;
    void purge_input(int number) override;
    int bytes_waiting(int number) override;
    int read(int number, uint8_t* buffer, int count) override;
    bool write(int number, const uint8_t* bytes, int count) override;
    LocalTime now() override { return local_time_now(); }
    int64_t milliseconds() override;

private:
    // The open port of this number, or nullptr.
    CSerialPort* port(int number);

    std::map<int, std::unique_ptr<CSerialPort>> ports_;
};

#endif
