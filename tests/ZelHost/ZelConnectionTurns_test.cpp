// The turns the devices of a line take below the user's commands, on the
// connection's own thread.
#include <gtest/gtest.h>

#include "SimConnectionFixture.h"
#include "ZelHost/ConfigBlockMask.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/LineTurns.h"
#include "ZelHost/ZelEndpoint.h"

namespace {

constexpr std::uint8_t kDevice = DeviceFixture::kAddress;
constexpr std::uint8_t kOther = DeviceFixture::kAddress + 1;

using LineTurnsOnTheConnection = SimConnectionFixture;

} // namespace

// A reload of every device and one device's configuration read, even in
// the line time they used: each gives way to the other only once it sent a
// request, so both go on.
TEST_F(LineTurnsOnTheConnection, TwoReadsEvenInLineTimeBothGoOn)
{
    addSimDevice(kDevice);
    addSimDevice(kOther);
    SimOpened o = openSim();
    ASSERT_TRUE(o.connection);
    ZelConnection& c = *o.connection;
    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), addressedText("ADD_EP", kOther), "LOAD"}));
    const ZelEndpoint device(c.endpointIdByAddress(kDevice));
    ASSERT_FALSE(device.generalConfig().isLoaded());
    // What the load used no longer counts.
    m_clock.advanceMs(20 * LineTurns::kHalfLifeMs);

    c.postReload();
    c.postReadConfigs(c.endpointIdByAddress(kDevice), ConfigBlockMask::kGeneral);
    EXPECT_TRUE(waitSimulatedFor([&] { return device.generalConfig().isLoaded(); }, 30000));
}
