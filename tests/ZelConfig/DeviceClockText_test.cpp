// The device clock as the device pages show it.
#include "ZelConfig/DeviceClockText.h"

#include <gtest/gtest.h>

namespace {

// Builds a hardware block with only bytes 6, 7 and 8 set; the switched-off cases below vary just
// these three bytes.
HwareBlock hardware(std::uint8_t byte6, std::uint8_t byte7, std::uint8_t byte8)
{
    HwareBlock block;
    block.bytes()[6] = byte6;
    block.bytes()[7] = byte7;
    block.bytes()[8] = byte8;
    return block;
}

} // namespace

TEST(DeviceClockText, ShowsDateAndMinuteWithoutSeconds)
{
    // The expected text shows RtcBlock taking a two-digit year, then month, day, hour, minute and
    // second: 23 becomes 2023, and the 59 seconds are dropped.
    const RtcBlock clock(23, 10, 30, 12, 47, 59);
    EXPECT_EQ(deviceClockHtml(&clock, false, HwareBlock()), L"2023/10/30 12:47");
    // Single-digit fields are zero-padded, so 5, 1, 2, 3, 4 gives 2005/01/02 03:04.
    const RtcBlock early(5, 1, 2, 3, 4, 5);
    EXPECT_EQ(deviceClockHtml(&early, false, HwareBlock()), L"2005/01/02 03:04");
}

TEST(DeviceClockText, WarnsOfAStoppedClock)
{
    // Passing true for the stopped flag puts the error-styled warning before the formatted time.
    const RtcBlock clock(23, 10, 30, 12, 47, 0);
    EXPECT_EQ(deviceClockHtml(&clock, true, HwareBlock()),
              L"<i class=\"errtext\">часы остановились</i> 2023/10/30 12:47");
}

TEST(DeviceClockText, WithoutClockTellsWhetherItIsSwitchedOff)
{
    EXPECT_EQ(deviceClockHtml(nullptr, false, hardware(3, 5, 0x01)), L"<i>часы отключены</i>");
    EXPECT_EQ(deviceClockHtml(nullptr, true, hardware(8, 200, 0x81)), L"<i>часы отключены</i>");
    EXPECT_EQ(deviceClockHtml(nullptr, false, hardware(3, 5, 0x00)), L"<i>время не установлено</i>");
    // The switch bit of an implausible hardware block is not believed.
    EXPECT_EQ(deviceClockHtml(nullptr, false, hardware(9, 5, 0x01)), L"<i>время не установлено</i>");
    // Byte 7 values of 5 and 200 are accepted but 1 and 201 are not, and byte 6 of 3 or 8 is
    // accepted but 9 is not.
    EXPECT_EQ(deviceClockHtml(nullptr, false, hardware(3, 1, 0x01)), L"<i>время не установлено</i>");
    EXPECT_EQ(deviceClockHtml(nullptr, false, hardware(3, 201, 0x01)), L"<i>время не установлено</i>");
}
