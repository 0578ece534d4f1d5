/*
 * Checks ZelEndpointBackend, the per-device image. A new image holds fixed reset bytes in every
 * block, and none of them passes its loaded test. resetImage returns the image to that state while
 * keeping the ids, the Modbus address, the read chunk and all factory bytes but the first. Holding
 * registers 2000..3999 stay out of the one-by-one register cache, and strings keep text,
 * unsupported and unreadable apart. The last test pins the unsigned age arithmetic that the
 * one-minute freshness limit relies on when the 32-bit tick count wraps.
 */
#include "ZelHost/ZelEndpointBackend.h"

#include <gtest/gtest.h>

#include <memory>

#include "BlockHex.h"
#include "ZelHost/DeviceModel.h"

namespace {

// The loaded tests of input and algorithm blocks take a model, so every check here passes the same
// one.
const DeviceModel& p51()
{
    return findDeviceModel({'i', 'C'});
}

// Every block of the image fails the test that tells a block read from the
// device, so the configuration reader reads each of them again.
void expectNothingLoaded(const ZelEndpointBackend& e)
{
    // The header is judged by isValid rather than isLoaded, and a reset header fails it too.
    EXPECT_FALSE(e.m_header.isValid());
    EXPECT_FALSE(e.m_general.isLoaded());
    EXPECT_FALSE(e.m_factory.isLoaded());
    EXPECT_FALSE(e.m_hardware.isLoaded());
    EXPECT_FALSE(e.m_ethernet.isLoaded());
    EXPECT_FALSE(e.m_servers.isLoaded());
    EXPECT_FALSE(e.m_security.isLoaded());
    EXPECT_FALSE(e.m_sim.isLoaded());
    EXPECT_FALSE(e.m_approximation.isLoaded());
    // Every slot of the image is checked, including slots past the ones a model uses.
    for (int i = 0; i < ZelEndpointBackend::kInputCount; ++i)
        EXPECT_FALSE(e.m_inputs[i].isLoaded(i, p51())) << "input " << i;
    for (int i = 0; i < ZelEndpointBackend::kAlgorithmCount; ++i)
        EXPECT_FALSE(e.m_algorithms[i].isLoaded(i, p51())) << "algorithm " << i;
}

} // namespace

