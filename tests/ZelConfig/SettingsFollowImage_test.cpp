// The settings page follows the device image: it builds no write on what
// the image does not hold from the device (after a restart, on a device just
// followed to a new entry, a block gone unread while the save is made), shows
// the device's values again after a refused write, empties and locks every
// kind of field whose block is not read, keeps the user's choice of server
// through refills, never writes a string the device does not keep, refuses
// a text that does not fit before anything is written, and lays itself out
// again when the header comes back. The device view shows only what was
// read. Against the simulator, with its fault knobs.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SelectChoice.h"
#include "SettingsPageFixture.h"
#include "ZelHost/BlockFiling.h"
#include "ZelHost/ZelConnectionRecoveryWorker.h"
#include "ZelHost/ZelEndpointWrite.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "tools/simulator/SimFaults.h"

namespace {

constexpr const wchar_t* kSaving = L"Сохранение настроек ...";
constexpr const wchar_t* kDone = L"Запись успешно произведена";
constexpr const wchar_t* kNotRead = L"Настройки устройства ещё не прочитаны";
constexpr const wchar_t* kTooLong = L"Текст не помещается в памяти устройства";
constexpr const wchar_t* kRefusedForm = L"Исправьте отмеченные поля";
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

    // A select, a check box: disabled; any other input: read-only.
    bool locked(const wchar_t* id) const
    {
        const fakedom::Node* node = element(id);
        const bool disables = node->is(L"select") || node->attribute(L"type") == L"checkbox";
        return node->hasAttribute(disables ? L"disabled" : L"readonly");
    }
    std::wstring value(const wchar_t* id) const
    {
        const fakedom::Node* node = element(id);
        return node->is(L"select") ? selectedOptionValue(*node) : node->value();
    }
    std::wstring status(const wchar_t* button) const { return text((std::wstring(button) + L"_status").c_str()); }
    bool shown(const wchar_t* id) const { return element(id)->styleText().find(L"none") == std::wstring::npos; }

    // The block as the device holds it, filed into the image as a read of
    // it would file it.
    void blockBack(std::uint16_t firstRegister)
    {
        const std::vector<std::uint8_t> block = simBlock(firstRegister);
        withImage([&](ZelEndpointBackend& e) {
            fileHoldingBlock(e, firstRegister, ByteCursor(block.data(), block.size()));
        });
    }

    std::size_t writesReceived() { return m_line.bus().writeRequestCount(kAddress); }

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
    const std::size_t writes = writesReceived();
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
    // A silent device changes nothing whatever it is sent: what counts is
    // that it was sent nothing, then or once it answers again.
    m_line.bus().setFaults(kAddress, SimFaults{});
    ASSERT_TRUE(drainCommands());
    EXPECT_EQ(writesReceived(), writes);
    EXPECT_TRUE(memory() == before);
}

// A browser lets the user tick a read-only check box: the check boxes and
// selects of a block not read are disabled and show nothing, on every tab;
// each fills again once its block is back, with the user's tick while the
// device's is the one it was changed on.
TEST_F(SettingsFollowImageTest, AfterARestartEveryCheckBoxAndSelectIsDisabledAndEmptyUntilItsBlockIsBack)
{
    addDevice();
    openSettings();
    const std::vector<std::uint8_t> security = simBlock(1800);
    for (const wchar_t* id : {L"sec_coils", L"sec_rtc", L"snmp_write_coils", L"http_hide_unused_inputs"})
        element(id)->setChecked(!element(id)->checked());

    const auto choices = [this] {
        std::vector<fakedom::Node*> nodes;
        for (fakedom::Node* node : page()->elements()) {
            if (node->is(L"select") || (node->is(L"input") && node->attribute(L"type") == L"checkbox"))
                nodes.push_back(node);
        }
        return nodes;
    };
    const auto expectEmptyAndLocked = [&](const char* when) {
        for (const fakedom::Node* node : choices()) {
            EXPECT_TRUE(node->hasAttribute(L"disabled")) << when << ": " << qv4::StringRef(node->id()).toString();
            const bool empty = node->is(L"select") ? node->selectedIndex() < 0 : !node->checked();
            EXPECT_TRUE(empty) << when << ": " << qv4::StringRef(node->id()).toString();
        }
    };
    ASSERT_GE(choices().size(), 15u);
    restart();
    look();
    expectEmptyAndLocked("restarted");
    headerBack();
    look();
    expectEmptyAndLocked("only the header back");

    blockBack(1800);
    look();
    // Bits 0 and 2 of the protection word: outputs and clock protected; the
    // user changed both.
    EXPECT_FALSE(locked(L"sec_coils"));
    EXPECT_EQ(element(L"sec_coils")->checked(), (security[6] & 0x01) == 0);
    EXPECT_EQ(element(L"sec_rtc")->checked(), (security[6] & 0x04) == 0);
    EXPECT_EQ(value(L"sec_tcp_access"), L"1");
    EXPECT_TRUE(locked(L"snmp_write_coils")) << "the servers block is not back";
    m_line.bus().setFaults(kAddress, SimFaults{});
    save(L"btnApplySecurity", kDone);
    EXPECT_EQ(simBlock(1800)[6], security[6] ^ 0x05);
}

