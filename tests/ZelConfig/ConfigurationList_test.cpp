#include "ZelConfig/ConfigurationList.h"

#include <gtest/gtest.h>

namespace {

ConfiguredConnection tcp(int port, std::vector<std::uint8_t> devices)
{
    return {PeerDescriptor{"TCP", "127.0.0.1", port, 0}, std::move(devices)};
}

const ConfiguredConnection kEmulator{PeerDescriptor{"WIN", "PID=7", 0, 0}, {87}};

TEST(ConfigurationList, APeerListedTwiceIsOneConnectionWithTheDevicesOfBoth)
{
    ConfigurationList list;
    addConnection(list, tcp(1, {17, 18}));
    addConnection(list, tcp(2, {}));
    addConnection(list, tcp(1, {18, 19}));
    EXPECT_EQ(list.connections, (std::vector<ConfiguredConnection>{tcp(1, {17, 18, 19}), tcp(2, {})}));
}

TEST(ConfigurationList, TheOrderOfTheConnectionsIsNoChange)
{
    const ConfigurationList read{{kEmulator, tcp(1, {17})}, "main.css"};
    EXPECT_TRUE(sameSettings(read, {{tcp(1, {17}), kEmulator}, "main.css"}));
    EXPECT_FALSE(sameSettings(read, {{tcp(1, {17})}, "main.css"}));
    EXPECT_FALSE(sameSettings(read, {{kEmulator, tcp(1, {17, 18})}, "main.css"}));
    EXPECT_FALSE(sameSettings(read, {{kEmulator, tcp(1, {17})}, "dark.css"}));
}

// Both programs made the same change, or one of them a different one to
// the same connection: this program's own stands.
TEST(ConfigurationList, AConnectionBothProgramsAddedIsWrittenOnceAsThisProgramHasIt)
{
    const ConfigurationList base{{tcp(1, {17})}, "main.css"};
    const ConfigurationList mine{{tcp(1, {17}), tcp(2, {5})}, "main.css"};
    const ConfigurationList theirs{{tcp(2, {6}), tcp(1, {17})}, "main.css"};
    EXPECT_EQ(mergeConfiguration(base, mine, theirs), (ConfigurationList{{tcp(1, {17}), tcp(2, {5})}, "main.css"}));
}

TEST(ConfigurationList, AStyleTheFileDoesNotHaveIsThisPrograms)
{
    const ConfigurationList list{{}, "main.css"};
    EXPECT_EQ(mergeConfiguration(list, list, {}).style, "main.css");
}

} // namespace
