// The settings page follows the device image: it builds no write on what
// the image does not hold from the device (after a restart, on a device just
// followed to a new entry), shows the device's values again after a refused
// write, never writes a string the device does not keep, refuses a text that
// does not fit before anything is written, and lays itself out again when
// the header comes back. Against the simulator, with its fault knobs.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SelectChoice.h"
#include "SettingsPageFixture.h"
#include "ZelHost/BlockFiling.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "tools/simulator/SimFaults.h"

namespace {

constexpr const wchar_t* kSaving = L"Сохранение настроек ...";
constexpr const wchar_t* kDone = L"Запись успешно произведена";
constexpr const wchar_t* kNotRead = L"Настройки устройства ещё не прочитаны";
constexpr const wchar_t* kTooLong = L"Текст не помещается в памяти устройства";
constexpr std::uint8_t kIllegalValue = 3;

const wchar_t* const kButtons[] = {L"btnApplyIdentifiers", L"btnApplyPins",     L"btnApplyOutputs",
                                   L"btnApplyEthernet",    L"btnApplySecurity", L"btnApplySim"};

// Every block and string of the simulated device, and its string commit.
struct DeviceMemory {
    std::map<int, std::vector<std::uint8_t>> areas; // blocks by first register, strings by 5000 + id
    std::uint16_t commit = 0;
    bool operator==(const DeviceMemory&) const = default;
};

class SettingsFollowImageTest : public SettingsPageTest {
protected:
    DeviceMemory memory()
    {
        DeviceMemory m;
        m_line.bus().withDevice(kAddress, [&](SimDevice& d) {
            for (int reg = 1800; reg < 4400; ++reg) {
                if (std::vector<std::uint8_t> block = d.block(static_cast<std::uint16_t>(reg)); !block.empty())
                    m.areas[reg] = block;
            }
            for (int id = 0; id < 399; ++id) {
                if (std::vector<std::uint8_t> slot = d.stringSlot(id); !slot.empty())
                    m.areas[5000 + id] = slot;
            }
            m.commit = d.stringCommit();
        });
        return m;
    }

    void withImage(const std::function<void(ZelEndpointBackend&)>& f)
    {
        std::lock_guard<std::recursive_mutex> lock(m_line.connection()->mutex());
        f(*m_line.connection()->endpointById(m_endpointId));
    }

    // As a save that restarts the device leaves it: silent, its image reset.
    void restart()
    {
        SimFaults silent;
        silent.silent = true;
        m_line.bus().setFaults(kAddress, silent);
        withImage([](ZelEndpointBackend& e) { e.resetImage(); });
    }

    // The header alone back in the image, as its first read after a restart.
    void headerBack()
    {
        const std::vector<std::uint8_t> header = simBlock(2000);
        withImage([&](ZelEndpointBackend& e) { fileHoldingBlock(e, 2000, ByteCursor(header.data(), header.size())); });
    }

    // The page looks at the image on its own, four times a second.
    void look() { window().refreshLiveValues(); }

    // Asks for the string now rather than in the strings loader's turn, and
    // waits until the device refused it.
    bool stringRefused(int id)
    {
        m_line.connection()->postReadString(m_endpointId, id);
        const std::wstring field = L"strf_" + std::to_wstring(id);
        return tickUntil([&] {
            look();
            return value(field.c_str()) == L"не поддерживается";
        });
    }

    // Presses the button and waits for the save's result.
    void save(const wchar_t* button, const wchar_t* result)
    {
        ASSERT_TRUE(press(button)) << button;
        ASSERT_TRUE(tickUntil([&] { return status(button) != kSaving; })) << button;
        EXPECT_EQ(status(button), result) << button;
    }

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
    std::wstring status(const wchar_t* button) const { return text((std::wstring(button) + L"_status").c_str()); }
    bool shown(const wchar_t* id) const { return element(id)->styleText().find(L"none") == std::wstring::npos; }