// The tabs check their blocks before they read the form; the block is made
// unread right after that check (as a restart on the connection's thread
// may), when the save begins: the save ends as failed, and nothing of it
// reaches the device, not even the strings posted before the blocks.
TEST_F(SettingsFollowImageTest, ABlockUnreadAfterThePagesCheckEndsTheSaveWithNothingSent)
{
    addDevice();
    openSettings();
    editEveryTab();
    typeString(11, L"Цех 2");
    typeString(42, L"Лампа");
    const struct {
        const wchar_t* button;
        std::uint16_t block;
    } cases[] = {
        {L"btnApplyIdentifiers", 2000}, {L"btnApplyPins", 2802},     {L"btnApplyOutputs", 2000},
        {L"btnApplyEthernet", 2400},    {L"btnApplySecurity", 1800}, {L"btnApplySim", 4200},
        {L"btnApplyRTC", 2000},
    };
    const std::size_t writes = writesReceived();
    for (const auto& c : cases) {
        page()->onAction = [&](const fakedom::Action& action) {
            if (action.target == c.button && action.operation == L"disabled" && action.value == L"true")
                withImage([&](ZelEndpointBackend& e) { e.markBlockUnread(c.block); });
        };
        ASSERT_TRUE(press(c.button)) << c.button;
        page()->onAction = nullptr;
        EXPECT_EQ(status(c.button), kNotRead) << c.button;
        EXPECT_FALSE(element(c.button)->hasAttribute(L"disabled")) << c.button;
        blockBack(c.block);
        look();
    }
    ASSERT_TRUE(drainCommands());
    EXPECT_EQ(writesReceived(), writes);
}

// A string the page checked becomes one the device does not keep before the
// writers run (its read was refused meanwhile): the string writer refuses
// it, and the save ends as failed, never on success, with the string left
// as the device holds it.
TEST_F(SettingsFollowImageTest, AStringTheWriterRefusesFailsTheSave)
{
    addDevice();
    openSettings();
    const struct {
        const wchar_t* button;
        int string;
    } cases[] = {
        {L"btnApplyIdentifiers", 11}, {L"btnApplyPins", 22}, {L"btnApplyOutputs", 41},
        {L"btnApplyEthernet", 171},   {L"btnApplySim", 111},
    };
    for (const auto& c : cases) {
        typeString(c.string, L"Новое");
        std::vector<std::uint8_t> slot;
        m_line.bus().withDevice(kAddress, [&](SimDevice& d) { slot = d.stringSlot(c.string); });
        page()->onAction = [&](const fakedom::Action& action) {
            if (action.target == c.button && action.operation == L"disabled" && action.value == L"true")
                withImage([&](ZelEndpointBackend& e) { e.markStringUnsupported(c.string); });
        };
        ASSERT_TRUE(press(c.button)) << c.button;
        page()->onAction = nullptr;
        ASSERT_TRUE(tickUntil([&] { return status(c.button) != kSaving; })) << c.button;
        EXPECT_EQ(status(c.button), L"Ошибка записи (254)") << c.button;
        ASSERT_TRUE(drainCommands());
        m_line.bus().withDevice(kAddress, [&](SimDevice& d) { EXPECT_EQ(d.stringSlot(c.string), slot) << c.string; });
    }
}

