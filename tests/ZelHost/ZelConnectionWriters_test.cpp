/*
 * Tests for the connection's block and string writers against device 5. Each writer is called,
 * then the commands the connection's thread received are parsed back into a save word and write
 * packets and compared with the block the test expects. SetUp opens a connection, adds the device,
 * waits for the thread's first pass, fills in name, address and speed, and marks each listed block
 * register as read, since writers refuse to build on a block the device has not given. saves() is
 * called after the writes, because it waits for the thread to finish a pass before it reads the
 * recorded calls.
 */
#include <gtest/gtest.h>

#include "ClockDriver.h"
#include "ConnectionFixture.h"
#include "ModbusTestBytes.h"
#include "ZelHost/AlgCfgBlock.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/DeviceText.h"
#include "ZelHost/InputBlocks.h"
#include "ZelHost/MaximCrc8.h"
#include "ZelHost/NetworkBlocks.h"
#include "ZelHost/SecBlock.h"
#include "ZelHost/SimBlock.h"
#include "ZelHost/ZelEndpointWrite.h"

namespace {

using modbustest::hexText;

// Writers on a connection with device 5; what they post is read back from
// the commands the connection's thread was given.
class Writers : public ConnectionFixture
{
protected:
    void SetUp() override
    {
        ConnectionFixture::SetUp();
        m_o = open();
        ASSERT_TRUE(m_o.connection);
        m_device = addDevice(*m_o.connection, 5, true);
        m_id = m_device->m_endpointId;
        ASSERT_TRUE(passCompleted(m_o)); // the thread has opened the connection log
        // Fields of the device image are changed only while holding the connection's recursive
        // mutex, which also keeps the connection's thread from taking a command meanwhile.
        std::lock_guard<std::recursive_mutex> lock(m_o.connection->mutex());
        m_device->m_header.setName("Boiler");
        m_device->m_general.setModbusAddress(5);
        // The speed code is the rate divided by 1200, so 19200 / 1200 = 16.
        m_device->m_general.setBaudCode(16); // 19200
        // As if the device had given all of them.
        for (std::uint16_t reg : kBlockRegisters)
            m_device->markBlockRead(reg);
    }

    // Base registers of the header, general, security, Ethernet, approximation, servers, SIM,
    // input and rule blocks, in the order the tests below post them.
    static constexpr std::uint16_t kBlockRegisters[] = {2000, 2200, 1800, 2400, 3600, 4000, 4200, 2815, 3023};

    ZelConnection& c() { return *m_o.connection; }

    // The saves that restart the device are followed through their
    // listening window, which the driven clock lets pass at once.
    ClockDriver m_driver{m_clock, 50};

    // The save commands posted so far: word and packets.
    std::vector<std::pair<std::string, PacketList>> saves()
    {
        // Waits for the connection's thread to finish a pass, so that commands posted before this
        // call are expected to have been recorded.
        EXPECT_TRUE(passCompleted(m_o));
        std::vector<std::pair<std::string, PacketList>> out;
        for (const std::string& call : m_calls->calls()) {
            // Only commands carrying an '@' are saves. A recorded call reads "command WORD@...",
            // and the 8-character prefix "command " is stripped next.
            if (!call.starts_with("command ") || call.find('@') == std::string::npos)
                continue;
            const std::string text = call.substr(8);
            const std::string word = text.substr(0, text.find('@'));
            std::uint8_t address = 0;
            PacketList packets;
            // Texts parsePacketCommand cannot parse are skipped, and so are saves addressed to any
            // device other than 5.
            if (parsePacketCommand(text, word, address, packets) && address == 5)
                out.emplace_back(word, packets);
        }
        return out;
    }

    // The block a block-write packet carries, checked the way the device does.
    static bool carries(const WritePacket& packet, std::uint16_t reg, const std::uint8_t* block, std::size_t size)
    {
        // A packet needs the 6-byte header. Byte 0 is 0x10, the Modbus write-multiple-registers
        // function, and bytes 1 and 2 hold the base register high byte first, so 2000 appears as
        // 07 D0.
        if (packet.size() < 6 || packet[0] != 0x10 || (packet[1] << 8 | packet[2]) != reg)
            return false;
        // The payload after the header is judged by the same rule the device applies, not compared
        // byte for byte.
        return zelCheckWriteBlockPayload(reg, ByteCursor(packet.data() + 6, packet.size() - 6),
                                         ByteCursor(block, size));
    }

    template <class Block>
    static bool carries(const WritePacket& packet, std::uint16_t reg, const Block& block)
    {
        return carries(packet, reg, block.data(), Block::kSize);
    }

