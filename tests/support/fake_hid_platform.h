// A fake of the HID platform calls over a list of interfaces, for the tests of the HID channel
// and of the link (Wine has no HID board either).
#ifndef VIGILOR_FAKE_HID_PLATFORM_H
#define VIGILOR_FAKE_HID_PLATFORM_H

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "hid_channel.h"

// One HID interface as the fake platform presents it.
struct FakeInterface {
    std::string path;
    uint16_t vendor_id = BOARD_VENDOR_ID;
    uint16_t product_id = BOARD_PRODUCT_ID;
    uint16_t report_length = 9;
    bool can_query = true;
    bool has_attributes = true;
    bool can_write = true;
};

// What an open handle refers to.
struct OpenHandle {
    std::string path;
    bool for_write;
};

// The platform's calls over a list of interfaces; it checks that every handle it gives out is
// closed at most once and that the enumeration calls come in order.
class FakeHidPlatform : public HidPlatform {
public:
    std::vector<FakeInterface> interfaces;
    bool writes_fail = false;
    std::map<HidHandle, OpenHandle> open;
    std::vector<std::string> queried;           // paths opened with open_query, in order
    std::vector<std::vector<uint8_t>> written;  // reports that reached the platform

    void begin_enumeration() override
    {
        EXPECT_FALSE(enumerating_);
        enumerating_ = true;
    }
    bool interface_path(size_t index, std::string* path) override
    {
        EXPECT_TRUE(enumerating_);
        if (index >= interfaces.size())
            return false;
        *path = interfaces[index].path;
        return true;
    }
    void end_enumeration() override
    {
        EXPECT_TRUE(enumerating_);
        enumerating_ = false;
    }
    HidHandle open_query(const std::string& path) override
    {
        queried.push_back(path);
        return find(path)->can_query ? give(path, false) : NO_HID_HANDLE;
    }
    bool attributes(HidHandle handle, uint16_t* vendor_id, uint16_t* product_id) override
    {
        const FakeInterface* i = find(open.at(handle).path);
        if (!i->has_attributes)
            return false;
        *vendor_id = i->vendor_id;
        *product_id = i->product_id;
        return true;
    }
    uint16_t output_report_length(HidHandle handle) override
    {
        return find(open.at(handle).path)->report_length;
    }
    HidHandle open_write(const std::string& path) override
    {
        return find(path)->can_write ? give(path, true) : NO_HID_HANDLE;
    }
    bool write(HidHandle handle, const uint8_t* report, size_t length) override
    {
        EXPECT_TRUE(open.at(handle).for_write);
        if (writes_fail)
            return false;
        written.emplace_back(report, report + length);
        return true;
    }
    void close(HidHandle handle) override
    {
        EXPECT_EQ(open.erase(handle), 1u) << "handle " << handle << " closed but not open";
    }

    // The paths of the query (or write) handles still open.
    std::vector<std::string> open_paths(bool for_write) const
    {
        std::vector<std::string> paths;
        for (const auto& entry : open)
            if (entry.second.for_write == for_write)
                paths.push_back(entry.second.path);
        return paths;
    }

private:
    const FakeInterface* find(const std::string& path) const
    {
        for (const FakeInterface& i : interfaces)
            if (i.path == path)
                return &i;
        throw std::logic_error("no interface " + path);
    }
    HidHandle give(const std::string& path, bool for_write)
    {
        open[next_handle_] = {path, for_write};
        return next_handle_++;
    }

    bool enumerating_ = false;
    HidHandle next_handle_ = 100;
};

inline FakeInterface board(const std::string& path, uint16_t vendor_id = BOARD_VENDOR_ID,
                           uint16_t product_id = BOARD_PRODUCT_ID)
{
    FakeInterface i;
    i.path = path;
    i.vendor_id = vendor_id;
    i.product_id = product_id;
    return i;
}

// A board interface that fails one of the platform's calls.
inline FakeInterface failing(const std::string& path, bool FakeInterface::*call)
{
    FakeInterface i = board(path);
    i.*call = false;
    return i;
}

#endif
