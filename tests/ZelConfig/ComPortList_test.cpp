#include <gtest/gtest.h>

#include "ZelConfig/ComPortList.h"

namespace {

std::vector<ComPortEntry> onePort()
{
    return {{L"COM5", L"Prolific (COM5)"}};
}

TEST(ComPortList, ListerStandsInForTheSystemList)
{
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

} // namespace
