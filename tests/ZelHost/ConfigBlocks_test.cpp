/*
 * Tests the fixed-size device configuration blocks. The tests check that a default-constructed
 * block holds the device default bytes and that getters read those bytes little-endian. Setters
 * must change only their own field, and each block's isLoaded test and appliesTo capability check
 * must hold at their boundaries. Further tests cover the security access-level bits, the SIM
 * phone-number slots, the clock's usability check, the algorithm trace text and the string slot
 * sizes from deviceStringSlot. Whole blocks are compared through blockHex, so a mismatch prints
 * every byte.
 */
#include "BlockHex.h"

#include "ZelHost/AlgCfgBlock.h"
#include "ZelHost/DeviceStringSlot.h"
#include "ZelHost/IdentityBlocks.h"
#include "ZelHost/InputBlocks.h"
#include "ZelHost/NetworkBlocks.h"
#include "ZelHost/RtcBlock.h"
#include "ZelHost/SecBlock.h"
#include "ZelHost/SimBlock.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <tuple>

namespace {

// The result matches the blockHex format, with n "00" tokens separated by spaces and no trailing
// space, so zeros(3) is "00 00 00"; callers add the separating space around it.
std::string zeros(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += i == 0 ? "00" : " 00";
    return out;
}

// Fills only the input count, algorithm count and capability mask, which are the fields the
// indexed isLoaded and appliesTo tests are given; the rest keep DeviceModel's defaults.
DeviceModel modelWith(std::uint16_t inputs, std::uint16_t algorithms, std::uint32_t capabilities = 0)
{
    DeviceModel model;
    model.m_inputCount = inputs;
    model.m_algorithmCount = algorithms;
    model.m_capabilities = capabilities;
    return model;
}

} // namespace

