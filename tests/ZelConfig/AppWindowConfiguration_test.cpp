#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AppWindowFixture.h"
#include "ScratchFolder.h"
#include "StartupTestSupport.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"

namespace {

class AppWindowConfiguration : public apptest::AppWindowTest
{
protected:
    ~AppWindowConfiguration() override { removeAllConnections(); }

    std::string written() const { return readBytes(m_path); }

    ScratchFolder m_folder;
    std::wstring m_path = m_folder.file(L"zel.default.config");
};

TEST_F(AppWindowConfiguration, TheFileFollowsTheDevicesAfterAScanAndAReload)
{
    writeBytes(m_path, "[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41101\n");
    window().loadConfigurationOrDefaults(m_path);
    const auto all = ZelConnection::all();
    ASSERT_EQ(all.size(), 1u);
    const std::shared_ptr<ZelConnection> connection = all[0];

    connection->addEndpoint(std::make_shared<ZelEndpointBackend>(0, 23));
    window().onDeviceEvent("SCANDONE1", connection);
    EXPECT_NE(written().find("\tendpoints = [23]\n"), std::string::npos) << written();

    connection->addEndpoint(std::make_shared<ZelEndpointBackend>(0, 24));
    SendMessageW(window().hwnd(), WM_APP + 0x41, 0, 0);
    EXPECT_NE(written().find("\tendpoints = [23, 24]\n"), std::string::npos) << written();
}

} // namespace
