// The Ethernet tab: network and server settings from the device image into
// the form, validation with its marks, and what an apply writes.
#include "SettingsDeviceFixture.h"

#include "SilentConnections.h"
#include "ZelConfig/DeviceAddressFollower.h"
#include "ZelHost/NetworkBlocks.h"

using settingstest::SettingsPageTest;
using settingstest::writeWords;
using settingstest::commitCommand;

namespace {

// Sets up an Ethernet model with filled network and server blocks, opens its settings page and
// drives the Ethernet tab: filling the form, readNetworkSettings and readServerSettings with their
// field marks, and the commands an apply posts. An apply posts block writes followed by a string
// commit, which writesUntilCommit checks and reduces to the list of written words; single blocks
// are then read back out of m_posted. A move to a new network address is followed only once the
// device reports taking the network block. A window message asking to reload connections is looked
// for in the thread's message queue.
constexpr UINT kReloadConnections = WM_APP + 0x41;

class EthernetTabTest : public SettingsPageTest {
protected:
    // The image is written under the connection's mutex before the page opens, then
    // initEthernetTab and updateEthernetTab fill the tab as every test expects it at start.
    EthernetTabTest()
    {
        // ЗЕЛ Р51: Ethernet with HTTP and SNMP servers and NTP, no MQTT.
        setModel('i', 'C');
        TcpBlock network;
        network.setMac({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
        network.setIp({127, 0, 0, 1});
        network.setPort(502);
        network.setSubnetMask({255, 255, 255, 0});
        network.setDns({127, 0, 0, 53});
        network.setGateway({127, 0, 0, 254});
        SrvBlock servers;
        servers.setMode(SrvBlock::kModeSnmp);
        servers.setHttpPort(8080);
        servers.setHttpOptions(SrvBlock::kHttpHideUnusedInputs);
        servers.setSnmpPort(161);
        servers.setSnmpTrapPort(162);
        servers.setSnmpOptions(SrvBlock::kSnmpWriteCoils);
        // Stored in tenths of a second: 15 shows as 1.5 on the form.
        servers.setSnmpAlarmDelay(15);
        servers.setNtpPeriod(6);
        // Stored in quarter hours: -2 × 15 min shows as -0:30.
        servers.setTimeZone(-2);
        servers.setSyslogPort(514);
        {
            std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
            m_device->m_ethernet = network;
            m_device->m_servers = servers;
        }
        openSettings();
        window().initEthernetTab();
        window().updateEthernetTab();
    }

    // Goes through the page's apply link, as a click on the button would.
    void apply() { follow(L"@applyEthernet"); }
    // The writes posted; the string commit ends them.
    std::vector<std::string> writesUntilCommit()
    {
        // Kept in m_posted so tests can pull a written block back out with writtenBlock; every
        // call also checks that the commit ends in 2C00.
        m_posted = postedCommands();
        EXPECT_TRUE(commitCommand(m_posted).ends_with("2C00"));
        return writeWords(m_posted);
    }
    std::vector<std::string> m_posted;
    bool reloadPosted()
    {
        MSG msg;
        // PM_REMOVE takes the message off the queue, so a second check sees only a message posted
        // after the first.
        return PeekMessageW(&msg, window().hwnd(), kReloadConnections, kReloadConnections, PM_REMOVE) != 0;
    }
    static std::shared_ptr<ZelConnection> tcpConnectionTo(const std::string& host, int port)
    {
        // Searches every open connection for a TCP peer at the host and port; nullptr means none
        // is open there yet.
        for (const auto& c : ZelConnection::all()) {
            const PeerDescriptor peer = c->peer();
            if (peer.type == "TCP" && peer.address == host && peer.port == port)
                return c;
        }
        return nullptr;
    }
};

} // namespace

TEST_F(EthernetTabTest, FillsTheFormFromTheDeviceAndUnlocksIt)
{
    const struct {
        const wchar_t* id;
        const wchar_t* text;
    } fields[] = {
        {L"ipaddr", L"127.0.0.1"},       {L"ipport", L"502"},          {L"macaddr", L"00:1A:2B:3C:4D:5E"},
        {L"ipsubnet", L"255.255.255.0"}, {L"ipdns", L"127.0.0.53"},    {L"ipgateway", L"127.0.0.254"},
        {L"ntp_period", L"6"},           {L"timezone", L"-0:30"},      {L"syslog_port", L"514"},
        {L"http_port", L"8080"},         {L"snmp_port", L"161"},       {L"snmp_trap_port", L"162"},
        {L"snmp_alarm_delay", L"1.5"},   {L"mqtt_port", L"1883"},
    };
    // Every field shows the image's value scaled for display and is unlocked; mqtt_port shows 1883
    // though the block set no MQTT port.
    for (const auto& f : fields) {
        EXPECT_EQ(value(f.id), f.text) << f.id;
        EXPECT_FALSE(locked(f.id)) << f.id;
    }
    // SNMP is option value 2, and the last script run passes the same mode to changeServer.
    EXPECT_EQ(window().selectValue(L"eth_server_mode"), L"2");
    EXPECT_TRUE(element(L"http_hide_unused_inputs")->checked());
    EXPECT_FALSE(element(L"http_allow_set_outputs")->checked());
    EXPECT_FALSE(element(L"snmp_hide_unused_alarms")->checked());
    EXPECT_TRUE(element(L"snmp_write_coils")->checked());
    EXPECT_EQ(page()->actions(L"execScript").back().value, L"changeServer(2);");
    // The model has no MQTT server: its choice is gone, the others stay.
    EXPECT_EQ(element(L"eth_server_mode_mqtt"), nullptr);
    EXPECT_NE(element(L"eth_server_mode_http"), nullptr);
    EXPECT_NE(element(L"eth_server_mode_snmp"), nullptr);
    EXPECT_EQ(element(L"strf_150")->value(), L"");
    EXPECT_TRUE(locked(L"strf_150"));
}

TEST_F(EthernetTabTest, LaterDeviceDataLeavesEditedFieldsAlone)
{
    // The typed 81 must survive an update that brings a newer HTTP port of 90 from the device.
    type(L"http_port", L"81");
    {
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        m_device->m_servers.setHttpPort(90);
    }
    window().updateEthernetTab();
    EXPECT_EQ(value(L"http_port"), L"81");
}

TEST_F(EthernetTabTest, AnImplausibleServerBlockLeavesTheServerFieldsLocked)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        // Mode 0xFF makes the server block implausible: every server field stays locked and empty,
        // while the network fields still fill.
        m_device->m_servers.setMode(0xFF);
    }
    window().initEthernetTab();
    window().updateEthernetTab();
    for (const wchar_t* id : {L"ntp_period", L"timezone", L"syslog_port", L"http_port", L"snmp_port", L"mqtt_port"}) {
        EXPECT_TRUE(locked(id)) << id;
        EXPECT_EQ(value(id), L"") << id;
    }
    EXPECT_FALSE(locked(L"ipaddr"));
    EXPECT_EQ(value(L"ipaddr"), L"127.0.0.1");
}