TEST(ZelEndpointBackend, NewImageHoldsTheResetValuesByteByByte)
{
    // Connection id 3 and Modbus address 17 come from the constructor; the endpoint id starts at
    // 0, the read chunk at 80, and no log or event collector exists until one is attached.
    ZelEndpointBackend e(3, 17);
    EXPECT_EQ(e.m_connectionId, 3);
    EXPECT_EQ(e.m_endpointId, 0);
    EXPECT_EQ(e.m_modbusAddress, 17);
    EXPECT_EQ(e.m_memoryReadChunk, 80);
    EXPECT_FALSE(e.m_logCollector);
    EXPECT_FALSE(e.m_eventCollector);

    // Blocks are compared as hex text, so a change to any single reset byte fails here.
    EXPECT_EQ(blockHex(e.m_header), "00 00 00 00 00 00 FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(blockHex(e.m_general), "00 05 14 05 02 90");
    EXPECT_EQ(blockHex(e.m_factory), "00 45 4C FF 00 00 00 00 10 B0 C0 A8 01 F0 26 C3 57 00 00 00");
    EXPECT_EQ(blockHex(e.m_hardware), "FF FF 00 00 00 00 03 00 00 FF");
    EXPECT_EQ(blockHex(e.m_ethernet), "00 00 00 00 00 00 FF FF FF FF F6 01 FF FF FF 00 C0 A8 01 01 C0 A8 01 01 02 05");
    // The servers and SIM reset values are a default block with one change (mode 0xFF, first byte
    // 0x7F), so the image's reset follows each block's own default apart from that one value.
    SrvBlock servers;
    servers.setMode(0xFF);
    EXPECT_EQ(blockHex(e.m_servers), blockHex(servers));
    EXPECT_EQ(blockHex(e.m_security), "FE 00 00 00 28 00 00 00 00 30 00 00");
    SimBlock sim;
    sim.bytes()[0] = 0x7F;
    EXPECT_EQ(blockHex(e.m_sim), blockHex(sim));
    // The approximation reset is 0xFF in every byte compared; the comparison covers 64 bytes.
    ApproxBlock::Bytes erased;
    erased.fill(0xFF);
    EXPECT_EQ(hexOfBytes(e.m_approximation.data(), 64), hexOfBytes(erased.data(), 64));
    // Every input slot and every algorithm slot holds the same reset bytes.
    for (const InCfgBlock& input : e.m_inputs)
        EXPECT_EQ(blockHex(input), "00 00 00 00 00 00 00 00 3F FF");
    for (const AlgCfgBlock& algorithm : e.m_algorithms)
        EXPECT_EQ(blockHex(algorithm), "FE FF 00 00 00 00 FF FF 00 00 00 00 FF 1F 00 00");
    EXPECT_EQ(blockHex(e.m_clock), "00 00 00 00 00 00");
    EXPECT_FALSE(e.m_clockStopped);
    // None of these reset bytes pass a loaded test, while default-constructed input and
    // approximation blocks do, which the next test uses.
    expectNothingLoaded(e);
}

TEST(ZelEndpointBackend, ResetForgetsWhatWasReadButKeepsIdentityAndFactorySettings)
{
    ZelEndpointBackend e(3, 17);
    // The endpoint id and the read chunk are changed so that the test can tell reset keeps them
    // rather than restoring the constructor's values.
    e.m_endpointId = 9;
    e.m_memoryReadChunk = 16;
    // A device image as after a full read.
    e.m_header.setModelCode({'i', 'C'});
    e.m_header.setState(1);
    e.m_general.bytes() = {0x10, 0x05, 0x11, 0x05, 0x02, 0x90};
    // The factory block starts with 'Z' here; after reset its first byte reads 00 while the other
    // nineteen bytes stay as set.
    e.m_factory.bytes() = {'Z', 'E', 'L', 0xFF, 1, 2, 3, 4, 0x10, 0x11, 10, 0, 0, 7, 1, 2, 3, 4, 5, 6};
    e.m_hardware.bytes() = {1, 2, 3, 4, 5, 6, 3, 5, 1, 0};
    e.m_ethernet.setMac({1, 2, 3, 4, 5, 6});
    e.m_ethernet.setIp({10, 0, 0, 7});
    e.m_servers.setMode(2);
    e.m_security.bytes()[0] = 0x10;
    e.m_sim.setPin("1234");
    // Default-constructed input and approximation blocks, and algorithms given an input key and an
    // action, pass their loaded tests.
    e.m_approximation = ApproxBlock();
    for (int i = 0; i < ZelEndpointBackend::kInputCount; ++i)
        e.m_inputs[i] = InCfgBlock();
    for (int i = 0; i < ZelEndpointBackend::kAlgorithmCount; ++i) {
        e.m_algorithms[i].setInputKey(2);
        e.m_algorithms[i].setAction(1);
    }
    // These asserts make sure the blocks really read as loaded before reset, so
    // expectNothingLoaded afterwards shows that reset cleared them.
    ASSERT_TRUE(e.m_general.isLoaded() && e.m_factory.isLoaded() && e.m_hardware.isLoaded() && e.m_ethernet.isLoaded());
    ASSERT_TRUE(e.m_inputs[0].isLoaded(0, p51()) && e.m_algorithms[0].isLoaded(0, p51()));
    e.m_clock = RtcBlock(24, 3, 5, 14, 7, 9);
    e.m_clockStopped = true;
    // The reply buffer, two register kinds, a stored string and an unreadable mark give reset
    // something to clear in each per-device store.
    e.m_replyBuffer = {0x03, 0x02, 0x00, 0x01};
    e.storeRegister(RegisterKind::Coil, 1, 1, 100);
    e.storeRegister(RegisterKind::InputRegister, 112, 0x80, 100);
    e.storeString(11, L"Котельная");
    e.markStringUnreadable(12);

    e.resetImage();

    EXPECT_EQ(e.m_connectionId, 3);
    EXPECT_EQ(e.m_endpointId, 9);
    EXPECT_EQ(e.m_modbusAddress, 17);
    EXPECT_EQ(e.m_memoryReadChunk, 16);
    // Ethernet and hardware go back to their reset bytes even though MAC, IP and hardware bytes
    // were set above; only the factory block survives, apart from its first byte.
    EXPECT_EQ(blockHex(e.m_factory), "00 45 4C FF 01 02 03 04 10 11 0A 00 00 07 01 02 03 04 05 06");
    EXPECT_EQ(blockHex(e.m_ethernet), "00 00 00 00 00 00 FF FF FF FF F6 01 FF FF FF 00 C0 A8 01 01 C0 A8 01 01 02 05");
    EXPECT_EQ(blockHex(e.m_hardware), "FF FF 00 00 00 00 03 00 00 FF");
    expectNothingLoaded(e);
    EXPECT_EQ(blockHex(e.m_clock), "00 00 00 00 00 00");
    EXPECT_FALSE(e.m_clockStopped);
    EXPECT_TRUE(e.m_replyBuffer.empty());
    // Each RegisterKind has its own cache, and every one of them must be empty.
    for (std::size_t k = 0; k < kRegisterKindCount; ++k)
        EXPECT_TRUE(e.m_registerCache[k].empty());
    EXPECT_TRUE(e.m_strings.empty());
    EXPECT_FALSE(e.isStringUnreadable(12));
}

TEST(ZelEndpointBackend, ConfigurationBlockRegistersAreNeverCachedOneByOne)
{
    ZelEndpointBackend e(1, 5);
    // storeRegister drops holding registers 2000, 2800 and 3999 but keeps 1999 and 4000, the two
    // just outside that range.
    for (std::uint16_t reg : {1999, 2000, 2800, 3999, 4000})
        e.storeRegister(RegisterKind::HoldingRegister, reg, reg, 7);
    // The same address 2000 as an input register or a coil is kept, so the range applies to
    // holding registers only.
    e.storeRegister(RegisterKind::InputRegister, 2000, 1, 7);
    e.storeRegister(RegisterKind::Coil, 2000, 1, 7);

    const RegisterCache& holding = e.registerCache(RegisterKind::HoldingRegister);
    ASSERT_EQ(holding.size(), 2u);
    EXPECT_EQ(holding.count(1999), 1u);
    EXPECT_EQ(holding.count(4000), 1u);
    EXPECT_EQ(e.registerCache(RegisterKind::InputRegister).count(2000), 1u);
    EXPECT_EQ(e.registerCache(RegisterKind::Coil).count(2000), 1u);

    // A newer value replaces the entry, tick and all.
    e.storeRegister(RegisterKind::HoldingRegister, 4000, 9, 70);
    EXPECT_EQ(holding.at(4000).value, 9);
    EXPECT_EQ(holding.at(4000).tick, 70u);
}

TEST(ZelEndpointBackend, StringsReadRefusedAndUnreadableAreKeptApart)
{
    ZelEndpointBackend e(1, 5);
    // An unreadable string keeps no text, so a check for present text still finds the id missing.
    e.markStringUnreadable(21);
    EXPECT_EQ(e.m_strings.count(21), 0u) << "an unreadable string is asked for again";
    EXPECT_TRUE(e.isStringUnreadable(21));

    // Storing text clears the unreadable mark.
    e.storeString(21, L"Вход");
    EXPECT_EQ(e.m_strings.at(21), L"Вход");
    EXPECT_FALSE(e.isStringUnreadable(21));

    // A later reading that fails drops the text read before.
    e.markStringUnreadable(21);
    EXPECT_EQ(e.m_strings.count(21), 0u);

    // An unsupported string is stored as the marker text itself and is not counted as unreadable.
    e.markStringUnsupported(21);
    EXPECT_EQ(e.m_strings.at(21), std::wstring(unsupportedStringMarker));
    EXPECT_FALSE(e.isStringUnreadable(21));
    // Pins the marker's exact three characters.
    EXPECT_EQ(std::wstring(unsupportedStringMarker), std::wstring(L"\x000B\x007F\x0001"));
}

TEST(CachedRegister, AgeAndFreshnessHoldAcrossTheTickCountWrap)
{
    // The register is stored at tick 0xFFFFFF00; by tick 0x100 the count has wrapped, and the
    // unsigned difference 0x100 - 0xFFFFFF00 is 0x200 modulo 2^32 rather than a huge age.
    CachedRegister beforeWrap{1, 0xFFFFFF00u};
    EXPECT_EQ(cachedRegisterAge(beforeWrap, 0x00000100u), 0x200u);
    EXPECT_TRUE(isCachedRegisterFresh(beforeWrap, 0x00000100u));
    // An age of 59999 ms is still fresh and 60000 is not, so the one-minute limit is exclusive.
    EXPECT_TRUE(isCachedRegisterFresh(beforeWrap, 0xFFFFFF00u + 59999u));
    EXPECT_FALSE(isCachedRegisterFresh(beforeWrap, 0xFFFFFF00u + 60000u));
}
