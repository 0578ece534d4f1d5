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
    }
    openSettings();
    EXPECT_TRUE(locked(L"dev_name"));
    EXPECT_FALSE(locked(L"modbusid"));
    type(L"modbusid", L"18");
    apply();
    EXPECT_EQ(writeWords(postedCommands()), (std::vector<std::string>{"STRF++", ">GEN"}));
    EXPECT_EQ(headerName(), "Boiler");
}

TEST_F(IdentifiersApplyTest, TheNameIsFilledWhenTheHeaderArrivesAfterThePage)
{
    openSettings();
    EXPECT_TRUE(locked(L"dev_name"));
    {
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        m_device->m_header.setState(1);
        m_device->m_header.setName("Boiler");
    }
    window().refreshEditDeviceTabs();
    EXPECT_FALSE(locked(L"dev_name"));
    EXPECT_EQ(value(L"dev_name"), L"Boiler");
}

TEST_F(IdentifiersApplyTest, TheRestartingGeneralBlockIsWrittenLast)
{
    setModel('i', 'C');
    openSettings();
    type(L"dev_name", L"Boiler 2");
    type(L"modbusid", L"18");
    apply();
    EXPECT_EQ(writeWords(postedCommands()), (std::vector<std::string>{"STRF++", ">HDR", ">GEN"}));
    EXPECT_EQ(headerName(), "Boiler 2");
}
