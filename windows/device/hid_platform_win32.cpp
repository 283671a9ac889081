// HidPlatform on Windows: SetupDi enumeration, HidD/HidP queries and plain file handles.
#include "hid_channel.h"

#include <windows.h>

#include <setupapi.h>

// MinGW's HID headers have no extern "C" block of their own; without one the calls get C++
// names and do not link against hid.dll's import library.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}

#include <vector>

namespace {

HANDLE to_win32(HidHandle handle)
{
    return handle == NO_HID_HANDLE ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

HidHandle from_win32(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? NO_HID_HANDLE : reinterpret_cast<HidHandle>(handle);
}

class Win32HidPlatform : public HidPlatform {
public:
    void begin_enumeration() override
    {
        end_enumeration();
        HidD_GetHidGuid(&hid_class_);
        interfaces_ = SetupDiGetClassDevsA(&hid_class_, nullptr, nullptr,
                                           DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    }

    bool interface_path(size_t index, std::string* path) override
    {
        path->clear();
        if (interfaces_ == INVALID_HANDLE_VALUE)
            return false;
        SP_DEVICE_INTERFACE_DATA interface_data = {};
        interface_data.cbSize = sizeof interface_data;
        if (!SetupDiEnumDeviceInterfaces(interfaces_, nullptr, &hid_class_,
                                         static_cast<DWORD>(index), &interface_data))
            return false;

        // The first call only reports the size (and fails with ERROR_INSUFFICIENT_BUFFER).
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailA(interfaces_, &interface_data, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
            return true;  // An interface without a path: the caller skips it.
        // DWORD elements keep the structure's alignment.
        std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
        // cbSize is the size of the fixed part (5 in 32-bit builds, 8 in 64-bit ones), not of the
        // buffer: any other value fails with ERROR_INVALID_USER_BUFFER.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (SetupDiGetDeviceInterfaceDetailA(interfaces_, &interface_data, detail, size, nullptr,
                                             nullptr))
            path->assign(detail->DevicePath);
        return true;
    }

    void end_enumeration() override
    {
        if (interfaces_ != INVALID_HANDLE_VALUE)
            SetupDiDestroyDeviceInfoList(interfaces_);
        interfaces_ = INVALID_HANDLE_VALUE;
    }

    HidHandle open_query(const std::string& path) override
    {
        // No access rights: Windows holds keyboards and mice exclusively, so asking for read or
        // write would fail for them, and attributes and capabilities need no rights.
        return from_win32(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    }

    bool attributes(HidHandle handle, uint16_t* vendor_id, uint16_t* product_id) override
    {
        HIDD_ATTRIBUTES attributes = {};
        attributes.Size = sizeof attributes;
        if (!HidD_GetAttributes(to_win32(handle), &attributes))
            return false;
        *vendor_id = attributes.VendorID;
        *product_id = attributes.ProductID;
        return true;
    }

    uint16_t output_report_length(HidHandle handle) override
    {
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        if (!HidD_GetPreparsedData(to_win32(handle), &preparsed))
            return 0;
        HIDP_CAPS caps = {};
        const NTSTATUS status = HidP_GetCaps(preparsed, &caps);
        HidD_FreePreparsedData(preparsed);
        return status == HIDP_STATUS_SUCCESS ? caps.OutputReportByteLength : 0;
    }

    HidHandle open_write(const std::string& path) override
    {
        return from_win32(CreateFileA(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
    }

    bool write(HidHandle handle, const uint8_t* report, size_t length) override
    {
        DWORD written = 0;
        // Synchronous WriteFile needs the count pointer even though the count is not looked at.
        return WriteFile(to_win32(handle), report, static_cast<DWORD>(length), &written, nullptr) !=
               0;
    }

    void close(HidHandle handle) override { CloseHandle(to_win32(handle)); }

private:
    GUID hid_class_ = {};
    HDEVINFO interfaces_ = INVALID_HANDLE_VALUE;
};

}  // namespace

HidPlatform& windows_hid_platform()
{
    static Win32HidPlatform platform;
    return platform;
}
