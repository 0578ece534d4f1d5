// A save the device refuses leaves its block unread; the page reads it again
// at once, ahead of the background reads that fill the page when it opens,
// so the tab refills (with the user's choice, which the device has not
// changed) before the user presses again. Over the simulator's Modbus TCP
// server, with the program's strings loader and recovery worker at work.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "SelectChoice.h"
#include "SettingsPageFixture.h"
#include "ZelHost/ZelConnectionRecoveryWorker.h"
#include "ZelHost/ZelStringsLoader.h"

namespace {

constexpr std::uint8_t kIllegalValue = 3;
constexpr const wchar_t* kSaving = L"Сохранение настроек ...";
// What a user waiting for the tab would call "at once".
constexpr auto kRefillLimit = std::chrono::milliseconds(1500);

class RefusedSaveRefillTest : public SettingsPageTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_line.switchToNetwork());
        m_line.connection()->addWorker(std::make_shared<ZelConnectionRecoveryWorker>());
        m_line.connection()->addWorker(std::make_shared<ZelStringsLoader>());
        m_line.connection()->addWorker(m_marks);
    }

    std::wstring status(const wchar_t* button) const { return text((std::wstring(button) + L"_status").c_str()); }
    bool locked(const wchar_t* id) const
    {
        const fakedom::Node* node = element(id);
        return node->hasAttribute(node->is(L"select") ? L"disabled" : L"readonly");
    }
    std::wstring value(const wchar_t* id) const
    {
        const fakedom::Node* node = element(id);
        return node->is(L"select") ? selectedOptionValue(*node) : node->value();
    }
    void edit(const wchar_t* id, const wchar_t* text)
    {
        fakedom::Node* node = element(id);
        if (node->is(L"select"))
            chooseOption(*node, text);
        else
            node->setValue(text);
    }
    bool saved(const wchar_t* button, const wchar_t* result)
    {
        return press(button) && tickUntil([&] { return status(button) != kSaving; }) && status(button) == result;
    }
};

TEST_F(RefusedSaveRefillTest, ARefusedTabRefillsWithinASecond)
{
    addDevice();
    openSettings();
    // A taken speed or server setting restarts the device: those are not
    // saved again here.
    const struct {
        const wchar_t* button;
        std::uint16_t block;
        const wchar_t* field;
        const wchar_t* edit;
        bool restarts;
    } cases[] = {
        {L"btnApplyIdentifiers", 2200, L"rs485_baud_rate", L"9600", true},
        {L"btnApplyPins", 2802, L"inp_type4", L"x", false},
        {L"btnApplySecurity", 1800, L"sec_tcp_access", L"2", false},
        {L"btnApplySim", 4200, L"sms_min_interval", L"9", false},
        {L"btnApplyEthernet", 4000, L"ntp_period", L"7", true},
    };
    for (const auto& c : cases) {
        const std::string name = qv4::StringRef(c.button).toString();
        refuseWritesTo(c.block, kIllegalValue);
        edit(c.field, c.edit);
        ASSERT_TRUE(saved(c.button, L"Неверные значения")) << name;
        const auto refused = std::chrono::steady_clock::now();
        ASSERT_TRUE(tickUntil([&] {
            window().refreshLiveValues();
            return device().isBlockRead(c.block) && !locked(c.field);
        })) << name;
        const auto blank = std::chrono::steady_clock::now() - refused;
        std::printf("%s: blank for %lld ms after the refusal\n", name.c_str(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(blank).count()));
        EXPECT_LT(blank, kRefillLimit) << name;
        EXPECT_EQ(value(c.field), c.edit) << name;

        // The next press finds its blocks read, and writes.
        m_line.bus().setFaults(kAddress, SimFaults{});
        if (!c.restarts) {
            EXPECT_TRUE(saved(c.button, L"Запись успешно произведена")) << name;
        }
    }
}

} // namespace
