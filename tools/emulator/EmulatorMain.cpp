// The device emulator: a window that the device host finds by its class
// name and talks Modbus RTU to, one byte per window message each way. It
// hosts one simulated controller at address 87.
#include <windows.h>

#include <memory>

#include "tools/emulator/EmulatorLink.h"
#include "tools/simulator/DeviceFixture.h"

namespace {

const wchar_t kWindowClass[] = L"{40EAC644-2F4D-40A1-9D95-4FE28D72247F}";
constexpr UINT kWriteByte = WM_APP + 0x51; // lParam: one byte to the device (posted)
constexpr UINT kReadByte = WM_APP + 0x52;  // result: 0x100 | the next byte from the device, 0 when none
constexpr std::uint8_t kEmulatorAddress = 87;

EmulatorLink* g_link = nullptr;

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kWriteByte:
        g_link->writeByte(static_cast<std::uint8_t>(lParam));
        return 0;
    case kReadByte:
        return g_link->readByte();
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    auto bus = std::make_shared<SimBus>();
    bus->addDevice(DeviceFixture::spec(kEmulatorAddress, 'c', 'E'));
    EmulatorLink link(bus);
    g_link = &link;

    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    if (!RegisterClassW(&wc))
        return 1;
    HWND hwnd = CreateWindowExW(0, kWindowClass, L"Эмулятор ЗЕЛ-Р50, адрес 87", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, 360, 120, nullptr, nullptr, instance, nullptr);
    if (!hwnd)
        return 1;
    ShowWindow(hwnd, show);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
