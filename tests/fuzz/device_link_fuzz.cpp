// Fuzz target: the board link against whatever HID interfaces and COM ports say. The input is a
// script: two bytes of ports that open, one byte of the HID board's behaviour, then steps (a
// search step, a feed, a frame, time passing, bytes arriving on a port, the link closed). The
// link never fails, never opens or writes a port once closed, and until then a COM link names
// an open port.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device_link.h"
#include "fuzz_check.h"
#include "protocol.h"

namespace {

// The input, read a byte at a time; 0 once it runs out.
class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

class FuzzPorts : public LinkPlatform {
public:
    uint16_t can_open = 0;  // bit n-1: COM<n> opens
    bool closed_for_good = false;
    std::set<int> open;
    std::map<int, std::deque<uint8_t>> incoming;
    int64_t ms = 0;

    bool open_port(int number) override
    {
        FUZZ_CHECK(!closed_for_good);
        FUZZ_CHECK(number >= FIRST_COM && number <= LAST_COM);
        if ((can_open >> (number - 1) & 1) == 0)
            return false;
        open.insert(number);
        return true;
    }
    void close_port(int number) override
    {
        open.erase(number);
        incoming.erase(number);
    }
    void purge_input(int number) override { incoming.erase(number); }
    int bytes_waiting(int number) override
    {
        return open.count(number) ? static_cast<int>(incoming[number].size()) : 0;
    }
    int read(int number, uint8_t* buffer, int count) override
    {
        FUZZ_CHECK(count >= 0);
        std::deque<uint8_t>& in = incoming[number];
        int n = std::min(count, static_cast<int>(in.size()));
        for (int i = 0; i < n; ++i) {
            buffer[i] = in.front();
            in.pop_front();
        }
        return n;
    }
    bool write(int number, const uint8_t* bytes, int count) override
    {
        FUZZ_CHECK(!closed_for_good);
        FUZZ_CHECK(count > 0 && bytes != nullptr);
        return open.count(number) > 0;
    }
    LocalTime now() override { return {2026, 12, 17, 12, 0, static_cast<int>(ms / 1000 % 60)}; }
    int64_t milliseconds() override { return ms; }
};

class FuzzHid : public HidPlatform {
public:
    bool present = false, can_query = true, can_write = true, writes_fail = false;
    uint16_t report_length = 9;
    std::set<HidHandle> handles;

    void begin_enumeration() override {}
    bool interface_path(size_t index, std::string* path) override
    {
        if (!present || index > 0)
            return false;
        *path = "\\\\?\\hid#vid_2704&pid_2017";
        return true;
    }
    void end_enumeration() override {}
    HidHandle open_query(const std::string&) override { return can_query ? give() : NO_HID_HANDLE; }
    bool attributes(HidHandle handle, uint16_t* vendor_id, uint16_t* product_id) override
    {
        FUZZ_CHECK(handles.count(handle) == 1);
        *vendor_id = BOARD_VENDOR_ID;
        *product_id = BOARD_PRODUCT_ID;
        return true;
    }
    uint16_t output_report_length(HidHandle) override { return report_length; }
    HidHandle open_write(const std::string&) override { return can_write ? give() : NO_HID_HANDLE; }
    bool write(HidHandle handle, const uint8_t* report, size_t length) override
    {
        FUZZ_CHECK(handles.count(handle) == 1);
        FUZZ_CHECK(report != nullptr || length == 0);
        return !writes_fail;
    }
    void close(HidHandle handle) override { FUZZ_CHECK(handles.erase(handle) == 1); }

private:
    HidHandle give()
    {
        handles.insert(next_);
        return next_++;
    }
    HidHandle next_ = 100;
};

// Says nothing, unless FUZZ_VERBOSE is set (to read what a finding did).
class QuietView : public LinkView {
public:
    bool verbose = getenv("FUZZ_VERBOSE") != nullptr;
    void show_link_status(const std::string& text) override
    {
        if (verbose)
            fprintf(stderr, "status: %s\n", text.c_str());
    }
    void enable_display_setup(bool) override {}
    void log_line(const std::string& message) override
    {
        if (verbose)
            fprintf(stderr, "log: %s\n", message.c_str());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Script script(data, size);
    FuzzPorts ports;
    FuzzHid hid_platform;
    ports.can_open = static_cast<uint16_t>(script.next() | script.next() << 8);
    const uint8_t hid = script.next();
    hid_platform.present = hid & 1;
    hid_platform.can_query = !(hid & 2);
    hid_platform.can_write = !(hid & 4);
    hid_platform.report_length = static_cast<uint16_t>(hid >> 4);
    HidChannel channel(hid_platform);
    QuietView view;
    {
        const AppState app;
        DeviceLink link(ports, channel, view, app);
        constexpr int MAX_STEPS = 400;
        for (int step = 0; step < MAX_STEPS && script.more(); ++step) {
            const uint8_t op = script.next();
            if (view.verbose)
                fprintf(stderr, "t=%lld op %d (linked %d, port %d)\n",
                        static_cast<long long>(ports.ms), op % 8, link.linked(), link.port());
            switch (op % 8) {
            case 0:
                link.find_device();
                break;
            case 1:
                link.send_command(static_cast<uint8_t>(1 + script.next() % CMD_FEED_MAX));
                break;
            case 2:
                link.send_command(script.next());
                break;
            case 3:
                link.show_time_on_display();
                break;
            case 4:
                ports.ms += 100 * (1 + script.next() % 20);
                break;
            case 5: {
                // Bytes arrive on a port: a count, then that many bytes.
                const int number = FIRST_COM + script.next() % LAST_COM;
                const int count = script.next() % 8;
                for (int i = 0; i < count; ++i) {
                    const uint8_t byte = script.next();
                    if (ports.open.count(number))
                        ports.incoming[number].push_back(byte);
                }
                break;
            }
            case 6:
                hid_platform.writes_fail = script.next() & 1;
                hid_platform.present = script.next() & 1;
                break;
            case 7:
                link.close_link();
                ports.closed_for_good = true;
                break;
            }
            // Until the dialog closes the link, a COM link is a port that is open.
            if (link.linked() && !link.hid_mode() && !ports.closed_for_good)
                FUZZ_CHECK(ports.open.count(link.port()) == 1);
        }
        link.close_link();
    }
    channel.close_hid_handles();
    FUZZ_CHECK(hid_platform.handles.empty());
    return 0;
}