    Opened m_o;
    // The device's image, shared with the connection. m_id is its endpoint id, which every writer
    // takes.
    std::shared_ptr<ZelEndpointBackend> m_device;
    std::int32_t m_id = 0;
};

TEST_F(Writers, RenamingAnUnnamedModelAlsoGivesItItsCode)
{
    HdrBlock header;
    {
        std::lock_guard<std::recursive_mutex> lock(c().mutex());
        m_device->m_header.setModelCode({'F', 'F'});
        // The copy taken under the lock is the header the write is expected to start from.
        header = m_device->m_header;
    }
    ASSERT_TRUE(c().writeIdentifiers(m_id, "Pump room", 5, 19200));
    header.setName("Pump room");
    // A model code of 'F','F' before the rename is expected to be posted as 'f','E' together with
    // the new name.
    header.setModelCode({'f', 'E'});

    const auto posted = saves();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, ">HDR");
    ASSERT_EQ(posted[0].second.size(), 1u);
    // Only the header block at 2000 is posted, because the name changed while the address and
    // speed did not.
    EXPECT_TRUE(carries(posted[0].second[0], 2000, header));
    // The device accepted it: the image holds it now.
    std::lock_guard<std::recursive_mutex> lock(c().mutex());
    EXPECT_EQ(m_device->m_header, header);
}

TEST_F(Writers, AddressAndSpeedGoInTheGeneralBlock)
{
    GenBlock general;
    {
        std::lock_guard<std::recursive_mutex> lock(c().mutex());
        general = m_device->m_general;
    }
    // Address 7 at 9600 baud. 9600 / 1200 gives speed code 8, which is set on the expected block
    // below.
    ASSERT_TRUE(c().writeIdentifiers(m_id, "Boiler", 7, 9600));
    auto posted = saves();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, ">GEN");
    general.setModbusAddress(7);
    general.setBaudCode(8);
    ASSERT_EQ(posted[0].second.size(), 1u);
    EXPECT_TRUE(carries(posted[0].second[0], 2200, general));
    const std::string log = logText();
    // Both changes are also written to the connection's log, each ending in CRLF.
    EXPECT_NE(log.find("Change ID from 5 to 7\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Change RS485 speed from 19200 to 9600\r\n"), std::string::npos) << log;
}

TEST_F(Writers, NameAndAddressWriteTheHeaderAgainWithTheGeneralBlock)
{
    // The 25-character name is cut to its first 16 characters. Because the address changes too,
    // both blocks are saved.
    ASSERT_TRUE(c().writeIdentifiers(m_id, "A name of 16 chr and more", 9, 19200));
    const auto posted = saves();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].first, ">HDR");
    EXPECT_EQ(posted[1].first, ">GEN");
    ASSERT_EQ(posted[1].second.size(), 2u);
    // The >GEN save carries the header packet again as its first packet, followed by the general
    // block.
    EXPECT_EQ(posted[1].second[0], posted[0].second[0]);
    std::lock_guard<std::recursive_mutex> lock(c().mutex());
    HdrBlock header = m_device->m_header;
    header.setName("A name of 16 chr");
    EXPECT_TRUE(carries(posted[0].second[0], 2000, header));
    GenBlock general = m_device->m_general;
    general.setModbusAddress(9);
    EXPECT_TRUE(carries(posted[1].second[1], 2200, general));
}

TEST_F(Writers, NothingChangedPostsNothing)
{
    EXPECT_TRUE(c().writeIdentifiers(m_id, "Boiler", 5, 19200));
    EXPECT_TRUE(saves().empty());
}

TEST_F(Writers, SettingsThatWouldCutTheDeviceOffAreRefused)
{
    // The address must lie in 1..250. Here 0 and 251 are refused, while 250 is accepted further
    // down.
    EXPECT_FALSE(c().writeIdentifiers(m_id, "New", 0, 19200));
    EXPECT_FALSE(c().writeIdentifiers(m_id, "New", 251, 19200));
    EXPECT_FALSE(c().writeIdentifiers(m_id, "New", 5, 6000));  // code 5 is no speed
    EXPECT_FALSE(c().writeIdentifiers(m_id, "New", 5, 9601));  // not a multiple of 1200
    EXPECT_FALSE(c().writeIdentifiers(m_id, "New", 5, 0));
    // A rate of 1200 * 256 would need code 256, which does not fit the one-byte speed code.
    EXPECT_FALSE(c().writeIdentifiers(m_id, "New", 5, 1200u * 256)); // beyond the code byte
    // An endpoint id the connection does not hold is refused.
    EXPECT_FALSE(c().writeIdentifiers(m_id + 100, "New", 5, 19200));
    // 115200 / 1200 = 96, a valid code. The name is unchanged, so only the general block is saved.
    EXPECT_TRUE(c().writeIdentifiers(m_id, "Boiler", 250, 115200));
    EXPECT_EQ(saves().size(), 1u);
    std::lock_guard<std::recursive_mutex> lock(c().mutex());
    // The refused calls that carried the name "New" left the image's name alone.
    EXPECT_EQ(m_device->m_header.name(), "Boiler");
}