TEST_F(EthernetTabTest, NetworkFieldsAreCheckedInOrderAndTheMacAlways)
{
    // The untouched form from the image passes; nullptr only validates and marks, storing nothing.
    EXPECT_TRUE(window().readNetworkSettings(nullptr));

    type(L"ipaddr", L"127.0.0");
    type(L"ipport", L"x");
    type(L"macaddr", L"01:00:5E:00:00:01");
    // Fields are read in order and reading stops at the first bad one, so the bad port after a bad
    // address goes unmarked; the MAC is checked even then, and a group address, low bit of the
    // first byte set as in 01:..., is refused.
    EXPECT_FALSE(window().readNetworkSettings(nullptr));
    EXPECT_TRUE(marked(L"ipaddr"));
    EXPECT_FALSE(marked(L"ipport")) << "not read after a bad address";
    EXPECT_TRUE(marked(L"macaddr")) << "group address";

    type(L"ipaddr", L"127.0.0.9");
    // Spaces around the MAC's parts are accepted.
    type(L"macaddr", L" 02 : 00:00 :00:00: 01 ");
    // 65535 is what an erased block holds: the tab would refuse to show it.
    for (const wchar_t* port : {L"x", L"0", L"65535", L"65536", L"-1"}) {
        // 0, 65535, 65536, -1 and non-numbers are refused; 65534 is accepted below.
        type(L"ipport", port);
        EXPECT_FALSE(window().readNetworkSettings(nullptr)) << port;
        EXPECT_TRUE(marked(L"ipport")) << port;
    }
    EXPECT_FALSE(marked(L"ipaddr"));
    EXPECT_FALSE(marked(L"macaddr"));

    type(L"ipport", L"65534");
    // Mixing '-' and ':' separators is refused.
    type(L"macaddr", L"02-00:00-00:00-01");
    EXPECT_FALSE(window().readNetworkSettings(nullptr));
    EXPECT_TRUE(marked(L"macaddr"));

    type(L"macaddr", L"02:00:00:00:00:01");
    type(L"ipgateway", L"1.2.3.4.5");
    TcpBlock block;
    const TcpBlock before = block;
    // An invalid form leaves the passed block exactly as it was.
    EXPECT_FALSE(window().readNetworkSettings(&block));
    EXPECT_TRUE(marked(L"ipgateway"));
    EXPECT_TRUE(block == before) << "nothing stored from an invalid form";

    type(L"ipgateway", L"127.0.0.1");
    ASSERT_TRUE(window().readNetworkSettings(&block));
    // A valid read fills the block with the typed address and the port 65534 from above.
    EXPECT_EQ(block.ip(), (Ipv4Address{127, 0, 0, 9}));
    EXPECT_EQ(block.port(), 65534);

    // So is 255.255.255.255, in any of the four addresses.
    for (const wchar_t* id : {L"ipaddr", L"ipsubnet", L"ipdns", L"ipgateway"}) {
        const std::wstring before = value(id);
        // Each address gets all ones, is refused and marked, then gets its value back so the next
        // field is checked alone.
        type(id, L"255.255.255.255");
        EXPECT_FALSE(window().readNetworkSettings(nullptr)) << id;
        EXPECT_TRUE(marked(id)) << id;
        type(id, before);
    }
    // block still holds the earlier read, as these calls passed nullptr.
    EXPECT_TRUE(window().readNetworkSettings(nullptr));
    EXPECT_EQ(block.mac(), (MacAddress{2, 0, 0, 0, 0, 1}));
    EXPECT_EQ(block.gateway(), (Ipv4Address{127, 0, 0, 1}));
}

