// LinkPlatform on Windows: one CSerialPort, Sleep and the C library's local time.
#ifndef VIGILOR_LINK_PLATFORM_WIN32_H
#define VIGILOR_LINK_PLATFORM_WIN32_H

#include "device_link.h"
#include "serial_port.h"

class Win32LinkPlatform : public LinkPlatform {
public:
    bool open_port(int number) override;
    bool port_open() const override { return port_.IsOpen(); }
    void close_port() override { port_.ClosePort(); }
    void purge_input() override { port_.PurgeInput(); }
    int bytes_waiting() override { return port_.BytesWaiting(); }
    int read(uint8_t* buffer, int count) override { return port_.ReadBytes(buffer, count); }
    bool write(const uint8_t* bytes, int count) override
    {
        return port_.WriteBytes(bytes, count) != 0;
    }
    void sleep_ms(int ms) override;
    LocalTime now() override { return local_time_now(); }

private:
    CSerialPort port_;
};

#endif