TEST_F(Writers, NothingIsBuiltOnABlockTheDeviceHasNotGiven)
{
    {
        std::lock_guard<std::recursive_mutex> lock(c().mutex());
        // With only the header unread, even a call that changes just the name is refused.
        m_device->markBlockUnread(2000);
    }
    EXPECT_FALSE(c().writeIdentifiers(m_id, "New", 5, 19200));
    {
        std::lock_guard<std::recursive_mutex> lock(c().mutex());
        // After resetImage every block writer below refuses, and string 48 is marked as
        // unsupported.
        m_device->resetImage();
        m_device->markStringUnsupported(48);
    }
    EXPECT_FALSE(c().writeIdentifiers(m_id, "Boiler", 7, 19200));
    EXPECT_FALSE(c().writeSecurity(m_id, SecBlock()));
    EXPECT_FALSE(c().writeEthernet(m_id, TcpBlock()));
    EXPECT_FALSE(c().writeApproximation(m_id, ApproxBlock()));
    EXPECT_FALSE(c().writeServers(m_id, SrvBlock()));
    EXPECT_FALSE(c().writeSim(m_id, SimBlock()));
    EXPECT_FALSE(c().writeInputConfig(m_id, InCfgBlock(), 15));
    EXPECT_FALSE(c().writeAlgorithm(m_id, AlgCfgBlock(), 23));
    // A string the device refused to give is one it does not keep.
    EXPECT_FALSE(c().writeString(m_id, 48, L"Relay"));
    // None of the refused writers posted anything.
    EXPECT_TRUE(saves().empty());
}

TEST_F(Writers, BlockWritersPostTheirWord)
{
    SecBlock security;
    security.setProtected(SecBlock::Guard::Clock, true);
    TcpBlock ethernet;
    ethernet.setPort(1502);
    ApproxBlock approximation;
    approximation.setPoint(3, {10, 20});
    SrvBlock servers;
    servers.setHttpPort(8080);
    SimBlock sim;
    sim.setPin("1234");

    // Each writer posts its own save word, in call order. The call with an unknown endpoint is
    // refused and adds no save.
    ASSERT_TRUE(c().writeSecurity(m_id, security));
    ASSERT_TRUE(c().writeEthernet(m_id, ethernet));
    ASSERT_TRUE(c().writeApproximation(m_id, approximation));
    ASSERT_TRUE(c().writeServers(m_id, servers));
    ASSERT_TRUE(c().writeSim(m_id, sim));
    EXPECT_FALSE(c().writeSim(m_id + 100, sim));

    const auto posted = saves();
    ASSERT_EQ(posted.size(), 5u);
    EXPECT_EQ(posted[0].first, ">SECURITY");
    // 1800 is not a block base the device's payload rule names; check by hand.
    EXPECT_EQ(hexText(Bytes(posted[0].second[0].begin(), posted[0].second[0].begin() + 6)), "10 07 08 00 08 10");
    // The security bytes are compared from offset 10, so the four bytes between the header and the
    // block are left unchecked.
    EXPECT_EQ(Bytes(posted[0].second[0].begin() + 10, posted[0].second[0].end()),
              Bytes(security.bytes().begin(), security.bytes().end()));
    EXPECT_EQ(posted[1].first, ">TCP");
    EXPECT_TRUE(carries(posted[1].second[0], 2400, ethernet));
    EXPECT_EQ(posted[2].first, ">APPROX");
    EXPECT_TRUE(carries(posted[2].second[0], 3600, approximation));
    EXPECT_EQ(posted[3].first, ">SERVERS");
    EXPECT_TRUE(carries(posted[3].second[0], 4000, servers));
    EXPECT_EQ(posted[4].first, ">SIM");
    EXPECT_TRUE(carries(posted[4].second[0], 4200, sim));
}

