#include "ZelConfig/ConfigurationList.h"

#include <algorithm>

void addConnection(ConfigurationList& list, const ConfiguredConnection& connection)
{
    auto same = std::find_if(list.connections.begin(), list.connections.end(),
                             [&](const ConfiguredConnection& each) { return each.peer == connection.peer; });
    if (same == list.connections.end())
        same = list.connections.insert(same, {connection.peer, {}});
    for (const std::uint8_t address : connection.devices) {
        if (std::find(same->devices.begin(), same->devices.end(), address) == same->devices.end())
            same->devices.push_back(address);
    }
}
