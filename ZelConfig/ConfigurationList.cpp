#include "ZelConfig/ConfigurationList.h"

#include <algorithm>

namespace {

const ConfiguredConnection* findPeer(const ConfigurationList& list, const PeerDescriptor& peer)
{
    const auto found = std::find_if(list.connections.begin(), list.connections.end(),
                                    [&](const ConfiguredConnection& each) { return each.peer == peer; });
    return found == list.connections.end() ? nullptr : &*found;
}

} // namespace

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

bool sameSettings(const ConfigurationList& a, const ConfigurationList& b)
{
    return a.style == b.style && a.connections.size() == b.connections.size() &&
           std::all_of(a.connections.begin(), a.connections.end(), [&](const ConfiguredConnection& each) {
               const ConfiguredConnection* other = findPeer(b, each.peer);
               return other && *other == each;
           });
}

ConfigurationList mergeConfiguration(const ConfigurationList& base, const ConfigurationList& mine,
                                     const ConfigurationList& theirs)
{
    ConfigurationList merged;
    for (const ConfiguredConnection& own : mine.connections) {
        const ConfiguredConnection* before = findPeer(base, own.peer);
        if (before && *before == own) {
            // Not changed here: as the file holds it, or gone when the
            // other program removed it.
            if (const ConfiguredConnection* filed = findPeer(theirs, own.peer))
                merged.connections.push_back(*filed);
        } else {
            merged.connections.push_back(own);
        }
    }
    for (const ConfiguredConnection& filed : theirs.connections) {
        if (!findPeer(base, filed.peer) && !findPeer(mine, filed.peer))
            merged.connections.push_back(filed);
    }
    merged.style = mine.style != base.style || !theirs.style ? mine.style : theirs.style;
    return merged;
}