TEST_F(EthernetTabTest, OnlyTheChosenServersFieldsAreChecked)
{
    // Index 1 is HTTP: the SNMP fields' bad values are neither read nor marked.
    element(L"eth_server_mode")->selectIndex(1); // HTTP
    type(L"snmp_port", L"bad");
    type(L"snmp_alarm_delay", L"bad");
    EXPECT_TRUE(window().readServerSettings(nullptr));
    EXPECT_FALSE(marked(L"snmp_port"));

    type(L"http_port", L"0");
    EXPECT_FALSE(window().readServerSettings(nullptr));
    EXPECT_TRUE(marked(L"http_port"));

    // Index 2 switches to SNMP, whose port now counts.
    element(L"eth_server_mode")->selectIndex(2); // SNMP
    EXPECT_FALSE(window().readServerSettings(nullptr));
    EXPECT_TRUE(marked(L"snmp_port"));

    type(L"snmp_port", L"1161");
    // The delay is read in tenths: 25.6 would be 256 and is refused, while 2,3 with a comma is
    // taken as 23.
    type(L"snmp_alarm_delay", L"25.6");
    EXPECT_FALSE(window().readServerSettings(nullptr));
    EXPECT_TRUE(marked(L"snmp_alarm_delay"));

    type(L"snmp_alarm_delay", L"2,3");
    // +14:00 is refused, while +5:45 is accepted as 23 quarter hours (5 × 4 + 3).
    type(L"timezone", L"+14:00");
    EXPECT_FALSE(window().readServerSettings(nullptr));
    EXPECT_TRUE(marked(L"timezone"));

    type(L"timezone", L"+5:45");
    element(L"snmp_hide_unused_alarms")->setChecked(true);
    element(L"snmp_write_coils")->setChecked(false);
    element(L"http_allow_set_outputs")->setChecked(true);
    // Option bits come from the checkboxes, both HTTP ones included in SNMP mode: SNMP keeps only
    // hide-unused-alarms, HTTP keeps hide-unused-inputs and set-outputs.
    SrvBlock block;
    ASSERT_TRUE(window().readServerSettings(&block));
    EXPECT_EQ(block.mode(), SrvBlock::kModeSnmp);
    EXPECT_EQ(block.snmpPort(), 1161);
    EXPECT_EQ(block.snmpAlarmDelay(), 23);
    EXPECT_EQ(block.timeZone(), 23);
    EXPECT_EQ(block.snmpOptions() & (SrvBlock::kSnmpHideUnusedAlarms | SrvBlock::kSnmpWriteCoils),
              SrvBlock::kSnmpHideUnusedAlarms);
    EXPECT_EQ(block.httpOptions() & (SrvBlock::kHttpHideUnusedInputs | SrvBlock::kHttpSetOutputs),
              SrvBlock::kHttpHideUnusedInputs | SrvBlock::kHttpSetOutputs);
    EXPECT_EQ(block.httpPort(), SrvBlock().httpPort()) << "the HTTP port is not read in SNMP mode";
}

