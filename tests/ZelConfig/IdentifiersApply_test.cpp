// What the identifiers tab's apply queues, on a device whose image the test
// fills itself.
#include "SettingsDeviceFixture.h"

#include "ZelHost/IdentityBlocks.h"

using settingstest::writeWords;

namespace {

class IdentifiersApplyTest : public settingstest::SettingsPageTest {
protected:
    IdentifiersApplyTest()
    {
        // The general block as the device sent it: 19200 bit/s, address 17.
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        m_device->m_general.setBaudCode(16);
        m_device->m_general.setModbusAddress(kAddress);
        m_device->markBlockRead(GenBlock::kRegister);
    }
    void apply() { follow(L"@applyIdentifiers"); }
    std::string headerName()
    {
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        return m_device->m_header.name();
    }
};

} // namespace

TEST_F(IdentifiersApplyTest, ANameNotYetReadIsNotWritten)
{
    {
        // A header that shows no name: its name bytes are not the user's to see.
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        m_device->m_header.setState(HdrBlock::kStateNone);
        m_device->m_header.setName("Boiler");
        m_device->markBlockRead(HdrBlock::kRegister);
    }
    openSettings();
    EXPECT_TRUE(locked(L"dev_name"));
    EXPECT_FALSE(locked(L"modbusid"));
    type(L"modbusid", L"18");
    apply();
    EXPECT_EQ(writeWords(postedCommands()), (std::vector<std::string>{"STRF++", ">GEN"}));
    EXPECT_EQ(headerName(), "Boiler");
}

// The name follows the header: filled when it arrives, emptied and locked
// while it is not read, filled again from the device when it comes back.
TEST_F(IdentifiersApplyTest, TheNameFollowsTheHeaderWhileThePageIsShown)
{
    openSettings();
    EXPECT_TRUE(locked(L"dev_name"));
    const auto giveHeader = [&](const char* name) {
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        m_device->m_header.setState(1);
        m_device->m_header.setName(name);
        m_device->markBlockRead(HdrBlock::kRegister);
    };
    giveHeader("Boiler");
    window().refreshEditDeviceTabs();
    EXPECT_FALSE(locked(L"dev_name"));
    EXPECT_EQ(value(L"dev_name"), L"Boiler");

    type(L"dev_name", L"Typed");
    {
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        m_device->markBlockUnread(HdrBlock::kRegister);
    }
    window().refreshLiveValues(); // the page looks at the image on its own
    EXPECT_TRUE(locked(L"dev_name"));
    EXPECT_EQ(value(L"dev_name"), L"");
    giveHeader("Boiler 3");
    window().refreshLiveValues();
    EXPECT_FALSE(locked(L"dev_name"));
    EXPECT_EQ(value(L"dev_name"), L"Boiler 3");
}

TEST_F(IdentifiersApplyTest, TheRestartingGeneralBlockIsWrittenLast)
{
    setModel('i', 'C');
    openSettings();
    type(L"dev_name", L"Boiler 2");
    type(L"modbusid", L"18");
    apply();
    EXPECT_EQ(writeWords(postedCommands()), (std::vector<std::string>{"STRF++", ">HDR", ">GEN"}));
    EXPECT_EQ(headerName(), "") << "the image takes the name once the device accepted it";
}

// Two devices at one address would answer together and be taken for one.
TEST_F(IdentifiersApplyTest, AnAddressAnotherDeviceOfTheConnectionHoldsIsRefusedNamingIt)
{
    setModel('i', 'C');
    const int32_t other = addSilentDevice(*m_connection, 5, {'i', 'C'}, "Pump room");
    openSettings();
    type(L"modbusid", L"5");
    apply();
    EXPECT_EQ(element(L"btnApplyIdentifiers_status")->innerText(),
              L"Адрес Modbus 5 занят устройством «Pump room» этого соединения");
    EXPECT_TRUE(marked(L"modbusid"));
    EXPECT_TRUE(writeWords(postedCommands()).empty());
    EXPECT_EQ(m_connection->endpointIds(), (std::vector<int32_t>{m_endpointId, other}));

    // Its own address is no other device's.
    type(L"modbusid", L"17");
    apply();
    EXPECT_EQ(element(L"btnApplyIdentifiers_status")->innerText(), L"Сохранение настроек ...");
    EXPECT_FALSE(marked(L"modbusid"));
}