// The device view shows what the image holds from the device, and nothing
// else: a block not read shows no data, never the filler of a reset image,
// and the view follows the image as blocks turn unread.
TEST_F(SettingsFollowImageTest, TheDeviceViewShowsOnlyWhatWasRead)
{
    addDevice();
    ASSERT_TRUE(open(L"log.html?dev=" + std::to_wstring(m_endpointId)));
    settle();
    EXPECT_EQ(text(L"inf_modbus_mode"), L"Только чтение состояний");
    EXPECT_EQ(text(L"inf_server_mode"), L"SNMP");
    EXPECT_EQ(text(L"inf_snmp_port"), L"161");

    const wchar_t* const everyValue[] = {L"inf_model",       L"inf_serial",      L"inf_uploaded",
                                         L"inf_ipaddr",      L"inf_macaddr",     L"inf_modbus_mode",
                                         L"inf_modbus_port", L"inf_server_mode", L"inf_http_port",
                                         L"inf_snmp_port",   L"inf_snmp_trap_port", L"inf_mqtt_port"};
    restart();
    look();
    for (const wchar_t* id : everyValue)
        EXPECT_EQ(text(id), L"нет данных") << qv4::StringRef(id).toString();

    // The network read before the security, servers and SIM blocks, which
    // the device does not give for now.
    headerBack();
    blockBack(2400);
    look();
    EXPECT_EQ(text(L"inf_model"), DeviceFixture::kModelName);
    EXPECT_EQ(text(L"inf_ipaddr"), L"192.168.1.77");
    for (const wchar_t* id : {L"inf_modbus_mode", L"inf_server_mode", L"inf_snmp_port"})
        EXPECT_EQ(text(id), L"нет данных") << qv4::StringRef(id).toString();

    blockBack(1800);
    blockBack(4000);
    look();
    EXPECT_EQ(text(L"inf_modbus_mode"), L"Только чтение состояний");
    EXPECT_EQ(text(L"inf_server_mode"), L"SNMP");
    // A block made unread again (a failed write) shows no data at once.
    withImage([](ZelEndpointBackend& e) {
        e.markBlockUnread(1800);
        e.markBlockUnread(4000);
    });
    look();
    for (const wchar_t* id : {L"inf_modbus_mode", L"inf_server_mode", L"inf_snmp_port"})
        EXPECT_EQ(text(id), L"нет данных") << qv4::StringRef(id).toString();
}

// Unsaved edits on three tabs (a security level, an SMS interval, the
// description) across a restart of the device: each comes back once its
// block or string is read again, since the device still holds the value it
// was made on; the SMS interval, which the device changed meanwhile, shows
// the device's new value, marked.
class KeptEditsTest : public SettingsFollowImageTest {
protected:
    static constexpr std::size_t kSmsIntervalByte = 13;

    void editThreeTabs()
    {
        chooseOption(*element(L"sec_tcp_access"), L"2");
        element(L"sms_min_interval")->setValue(L"9");
        typeString(11, L"Цех 2");
    }
    // The device's SMS interval set by someone else: the image knows nothing of it.
    void deviceChangesSmsInterval(std::uint8_t interval)
    {
        std::vector<std::uint8_t> sim = simBlock(4200);
        sim[kSmsIntervalByte] = interval;
        const WritePacket write = makeWriteBlockPacket(4200, sim.data(), sim.size());
        m_line.bus().withDevice(kAddress, [&](SimDevice& d) { d.answer(write, 0); });
    }
    // Once the page has read again what it shows, the fields are filled.
    bool refilled()
    {
        m_line.connection()->postReadString(m_endpointId, 11);
        return tickUntil([&] {
            look();
            return !locked(L"sec_tcp_access") && !locked(L"sms_min_interval") && !locked(L"strf_11");
        });
    }
    bool changedMark(const wchar_t* id) const
    {
        return element(id)->className().find(L"devchanged") != std::wstring::npos;
    }
    void expectEditsBack(bool smsChanged)
    {
        EXPECT_EQ(value(L"sec_tcp_access"), L"2");
        EXPECT_EQ(value(L"strf_11"), L"Цех 2");
        EXPECT_EQ(value(L"sms_min_interval"), smsChanged ? L"30" : L"9");
        EXPECT_EQ(changedMark(L"sms_min_interval"), smsChanged);
        for (const wchar_t* id : {L"sec_tcp_access", L"strf_11"})
            EXPECT_FALSE(changedMark(id)) << qv4::StringRef(id).toString();
    }
};

class KeptEditsRestartTest : public KeptEditsTest, public testing::WithParamInterface<bool> {};