TEST_F(EthernetTabTest, TheTimeZoneIsReadOnlyAfterAValidNtpPeriod)
{
    // A period of 256 is refused first, and the bad time zone behind it stays unmarked.
    type(L"ntp_period", L"256");
    type(L"timezone", L"3:20");
    EXPECT_FALSE(window().readServerSettings(nullptr));
    EXPECT_TRUE(marked(L"ntp_period"));
    EXPECT_FALSE(marked(L"timezone"));
}

TEST_F(EthernetTabTest, ChangingOnlyAServerPortWritesTheServerBlockAndStrings)
{
    // Only the trap port differs from the image, so the apply writes the strings and the servers
    // block alone, opens no connection and asks for a reload.
    type(L"snmp_trap_port", L"1162");
    apply();
    // The status shows the saving text while writes are pending.
    EXPECT_EQ(element(L"btnApplyEthernet_status")->innerText(), L"Сохранение настроек ...");
    EXPECT_EQ(writesUntilCommit(), (std::vector<std::string>{"STRF++", ">SERVERS"}));
    EXPECT_EQ(settingstest::writtenBlock<SrvBlock>(m_posted, ">SERVERS").snmpTrapPort(), 1162);
    EXPECT_EQ(ZelConnection::all().size(), 1u) << "no new connection";
    EXPECT_TRUE(reloadPosted());
}

// The connection there is opened, with the device's entry, only once the
// device took the block that moves it (its connection tells).
TEST_F(EthernetTabTest, ANewAddressWritesTheNetworkBlockAndOpensAConnectionThereOnceTheDeviceTookIt)
{
    // A new address writes the network block, but no connection is opened there until the device
    // reports taking it.
    type(L"ipaddr", L"127.0.0.2");
    type(L"ipport", L"1502");
    apply();
    EXPECT_EQ(writesUntilCommit(), (std::vector<std::string>{"STRF++", ">TCP"}));
    EXPECT_EQ(settingstest::writtenBlock<TcpBlock>(m_posted, ">TCP").ip(), (Ipv4Address{127, 0, 0, 2}));
    EXPECT_EQ(tcpConnectionTo("127.0.0.2", 1502), nullptr);

    // The event the address follower waits for, for the fixture's address and the network block
    // register; after it the window opens a TCP connection at the new address holding the device's
    // entry.
    m_connection->postEvent(DeviceAddressFollower::networkEvent(kAddress, TcpBlock::kRegister));
    std::shared_ptr<ZelConnection> there;
    ASSERT_TRUE(tickUntil([&] { return (there = tcpConnectionTo("127.0.0.2", 1502)) != nullptr; }));
    EXPECT_NE(there->endpointIdByAddress(kAddress), 0);
    // The line still reaches the device: it stays shown there.
    EXPECT_EQ(AppWindowTestAccess::activeEndpointId(window()), m_endpointId);
}

TEST_F(EthernetTabTest, ANewServerModeReconnectsToTheSameAddressOnceTheDeviceTookIt)
{
    // Index 1 changes the server mode only.
    element(L"eth_server_mode")->selectIndex(1);
    apply();
    EXPECT_EQ(writesUntilCommit(), (std::vector<std::string>{"STRF++", ">SERVERS"}));
    // The servers block alone was saved: the network block's event is no
    // move of this save.
    m_connection->postEvent(DeviceAddressFollower::networkEvent(kAddress, TcpBlock::kRegister));
    m_connection->postEvent(DeviceAddressFollower::networkEvent(kAddress, SrvBlock::kRegister));
    std::shared_ptr<ZelConnection> there;
    ASSERT_TRUE(tickUntil([&] { return (there = tcpConnectionTo("127.0.0.1", 502)) != nullptr; }));
    EXPECT_NE(there->endpointIdByAddress(kAddress), 0);
}

