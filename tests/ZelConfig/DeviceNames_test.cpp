// The device's name and its inputs' names travel in the device's own letters
// (Windows-1251) whatever the PC's code page: these tests run once with the
// Russian code page and once more with a Western one (ZEL_EXPECTED_ACP says
// which the run asks for). A name with a character outside those letters is
// marked and nothing is written. Through the settings page and the device
// view, against the simulated device.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SettingsPageFixture.h"
#include "ZelHost/DeviceNameText.h"

namespace {

// ЗЕЛ Р20 keeps no device strings: its input names live in the input blocks.
constexpr std::uint8_t kP20Type = 'f';
constexpr std::uint8_t kP20Variant = 0;
constexpr const wchar_t* kRefusedForm = L"Исправьте отмеченные поля";

std::string cp1251(const std::wstring& text)
{
    std::string bytes;
    EXPECT_TRUE(deviceNameBytes(text, text.size(), bytes));
    return bytes;
}

class DeviceNamesTest : public SettingsPageTest {
protected:
    void SetUp() override
    {
        const char* expected = std::getenv("ZEL_EXPECTED_ACP");
        ASSERT_EQ(GetACP(), expected ? std::strtoul(expected, nullptr, 10) : 1251u) << "the PC's code page of the run";
    }

    // The name bytes the simulated device holds at that offset of the block.
    std::string heldName(std::uint16_t block, std::size_t at, std::size_t length)
    {
        const std::vector<std::uint8_t> bytes = simBlock(block);
        std::string name(bytes.begin() + at, bytes.begin() + at + length);
        return name.substr(0, name.find('\0'));
    }
    bool marked(const wchar_t* id) const { return element(id)->className().find(L"errhilite") != std::wstring::npos; }
    std::wstring status(const wchar_t* button) const { return text((std::wstring(button) + L"_status").c_str()); }
};

TEST_F(DeviceNamesTest, TheDeviceNameAndInputNamesRoundTripInTheDevicesLetters)
{
    addDevice(kP20Type, kP20Variant);
    openSettings();
    EXPECT_EQ(element(L"dev_name")->value(), DeviceFixture::kName);
    EXPECT_EQ(element(L"inp_name2")->value(), DeviceFixture::kInputNames[0]);

    element(L"dev_name")->setValue(L"Насосная №2");
    ASSERT_TRUE(press(L"btnApplyIdentifiers"));
    ASSERT_TRUE(waitForCommit(0x2A00));
    EXPECT_EQ(status(L"btnApplyIdentifiers"), L"Запись успешно произведена");
    EXPECT_EQ(heldName(2000, 12, 16), cp1251(L"Насосная №2"));

    element(L"inp_name2")->setValue(L"Ёмкость");
    ASSERT_TRUE(press(L"btnApplyPins"));
    ASSERT_TRUE(waitForCommit(0x2000));
    EXPECT_EQ(heldName(2800, 0, 8), cp1251(L"Ёмкость"));

    // The device view names both as the device holds them.
    ASSERT_TRUE(open(L"log.html?dev=" + std::to_wstring(m_endpointId)));
    ASSERT_TRUE(tickUntil([&] {
        window().refreshLiveValues();
        return element(L"AIs")->innerText().find(L"Ёмкость") != std::wstring::npos;
    }));
    EXPECT_EQ(text(L"module_name"), L"Насосная №2 (#17)");
}

// A name the device cannot hold as it stands: a character outside its
// letters, more letters than its room, a control character.
TEST_F(DeviceNamesTest, ANameTheDeviceCannotHoldIsMarkedAndNotWritten)
{
    addDevice(kP20Type, kP20Variant);
    openSettings();
    const std::size_t writes = m_line.bus().writeRequestCount(kAddress);
    const struct {
        const wchar_t* field;
        const wchar_t* button;
        const wchar_t* name;
    } cases[] = {
        {L"dev_name", L"btnApplyIdentifiers", L"Насос \u2713 \u6CF5"},
        {L"inp_name2", L"btnApplyPins", L"Ёмк\u00E9"},
        {L"dev_name", L"btnApplyIdentifiers", L"Насосная станция1"},
        {L"dev_name", L"btnApplyIdentifiers", L"Насос\u0001"},
        {L"inp_name2", L"btnApplyPins", L"Резервуар"},
        {L"inp_name2", L"btnApplyPins", L"Бак\u007F"},
    };
    for (const auto& c : cases) {
        const std::wstring before = element(c.field)->value();
        element(c.field)->setValue(c.name);
        ASSERT_TRUE(press(c.button));
        EXPECT_EQ(status(c.button), kRefusedForm) << qv4::StringRef(c.button).toString();
        EXPECT_TRUE(marked(c.field)) << qv4::StringRef(c.field).toString();
        element(c.field)->setValue(before);
    }
    ASSERT_TRUE(drainCommands());
    EXPECT_EQ(m_line.bus().writeRequestCount(kAddress), writes);
    EXPECT_EQ(heldName(2000, 12, 16), DeviceFixture::kNameBytes);
}

} // namespace