TEST_P(KeptEditsRestartTest, EditsStayAcrossARestartWhileTheDevicesValuesStay)
{
    const bool smsChanged = GetParam();
    addDevice();
    openSettings();
    editThreeTabs();
    if (smsChanged)
        deviceChangesSmsInterval(30);
    restart();
    look();
    EXPECT_TRUE(locked(L"sec_tcp_access"));
    EXPECT_EQ(value(L"sms_min_interval"), L"");

    m_line.bus().setFaults(kAddress, SimFaults{});
    m_line.connection()->postLoad();
    ASSERT_TRUE(refilled());
    expectEditsBack(smsChanged);
    // The kept edit is the user's to save.
    save(L"btnApplySecurity", kDone);
    EXPECT_EQ(device().security().tcpAccessLevel(), 2);
}

INSTANTIATE_TEST_SUITE_P(DeviceValues, KeptEditsRestartTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "OneChanged" : "Unchanged";
                         });

// A save refused while the device restarts says so, and says it still once
// the tab is filled again, so that it is seen; the user's next change to the
// tab ends it.
TEST_F(KeptEditsTest, ANotReadTextOutlivesTheRefillUntilTheUserChangesTheTab)
{
    addDevice();
    openSettings();
    editThreeTabs();
    restart();
    ASSERT_TRUE(press(L"btnApplySecurity"));
    EXPECT_EQ(status(L"btnApplySecurity"), kNotRead);
    m_line.bus().setFaults(kAddress, SimFaults{});
    m_line.connection()->postLoad();
    ASSERT_TRUE(refilled());
    look();
    EXPECT_EQ(status(L"btnApplySecurity"), kNotRead);
    element(L"sms_min_interval")->setValue(L"12");
    look();
    EXPECT_EQ(status(L"btnApplySecurity"), kNotRead) << "another tab";
    chooseOption(*element(L"sec_tcp_access"), L"1");
    look();
    EXPECT_EQ(status(L"btnApplySecurity"), L"");
}

// The user's own Ethernet save restarts the device, which reads every block
// again: the other tabs keep their unsaved edits.
TEST_F(KeptEditsTest, AnEthernetSaveThatRestartsTheDeviceKeepsTheOtherTabsEdits)
{
    // A network line, which the connection builds again after the restart,
    // with the program's recovery worker, which reloads the device then.
    ASSERT_TRUE(m_line.switchToNetwork());
    m_line.connection()->addWorker(std::make_shared<ZelConnectionRecoveryWorker>());
    m_line.connection()->addWorker(m_marks);
    addDevice();
    openSettings();
    editThreeTabs();
    const std::uint32_t securityReadAt = device().blockReadRevision(1800);
    element(L"ntp_period")->setValue(L"7");
    save(L"btnApplyEthernet", kDone);
    ASSERT_TRUE(tickUntil([&] { return device().blockReadRevision(1800) > securityReadAt; }, 20000))
        << "the restart reads the blocks again";
    ASSERT_TRUE(refilled());
    expectEditsBack(false);
    EXPECT_EQ(value(L"ntp_period"), L"7");
}

// The device view shows no rule text and no rule state while the header,
// which names the model the texts are made from, is not read; and a page
// opened during a restart names the device once its header is read.
TEST_F(SettingsFollowImageTest, TheDeviceViewShowsNoRuleUntilTheHeaderIsReadAndThenNamesTheDevice)
{
    addDevice();
    const std::wstring view = L"log.html?dev=" + std::to_wstring(m_endpointId);
    ASSERT_TRUE(open(view));
    ASSERT_TRUE(tickUntil([&] {
        look();
        window().refreshPage();
        return text(L"alg1live").find(L"активно") != std::wstring::npos;
    }));
    EXPECT_EQ(text(L"alg1text").find(L"Загружается"), std::wstring::npos);

    restart();
    look();
    window().refreshPage();
    for (const wchar_t* row : {L"alg1", L"alg2"}) {
        const std::wstring id(row);
        EXPECT_NE(text((id + L"text").c_str()).find(L"Загружается"), std::wstring::npos) << id;
        EXPECT_EQ(text((id + L"live").c_str()).find(L"активно"), std::wstring::npos) << id;
    }

    // Opened while the device restarts, the page names none; the header
    // read names it.
    ASSERT_TRUE(open(view));
    EXPECT_EQ(text(L"module_name"), L" (#17)");
    m_line.bus().setFaults(kAddress, SimFaults{});
    m_line.connection()->postLoad();
    ASSERT_TRUE(tickUntil([&] { return text(L"module_name") == std::wstring(DeviceFixture::kName) + L" (#17)"; }));
}

