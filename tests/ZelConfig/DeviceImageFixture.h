// One device on a connection whose transport never answers, so that only the
// test writes the device's image: its blocks, register caches, strings and
// event log. Page tests read it back through ZelEndpoint as the pages do.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "SilentConnections.h"
#include "ZelHost/ConfigBlockMask.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelLogCollector.h"
#include "qv4/core/Clock.h"

// As if the device had given every block it has: the image's blocks count
// as read, whatever the test puts into them.
inline void markEveryBlockRead(ZelEndpointBackend& endpoint)
{
    for (const ConfigBlockKind& kind : kConfigBlockKinds) {
        for (int i = 0; i < kind.perDevice; ++i)
            endpoint.markBlockRead(static_cast<std::uint16_t>(kind.firstRegister + i));
    }
}

class DeviceImage
{
public:
    static constexpr std::uint8_t kAddress = 17;

    DeviceImage()
    {
        initDeviceModels();
        m_connection = ZelConnection::create(std::make_shared<SilentBackend>(), ModbusMode::Rtu);
        EXPECT_TRUE(m_connection);
        m_device = std::make_shared<ZelEndpointBackend>(0, kAddress);
        if (m_connection)
            m_connection->addEndpoint(m_device);
        m_endpointId = m_device->m_endpointId;
    }

    ~DeviceImage()
    {
        if (m_connection)
            ZelConnection::remove(m_connection->id());
    }
    DeviceImage(const DeviceImage&) = delete;
    DeviceImage& operator=(const DeviceImage&) = delete;

    // Runs f on the device image under the connection's lock.
    template <typename F>
    void withImage(F&& f)
    {
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        f(*m_device);
    }

    // A valid header of the model with that code; every block counts as read.
    void giveModel(ModelCode code)
    {
        withImage([&](ZelEndpointBackend& e) {
            e.m_header.setSerial(0xF5232345);
            e.m_header.setModelCode(code);
            e.m_header.setState(1);
            markEveryBlockRead(e);
        });
    }

    // Caches a register value that arrived ageMs ago.
    void cache(RegisterKind kind, std::uint16_t reg, std::uint16_t value, std::uint32_t ageMs = 0)
    {
        const std::uint32_t tick = qv4::nowTickCount() - ageMs;
        withImage([&](ZelEndpointBackend& e) { e.storeRegister(kind, reg, value, tick); });
    }
    void cacheInput(std::uint16_t reg, std::uint16_t value, std::uint32_t ageMs = 0)
    {
        cache(RegisterKind::InputRegister, reg, value, ageMs);
    }

    // A log collector holding records made from 16-byte device records.
    ZelLogCollector& logCollector()
    {
        withImage([&](ZelEndpointBackend& e) {
            if (!e.m_logCollector)
                e.m_logCollector = std::make_shared<ZelLogCollector>(kAddress);
        });
        return *m_device->m_logCollector;
    }

    std::shared_ptr<ZelConnection> m_connection;
    std::shared_ptr<ZelEndpointBackend> m_device;
    std::int32_t m_endpointId = 0;
};

class DeviceImageFixture : public ::testing::Test, public DeviceImage
{
};
