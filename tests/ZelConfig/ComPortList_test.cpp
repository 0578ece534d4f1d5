/*
 * Checks that listComPorts asks an installed lister instead of the system, and falls back to
 * enumerateComPorts once the lister is cleared. Also checks that withPortListed keeps a
 * connection's own port in the list. A port already listed, or an empty name, leaves the list
 * unchanged; any other name is appended with a not-found label.
 */
#include <gtest/gtest.h>

#include "ZelConfig/ComPortList.h"

namespace {

std::vector<ComPortEntry> onePort()
{
    return {{L"COM5", L"Prolific (COM5)"}};
}

TEST(ComPortList, ListerStandsInForTheSystemList)
{
    // setComPortLister returns the lister it replaces, which the test puts back at the end.
    const ComPortLister previous = setComPortLister(&onePort);
    const auto ports = listComPorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].portName, L"COM5");
    EXPECT_EQ(ports[0].friendlyName, L"Prolific (COM5)");

    // Without a lister the system is asked (wine lists no ports).
    EXPECT_EQ(setComPortLister(nullptr), &onePort);
    EXPECT_EQ(listComPorts().size(), enumerateComPorts().size());
    setComPortLister(previous);
}

TEST(ComPortList, AConnectionsOwnPortIsKeptWhenTheSystemDoesNotListIt)
{
    const std::vector<ComPortEntry> listed = {{L"COM3", L"USB (COM3)"}, {L"COM5", L"Prolific (COM5)"}};
    const auto names = [](const std::vector<ComPortEntry>& ports) {
        std::vector<std::wstring> shown;
        for (const ComPortEntry& port : ports)
            shown.push_back(port.portName + L" | " + port.friendlyName);
        return shown;
    };
    EXPECT_EQ(names(withPortListed(listed, L"COM5")), (std::vector<std::wstring>{L"COM3 | USB (COM3)", L"COM5 | Prolific (COM5)"}));
    // An empty port name adds no entry.
    EXPECT_EQ(names(withPortListed(listed, L"")), names(listed));
    EXPECT_EQ(names(withPortListed(listed, L"COM9")), (std::vector<std::wstring>{L"COM3 | USB (COM3)", L"COM5 | Prolific (COM5)",
                                                                                  L"COM9 | не найден в системе"}));
    // Port names are compared exactly, as the system spells them.
    EXPECT_EQ(withPortListed(listed, L"com5").size(), 3u);
}

} // namespace
