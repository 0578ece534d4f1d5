// Replies that come after their request's time-out on a serial line: each
// is dropped, never taken for the answer to the next request of its device.
#include <gtest/gtest.h>

#include <string>

#include "SimConnectionFixture.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/DeviceStringSlot.h"
#include "ZelHost/ZelEndpoint.h"

namespace {

constexpr std::uint8_t kDevice = DeviceFixture::kAddress;

class LateReplies : public SimConnectionFixture
{
};

} // namespace

// Input names 21 to 29 fill slots of one size: their reads differ only in
// the register, which the reply does not repeat. Every third reply comes
// 1.5 s late, and the replies to later reads go out before it.
TEST_F(LateReplies, ALateReplyIsNeverStoredAsAnotherStringOfItsDevice)
{
    for (int id = 22; id <= 29; ++id)
        ASSERT_EQ(deviceStringSlot(id).byteSize, deviceStringSlot(21).byteSize);
    addSimDevice(kDevice);
    SimOpened o = openSim();
    ASSERT_TRUE(o.connection);
    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), "LOAD"}));
    SimFaults late;
    late.lateEvery = 3;
    late.lateByMs = 1500;
    late.lateOutOfOrder = true;
    m_bus->setFaults(kDevice, late);

    const ZelEndpoint device(o.connection->endpointIdByAddress(kDevice));
    for (int pass = 0; pass < 6; ++pass) {
        for (int id = 21; id <= 29; ++id) {
            if (!device.hasString(id)) {
                ASSERT_TRUE(run(o, {addressedIndexText("?STR", kDevice, id)}));
            }
        }
    }
    for (const DeviceFixture::DeviceString& s : DeviceFixture::strings()) {
        if (s.id >= 21 && s.id <= 29) {
            EXPECT_TRUE(device.hasString(s.id)) << s.id;
            EXPECT_EQ(device.deviceString(s.id), s.text) << s.id;
        }
    }
}
