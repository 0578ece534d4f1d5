// The identifiers tab and the device clock of the settings page, against a
// simulated device.
#include <windows.h>

#include <array>
#include <string>

#include "SelectChoice.h"
#include "SettingsPageFixture.h"

namespace {

class IdentifiersTabTest : public SettingsPageTest {
protected:
    void SetUp() override
    {
        addDevice();
        openSettings();
    }

    void type(const wchar_t* id, const wchar_t* text) { element(id)->setValue(text); }
    bool marked(const wchar_t* id) const { return element(id)->className().find(L"errhilite") != std::wstring::npos; }
    // The form's own checks refused the save, and the status says so.
    bool nothingWritten() const
    {
        return AppWindowTestAccess::pendingWriteButton(const_cast<IdentifiersTabTest*>(this)->window()).empty() &&
               text(L"btnApplyIdentifiers_status") == L"Исправьте отмеченные поля";
    }
};

} // namespace

TEST_F(IdentifiersTabTest, ShowsTheDeviceIdentifiersAndUnlocksThem)
{
    EXPECT_EQ(element(L"dev_name")->value(), DeviceFixture::kName);
    EXPECT_EQ(element(L"modbusid")->value(), L"17");
    EXPECT_EQ(selectedOptionValue(*element(L"rs485_baud_rate")), L"19200");
    EXPECT_FALSE(element(L"dev_name")->hasAttribute(L"readonly"));
    EXPECT_FALSE(element(L"modbusid")->hasAttribute(L"readonly"));
    EXPECT_FALSE(element(L"rs485_baud_rate")->hasAttribute(L"disabled"));
    // The model keeps device strings: the description rows are shown.
    EXPECT_EQ(element(L"row_str_desc")->styleText().find(L"none"), std::wstring::npos);
}

TEST_F(IdentifiersTabTest, AppliesTheNameToTheDeviceHeader)
{
    type(L"dev_name", L"Насосная");
    type(L"modbusid", L" 17\t");
    ASSERT_TRUE(press(L"btnApplyIdentifiers"));
    EXPECT_FALSE(marked(L"modbusid"));
    ASSERT_TRUE(waitForCommit(0x2A00));
    const std::vector<std::uint8_t> header = simBlock(2000);
    ASSERT_EQ(header.size(), 28u);
    EXPECT_EQ(std::string(header.begin() + 12, header.begin() + 20), "\xCD\xE0\xF1\xEE\xF1\xED\xE0\xFF");
    EXPECT_EQ(header[20], 0);
    EXPECT_EQ(text(L"btnApplyIdentifiers_status"), L"Запись успешно произведена");
    // The general block (address and speed) did not change, so it was not written.
    EXPECT_EQ(simBlock(2200)[2], 17);
}

TEST_F(IdentifiersTabTest, AModbusIdOutsideItsRangeIsMarkedAndNothingIsWritten)
{
    for (const wchar_t* value : {L"12abc", L"251", L"0", L"", L"1 7"}) {
        type(L"modbusid", value);
        ASSERT_TRUE(press(L"btnApplyIdentifiers"));
        EXPECT_TRUE(marked(L"modbusid")) << value;
        EXPECT_TRUE(nothingWritten()) << value;
    }
    type(L"modbusid", L"250");
    chooseOption(*element(L"rs485_baud_rate"), L"230400"); // also refused: the id is then unmarked, the speed marked
    ASSERT_TRUE(press(L"btnApplyIdentifiers"));
    EXPECT_FALSE(marked(L"modbusid"));
    EXPECT_TRUE(marked(L"rs485_baud_rate"));
    EXPECT_TRUE(nothingWritten());
}

// 3600 and 0 are multiples of 1200 but no speed code of the device: the
// writer would refuse them after the description was sent.
TEST_F(IdentifiersTabTest, ASpeedMustBeOneTheDeviceKnows)
{
    for (const wchar_t* value : {L"19201", L"230400", L"fast", L"3600", L"0"}) {
        chooseOption(*element(L"rs485_baud_rate"), value);
        ASSERT_TRUE(press(L"btnApplyIdentifiers"));
        EXPECT_TRUE(marked(L"rs485_baud_rate")) << value;
        EXPECT_TRUE(nothingWritten()) << value;
    }
    chooseOption(*element(L"rs485_baud_rate"), L"19200");
    ASSERT_TRUE(press(L"btnApplyIdentifiers"));
    EXPECT_FALSE(marked(L"rs485_baud_rate"));
    EXPECT_EQ(text(L"btnApplyIdentifiers_status"), L"Сохранение настроек ...");
    EXPECT_TRUE(waitForCommit(0x2A00));
}

TEST_F(IdentifiersTabTest, ShowsTheDeviceClock)
{
    // The fixture's clock starts at 2024/03/06 16:12:09 and runs on; the
    // page polls it as soon as the device is chosen.
    EXPECT_TRUE(tickUntil([&] { return text(L"rtc_time").starts_with(L"2024/03/06 16:"); })) << text(L"rtc_time");
}

TEST_F(IdentifiersTabTest, SetsTheDeviceClockFromThePc)
{
    struct Case {
        const wchar_t* command;
        int minute; // -1: the PC's
    };
    // A minute the clock cannot hold is refused: nothing is written.
    EXPECT_FALSE(follow(pageUrl(L"@rtcSync60")));
    EXPECT_TRUE(logHas("Malformed command"));
    EXPECT_EQ(text(L"btnApplyRTC_status"), L"");

    for (const Case c : {Case{L"@rtcSync7", 7}, Case{L"@rtcSync", -1}}) {
        SYSTEMTIME before = {};
        GetLocalTime(&before);
        follow(pageUrl(c.command));
        std::array<std::uint8_t, 6> clock = {};
        const int expectedMinute = c.minute >= 0 ? c.minute : before.wMinute;
        EXPECT_TRUE(tickUntil([&] {
            m_line.bus().withDevice(kAddress, [&](SimDevice& d) { clock = d.clock(m_line.bus().now()); });
            return clock[0] == before.wYear - 2000 && clock[4] == expectedMinute;
        })) << c.command;
        EXPECT_EQ(clock[1], before.wMonth) << c.command;
        EXPECT_EQ(clock[2], before.wDay) << c.command;
        EXPECT_EQ(clock[3], before.wHour) << c.command;
        if (c.minute >= 0) {
            EXPECT_LE(clock[5], c.minute + 2) << c.command;
        }
        EXPECT_TRUE(tickUntil([&] { return text(L"btnApplyRTC_status") == L"Запись успешно произведена"; }))
            << c.command;
    }
}