// The settings shown below the server mode are those of the mode chosen
// there: refills from the device (after another tab's save, a string
// arriving) leave the choice and what it shows alone, and the save writes
// the chosen mode with the port the user changed where they saw it.
class ServerChoiceTest : public SettingsFollowImageTest, public testing::WithParamInterface<int> {
protected:
    struct ServerPort {
        int mode;
        const wchar_t* field;
        std::size_t offset; // of the port in the servers block
    };
    static constexpr ServerPort kPorts[] = {{1, L"http_port", 2}, {2, L"snmp_port", 14}, {3, L"mqtt_port", 22}};

    static const ServerPort& portOf(int mode)
    {
        for (const ServerPort& port : kPorts) {
            if (port.mode == mode)
                return port;
        }
        return kPorts[0];
    }

    // The mode whose settings the page shows: that of the last changeServer
    // run in it, the program's or the mode select's own.
    int shownServer() const
    {
        const std::vector<fakedom::Action> scripts = page()->actions(L"execScript");
        for (auto script = scripts.rbegin(); script != scripts.rend(); ++script) {
            if (script->value.starts_with(L"changeServer("))
                return std::stoi(script->value.substr(13));
        }
        return -1;
    }
    // The user picks a mode; the select's onchange shows its settings.
    void pick(int mode)
    {
        chooseOption(*element(L"eth_server_mode"), std::to_wstring(mode));
        page()->record(L"window", L"execScript", L"changeServer(" + std::to_wstring(mode) + L");");
    }
    std::uint16_t portIn(const std::vector<std::uint8_t>& servers, int mode) const
    {
        const std::size_t at = portOf(mode).offset;
        return static_cast<std::uint16_t>(servers[at] | servers[at + 1] << 8);
    }
};

