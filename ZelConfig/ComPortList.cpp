/*
 * Lists serial ports through SetupAPI. It takes the GUID of the "Ports" setup class and walks its
 * present devices. For each one it pairs the friendly name with the PortName value from the
 * device's registry key. listComPorts goes through one global function pointer, so a lister
 * installed by setComPortLister replaces enumeration.
 */
#include "ZelConfig/ComPortList.h"

#include <windows.h>
#include <setupapi.h>

namespace {

// Both registry reads use buffers of this many bytes.
constexpr DWORD kNameBufferBytes = 520;

ComPortLister g_lister = nullptr;

// The device's "PortName" value; empty when it cannot be read.
std::wstring readPortName(HDEVINFO devices, SP_DEVINFO_DATA& device)
{
    HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return {};
    wchar_t name[kNameBufferBytes / sizeof(wchar_t)] = {};
    DWORD type = 0;
    DWORD size = sizeof(name) - sizeof(wchar_t); // keeps a closing NUL
    const LONG read = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    // A failed read, such as a missing PortName value, gives an empty port name while the device
    // is still listed.
    return read == ERROR_SUCCESS ? std::wstring(name) : std::wstring();
}

} // namespace

std::vector<ComPortEntry> enumerateComPorts()
{
    std::vector<ComPortEntry> ports;
    GUID portsClass = {};
    DWORD classCount = 0;
    if (!SetupDiClassGuidsFromNameW(L"Ports", &portsClass, 1, &classCount) || classCount == 0)
        return ports;
    HDEVINFO devices = SetupDiGetClassDevsW(&portsClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE);
    if (devices == INVALID_HANDLE_VALUE)
        return ports;

    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    // SetupDiEnumDeviceInfo fails once index passes the last device, which ends the loop; devices
    // whose friendly name cannot be read are skipped altogether.
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        wchar_t friendly[kNameBufferBytes / sizeof(wchar_t)] = {};
        if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                               reinterpret_cast<BYTE*>(friendly), sizeof(friendly) - sizeof(wchar_t),
                                               nullptr))
            continue;
        ports.push_back({readPortName(devices, device), friendly});
    }
    SetupDiDestroyDeviceInfoList(devices);
    return ports;
}

std::vector<ComPortEntry> withPortListed(std::vector<ComPortEntry> listed, const std::wstring& port)
{
    // With no port chosen, or with the port already listed, the list comes back unchanged.
    if (port.empty())
        return listed;
    for (const ComPortEntry& entry : listed) {
        if (entry.portName == port)
            return listed;
    }
    // The port goes last, with a note saying it was not found in the system.
    listed.push_back({port, L"не найден в системе"});
    return listed;
}

std::vector<ComPortEntry> listComPorts()
{
    return g_lister ? g_lister() : enumerateComPorts();
}

ComPortLister setComPortLister(ComPortLister lister)
{
    ComPortLister previous = g_lister;
    g_lister = lister;
    return previous;
}