TEST_F(Writers, InputAndRuleWritersTakeAnIndexAndLogTheBlock)
{
    InCfgBlock input;
    input.setName("Temp");
    input.setUnit('T');
    AlgCfgBlock rule;
    rule.setInputKey(112);
    // The input index must lie in 0..15 and the rule index in 0..23. Indexes outside these ranges,
    // including -1, are refused.
    EXPECT_FALSE(c().writeInputConfig(m_id, input, 16));
    EXPECT_FALSE(c().writeInputConfig(m_id, input, -1));
    EXPECT_FALSE(c().writeAlgorithm(m_id, rule, 24));
    ASSERT_TRUE(c().writeInputConfig(m_id, input, 15));
    ASSERT_TRUE(c().writeAlgorithm(m_id, rule, 23));

    const auto posted = saves();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].first, ">INPUTS");
    EXPECT_TRUE(carries(posted[0].second[0], 2815, input));
    EXPECT_EQ(posted[1].first, ">ALGO");
    EXPECT_TRUE(carries(posted[1].second[0], 3023, rule));
    const std::string log = logText();
    // The input is logged as its quoted name and unit letter, and the rule as its own traceText.
    EXPECT_NE(log.find("Write input config #15: [\"Temp\";T]\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Write trigger config #23: " + rule.traceText() + "\r\n"), std::string::npos) << log;
    std::lock_guard<std::recursive_mutex> lock(c().mutex());
    // Accepted writes are stored in the image at the index given.
    EXPECT_EQ(m_device->m_inputs[15], input);
    EXPECT_EQ(m_device->m_algorithms[23], rule);
}

TEST_F(Writers, ClockAndStringCommit)
{
    ASSERT_TRUE(c().writeClock(m_id, RtcBlock(24, 10, 30, 9, 5, 7)));
    ASSERT_TRUE(c().commitStrings(m_id, 0x2A00));
    // A clock write to an unknown endpoint is refused.
    EXPECT_FALSE(c().writeClock(m_id + 100, RtcBlock()));
    const auto posted = saves();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].first, ">RTC");
    // The six RtcBlock arguments 24, 10, 30, 9, 5, 7 appear in the packet as bytes 18 0A 1E 09 05
    // 07.
    EXPECT_EQ(hexText(posted[0].second[0]), "10 00 01 00 04 08 18 0A 1E 09 05 07 03 04");
    EXPECT_EQ(posted[1].first, "STRF++");
    // STRF++ writes one register at 0x1517, holding 0x2A00 high byte first.
    EXPECT_EQ(hexText(posted[1].second[0]), "10 15 17 00 01 02 2A 00");
}

TEST_F(Writers, StringsAreEncodedIntoTheirSlotWithACheckByte)
{
    {
        std::lock_guard<std::recursive_mutex> lock(c().mutex());
        // Slot 21 is seeded so that writing the same text again changes nothing.
        m_device->m_strings[21] = L"Door";
    }
    EXPECT_TRUE(c().writeString(m_id, 21, L"Door")); // unchanged: nothing posted
    // Index 20 has no string slot, so the write is refused.
    EXPECT_FALSE(c().writeString(m_id, 20, L"No slot"));
    EXPECT_FALSE(c().writeString(m_id, 21, std::wstring(31, L'x'))); // 32-byte slot: 30 at most
    const std::wstring longest(30, L'y');
    ASSERT_TRUE(c().writeString(m_id, 21, longest));

    const auto posted = saves();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, ">STR");
    const WritePacket& packet = posted[0].second[0];
    // The packet is the 6-byte header followed by the whole 32-byte slot.
    ASSERT_EQ(packet.size(), 6u + 32u);
    EXPECT_EQ(hexText(Bytes(packet.begin(), packet.begin() + 6)), "10 13 9D 00 10 20"); // 5021, 16 registers
    const Bytes slot(packet.begin() + 6, packet.end());
    // Byte 0 of the slot is a Maxim CRC-8 over bytes 1..31, the text fills bytes 1..30 and byte 31
    // is zero. The 30 'y' characters fill the text bytes exactly.
    EXPECT_EQ(slot[31], 0);
    EXPECT_EQ(slot[0], maximCrc8(slot.data() + 1, 31));
    std::wstring text;
    // Decoding the slot bytes with the device's code page must give back the text that was
    // written.
    decodeDeviceText(text, slot.data() + 1, slot.data() + 32, kDeviceTextCodePage);
    EXPECT_EQ(text, longest);
    std::lock_guard<std::recursive_mutex> lock(c().mutex());
    EXPECT_EQ(m_device->m_strings.at(21), longest) << "accepted by the device";
}

} // namespace
