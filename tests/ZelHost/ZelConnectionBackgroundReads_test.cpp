// The background reads (the configuration reader reading again, the strings
// loader, the event-log pages, the queued polls) give way to the user's
// commands: a command goes out after at most the one background request on
// the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SimConnectionFixture.h"
#include "ZelHost/ConfigBlockMask.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/RequestPacket.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelStringsLoader.h"

namespace {

constexpr std::uint8_t kDevice = DeviceFixture::kAddress;
// A header write (function 16 at register 2000) as the recording backend
// shows it.
const std::string kHeaderWrite = std::to_string(kDevice) + ": 10 07 D0";

bool isHeaderWrite(const std::string& request)
{
    return request.starts_with(kHeaderWrite);
}

class BackgroundReads : public SimConnectionFixture
{
protected:
    void SetUp() override
    {
        SimConnectionFixture::SetUp();
        collectDeviceLogs(m_logs.narrow());
    }

    void TearDown() override
    {
        SimConnectionFixture::TearDown();
        setDeviceCacheFolder("");
    }
};

} // namespace

// Every third reply 1.5 s late, while the configuration reader, the strings
// loader, a log download and a poll run: each write posted meanwhile is the
// next request but for the background request on the line and its probe.
TEST_F(BackgroundReads, AUsersWriteGoesOutAfterAtMostTheBackgroundRequestOnTheLine)
{
    addSimDevice(kDevice);
    SimOpened o = openSim();
    ASSERT_TRUE(o.connection);
    ZelConnection& c = *o.connection;
    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), "LOAD",
                        addressedIndexText("?CONFIGS", kDevice, ConfigBlockMask::kGeneral)}));
    const std::int32_t id = c.endpointIdByAddress(kDevice);
    const ZelEndpoint device(id);
    ASSERT_TRUE(device.generalConfig().isLoaded());
    SimFaults late;
    late.lateEvery = 3;
    late.lateByMs = 1500;
    late.lateOutOfOrder = true;
    m_bus->setFaults(kDevice, late);

    c.addWorker(std::make_shared<ZelStringsLoader>());
    c.postFetchLog(kDevice);
    // The configuration reader reads again what a failed write carried.
    c.postBackgroundCommand(addressedIndexText("?CONFIGS", kDevice, 0x0FFF & ~ConfigBlockMask::kGeneral));
    RequestPacket poll = makeReadInputRegistersPacket(111, 6);
    poll.periodMs = 250;
    c.postCommand("MODBUS " + poll.toText(kDevice));

    for (int i = 0; i < 8; ++i) {
        o.backend->takeRequests();
        ASSERT_TRUE(c.writeIdentifiers(id, "Write " + std::to_string(i), kDevice,
                                       device.generalConfig().baudCode() * 1200u));
        std::vector<std::string> sent;
        ASSERT_TRUE(waitUntil([&] {
            for (const std::string& r : o.backend->takeRequests())
                sent.push_back(r);
            return std::any_of(sent.begin(), sent.end(), isHeaderWrite);
        })) << i;
        const auto write = std::find_if(sent.begin(), sent.end(), isHeaderWrite);
        EXPECT_LE(write - sent.begin(), 2) << i << ": " << ::testing::PrintToString(sent);
        ASSERT_TRUE(waitUntil([&] { return device.header().name() == "Write " + std::to_string(i); }));
        m_clock.advanceMs(100 + 137 * i); // somewhere into the background work again
    }
}
