#pragma once
#include "ZelHost/ZelConnectionBackend.h"

namespace win32 {

// The transport to the device emulator program: Modbus RTU frames
// exchanged with the emulator's window one byte per window message. Bytes to
// the device are posted; each byte from the device is fetched with a
// synchronous message that the emulator answers with 0x100 | the byte, or
// with any value outside 0x100..0x1FF when it has none ready.
//
// The descriptor's address is "PID=" and the emulator's process id, filled
// in when the window is found.
class ModbusWndConnection : public ZelConnectionBackend
{
public:
    // The class name under which the emulator's window is found.
    static constexpr const wchar_t* kWindowClass = L"{40EAC644-2F4D-40A1-9D95-4FE28D72247F}";
    static constexpr int kDefaultReceiveMs = 100;
    // A byte request that the emulator has not answered after this long (it
    // hangs) counts as no byte.
    static constexpr unsigned kReadByteTimeoutMs = 100;
    // A receive call stops after this many bytes, so the pump gets to frame
    // them.
    static constexpr int kReceiveBurstBytes = 256;

    explicit ModbusWndConnection(const PeerDescriptor& peer);

    std::string getName() const override;
    // Finds the emulator window; false when there is none.
    bool open() override;
    bool ensureOpen() override;
    void close() override;
    int replyTimeoutMs(int byteCount) const override;
    bool send(ByteCursor frame) override;
    bool receive(int timeoutMs) override;
    ByteCursor nextFrame() override;

private:
    void* m_window = nullptr; // the emulator's HWND; null until found
};

} // namespace win32
