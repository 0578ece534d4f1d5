/*
 * Tests ZelEndpoint, the handle a page reads a device through by endpoint id. Each accessor copies
 * from the image found for that id. A missing device, an index out of range or a stale cached
 * register gives a fixed unknown value. Cached registers come back with their age only while under
 * a minute old, and trigger, SIM and lock states are derived from particular input registers.
 * Texts, capabilities and loaded checks follow the model named in the header, and history comes
 * from the collectors attached to the image. On a connection's worker thread, lookups find only
 * that connection's devices.
 */
#include "ZelHost/ZelEndpoint.h"

#include <gtest/gtest.h>

#include <mutex>

#include "BlockHex.h"
#include "ConnectionFixture.h"
#include "LogRecordBytes.h"
#include "ZelHost/ZelEventCollector.h"
#include "ZelHost/ZelLogCollector.h"

namespace {

// An endpoint id no device ever had.
constexpr std::int32_t kNeverUsed = 0x7FFF0000;

std::string simHex(const ZelEndpoint::SimStates& states)
{
    return hexOfBytes(states.data(), states.size());
}

// "FE 00 00 ..." for a block of size bytes.
std::string firstByteThenZeros(const std::string& first, std::size_t size)
{
    std::string out = first;
    for (std::size_t i = 1; i < size; ++i)
        out += " 00";
    return out;
}

} // namespace

