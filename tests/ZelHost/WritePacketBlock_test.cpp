/*
 * Checks blockOfWritePacket against a block-write packet for register 2200 with a six-byte
 * payload. Only a matching register and length give true and copy the payload out. Another
 * register or length, a plain register write, a truncated packet or an empty one give false.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ZelHost/WritePacketBlock.h"
#include "ZelHost/ZelEndpointWrite.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(WritePacketBlock, GivesTheBlockOnlyOfABlockWriteOfThatRegisterAndLength)
{
    const Bytes general = {0x10, 0x05, 18, 0x05, 0x02, 0x90};
    const Bytes packet = makeWriteBlockPacket(2200, general.data(), general.size());
    const Bytes plain = makeWriteRegistersPacket(2200, general.data(), general.size());
    const struct {
        const char* what;
        Bytes packet;
        std::uint16_t reg;
        std::size_t length;
        bool found;
    } cases[] = {
        {"the block", packet, 2200, 6, true},
        {"another register", packet, 2000, 6, false},
        {"another length", packet, 2200, 4, false},
        {"a plain register write", plain, 2200, 6, false},
        {"a packet cut short", Bytes(packet.begin(), packet.end() - 1), 2200, 6, false},
        {"no packet", Bytes{}, 2200, 6, false},
    };
    for (const auto& c : cases) {
        // The 0xEE fill shows whether a failed lookup wrote anything into the output.
        Bytes out(c.length, 0xEE);
        EXPECT_EQ(blockOfWritePacket(c.packet, c.reg, out.data(), c.length), c.found) << c.what;
        EXPECT_EQ(out, c.found ? general : Bytes(c.length, 0xEE)) << c.what;
    }
}

} // namespace
