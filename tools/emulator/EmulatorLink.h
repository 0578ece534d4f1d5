#pragma once
#include <cstdint>
#include <deque>
#include <memory>

#include "ZelHost/RxBuffer.h"
#include "tools/simulator/SimBus.h"

// The emulator's byte channel: request bytes come in one at a time, whole
// RTU frames go to the simulated devices, and reply bytes go out one at a
// time once they are due.
class EmulatorLink
{
public:
    explicit EmulatorLink(std::shared_ptr<SimBus> bus) : m_bus(std::move(bus)) {}

    void writeByte(std::uint8_t b);
    // 0x100 | the next reply byte, or 0 when none is ready.
    std::uint32_t readByte();

private:
    std::shared_ptr<SimBus> m_bus;
    RxBuffer m_requests;
    std::deque<SimReplyPiece> m_pending;
};