// What the pages see of a device that is gone or never was. Some of these
// differ from the image's reset values by a byte (0xFE for "unknown").
TEST(ZelEndpointUnknown, EveryAccessorGivesTheUnknownValue)
{
    // No connection has this id, so every accessor must fall back without any image.
    ZelEndpoint gone(kNeverUsed);
    // The unknown header has FF at bytes 4 and 5, while a reset one has FF at byte 6.
    EXPECT_EQ(blockHex(gone.header()), "00 00 00 00 FF FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(blockHex(gone.generalConfig()), "00 05 14 05 02 00");
    EXPECT_EQ(blockHex(gone.factoryBlock()), "5A 45 4C FF 00 00 00 00 00 FF C0 A8 01 F0 26 C3 57 00 00 00");
    EXPECT_EQ(blockHex(gone.hardwareConfig()), "FF FF 00 00 00 00 03 00 FF FF");
    EXPECT_EQ(blockHex(gone.ethernet()), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(blockHex(gone.servers()), firstByteThenZeros("FE", 40));
    EXPECT_EQ(blockHex(gone.security()), "FE 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(blockHex(gone.sim()), firstByteThenZeros("7F", 64));
    EXPECT_EQ(blockHex(gone.inputConfig(0)), "00 00 00 00 00 00 00 00 FF FF");
    EXPECT_EQ(blockHex(gone.algorithm(0)), "FE FF 00 00 00 00 00 00 00 00 00 00 FF 01 00 00");

    // The clock and the stopped flag get values first, so the test can show that clock() writes
    // neither for an unknown device.
    RtcBlock clock(24, 3, 5, 14, 7, 9);
    bool stopped = true;
    EXPECT_FALSE(gone.clock(clock, &stopped));
    EXPECT_TRUE(stopped) << "untouched";
    EXPECT_EQ(blockHex(clock), "18 03 05 0E 07 09");

    EXPECT_FALSE(gone.connection());
    EXPECT_EQ(gone.modbusAddress(), 0xFF);
    // model() still gives a model record, the unknown one, while modelName() gives empty text.
    EXPECT_EQ(gone.model().m_name, L"Не определено");
    EXPECT_EQ(gone.modelName(), L"");
    EXPECT_EQ(gone.deviceName(), L"");
    EXPECT_EQ(gone.extraInfoText(), L"");
    EXPECT_EQ(gone.serialText(), L"");
    EXPECT_EQ(gone.uploadedText(), L"");
    // inputName returns the fallback the caller passes.
    EXPECT_EQ(gone.inputName(0, "Вход 1"), "Вход 1");
    EXPECT_FALSE(gone.hasCapability(0));
    EXPECT_FALSE(gone.isLocked());

    EXPECT_TRUE(gone.coils(0, 100).empty());
    EXPECT_TRUE(gone.inputRegisters(0, 0xFFFF).empty());
    EXPECT_TRUE(gone.holdingRegisters(0, 0xFFFF).empty());
    // Unknown SIM states are 14 bytes of 0xFE; trigger 0 gives 254 for not known, while 24, past
    // the last of the 24 triggers, gives 255.
    EXPECT_EQ(simHex(gone.simStates()), "FE FE FE FE FE FE FE FE FE FE FE FE FE FE");
    EXPECT_EQ(gone.triggerState(0), 254);
    EXPECT_EQ(gone.triggerState(24), 255);

    EXPECT_EQ(gone.deviceString(11), L"");
    EXPECT_FALSE(gone.hasString(11));
    EXPECT_FALSE(gone.isStringUnsupported(11));
    // mayHaveString stays true, so the string is still open to being asked for.
    EXPECT_TRUE(gone.mayHaveString(11));
    EXPECT_TRUE(gone.logRecords(0, 10).empty());
    std::uint32_t start = 1, end = 1;
    EXPECT_FALSE(gone.lastTriggerEvent(0, start, end));

    EXPECT_EQ(gone.inputUnit(2), 0);
    // Without a device the scale has no unit, and its raw maximum and value maximum are both 1023.
    InputScale scale = gone.inputScale(2);
    EXPECT_EQ(scale.unit, InputScale::kNoUnit);
    EXPECT_EQ(scale.rawMax, 1023);
    EXPECT_EQ(scale.valueMax, 1023.0);

    // isHeaderLoaded is true even here, while every other loaded and read check is false and every
    // revision is 0.
    EXPECT_TRUE(gone.isHeaderLoaded());
    EXPECT_FALSE(gone.isInputConfigured(0));
    EXPECT_FALSE(gone.isAlgorithmLoaded(0));
    EXPECT_FALSE(gone.isApproximationLoaded());
    EXPECT_FALSE(gone.isBlockRead(2000));
    EXPECT_FALSE(gone.isInputRead(0));
    EXPECT_FALSE(gone.isAlgorithmRead(0));
    EXPECT_EQ(gone.readRevision(), 0u);
    EXPECT_EQ(gone.blockReadRevision(2000), 0u);
    EXPECT_EQ(gone.stringReadRevision(11), 0u);
    // endpointIdOf gives 0 when no connection has the id.
    EXPECT_EQ(ZelEndpoint::endpointIdOf(0x7FFF0000, 17), 0);
}

TEST(ZelEndpointUnknown, StringFitsAndCountsNeedNoDevice)
{
    ZelEndpoint gone(kNeverUsed);
    // Slot 21 holds up to 30 characters, and the limit is checked without any device image.
    EXPECT_TRUE(gone.stringFits(21, std::wstring(30, L'x')));
    EXPECT_FALSE(gone.stringFits(21, std::wstring(31, L'x'))) << "check byte and closing zero stay free";
    EXPECT_TRUE(gone.stringFits(21, L""));
    EXPECT_FALSE(gone.stringFits(33, L"x")) << "no slot";
    // inputCount and algorithmCount are the image's slot counts, 16 and 24, not a model's counts;
    // isInputIndexValid checks against 16.
    EXPECT_EQ(ZelEndpoint::inputCount(), 16);
    EXPECT_EQ(ZelEndpoint::algorithmCount(), 24);
    EXPECT_TRUE(ZelEndpoint::isInputIndexValid(0));
    EXPECT_TRUE(ZelEndpoint::isInputIndexValid(15));
    EXPECT_FALSE(ZelEndpoint::isInputIndexValid(16));
    EXPECT_FALSE(ZelEndpoint::isInputIndexValid(-1));
}

// Each test opens a connection, adds one device at address 17, changes its image through m_device
// and reads it back through m_endpoint.
class ZelEndpointTest : public ConnectionFixture
{
protected:
    static constexpr std::uint8_t kAddress = 17;

    void SetUp() override
    {
        ConnectionFixture::SetUp();
        m_bus = open();
        ASSERT_TRUE(m_bus.connection);
        // Nothing but the test writes into this device's image.
        m_bus.backend->setSilent(kAddress, true);
        m_device = addDevice(*m_bus.connection, kAddress);
        // The handle is made from the id that addDevice gave the new image.
        m_endpoint = ZelEndpoint(m_device->m_endpointId);
    }

    // Runs f on the device image under the connection's lock.
    template <typename F>
    void withImage(F&& f)
    {
        // The lock is recursive, so f may take it again on the same thread without deadlock.
        std::lock_guard<std::recursive_mutex> lock(m_bus.connection->mutex());
        f(*m_device);
    }

    // A valid header of a ЗЕЛ Р51.
    void giveP51Header()
    {
        withImage([](ZelEndpointBackend& e) {
            // Serial, model code, state 1, upload date and name together make a header that the
            // later tests treat as valid.
            e.m_header.setSerial(0xF5232345);
            e.m_header.setModelCode({'i', 'C'});
            e.m_header.setState(1);
            e.m_header.setUploadDate(50u << 22 | 5u << 17 | 14u << 12 | 7u << 6 | 9u);
            e.m_header.setName("\xCA\xEE\xF2\xE5\xEB\xFC\xED\xE0\xFF");
        });
    }

    // Caches an input register that arrived ageMs ago.
    void cacheInput(std::uint16_t reg, std::uint16_t value, std::uint32_t ageMs = 0)
    {
        // With a small tick count, now - ageMs wraps below zero; the age arithmetic works modulo
        // 2^32, as the backend's wrap test shows.
        std::uint32_t now = m_clock.tickCount();
        withImage([&](ZelEndpointBackend& e) { e.storeRegister(RegisterKind::InputRegister, reg, value, now - ageMs); });
    }

    Opened m_bus;
    std::shared_ptr<ZelEndpointBackend> m_device;
    ZelEndpoint m_endpoint;
};

TEST_F(ZelEndpointTest, BlocksAreCopiesOfTheImage)
{
    EXPECT_EQ(m_endpoint.modbusAddress(), kAddress);
    // connection() gives the same shared connection object the fixture opened.
    EXPECT_EQ(m_endpoint.connection(), m_bus.connection);
    EXPECT_EQ(ZelEndpoint::endpointIdOf(m_bus.connection->id(), kAddress), m_device->m_endpointId);
    // No device sits at the next address, so endpointIdOf gives 0 there.
    EXPECT_EQ(ZelEndpoint::endpointIdOf(m_bus.connection->id(), kAddress + 1), 0);

    // A fresh image shows its reset values, not the unknown ones.
    EXPECT_EQ(blockHex(m_endpoint.generalConfig()), "00 05 14 05 02 90");
    EXPECT_EQ(m_endpoint.header().state(), 0xFF);
    EXPECT_EQ(blockHex(m_endpoint.algorithm(3)), "FE FF 00 00 00 00 FF FF 00 00 00 00 FF 1F 00 00");

    // Changes made in the image show in the next accessor call because each call makes a new copy.
    withImage([](ZelEndpointBackend& e) {
        e.m_general.setModbusAddress(kAddress);
        e.m_inputs[15].setName("Pump");
        e.m_algorithms[23].setInputKey(7);
        e.m_ethernet.setPort(1502);
    });
    GenBlock general = m_endpoint.generalConfig();
    EXPECT_EQ(general.modbusAddress(), kAddress);
    EXPECT_EQ(m_endpoint.inputConfig(15).name(), "Pump");
    EXPECT_EQ(m_endpoint.inputName(15, "fallback"), "Pump");
    EXPECT_EQ(m_endpoint.algorithm(23).inputKey(), 7);
    EXPECT_EQ(m_endpoint.ethernet().port(), 1502);

    // A copy is not the image.
    general.setModbusAddress(99);
    EXPECT_EQ(m_endpoint.generalConfig().modbusAddress(), kAddress);
}

TEST_F(ZelEndpointTest, IndexesOutsideTheImageGiveTheUnknownValueOnBothSides)
{
    const std::string unknownInput = "00 00 00 00 00 00 00 00 FF FF";
    const std::string unknownRule = "FE FF 00 00 00 00 00 00 00 00 00 00 FF 01 00 00";
    // Negative, far negative and one-past-the-end input indexes all give the unknown input block
    // and the caller's fallback name.
    for (int index : {-1, -1000, 16}) {
        EXPECT_EQ(blockHex(m_endpoint.inputConfig(index)), unknownInput) << index;
        EXPECT_EQ(m_endpoint.inputName(index, "fallback"), "fallback") << index;
        EXPECT_FALSE(m_endpoint.isInputConfigured(index)) << index;
        EXPECT_FALSE(m_endpoint.isInputRead(index)) << index;
    }
    // Algorithm indexes are checked the same way, and triggerState gives 255 for any index out of
    // range.
    for (int index : {-1, 24, 1000}) {
        EXPECT_EQ(blockHex(m_endpoint.algorithm(index)), unknownRule) << index;
        EXPECT_EQ(m_endpoint.triggerState(index), 255) << index;
        EXPECT_FALSE(m_endpoint.isAlgorithmLoaded(index)) << index;
        EXPECT_FALSE(m_endpoint.isAlgorithmRead(index)) << index;
        std::uint32_t start = 0, end = 0;
        EXPECT_FALSE(m_endpoint.lastTriggerEvent(index, start, end)) << index;
    }
    // A negative skip count gives no records.
    EXPECT_TRUE(m_endpoint.logRecords(-1, 5).empty());
}

TEST_F(ZelEndpointTest, IdentityTextsFollowTheHeader)
{
    // Reset header: state 0xFF, no type.
    EXPECT_EQ(m_endpoint.modelName(), L"");
    EXPECT_EQ(m_endpoint.deviceName(), L"");
    EXPECT_EQ(m_endpoint.serialText(), L"");
    EXPECT_FALSE(m_endpoint.hasCapability(0));

    // From here on, the texts come from the header that giveP51Header sets.
    giveP51Header();
    EXPECT_EQ(m_endpoint.model().m_name, L"ЗЕЛ Р51");
    EXPECT_EQ(m_endpoint.modelName(), L"ЗЕЛ Р51");
    EXPECT_EQ(m_endpoint.deviceName(), L"Котельная");
    EXPECT_EQ(m_endpoint.serialText(), L"2025K7EB2345");
    EXPECT_EQ(m_endpoint.uploadedText(), L"2024/03/05-14:07:09");
    EXPECT_TRUE(m_endpoint.hasCapability(DeviceCapability::kGsm | DeviceCapability::kLockable));
    EXPECT_FALSE(m_endpoint.hasCapability(DeviceCapability::kRs232Alarms));
    EXPECT_TRUE(m_endpoint.hasCapability(0x80000)) << "capability bits above 16";

    // State 0: neither name nor model is shown.
    withImage([](ZelEndpointBackend& e) { e.m_header.setState(0); });
    EXPECT_EQ(m_endpoint.modelName(), L"");
    EXPECT_EQ(m_endpoint.deviceName(), L"");
    EXPECT_EQ(m_endpoint.uploadedText(), L"");

    // A type outside 'c'..'m' shows the name and the model name, but not
    // the serial, and has no capabilities.
    withImage([](ZelEndpointBackend& e) {
        e.m_header.setState(2);
        e.m_header.setModelCode({'x', 0});
    });
    EXPECT_EQ(m_endpoint.modelName(), L"Не определено");
    EXPECT_NE(m_endpoint.deviceName(), L"");
    EXPECT_EQ(m_endpoint.serialText(), L"");
    // Without a known model even an empty mask is refused.
    EXPECT_FALSE(m_endpoint.hasCapability(0));
}

TEST_F(ZelEndpointTest, ClockIsGivenOnlyWhenSet)
{
    // A clock with 0 in its second byte counts as not set: clock() returns false and clears the
    // output to zeros but still reports the stopped flag.
    withImage([](ZelEndpointBackend& e) {
        e.m_clock = RtcBlock(24, 0, 5, 14, 7, 9);
        e.m_clockStopped = true;
    });
    RtcBlock clock;
    bool stopped = false;
    EXPECT_FALSE(m_endpoint.clock(clock, &stopped));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(blockHex(clock), "00 00 00 00 00 00");

    withImage([](ZelEndpointBackend& e) {
        e.m_clock = RtcBlock(24, 3, 5, 14, 7, 9);
        e.m_clockStopped = false;
    });
    EXPECT_TRUE(m_endpoint.clock(clock, &stopped));
    EXPECT_FALSE(stopped);
    EXPECT_EQ(blockHex(clock), "18 03 05 0E 07 09");
    // The pointer for the stopped flag may be null.
    EXPECT_TRUE(m_endpoint.clock(clock, nullptr));
}

TEST_F(ZelEndpointTest, CachedValuesComeWithTheirAgeUntilTheyAreAMinuteOld)
{
    // Ages 0, 59999 and 60000 test the one-minute edge; register 9 lies outside the window 10..13,
    // and register 12 is too old to be returned.
    cacheInput(10, 100, 0);
    cacheInput(11, 110, 59999);
    cacheInput(12, 120, 60000);
    cacheInput(13, 130, 5);
    cacheInput(9, 90, 5);
    RegisterReadings r = m_endpoint.inputRegisters(10, 4);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r.at(10).value, 100);
    EXPECT_EQ(r.at(10).ageMs, 0u);
    EXPECT_EQ(r.at(11).ageMs, 59999u);
    EXPECT_EQ(r.count(12), 0u);
    EXPECT_EQ(r.at(13).ageMs, 5u);

    // The window is not cut at 65535.
    cacheInput(0xFFFF, 1);
    // 0xFFF0 + 0x20 goes past 0xFFFF; only 0xFFFF itself is cached, and it is still found.
    EXPECT_EQ(m_endpoint.inputRegisters(0xFFF0, 0x20).size(), 1u);

    // Each kind has its own cache.
    std::uint32_t now = m_clock.tickCount();
    withImage([&](ZelEndpointBackend& e) {
        e.storeRegister(RegisterKind::Coil, 10, 1, now);
        e.storeRegister(RegisterKind::HoldingRegister, 4800, 7, now);
    });
    EXPECT_EQ(m_endpoint.coils(0, 100).size(), 1u);
    EXPECT_EQ(m_endpoint.holdingRegisters(4800, 1).at(4800).value, 7);
    // The holding register at 10 was never stored, although a coil at 10 was.
    EXPECT_TRUE(m_endpoint.holdingRegisters(10, 1).empty());
}

TEST_F(ZelEndpointTest, TriggerStatesAreTwoBitsEachFromBit7Down)
{
    // Before any register is cached, trigger 0 gives 254.
    EXPECT_EQ(m_endpoint.triggerState(0), 254);
    // Register 122: triggers 0..3 in states 3, 2, 1, 0; register 123 holds
    // triggers 4..7 in states 0, 2, 3, 1.
    cacheInput(122, 0b11'10'01'00);
    cacheInput(123, 0b00'10'11'01);
    // Register 127 holds triggers 20..23 in its low byte and its high byte 0xFF is not read, so
    // 0b01000010 gives 1, 0, 0, 2.
    cacheInput(127, 0xFF00 | 0b01'00'00'10);
    const std::uint8_t expected[] = {3, 2, 1, 0, 0, 2, 3, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(m_endpoint.triggerState(i), expected[i]) << i;
    EXPECT_EQ(m_endpoint.triggerState(8), 254) << "register 124 not cached";
    EXPECT_EQ(m_endpoint.triggerState(20), 1);
    EXPECT_EQ(m_endpoint.triggerState(23), 2);

    // A stale register counts as not cached.
    cacheInput(123, 0b00'10'11'01, 60000);
    // Trigger 5 is in register 123, which is now 60000 ms old.
    EXPECT_EQ(m_endpoint.triggerState(5), 254);
}

TEST_F(ZelEndpointTest, SimStatesNeedAllSevenRegisters)
{
    // Registers 202..207 hold the register number in the high byte and reg - 200 in the low byte,
    // so 202 gives CA 02.
    for (std::uint16_t reg = 202; reg <= 207; ++reg)
        cacheInput(reg, static_cast<std::uint16_t>(reg << 8 | (reg - 200)));
    // Six of the seven registers are not enough, so all fourteen bytes stay 0xFE.
    EXPECT_EQ(simHex(m_endpoint.simStates()), "FE FE FE FE FE FE FE FE FE FE FE FE FE FE");
    cacheInput(208, 0xD008);
    // With 208 cached, the 14 bytes are the seven registers, each high byte first.
    EXPECT_EQ(simHex(m_endpoint.simStates()), "CA 02 CB 03 CC 04 CD 05 CE 06 CF 07 D0 08");
    cacheInput(202, 0xCA02, 60000);
    // One stale register makes all fourteen bytes unknown again.
    EXPECT_EQ(simHex(m_endpoint.simStates()), "FE FE FE FE FE FE FE FE FE FE FE FE FE FE");
}

TEST_F(ZelEndpointTest, LockedOnlyForLockableModelsWithBit7Set)
{
    // Bit 7 of input register 112 sets the lock only with a valid header of a lockable model and
    // while the register is fresh.
    cacheInput(112, 0x0080);
    EXPECT_FALSE(m_endpoint.isLocked()) << "no valid header";
    giveP51Header();
    EXPECT_TRUE(m_endpoint.isLocked());
    cacheInput(112, 0x007F);
    EXPECT_FALSE(m_endpoint.isLocked());
    cacheInput(112, 0x0080, 60000);
    EXPECT_FALSE(m_endpoint.isLocked());
    withImage([](ZelEndpointBackend& e) { e.m_header.setModelCode({'e', 0}); }); // not lockable
    cacheInput(112, 0x0080);
    EXPECT_FALSE(m_endpoint.isLocked());
}

TEST_F(ZelEndpointTest, StringsReadRefusedAndUnreadable)
{
    // A text, the unsupported marker, an unreadable mark and an empty text are stored; id 41 is
    // never touched.
    withImage([](ZelEndpointBackend& e) {
        e.storeString(11, L"Котельная");
        e.markStringUnsupported(12);
        e.markStringUnreadable(21);
        e.storeString(22, L"");
    });
    struct Case
    {
        std::int32_t id;
        const wchar_t* text;
        bool has, unsupported, mayHave;
    };
    // An empty stored string counts as present; the unsupported one is neither present nor
    // possible, while the unreadable and untouched ones may still be there.
    const Case cases[] = {
        {11, L"Котельная", true, false, true},
        {12, L"", false, true, false},
        {21, L"", false, false, true}, // asked for again by the strings loader
        {22, L"", true, false, true},
        {41, L"", false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_endpoint.deviceString(c.id), c.text) << c.id;
        EXPECT_EQ(m_endpoint.hasString(c.id), c.has) << c.id;
        EXPECT_EQ(m_endpoint.isStringUnsupported(c.id), c.unsupported) << c.id;
        EXPECT_EQ(m_endpoint.mayHaveString(c.id), c.mayHave) << c.id;
    }
}

TEST_F(ZelEndpointTest, InputUnitsAndScalesFollowTheInputBlocks)
{
    // Units are looked up by key through the header's model, so a valid header is needed first.
    giveP51Header();
    withImage([](ZelEndpointBackend& e) {
        e.m_inputs[0].setUnit('V');
        e.m_inputs[1].setUnit('D');
    });
    // Key 2 is input 0 of a Р51, key 3 input 1; key 17 is its built-in
    // temperature sensor, which refers to input 0.
    EXPECT_EQ(m_endpoint.inputUnit(2), 'V');
    EXPECT_EQ(m_endpoint.inputUnit(3), 'D');
    // Key 1 has no descriptor, so its unit is 0.
    EXPECT_EQ(m_endpoint.inputUnit(1), 0) << "no descriptor";
    EXPECT_EQ(m_endpoint.inputScale(2).unit, 'V');
    // A 'V' input reaches 5.0 at full scale, while a 'D' input has a raw maximum of 1.
    EXPECT_EQ(m_endpoint.inputScale(2).valueMax, 5.0);
    EXPECT_EQ(m_endpoint.inputScale(3).rawMax, 1);
    EXPECT_EQ(m_endpoint.inputScale(16).unit, 'T');
    // Key 40 gives no unit.
    EXPECT_EQ(m_endpoint.inputScale(40).unit, InputScale::kNoUnit);
}

TEST_F(ZelEndpointTest, LoadedTestsUseTheModelOfTheHeader)
{
    giveP51Header();
    withImage([](ZelEndpointBackend& e) {
        // Every slot gets blocks that pass their own loaded tests, so only the model's counts
        // decide the results below.
        for (InCfgBlock& input : e.m_inputs)
            input = InCfgBlock();
        for (AlgCfgBlock& rule : e.m_algorithms) {
            rule.setInputKey(2);
            rule.setAction(1);
        }
        e.m_approximation = ApproxBlock();
    });
    // A Р51 has 9 inputs and 20 rules.
    EXPECT_TRUE(m_endpoint.isInputConfigured(8));
    // Slot 9 passes its own test but lies past the model's nine inputs.
    EXPECT_FALSE(m_endpoint.isInputConfigured(9));
    EXPECT_TRUE(m_endpoint.isAlgorithmLoaded(19));
    EXPECT_FALSE(m_endpoint.isAlgorithmLoaded(20));
    EXPECT_TRUE(m_endpoint.isApproximationLoaded());
}

TEST_F(ZelEndpointTest, HistoryComesFromTheCollectors)
{
    std::uint32_t start = 1, end = 1;
    EXPECT_FALSE(m_endpoint.lastTriggerEvent(0, start, end)) << "no collector";
    EXPECT_TRUE(m_endpoint.logRecords(0, 10).empty());

    withImage([](ZelEndpointBackend& e) {
        // The endpoint reads history through the image's collector pointers, so attaching them
        // under the lock is enough.
        e.m_eventCollector = std::make_shared<ZelEventCollector>();
        e.m_logCollector = std::make_shared<ZelLogCollector>(kAddress);
        for (std::uint16_t seq = 1; seq <= 3; ++seq)
            e.m_logCollector->addRecord(logRecordBytes(1000u * seq, seq, 49).data());
        // 0x80 in register 122 puts trigger 0 in state 2 (bits 7-6 are 10) and leaves triggers
        // 1..3 at 0.
        e.m_eventCollector->onTriggerRegister(122, 0x80);
    });
    EXPECT_TRUE(m_endpoint.lastTriggerEvent(0, start, end));
    EXPECT_NE(start, 0u);
    EXPECT_EQ(end, 0u);
    EXPECT_TRUE(m_endpoint.lastTriggerEvent(1, start, end));
    EXPECT_EQ(start, 0u) << "never fired";
    EXPECT_EQ(end, 0u);

    // The first argument skips the newest records: skipping 1 of 3 leaves sequences 2 and 1,
    // newest first, fewer than the 5 asked for.
    std::vector<DeviceLogRecord> newest = m_endpoint.logRecords(1, 5);
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].sequence(), 2);
    EXPECT_EQ(newest[1].sequence(), 1);
    // A count of 0 gives no records.
    EXPECT_TRUE(m_endpoint.logRecords(0, 0).empty());
}

TEST_F(ZelEndpointTest, ARemovedDeviceReadsAsUnknown)
{
    giveP51Header();
    // Removing the device takes its image off the connection, so the handle made earlier now reads
    // the unknown values.
    m_bus.connection->removeEndpoint(kAddress);
    EXPECT_EQ(m_endpoint.modbusAddress(), 0xFF);
    EXPECT_EQ(blockHex(m_endpoint.header()),
              "00 00 00 00 FF FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_FALSE(m_endpoint.connection());
    EXPECT_EQ(ZelEndpoint::endpointIdOf(m_bus.connection->id(), kAddress), 0);
}

TEST_F(ZelEndpointTest, OnAConnectionsThreadOnlyItsOwnDevicesAreSeen)
{
    // A second connection has its own device at the same address 17.
    Opened other = open("other");
    ASSERT_TRUE(other.connection);
    other.backend->setSilent(kAddress, true);
    ZelEndpoint foreign(addDevice(*other.connection, kAddress)->m_endpointId);

    std::uint8_t ownAddress = 0, foreignAddress = 0;
    std::int32_t ownId = -1, foreignId = -1;
    // The lambda runs through the connection's job runner, which must report success; inside it,
    // lookups find only this connection's devices.
    ASSERT_TRUE(m_bus.jobs->run(*m_bus.connection, [&](ZelConnection& c) {
        // As a worker runs: with its connection's mutex held.
        std::lock_guard<std::recursive_mutex> lock(c.mutex());
        ownAddress = m_endpoint.modbusAddress();
        foreignAddress = foreign.modbusAddress();
        ownId = ZelEndpoint::endpointIdOf(m_bus.connection->id(), kAddress);
        foreignId = ZelEndpoint::endpointIdOf(other.connection->id(), kAddress);
    }));
    EXPECT_EQ(ownAddress, kAddress);
    EXPECT_EQ(foreignAddress, 0xFF);
    EXPECT_EQ(ownId, m_endpoint.m_endpointId);
    EXPECT_EQ(foreignId, 0);

    // The user-interface thread sees both.
    EXPECT_EQ(foreign.modbusAddress(), kAddress);
    EXPECT_EQ(ZelEndpoint::endpointIdOf(other.connection->id(), kAddress), foreign.m_endpointId);
}