TEST_F(EthernetTabTest, ANetworkAddressWhereAnotherDeviceHasTheModbusAddressIsRefused)
{
    // A silent connection at the target holds a device with the same Modbus address under a
    // different serial.
    const auto there = openSilentConnection({"TCP", "127.0.0.2", 1502, 0});
    ASSERT_TRUE(there);
    const int32_t other = addSilentDevice(*there, kAddress, {'i', 'C'}, "Pump room");
    const auto setSerial = [&](ZelConnection& c, int32_t endpointId, uint32_t serial) {
        std::lock_guard<std::recursive_mutex> lock(c.mutex());
        c.endpointById(endpointId)->m_header.setSerial(serial);
    };
    setSerial(*there, other, 0x1234);
    setSerial(*m_connection, m_endpointId, 0x5678);
    type(L"ipaddr", L"127.0.0.2");
    type(L"ipport", L"1502");
    apply();
    // The refusal names the address, the other device and Modbus address 17, and nothing is queued
    // for writing.
    EXPECT_EQ(element(L"btnApplyEthernet_status")->innerText(),
              L"По адресу 127.0.0.2:1502 уже есть устройство «Pump room» с адресом Modbus 17");
    EXPECT_TRUE(AppWindowTestAccess::pendingWriteButton(window()).empty()) << "nothing is written";

    // The same device, known there already, is no other device.
    setSerial(*there, other, 0x5678);
    // With equal serials the device there counts as this one, so the same apply now writes.
    apply();
    EXPECT_EQ(writesUntilCommit(), (std::vector<std::string>{"STRF++", ">TCP"}));
}

TEST_F(EthernetTabTest, AnInvalidFormWritesNothing)
{
    // A port of 0 fails: the field is marked, the status asks for corrections, no reload is posted
    // and the image keeps 514.
    type(L"syslog_port", L"0");
    apply();
    EXPECT_TRUE(marked(L"syslog_port"));
    EXPECT_EQ(element(L"btnApplyEthernet_status")->innerText(), L"Исправьте отмеченные поля");
    EXPECT_FALSE(reloadPosted());
    EXPECT_EQ(ZelEndpoint(m_endpointId).servers().syslogPort(), 514);
}

TEST_F(EthernetTabTest, AModelWithoutServerBlockWritesOnlyTheNetwork)
{
    // A model with an HTTP server but no server settings block: server selection, NTP and
    // set-coils rows are hidden, the HTTP choice stays and SNMP goes.
    setModel('F', 'F'); // ЗЕЛ Р21: Ethernet with an HTTP server that has no settings block
    window().initEthernetTab();
    window().updateEthernetTab();
    const auto hidden = [this](const wchar_t* id) { return element(id)->styleText().find(L"none") != std::wstring::npos; };
    EXPECT_TRUE(hidden(L"server_selection"));
    EXPECT_TRUE(hidden(L"ntp_setup_1"));
    EXPECT_TRUE(hidden(L"ntp_setup_2"));
    EXPECT_TRUE(hidden(L"http_set_coils_setup"));
    EXPECT_NE(element(L"eth_server_mode_http"), nullptr);
    EXPECT_EQ(element(L"eth_server_mode_snmp"), nullptr);

    type(L"ipaddr", L"127.0.0.3");
    type(L"syslog_port", L"0"); // not read: the server block is not written
    // Only the network block is written, so the bad syslog port is never read.
    apply();
    EXPECT_FALSE(marked(L"syslog_port"));
    // No STRF++ either: the list holds the network block alone.
    EXPECT_EQ(writeWords(postedCommands()), (std::vector<std::string>{">TCP"}));
}

TEST_F(EthernetTabTest, TheRestartingBlocksAreWrittenLast)
{
    // With both blocks changed, the servers block goes before the network block, which is written
    // last.
    type(L"ipaddr", L"127.0.0.2");
    type(L"snmp_trap_port", L"1162");
    apply();
    EXPECT_EQ(writesUntilCommit(), (std::vector<std::string>{"STRF++", ">SERVERS", ">TCP"}));
}

TEST_F(EthernetTabTest, AModelWithNeitherServerFlagStillWritesItsNetwork)
{
    // Neither server flag is set, yet the network block is still written.
    setModel('h', 0); // ЗЕЛ Р40: Ethernet without any server
    openSettings();
    type(L"ipaddr", L"127.0.0.2");
    apply();
    EXPECT_EQ(writesUntilCommit(), (std::vector<std::string>{"STRF++", ">TCP"}));
    EXPECT_EQ(settingstest::writtenBlock<TcpBlock>(m_posted, ">TCP").ip(), (Ipv4Address{127, 0, 0, 2}));
}

TEST_F(EthernetTabTest, AnApplyWithNothingToWriteEndsAtOnce)
{
    // Nothing typed, so nothing differs: the apply finishes at once with the success text and the
    // button left enabled.
    setModel('F', 'F'); // no server block, no strings: nothing but the network to write
    openSettings();
    apply();
    EXPECT_EQ(element(L"btnApplyEthernet_status")->innerText(), L"Запись успешно произведена");
    EXPECT_FALSE(element(L"btnApplyEthernet")->hasAttribute(L"disabled"));
    EXPECT_TRUE(AppWindowTestAccess::pendingWriteButton(window()).empty()) << "nothing is written";
}