    // The user's changes on every tab.
    void editEveryTab()
    {
        element(L"dev_name")->setValue(L"Насосная");
        chooseOption(*element(L"rs485_baud_rate"), L"9600");
        chooseOption(*element(L"inp_type4"), L"x");
        element(L"snmp_port")->setValue(L"1161");
        element(L"sec_coils")->setChecked(!element(L"sec_coils")->checked());
        element(L"sms_min_interval")->setValue(L"9");
    }
};

// The form of each tab stays as the user left it, but the blocks it came
// from are not the device's any more: every save is refused before it
// posts anything, while the image is reset and with only the header read
// again; the fields then empty and lock.
TEST_F(SettingsFollowImageTest, ASaveDuringARestartWritesNothing)
{
    addDevice();
    openSettings();
    editEveryTab();
    const DeviceMemory before = memory();

    restart();
    for (const wchar_t* button : kButtons) {
        ASSERT_TRUE(press(button)) << button;
        EXPECT_EQ(status(button), kNotRead) << button;
    }
    look();
    for (const wchar_t* id : {L"dev_name", L"rs485_baud_rate", L"inp_type4", L"snmp_port", L"sec_coils", L"sms_min_interval"}) {
        EXPECT_TRUE(locked(id)) << id;
        EXPECT_EQ(value(id), id == std::wstring(L"inp_type4") || id == std::wstring(L"rs485_baud_rate") ? L"(none)" : L"")
            << id;
    }

    headerBack();
    look();
    EXPECT_FALSE(locked(L"dev_name"));
    for (const wchar_t* button : kButtons) {
        ASSERT_TRUE(press(button)) << button;
        EXPECT_EQ(status(button), kNotRead) << button;
    }
    m_line.bus().setFaults(kAddress, SimFaults{});
    settle();
    EXPECT_TRUE(memory() == before);
}

// A device followed to a new address gets a new entry, empty until read:
// the page shows nothing of the old one and writes nothing.
TEST_F(SettingsFollowImageTest, ADeviceFollowedToANewEntryShowsNothingUntilRead)
{
    addDevice();
    openSettings();
    editEveryTab();
    const DeviceMemory before = memory();
    const std::int32_t moved = m_line.connection()->addEndpoint(std::make_shared<ZelEndpointBackend>(0, 18));
    AppWindowTestAccess::activeEndpointId(window()) = moved;
    look();
    for (const wchar_t* id : {L"dev_name", L"modbusid", L"inp_type4", L"ipaddr", L"sec_coils", L"sim_pin_code"})
        EXPECT_TRUE(locked(id)) << id;
    for (const wchar_t* button : kButtons) {
        ASSERT_TRUE(press(button)) << button;
        EXPECT_EQ(status(button), kNotRead) << button;
    }
    settle();
    EXPECT_TRUE(memory() == before);
}

// A refused write leaves the device as it was, and the page shows what the
// device holds: the refused value is gone, and the next save writes again.
TEST_F(SettingsFollowImageTest, ARefusedWriteShowsTheDevicesValueAndTheNextSaveWritesAgain)
{
    addDevice();
    openSettings();
    const struct {
        const wchar_t* button;
        const wchar_t* select;
        int block;
        const wchar_t* refused;
        const wchar_t* held;
    } cases[] = {
        {L"btnApplyPins", L"inp_type4", 2802, L"x", L"D"}, // key 4: input 2
        {L"btnApplyIdentifiers", L"rs485_baud_rate", 2200, L"9600", L"19200"},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> before = simBlock(static_cast<std::uint16_t>(c.block));
        refuseWritesTo(c.block, kIllegalValue);
        chooseOption(*element(c.select), c.refused);
        save(c.button, L"Неверные значения");
        EXPECT_TRUE(tickUntil([&] {
            look();
            return !locked(c.select) && value(c.select) == c.held;
        })) << c.button;
        EXPECT_EQ(simBlock(static_cast<std::uint16_t>(c.block)), before) << c.button;
        m_line.bus().setFaults(kAddress, SimFaults{});
    }
    // The input again, now taken (the new speed would restart the device).
    chooseOption(*element(L"inp_type4"), L"x");
    save(L"btnApplyPins", kDone);
    EXPECT_EQ(simBlock(2802)[8], 'x');
    EXPECT_EQ(device().inputConfig(2).unit(), 'x');
}

// A firmware without a string refuses to give it: its field says so and stays
// locked, and the saves of its tab post it never, so they end on success.
TEST_F(SettingsFollowImageTest, AStringTheDeviceDoesNotKeepIsNeverWritten)
{
    addDevice(DeviceFixture::kType, DeviceFixture::kVariant,
              [](SimDeviceSpec& spec) { spec.missingStrings = {11, 112}; });
    openSettings();
    for (int id : {11, 112}) {
        ASSERT_TRUE(stringRefused(id)) << id;
        const std::wstring field = L"strf_" + std::to_wstring(id);
        EXPECT_TRUE(locked(field.c_str())) << id;
        EXPECT_EQ(value(field.c_str()), L"не поддерживается") << id;
    }

    element(L"dev_name")->setValue(L"Насосная");
    element(L"sms_min_interval")->setValue(L"9");
    for (const wchar_t* button : {L"btnApplyIdentifiers", L"btnApplySim"})
        save(button, kDone);
    EXPECT_EQ(device().deviceName(), L"Насосная");
    EXPECT_EQ(simBlock(4200)[13], 9);
}

// A description longer than its slot: the field is marked, the status says
// why, and nothing of the save is posted.
TEST_F(SettingsFollowImageTest, ATextThatDoesNotFitIsRefusedBeforeAnythingIsWritten)
{
    addDevice();
    openSettings();
    element(L"dev_name")->setValue(L"Насосная");
    typeString(11, std::wstring(63, L'Щ')); // the 64-byte slot holds 62
    const DeviceMemory before = memory();
    ASSERT_TRUE(press(L"btnApplyIdentifiers"));
    EXPECT_EQ(status(L"btnApplyIdentifiers"), kTooLong);
    EXPECT_NE(element(L"strf_11")->className().find(L"errhilite"), std::wstring::npos);
    EXPECT_FALSE(element(L"btnApplyIdentifiers")->hasAttribute(L"disabled"));
    settle();
    EXPECT_TRUE(memory() == before);
}

// "Готово" after a reset opens the page on a reset image: once the header is
// back, every tab the model has is shown, with its rows and choices, and the
// rules are read again.
TEST_F(SettingsFollowImageTest, APageOpenedOnAResetImageIsCompleteOnceTheHeaderIsBack)
{
    addDevice();
    restart();
    openSettings();
    EXPECT_FALSE(shown(L"ethernetTab"));
    EXPECT_EQ(element(L"inputlist")->descendants(L"tr").size(), 1u) << "the header row only";
    EXPECT_NE(element(L"eth_server_mode_mqtt"), nullptr) << "no model yet: nothing is taken away";

    m_line.bus().setFaults(kAddress, SimFaults{});
    m_line.connection()->postLoad();
    ASSERT_TRUE(tickUntil([&] {
        look();
        return shown(L"ethernetTab");
    }));
    for (const wchar_t* tab : {L"secTab", L"simTab"})
        EXPECT_TRUE(shown(tab)) << tab;
    EXPECT_EQ(element(L"inputlist")->descendants(L"tr").size(), 10u);
    EXPECT_EQ(element(L"eth_server_mode_mqtt"), nullptr);
    EXPECT_NE(element(L"eth_server_mode_snmp"), nullptr);
    ASSERT_TRUE(tickUntil([&] { return !locked(L"inp_type3") && !locked(L"ipaddr") && !locked(L"sec_coils"); }));
    ASSERT_TRUE(tickUntil([&] { return text(L"alg2text").find(L"Загружается") == std::wstring::npos; }));
}

} // namespace