TEST(ConfigBlocks, TypeDefaultsAreTheDeviceDefaults)
{
    struct Case {
        const char* block;
        std::string actual;
        std::string expected;
    };
    // Each expected string is the whole byte image; HdrBlock, for example, is the 7 listed bytes
    // plus 21 zeros, which is 28 bytes, the size that assign accepts further down.
    const Case cases[] = {
        {"HdrBlock", blockHex(HdrBlock()), "00 00 00 00 00 00 01 " + zeros(21)},
        {"GenBlock", blockHex(GenBlock()), "10 05 14 05 02 90"},
        {"FactBlock", blockHex(FactBlock()), "5A 45 4C FF 00 00 00 00 10 B0 C0 A8 01 F0 26 C3 57 00 00 00"},
        {"HwareBlock", blockHex(HwareBlock()), "FF FF 00 00 00 00 03 05 00 FF"},
        {"TcpBlock", blockHex(TcpBlock()),
         "00 00 00 00 00 00 C0 A8 01 F0 F6 01 FF FF FF 00 C0 A8 01 01 C0 A8 01 01 02 05"},
        {"SrvBlock", blockHex(SrvBlock()),
         "01 00 50 00 70 00 " + zeros(8) + " A1 00 A2 00 40 10 05 0A 5B 07 " + zeros(6) +
             " 02 0C 02 02 FF FF 14 02 00 00"},
        {"SecBlock", blockHex(SecBlock()), "00 00 00 00 28 00 00 00 00 30 00 00"},
        {"SimBlock", blockHex(SimBlock()), zeros(12) + " 32 02 " + zeros(48) + " 30 01"},
        {"SimPhoneNumber", blockHex(SimPhoneNumber()), zeros(16)},
        {"ApproxBlock", blockHex(ApproxBlock()),
         "00 00 00 00 33 00 3C 00 5A 00 65 00 67 00 78 00 80 00 96 00 A8 00 D2 00 CC 00 0E 01 F8 01 02 03 "
         "C8 00 00 00 90 01 0A 00 F4 01 10 00 1F 02 18 00 70 02 24 00 C3 02 32 00 00 03 3C 00 B6 03 4E 00"},
        {"InCfgBlock", blockHex(InCfgBlock()), "00 00 00 00 00 00 00 00 25 FF"},
        {"AlgCfgBlock", blockHex(AlgCfgBlock()), "00 FF 00 00 00 00 00 00 00 00 00 00 FF 01 00 00"},
        {"RtcBlock", blockHex(RtcBlock()), zeros(6)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.block;
}

TEST(ConfigBlocks, FieldsReadTheDefaultsLittleEndian)
{
    // The expected values are the default bytes read as little-endian words; for example, 50 00 at
    // offset 2 reads as 0x0050 = 80, and A1 00 reads as 161.
    SrvBlock srv;
    EXPECT_EQ(srv.mode(), SrvBlock::kModeHttp);
    EXPECT_EQ(srv.httpPort(), 80);
    EXPECT_EQ(srv.httpOptions(), 0x0070);
    EXPECT_EQ(srv.snmpPort(), 161);
    EXPECT_EQ(srv.snmpTrapPort(), 162);
    EXPECT_EQ(srv.snmpOptions(), SrvBlock::kSnmpHideUnusedAlarms | SrvBlock::kSnmpWriteCoils);
    EXPECT_EQ(srv.snmpAlarmDelay(), 10);
    EXPECT_EQ(srv.mqttPort(), 1883);
    EXPECT_EQ(srv.ntpPeriod(), 2);
    EXPECT_EQ(srv.timeZone(), 12);
    EXPECT_EQ(srv.syslogPort(), 514);

    TcpBlock tcp;
    // The address is read from C0 A8 01 F0 at offset 6, and the port from F6 01 as 0x01F6 = 502.
    EXPECT_EQ(tcp.ip(), (Ipv4Address{192, 168, 1, 240}));
    EXPECT_EQ(tcp.port(), 502);
    EXPECT_EQ(tcp.subnetMask(), (Ipv4Address{255, 255, 255, 0}));
    EXPECT_EQ(tcp.gateway(), (Ipv4Address{192, 168, 1, 1}));

    FactBlock fact;
    // Byte 8 (0x10 = 16) is the baud code and byte 9 (0xB0 = 176) is the address; the MAC is the
    // last six bytes, starting at offset 14.
    EXPECT_EQ(fact.baudCode(), 16);
    EXPECT_EQ(fact.modbusAddress(), 176);
    EXPECT_EQ(fact.mac(), (MacAddress{0x26, 0xC3, 0x57, 0, 0, 0}));

    // The values fit four bytes per point, x then y: point 7 is F8 01 and 02 03 at offset 28 (504
    // and 770), and point 15 starts with B6 03 at offset 60 (950).
    EXPECT_EQ(ApproxBlock().point(7).x, 504);
    EXPECT_EQ(ApproxBlock().point(7).y, 770);
    EXPECT_EQ(ApproxBlock().point(15).x, 950);
    EXPECT_EQ(GenBlock().modbusAddress(), 20);
}

TEST(ConfigBlocks, SettersWriteInPlaceAndKeepOtherBytes)
{
    SrvBlock srv;
    // The syslog port replaces 02 02 (514) with 34 12, and a time zone of -14 is stored as the
    // signed byte F2 where 0C (12) stood; every other byte is unchanged.
    srv.setSyslogPort(0x1234);
    srv.setTimeZone(-14);
    EXPECT_EQ(blockHex(srv), "01 00 50 00 70 00 " + zeros(8) + " A1 00 A2 00 40 10 05 0A 5B 07 " + zeros(6) +
                                 " 02 F2 34 12 FF FF 14 02 00 00");
    EXPECT_EQ(srv.timeZone(), -14);

    HdrBlock hdr;
    // In the first 12 bytes, the serial sits at offset 0, the model code at 4, the untouched state
    // 01 at 6 and the upload date at 8, all little-endian.
    hdr.setSerial(0xF1112345);
    hdr.setModelCode({'i', 'E'});
    hdr.setUploadDate(0x0C8AE1C9);
    hdr.setName("Щит-1");
    // The length 3 * 12 - 1 takes 12 hex tokens without the trailing space.
    EXPECT_EQ(blockHex(hdr).substr(0, 3 * 12 - 1), "45 23 11 F1 69 45 01 00 C9 E1 8A 0C");
    EXPECT_EQ(hdr.name(), "Щит-1");
    EXPECT_EQ(hdr.serial(), 0xF1112345u);

    AlgCfgBlock alg;
    // The input key 401 = 0x0191 becomes 91 01 at offset 6, the on value lands at offset 8, and
    // the strobe 300 = 0x012C becomes 2C 01 at offset 14.
    alg.setInputKey(401);
    alg.setOnValue(0xABCD);
    alg.setStrobe(300);
    EXPECT_EQ(blockHex(alg), "00 FF 00 00 00 00 91 01 CD AB 00 00 FF 01 2C 01");
}

TEST(ConfigBlocks, NameFieldsUseEveryByteWithoutTerminator)
{
    HdrBlock hdr;
    // The header name is a 16-byte field at offset 12 (hex offset 36 is byte 12). A longer name is
    // cut to 16 bytes, and a full field needs no terminator.
    hdr.setName("0123456789ABCDEFGH");
    EXPECT_EQ(hdr.name(), "0123456789ABCDEF");
    hdr.setName("abc");
    EXPECT_EQ(hdr.name(), "abc");
    EXPECT_EQ(blockHex(hdr).substr(36), "61 62 63 " + zeros(13)); // the old tail is cleared

    InCfgBlock input;
    input.setName("Дверь-ввод");
    // The UTF-8 text is longer than the 8-byte name field, so exactly 8 bytes are kept, and the
    // unit byte at offset 8 keeps its default.
    EXPECT_EQ(input.name().size(), 8u);
    EXPECT_EQ(input.unit(), '%'); // the unit byte after the name is untouched
    input.setName("T");
    EXPECT_EQ(blockHex(input), "54 00 00 00 00 00 00 00 25 FF");
}

TEST(ConfigBlocks, AssignTakesOnlyAWholeBlock)
{
    // A zeroed 28-byte reply whose state byte at offset 6 is 2. A 27-byte assign fails and leaves
    // the block unchanged, while a full 28-byte assign takes the reply.
    std::uint8_t reply[28] = {};
    reply[6] = 2;
    HdrBlock hdr;
    EXPECT_FALSE(hdr.assign(reply, 27));
    EXPECT_EQ(hdr, HdrBlock());
    EXPECT_TRUE(hdr.assign(reply, 28));
    EXPECT_EQ(hdr.state(), 2);
    EXPECT_FALSE(hdr == HdrBlock());
}

TEST(ConfigBlocks, BaudCodes)
{
    // Every byte value is tried, so any code outside this set must be rejected.
    const std::set<int> valid = {1, 2, 4, 8, 12, 16, 24, 32, 48, 64, 96};
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(isValidBaudCode(static_cast<std::uint8_t>(code)), valid.count(code) == 1) << code;
}

TEST(ConfigBlocks, HeaderValidity)
{
    struct Case {
        std::uint8_t state;
        std::uint8_t type;
        bool valid;
    };
    // The rows pair boundary states with boundary type letters. With a good state, 'c' and 'm'
    // pass while 'b', 'n' and 'F' fail; with 'i', states 0, 3 and 0xFF fail. Each row therefore
    // has a single cause.
    const Case cases[] = {
        {1, 'c', true}, {2, 'm', true}, {1, 'b', false}, {2, 'n', false}, {0, 'i', false},
        {3, 'i', false}, {0xFF, 'i', false}, {1, 'F', false},
    };
    for (const Case& c : cases) {
        HdrBlock hdr;
        hdr.setState(c.state);
        hdr.setModelCode({c.type, 0});
        EXPECT_EQ(hdr.isValid(), c.valid) << int(c.state) << " " << c.type;
    }
}

// Each case changes one byte of the type default and names the expected test result.
template <typename Block>
void expectLoaded(const char* name, std::function<bool(const Block&)> isLoaded,
                  std::initializer_list<std::tuple<int, std::uint8_t, bool>> cases)
{
    // The default must pass first, so each case's result can only come from the one byte it
    // changes.
    EXPECT_TRUE(isLoaded(Block())) << name << " default";
    for (auto [offset, value, loaded] : cases) {
        Block block;
        block.bytes()[offset] = value;
        EXPECT_EQ(isLoaded(block), loaded) << name << " byte " << offset << " = " << int(value);
    }
}

TEST(ConfigBlocks, LoadedTestBoundaries)
{
    // Byte 2 passes from 1 to 250 and fails at 0 and 251. Byte 0 fails at 3 but passes at 96, as
    // in the BaudCodes set, and zeroing byte 1 or byte 3 fails.
    expectLoaded<GenBlock>("GenBlock", &GenBlock::isLoaded,
                           {{0, 3, false}, {0, 96, true}, {1, 0, false}, {3, 0, false}, {2, 0, false},
                            {2, 1, true}, {2, 250, true}, {2, 251, false}});
    // The address at byte 9 is bounded the same way, 1 to 250; baud codes 0 and 97 fail at byte 8;
    // changing byte 0 or 2 fails, while zeroing byte 3 still passes.
    expectLoaded<FactBlock>("FactBlock", &FactBlock::isLoaded,
                            {{9, 0, false}, {9, 251, false}, {9, 250, true}, {9, 1, true}, {0, 'z', false},
                             {2, 0, false}, {8, 0, false}, {8, 97, false}, {3, 0, true}});
    // Byte 6 passes up to 8 and fails at 9; byte 7 passes from 2 to 200.
    expectLoaded<HwareBlock>("HwareBlock", &HwareBlock::isLoaded,
                             {{6, 8, true}, {6, 9, false}, {7, 1, false}, {7, 2, true}, {7, 200, true},
                              {7, 201, false}});
    expectLoaded<SecBlock>("SecBlock", &SecBlock::isLoaded,
                           {{0, 0x7E, true}, {0, 0x7F, false}, {3, 0xFE, false}, {4, 0xFF, true}});
    // A single digit in an otherwise zero code field fails, as do non-digit bytes.
    expectLoaded<SimBlock>("SimBlock", &SimBlock::isLoaded,
                           {{0, '1', false}, {3, '9', false}, {0, 0x7F, false}, {4, '0', false}, {11, 'x', false}});
    // Even FF in the last byte leaves the approximation table loaded.
    expectLoaded<ApproxBlock>("ApproxBlock", &ApproxBlock::isLoaded, {{63, 0xFF, true}});
}

TEST(ConfigBlocks, NetworkLoadedTestsLookAtPortsAndAddresses)
{
    // Ports 0 and 65535 are rejected, while their neighbours 1 and 65534 pass.
    for (std::uint16_t port : {0, 65535}) {
        TcpBlock tcp;
        tcp.setPort(port);
        EXPECT_FALSE(tcp.isLoaded()) << port;
    }
    for (std::uint16_t port : {1, 65534}) {
        TcpBlock tcp;
        tcp.setPort(port);
        EXPECT_TRUE(tcp.isLoaded()) << port;
    }
    const Ipv4Address broadcast{0xFF, 0xFF, 0xFF, 0xFF};
    TcpBlock tcp;
    // An all-ones value passes as the subnet mask but fails in the IP, DNS or gateway field.
    tcp.setSubnetMask(broadcast);
    EXPECT_TRUE(tcp.isLoaded());
    // Each setter is called through a member-function pointer on a fresh default block, so only
    // one field differs.
    for (auto set : {&TcpBlock::setIp, &TcpBlock::setDns, &TcpBlock::setGateway}) {
        TcpBlock t;
        (t.*set)(broadcast);
        EXPECT_FALSE(t.isLoaded());
    }

    SrvBlock srv;
    // Modes up to 7 pass and 8 fails.
    srv.setMode(7);
    srv.setHttpPort(0); // the HTTP port is not part of the test
    EXPECT_TRUE(srv.isLoaded());
    srv.setMode(8);
    EXPECT_FALSE(srv.isLoaded());
    // Each service port, set alone on a default block, must fail at 0 and at 65535.
    for (auto set : {&SrvBlock::setSnmpPort, &SrvBlock::setMqttPort, &SrvBlock::setSyslogPort}) {
        for (std::uint16_t port : {0, 65535}) {
            SrvBlock s;
            (s.*set)(port);
            EXPECT_FALSE(s.isLoaded()) << port;
        }
    }
}

TEST(ConfigBlocks, SimCodesAreAllDigitsOrAllZero)
{
    SimBlock sim;
    // A 4-digit PIN and an 8-digit PUK fill their fields with digits only.
    sim.setPin("1234");
    sim.setPuk("12345678");
    EXPECT_TRUE(sim.isLoaded());
    EXPECT_EQ(sim.pin(), "1234");
    sim.setPin("12"); // two digits and two zero bytes
    EXPECT_FALSE(sim.isLoaded());
    // An empty PIN leaves the field all zero, which passes; a 7-digit PUK leaves a zero byte after
    // the digits and fails.
    sim.setPin("");
    EXPECT_TRUE(sim.isLoaded());
    sim.setPuk("1234567");
    EXPECT_FALSE(sim.isLoaded());
}

TEST(ConfigBlocks, IndexedBlocksAreLoadedOnlyWithinTheModel)
{
    // With 5 inputs and 20 algorithms, the valid indices are 0 to 4 and 0 to 19, and -1 is
    // rejected.
    const DeviceModel model = modelWith(5, 20);
    InCfgBlock input;
    EXPECT_TRUE(input.isLoaded(0, model));
    EXPECT_TRUE(input.isLoaded(4, model));
    EXPECT_FALSE(input.isLoaded(5, model));
    EXPECT_FALSE(input.isLoaded(-1, model));
    // The default unit '%' passes; '?' makes the block unloaded.
    input.setUnit('?');
    EXPECT_FALSE(input.isLoaded(0, model));

    AlgCfgBlock alg;
    EXPECT_TRUE(alg.isLoaded(19, model));
    EXPECT_FALSE(alg.isLoaded(20, model));
    // An action of 0x1F fails while 0x3F passes, and kNoInput as the input key fails.
    alg.setAction(0x1F);
    EXPECT_FALSE(alg.isLoaded(0, model));
    alg.setAction(0x3F);
    EXPECT_TRUE(alg.isLoaded(0, model));
    alg.setInputKey(AlgCfgBlock::kNoInput);
    EXPECT_FALSE(alg.isLoaded(0, model));
}

TEST(ConfigBlocks, OptionalBlocksApplyByCapability)
{
    // Capabilities are raw masks. A mask one below the enabling bit (0x7FFF, 0x0FFF) turns
    // SecBlock and SimBlock off.
    EXPECT_TRUE(SrvBlock::appliesTo(modelWith(0, 0, 0x020)));
    EXPECT_TRUE(SrvBlock::appliesTo(modelWith(0, 0, 0x100)));
    EXPECT_TRUE(SrvBlock::appliesTo(modelWith(0, 0, 0x400)));
    EXPECT_FALSE(SrvBlock::appliesTo(modelWith(0, 0, 0x070)));
    EXPECT_FALSE(SrvBlock::appliesTo(modelWith(0, 0, 0x010)));
    EXPECT_TRUE(SecBlock::appliesTo(modelWith(0, 0, 0x8000)));
    EXPECT_FALSE(SecBlock::appliesTo(modelWith(0, 0, 0x7FFF)));
    EXPECT_TRUE(SimBlock::appliesTo(modelWith(0, 0, 0x1000)));
    EXPECT_FALSE(SimBlock::appliesTo(modelWith(0, 0, 0x0FFF)));
}

TEST(ConfigBlocks, SecurityAccessLevelsRoundTripThroughTheirBits)
{
    // TCP level -> bits 8-10 of the word at 6; hardware level -> bits 13-14 of the word at 8.
    const std::uint16_t tcpBits[] = {0x0700, 0x0600, 0x0200, 0x0000};
    const std::uint16_t hardwareBits[] = {0x6000, 0x2000, 0x0000};
    // Presetting bytes 6 and 7 to FF shows that only bits 8 to 10 change. Level 1, for example,
    // gives 0xF8FF | 0x0600 = 0xFEFF.
    for (int level = 0; level < 4; ++level) {
        SecBlock sec;
        sec.bytes()[6] = 0xFF; // the other bits pass through
        sec.bytes()[7] = 0xFF;
        sec.setTcpAccessLevel(level);
        EXPECT_EQ(readLe16(sec.data() + 6), 0xF8FF | tcpBits[level]) << level;
        EXPECT_EQ(sec.tcpAccessLevel(), level);
    }
    for (int level = 0; level < 3; ++level) {
        SecBlock sec;
        // The default word is 0x3000, so bit 12 (0x1000) stays set while bits 13 and 14 follow the
        // level.
        sec.setHardwareAccessLevel(level);
        EXPECT_EQ(readLe16(sec.data() + 8), 0x1000 | hardwareBits[level]) << level;
        EXPECT_EQ(sec.hardwareAccessLevel(), level);
    }
    SecBlock sec;
    // The out-of-range levels 4 and 3 are ignored, leaving the default block, whose 0x3000 reads
    // as hardware level 1.
    sec.setTcpAccessLevel(4);
    sec.setHardwareAccessLevel(3);
    EXPECT_EQ(sec, SecBlock());
    EXPECT_EQ(SecBlock().hardwareAccessLevel(), 1);

    // Bit patterns the form never writes still read back by the rule.
    sec.bytes()[7] = 0x05; // bits 8 and 10
    // These reads show that bit 8 alone decides level 0, and that bit 10 without bit 9 reads as
    // level 3.
    EXPECT_EQ(sec.tcpAccessLevel(), 0);
    sec.bytes()[7] = 0x04; // bit 10 alone
    EXPECT_EQ(sec.tcpAccessLevel(), 3);
    sec.bytes()[9] = 0x40; // bit 14 alone
    EXPECT_EQ(sec.hardwareAccessLevel(), 0);
}

TEST(ConfigBlocks, SecurityGuards)
{
    SecBlock sec;
    // Clearing Reset turns byte 9 from 30 into 20. Coils and Clock together set 05 in byte 6, and
    // Configuration adds 0x02 to make 07.
    EXPECT_TRUE(sec.isProtected(SecBlock::Guard::Reset));
    sec.setProtected(SecBlock::Guard::Reset, false);
    sec.setProtected(SecBlock::Guard::Coils, true);
    sec.setProtected(SecBlock::Guard::Clock, true);
    EXPECT_EQ(blockHex(sec), "00 00 00 00 28 00 05 00 00 20 00 00");
    EXPECT_FALSE(sec.isProtected(SecBlock::Guard::Configuration));
    sec.setProtected(SecBlock::Guard::Configuration, true);
    EXPECT_EQ(sec.bytes()[6], 0x07);
}

TEST(ConfigBlocks, PhoneNumbersSitAfterTheLimitsWithTheirFlag)
{
    SimPhoneNumber international;
    // The flag bytes 14 and 15 are preset to FF 5A. A number starting with '+' turns FF into FD,
    // and byte 15 stays 5A.
    international.bytes()[14] = 0xFF;
    international.bytes()[15] = 0x5A;
    international.setDial("+79001234567");
    // The twelve characters are followed by zeros up to byte 13.
    EXPECT_EQ(blockHex(international), "2B 37 39 30 30 31 32 33 34 35 36 37 00 00 FD 5A");

    SimPhoneNumber local;
    // The dial field holds 14 characters, so the 17-character number is cut; a number without '+'
    // sets 0x02 in byte 14.
    local.setDial("89001234567890123");
    EXPECT_EQ(local.dial(), "89001234567890");
    EXPECT_EQ(local.bytes()[14], 0x02);

    // Slots 0, 1 and 2 are 16 bytes each, at offsets 14, 30 and 46. The 30 01 after them (0x0130 =
    // 304) must survive the ignored setPhone(3).
    SimBlock sim;
    sim.setPhone(1, international);
    sim.setPhone(2, local);
    sim.setPhone(3, local); // no fourth number
    EXPECT_EQ(sim.phone(1), international);
    EXPECT_EQ(sim.bytes()[30], '+');
    EXPECT_EQ(sim.bytes()[46], '8');
    EXPECT_EQ(sim.phone(0), SimPhoneNumber());
    EXPECT_EQ(readLe16(sim.data() + 62), 304); // the word after the numbers is kept
}

TEST(ConfigBlocks, ClockIsUsableWithMonthAndDay)
{
    // The bytes are stored in argument order, as the hex check shows; a zero second or third
    // argument makes the clock unusable.
    EXPECT_TRUE(RtcBlock(23, 10, 30, 12, 47, 5).isUsable());
    EXPECT_FALSE(RtcBlock(23, 0, 30, 12, 47, 5).isUsable());
    EXPECT_FALSE(RtcBlock(23, 10, 0, 12, 47, 5).isUsable());
    EXPECT_EQ(blockHex(RtcBlock(23, 10, 30, 12, 47, 5)), "17 0A 1E 0C 2F 05");
}

TEST(ConfigBlocks, AlgorithmTraceText)
{
    // The fields are printed in decimal, in the form [condition;r
    // key;on:v=value,t=time;off:v=value,t=time;o output;a=action;strobe]; the default shows output
    // 255 and action 1 from bytes 12 and 13.
    EXPECT_EQ(AlgCfgBlock().traceText(), "[0;r0;on:v=0,t=0;off:v=0,t=0;o255;a=1;0]");
    AlgCfgBlock alg;
    alg.setCondition(3);
    alg.setInputKey(17);
    alg.setOnValue(65535);
    alg.setMinOnTime(10);
    alg.setOffValue(40000);
    alg.setMinOffTime(20);
    alg.setOutput(2);
    alg.setAction(0xE5);
    alg.setStrobe(7);
    // An action of 0xE5 prints as 229.
    EXPECT_EQ(alg.traceText(), "[3;r17;on:v=65535,t=10;off:v=40000,t=20;o2;a=229;7]");
}

// Each row sits at the edge of an id range, for example 11 gives 64, 12 gives 40 and 13 gives
// none. Size 0 means exists must be false.
TEST(DeviceStringSlot, SlotSizesAtRangeEdges)
{
    struct Case {
        int id;
        int size; // 0: no slot
    };
    const Case cases[] = {
        {0, 0},    {10, 0},   {11, 64},  {12, 40},  {13, 0},   {20, 0},   {21, 32},  {32, 32},
        {33, 0},   {40, 0},   {41, 32},  {48, 32},  {49, 0},   {70, 0},   {71, 64},  {90, 64},
        {91, 0},   {100, 0},  {101, 20}, {102, 16}, {103, 48}, {104, 48}, {105, 20}, {106, 20},
        {107, 120}, {108, 0}, {110, 0},  {111, 24}, {113, 24}, {114, 0},  {149, 0},  {150, 24},
        {151, 24}, {158, 24}, {159, 0},  {170, 0},  {171, 24}, {172, 24}, {173, 20}, {175, 20},
        {176, 24}, {177, 0},  {398, 0},  {-1, 0},
    };
    for (const Case& c : cases) {
        const DeviceStringSlot slot = deviceStringSlot(c.id);
        EXPECT_EQ(slot.exists, c.size != 0) << c.id;
        EXPECT_EQ(slot.byteSize, c.size) << c.id;
    }
}
