/*
 * Checks parseUnicastMacText, which reads six hex groups separated all by colons or all by dashes,
 * allowing spaces or tabs around each group. A group may carry leading zeros as long as its value
 * fits a byte: "000A" passes and "100" fails. Group addresses (odd first byte, as in 01:00:5E),
 * mixed or dotted separators, wrong group counts, empty groups, 0x prefixes and trailing text are
 * refused, and a refused text leaves the output as it was.
 */
#include "ZelConfig/MacAddressText.h"

#include <gtest/gtest.h>

TEST(MacAddressText, ReadsSixHexGroups)
{
    const struct {
        const wchar_t* text;
        MacAddress mac;
    } cases[] = {
        {L"00:1A:2B:3C:4D:5E", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {L"02:1a:2b:3c:4d:ff", {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0xFF}},
        {L"0 : 1 :2\t: 3:4 :5", {0, 1, 2, 3, 4, 5}},
        {L"000A:0:0:0:0:0", {0x0A, 0, 0, 0, 0, 0}},
        // As Windows shows an adapter's address.
        {L"26-C3-57-12-34-56", {0x26, 0xC3, 0x57, 0x12, 0x34, 0x56}},
        {L"0 - 1 -2\t- 3-4 -5", {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        MacAddress mac{};
        EXPECT_TRUE(parseUnicastMacText(c.text, mac)) << c.text;
        EXPECT_EQ(mac, c.mac) << c.text;
    }
}

TEST(MacAddressText, RefusesGroupAddressesAndOtherForms)
{
    for (const wchar_t* text : {L"01:00:5E:00:00:01", L"01-00-5E-00-00-01", L"00:1A-2B:3C:4D:5E",
                                L"00-1A-2B-3C-4D:5E", L"00.1A.2B.3C.4D.5E", L"00:1A:2B:3C:4D", L"00:1A:2B:3C:4D:5E:6F",
                                L"100:1A:2B:3C:4D:5E", L"00:1A:2B:3C:4D:5G", L"00::2B:3C:4D:5E", L"", L"0x0:0:0:0:0:0",
                                L"00:1A:2B:3C:4D:5E x", L"001A2B3C4D5E"}) {
        MacAddress mac{9, 9, 9, 9, 9, 9};
        EXPECT_FALSE(parseUnicastMacText(text, mac)) << text;
        EXPECT_EQ(mac, (MacAddress{9, 9, 9, 9, 9, 9})) << text;
    }
}
