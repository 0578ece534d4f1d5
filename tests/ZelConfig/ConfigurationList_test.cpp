/*
 * Checks that a peer added twice stays one connection in its first place, its devices merged
 * without repeats.
 */
#include "ZelConfig/ConfigurationList.h"

#include <gtest/gtest.h>

namespace {

ConfiguredConnection tcp(int port, std::vector<std::uint8_t> devices)
{
    return {PeerDescriptor{"TCP", "127.0.0.1", port, 0}, std::move(devices)};
}

TEST(ConfigurationList, APeerListedTwiceIsOneConnectionWithTheDevicesOfBoth)
{
    ConfigurationList list;
    addConnection(list, tcp(1, {17, 18}));
    addConnection(list, tcp(2, {}));
    // Port 1 again brings 18 and 19: only 19 is new, so the first entry becomes 17, 18, 19.
    addConnection(list, tcp(1, {18, 19}));
    EXPECT_EQ(list.connections, (std::vector<ConfiguredConnection>{tcp(1, {17, 18, 19}), tcp(2, {})}));
}

} // namespace
