/*
 * Tests the text forms of connection commands. The builders append "@address", then "#index",
 * "(a,b)" or '|'-separated hex packets to a command name. parsePacketCommand reads a packet
 * command back into its address and packet list. The round trip ties builder and parser together,
 * and the table test fixes which texts the parser accepts and that it writes its outputs only when
 * it succeeds.
 */
#include <gtest/gtest.h>

#include "ZelHost/ConnectionCommand.h"

TEST(ConnectionCommandText, BuildersWriteTheAddressedForms)
{
    EXPECT_EQ(addressedText("DEL_EP", 17), "DEL_EP@17");
    EXPECT_EQ(addressedText("+HDR", 0), "+HDR@0");
    EXPECT_EQ(addressedIndexText("?CONFIGS", 17, 12), "?CONFIGS@17#12");
    EXPECT_EQ(addressedIndexText("RESET_EP", 250, -3), "RESET_EP@250#-3");
    EXPECT_EQ(addressedPairText("SETCOIL", 17, 2, 1), "SETCOIL@17(2,1)");
    EXPECT_EQ(addressedPairText("?MEM", 5, 65535, -1), "?MEM@5(65535,-1)");
    // An empty list adds nothing, while an empty packet still gets its '|', which is what yields
    // "||". Bytes are written as upper-case hex with no separators.
    EXPECT_EQ(addressedPacketsText(">SIM", 17, PacketList{}), ">SIM@17");
    EXPECT_EQ(addressedPacketsText(">SIM", 17, PacketList{{0x10, 0xAB}, {}, {0x0F}}), ">SIM@17|10AB||0F");
    // A single byte vector is written as one packet.
    EXPECT_EQ(addressedPacketsText("STRF++", 3, std::vector<std::uint8_t>{0x10, 0x15, 0x17}), "STRF++@3|101517");
}

TEST(ConnectionCommandText, PacketListsRoundTrip)
{
    const PacketList packets = {{0x10, 0x07, 0xD0, 0x00}, {0xFF}, {0x00, 0x9a}};
    std::uint8_t address = 0;
    PacketList parsed;
    // ASSERT stops the test here, so parsed is never compared after a failed parse.
    ASSERT_TRUE(parsePacketCommand(addressedPacketsText(">TCP", 250, packets), ">TCP", address, parsed));
    EXPECT_EQ(address, 250);
    EXPECT_EQ(parsed, packets);
}

TEST(ConnectionCommandText, PacketListParserFollowsItsWindowRule)
{
    struct Case
    {
        const char* text;
        bool valid;
        std::uint8_t address;
        PacketList packets;
    };
    // Lower-case hex is accepted. An address above 255, a missing '@' or address, a wrong or
    // longer name, and trailing text all fail.
    const Case cases[] = {
        {">HDR@17", true, 17, {}},
        {">HDR@0", true, 0, {}},
        {">HDR@17|0a1B", true, 17, {{0x0A, 0x1B}}},
        {">HDR@17|01||02", true, 17, {{0x01}, {0x02}}},
        {">HDR@17||", false, 0, {}},
        {">HDR@17|", false, 0, {}},
        {">HDR@17|0", true, 17, {{0x00}}},     // one character at the end
        {">HDR@17|1x23", true, 17, {{0x01, 0x23}}}, // one digit, then another character
        {">HDR@17|x1", false, 0, {}},         // a window must start with a digit
        {">HDR@17|1|", false, 0, {}},         // ends in '|'
        {">HDR@17|1|2", true, 17, {{0x01, 0x02}}}, // the '|' went with the window "1|"
        {">HDR@256", false, 0, {}},
        {">HDR@", false, 0, {}},
        {">HDR17|01", false, 0, {}},
        {">HDRX@17", false, 0, {}},
        {">HD@17", false, 0, {}},
        {">HDR@17 ", false, 0, {}},
    };
    for (const Case& c : cases) {
        // The outputs are preset, so a rejected parse can be seen to leave them untouched.
        std::uint8_t address = 99;
        PacketList packets{{0x77}};
        const bool valid = parsePacketCommand(c.text, ">HDR", address, packets);
        EXPECT_EQ(valid, c.valid) << c.text;
        if (valid) {
            EXPECT_EQ(address, c.address) << c.text;
            EXPECT_EQ(packets, c.packets) << c.text;
        } else {
            EXPECT_EQ(address, 99) << c.text;
            EXPECT_EQ(packets, (PacketList{{0x77}})) << c.text;
        }
    }
}