TEST_P(ServerChoiceTest, TheSettingsShownAreThoseOfTheChosenServerAndTheSaveWritesThem)
{
    // The emulator's model runs all three servers. The device's network
    // address is this line's: a new server mode, which counts as a move,
    // finds the device where it is.
    m_line.showAsNetworkLine("127.0.0.1", 502);
    addDevice('c', 'E', [](SimDeviceSpec& spec) {
        std::vector<std::uint8_t>& network = spec.blocks[2400];
        network[6] = 127;
        network[7] = 0;
        network[8] = 0;
        network[9] = 1;
    });
    openSettings();
    const std::vector<std::uint8_t> before = simBlock(4000);
    ASSERT_EQ(shownServer(), before[0]);

    const int chosen = GetParam();
    pick(chosen);
    element(portOf(chosen).field)->setValue(L"1000");
    save(L"btnApplySecurity", kDone);
    ASSERT_TRUE(stringFieldFilled(171));
    look();
    EXPECT_EQ(value(L"eth_server_mode"), std::to_wstring(chosen));
    EXPECT_EQ(shownServer(), chosen);
    EXPECT_EQ(value(portOf(chosen).field), L"1000");

    // The user changes the port of the settings they see.
    element(portOf(shownServer()).field)->setValue(L"1234");
    ASSERT_TRUE(press(L"btnApplyEthernet"));
    std::vector<std::uint8_t> after;
    ASSERT_TRUE(tickUntil([&] {
        after = simBlock(4000);
        return after != before;
    }));
    EXPECT_EQ(after[0], chosen);
    EXPECT_EQ(portIn(after, chosen), 1234);
    for (const ServerPort& other : kPorts) {
        if (other.mode != chosen) {
            EXPECT_EQ(portIn(after, other.mode), portIn(before, other.mode)) << other.mode;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryServer, ServerChoiceTest, testing::Values(1, 2, 3));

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

// A refused write leaves the device as it was; the page reads the block
// again, which gives the user's choice back (the device's value is still the
// one it was made on), and the next save writes it.
TEST_F(SettingsFollowImageTest, ARefusedWriteGivesTheChoiceBackAndTheNextSaveWritesIt)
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
        const std::uint32_t readAt = device().blockReadRevision(static_cast<std::uint16_t>(c.block));
        refuseWritesTo(c.block, kIllegalValue);
        chooseOption(*element(c.select), c.refused);
        save(c.button, L"Неверные значения");
        EXPECT_TRUE(tickUntil([&] {
            look();
            return device().blockReadRevision(static_cast<std::uint16_t>(c.block)) > readAt && !locked(c.select);
        })) << c.button;
        EXPECT_EQ(value(c.select), c.refused) << c.button;
        EXPECT_EQ(simBlock(static_cast<std::uint16_t>(c.block)), before) << c.button;
        m_line.bus().setFaults(kAddress, SimFaults{});
    }
    // The input again, now taken (the new speed would restart the device).
    chooseOption(*element(L"rs485_baud_rate"), L"19200");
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

// A description longer than its slot, or with a control character: the
// field is marked, the status says why, and nothing of the save is posted.
TEST_F(SettingsFollowImageTest, ATextThatDoesNotFitIsRefusedBeforeAnythingIsWritten)
{
    addDevice();
    openSettings();
    element(L"dev_name")->setValue(L"Насосная");
    const DeviceMemory before = memory();
    const struct {
        std::wstring text;
        const wchar_t* status;
    } cases[] = {
        {std::wstring(63, L'Щ'), kTooLong}, // the 64-byte slot holds 62
        {L"Насос\u0001", kRefusedForm},
        {std::wstring(63, L'Щ') + L"\u007F", kRefusedForm},
    };
    for (const auto& c : cases) {
        typeString(11, c.text);
        ASSERT_TRUE(press(L"btnApplyIdentifiers"));
        EXPECT_EQ(status(L"btnApplyIdentifiers"), c.status) << c.text.size();
        EXPECT_NE(element(L"strf_11")->className().find(L"errhilite"), std::wstring::npos);
        EXPECT_FALSE(element(L"btnApplyIdentifiers")->hasAttribute(L"disabled"));
    }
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

// After a restart the blocks are back well before the strings, which the
// strings loader reads one at a time: a save pressed meanwhile on a tab with
// strings is refused, writes nothing, and leaves the user's text locked
// until its string is read; then the same save puts it on the device. Over
// an RTU-framed line and over TCP.
class SaveBeforeStringsTest : public KeptEditsTest, public testing::WithParamInterface<bool> {};

TEST_P(SaveBeforeStringsTest, ASaveBeforeItsStringsAreReadIsRefusedAndTheTextWaitsForThem)
{
    if (GetParam()) {
        // A network line, which the connection builds again after the
        // silence, with the program's recovery worker.
        ASSERT_TRUE(m_line.switchToNetwork());
        m_line.connection()->addWorker(std::make_shared<ZelConnectionRecoveryWorker>());
        m_line.connection()->addWorker(m_marks);
    }
    addDevice();
    openSettings();
    const struct {
        int string;
        const wchar_t* button;
    } tabs[] = {
        {11, L"btnApplyIdentifiers"}, {21, L"btnApplyPins"}, {41, L"btnApplyOutputs"},
        {171, L"btnApplyEthernet"},   {111, L"btnApplySim"},
    };
    for (const auto& tab : tabs)
        typeString(tab.string, L"Новый " + std::to_wstring(tab.string));
    restart();
    m_line.bus().setFaults(kAddress, SimFaults{});
    m_line.connection()->postLoad();
    m_line.connection()->postReadConfigs(m_endpointId, kAllBlocks);
    ASSERT_TRUE(tickUntil([&] {
        look();
        return !locked(L"dev_name") && !locked(L"sms_min_interval") && !locked(L"snmp_port");
    }));
    const DeviceMemory before = memory();
    const std::size_t writes = writesReceived();
    for (const auto& tab : tabs) {
        const std::wstring field = L"strf_" + std::to_wstring(tab.string);
        EXPECT_TRUE(locked(field.c_str())) << tab.string;
        ASSERT_TRUE(press(tab.button));
        EXPECT_EQ(status(tab.button), kNotRead) << tab.string;
    }
    ASSERT_TRUE(drainCommands());
    EXPECT_EQ(writesReceived(), writes);
    EXPECT_TRUE(memory() == before);

    for (const auto& tab : tabs) {
        const std::wstring field = L"strf_" + std::to_wstring(tab.string);
        const std::wstring typed = L"Новый " + std::to_wstring(tab.string);
        ASSERT_TRUE(stringFieldFilled(tab.string)) << tab.string;
        EXPECT_EQ(value(field.c_str()), typed) << "the user's text, kept while the string was unread";
        save(tab.button, kDone);
        EXPECT_EQ(device().deviceString(tab.string), typed) << tab.string;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, SaveBeforeStringsTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Tcp" : "Rtu"; });

} // namespace
