#pragma once
// Connections for the page tests: a transport to a given peer on which no
// device ever answers, so that the connection's thread only runs the
// commands it is given and the test fills the device images itself.
// Header-only: the monitor's tests use it too.
#include <windows.h>

#include <memory>
#include <mutex>
#include <string>

#include "StartupTestSupport.h"
#include "qv4/core/Clock.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"

class SilentBackend : public ZelConnectionBackend {
public:
    explicit SilentBackend(const PeerDescriptor& peer = {}) { setPeer(peer); }

    std::string getName() const override { return "silent"; }
    bool open() override { return true; }
    bool ensureOpen() override { return true; }
    void close() override {}
    int replyTimeoutMs(int) const override { return 10; }
    bool send(ByteCursor) override { return true; }
    bool receive(int timeoutMs) override
    {
        Sleep(timeoutMs > 0 && timeoutMs < 5 ? timeoutMs : 5);
        return false;
    }
    ByteCursor nextFrame() override { return {}; }
};

inline std::shared_ptr<ZelConnection> openSilentConnection(const PeerDescriptor& peer)
{
    auto connection =
        ZelConnection::create(std::make_shared<SilentBackend>(peer), peer.type == "TCP" ? ModbusMode::Tcp : ModbusMode::Rtu);
    if (connection)
        connection->setIdlePollPeriodMs(0);
    return connection;
}

// A device whose header names that model (type 0: no header read yet) and
// carries that name; gives its endpoint id.
inline int32_t addSilentDevice(ZelConnection& connection, uint8_t address, ModelCode model = {},
                               const char* name = "")
{
    auto device = std::make_shared<ZelEndpointBackend>(connection.id(), address);
    if (model.type != 0) {
        device->m_header.setModelCode(model);
        device->m_header.setState(1);
        device->m_header.setName(name);
        device->markBlockRead(HdrBlock::kRegister);
    }
    return connection.addEndpoint(device);
}

// An input register value of the device, as if it had just been read.
inline void cacheInputRegister(ZelConnection& connection, int32_t endpointId, uint16_t reg, uint16_t value)
{
    std::lock_guard<std::recursive_mutex> lock(connection.mutex());
    if (auto device = connection.endpointById(endpointId))
        device->storeRegister(RegisterKind::InputRegister, reg, value, qv4::nowTickCount());
}

// Alarm rule index of the device set to a valid block, as if read; urgent
// marks it as one whose active trigger counts as an alarm.
inline void setSilentRule(ZelConnection& connection, int32_t endpointId, int index, bool urgent)
{
    std::lock_guard<std::recursive_mutex> lock(connection.mutex());
    if (auto device = connection.endpointById(endpointId)) {
        AlgCfgBlock& rule = device->m_algorithms[static_cast<size_t>(index)];
        rule.setCondition(1);
        rule.setAction(static_cast<uint8_t>(1 | (urgent ? AlgCfgBlock::kActionUrgent : 0)));
        device->markBlockRead(static_cast<uint16_t>(AlgCfgBlock::kFirstRegister + index));
    }
}
