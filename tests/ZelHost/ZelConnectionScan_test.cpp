// Scan, load and register reads against a bus of simulated devices.
#include <gtest/gtest.h>

#include <algorithm>

#include "SimConnectionFixture.h"
#include "ZelHost/ZelEndpoint.h"

namespace {

using Bus = SimConnectionFixture;

// Cancels the running operation when a reply from the address arrives.
class CancelOnReply : public ZelConnectionWorker
{
public:
    explicit CancelOnReply(std::uint8_t address) : m_address(address) {}
    void onReply(std::uint8_t address, ByteCursor) override
    {
        if (address == m_address) {
            if (std::shared_ptr<ZelConnection> c = connection())
                c->cancelOperation();
        }
    }

private:
    std::uint8_t m_address;
};

SimFaults silentFault()
{
    SimFaults f;
    f.silent = true;
    return f;
}

SimFaults delayFault(int ms)
{
    SimFaults f;
    f.delayMs = ms;
    return f;
}

SimFaults refusalFault(std::uint8_t code)
{
    SimFaults f;
    f.exceptionCode = code;
    return f;
}

std::vector<std::uint8_t> endpointAddresses(const ZelConnection& c)
{
    std::vector<std::uint8_t> addresses;
    for (std::int32_t id : c.endpointIds())
        addresses.push_back(c.addressOfEndpoint(id));
    return addresses;
}

// The units that the scan probed (function 4, input register 1), in order.
std::vector<int> probedUnits(const std::vector<std::string>& requests)
{
    std::vector<int> units;
    for (const std::string& r : requests) {
        std::size_t colon = r.find(':');
        if (r.substr(colon) == ": 04 00 01 00 01")
            units.push_back(std::stoi(r.substr(0, colon)));
    }
    return units;
}

std::vector<std::string> requestsTo(const std::vector<std::string>& requests, int unit)
{
    std::vector<std::string> found;
    const std::string prefix = std::to_string(unit) + ":";
    for (const std::string& r : requests) {
        if (r.starts_with(prefix))
            found.push_back(r);
    }
    return found;
}

} // namespace

// Devices at 21, 5 and 247 answer; 22 is silent; 30 answers too late for the
// probe; 7 refuses everything. The scan asks 21..30, 1..20, 31..250 once
// each, keeps every device that answered (the refusing one too) and reads
// the headers of those that give them.
TEST_F(Bus, ScanFindsEveryAnsweringDeviceInScanOrder)
{
    for (std::uint8_t a : {21, 5, 247, 22, 30, 7})
        addSimDevice(a);
    m_bus->setFaults(22, silentFault());
    m_bus->setFaults(30, delayFault(400));
    m_bus->setFaults(7, refusalFault(1));
    SimOpened o = openSim();
    ASSERT_TRUE(o.connection);

    ASSERT_TRUE(run(o, {"SCAN"}, 60000));

    std::vector<std::string> requests = o.backend->takeRequests();
    std::vector<int> expectedOrder;
    for (int a = 21; a <= 30; ++a)
        expectedOrder.push_back(a);
    for (int a = 1; a <= 20; ++a)
        expectedOrder.push_back(a);
    for (int a = 31; a <= 250; ++a)
        expectedOrder.push_back(a);
    EXPECT_EQ(probedUnits(requests), expectedOrder);
    EXPECT_EQ(requestsTo(requests, 21), (std::vector<std::string>{"21: 04 00 01 00 01", "21: 03 07 D0 00 0E"}));
    EXPECT_EQ(requestsTo(requests, 22), (std::vector<std::string>{"22: 04 00 01 00 01"}));

    EXPECT_EQ(endpointAddresses(*o.connection), (std::vector<std::uint8_t>{21, 5, 7, 247}));
    const std::vector<std::string> expectedEvents = {"+HDR@21", "+HDR@5", "+HDR@247",
                                                     "SCANDONE" + std::to_string(o.connection->id())};
    EXPECT_EQ(events(*o.connection), expectedEvents);
    ZelEndpoint device(o.connection->endpointIdByAddress(247));
    EXPECT_EQ(device.header().serial(), DeviceFixture::kSerial);
    EXPECT_EQ(device.modelName(), DeviceFixture::kModelName);
    EXPECT_FALSE(ZelEndpoint(o.connection->endpointIdByAddress(7)).header().isValid());

    OperationInfo info = o.connection->operationInfo();
    EXPECT_EQ(info.name, "");
    EXPECT_EQ(info.result, "");
    const std::string log = logText();
    EXPECT_LT(log.find("[[SCAN]]"), log.find("[[/SCAN]]"));
}

TEST_F(Bus, ACancelledScanKeepsWhatItFoundAndPostsNoScanDone)
{
    for (std::uint8_t a : {21, 5, 9})
        addSimDevice(a);
    SimOpened o = openSim();
    ASSERT_TRUE(o.connection);
    o.connection->addWorker(std::make_shared<CancelOnReply>(5));

    ASSERT_TRUE(run(o, {"SCAN"}, 60000));

    std::vector<int> probed = probedUnits(o.backend->takeRequests());
    ASSERT_FALSE(probed.empty());
    EXPECT_EQ(probed.back(), 5);
    EXPECT_EQ(endpointAddresses(*o.connection), (std::vector<std::uint8_t>{21, 5}));
    EXPECT_EQ(events(*o.connection), (std::vector<std::string>{"+HDR@21", "+HDR@5"}));
    EXPECT_EQ(o.connection->operationInfo().name, "");
}

TEST_F(Bus, ADeviceFoundAgainKeepsItsEntry)
{
    for (std::uint8_t a : {21, 5})
        addSimDevice(a);
    SimOpened o = openSim();
    ASSERT_TRUE(o.connection);
    ASSERT_TRUE(run(o, {"ADD_EP@21"}, 10000));
    const std::int32_t known = o.connection->endpointIdByAddress(21);
    ASSERT_NE(known, 0);
    o.connection->addWorker(std::make_shared<CancelOnReply>(5));

    ASSERT_TRUE(run(o, {"SCAN"}, 60000));

    EXPECT_EQ(endpointAddresses(*o.connection), (std::vector<std::uint8_t>{21, 5}));
    EXPECT_EQ(o.connection->endpointIdByAddress(21), known);
    EXPECT_TRUE(ZelEndpoint(known).header().isValid());
}

// Three passes over the known devices; a device that gave its header is not
// asked again, a silent one costs its read only: while its answer may still
// come it leaves the line to the devices that answer, and then to its probe
// (one a period) until it answers.
TEST_F(Bus, LoadReadsEveryHeaderUntilItArrives)
{
    for (std::uint8_t a : {21, 5})
        addSimDevice(a);
    SimOpened o = openSim();
    ASSERT_TRUE(o.connection);
    ASSERT_TRUE(run(o, {"ADD_EP@21", "ADD_EP@9", "ADD_EP@5"}));
    ASSERT_TRUE(run(o, {"LOAD"}));

    std::vector<std::string> requests = o.backend->takeRequests();
    EXPECT_EQ(requestsTo(requests, 21), (std::vector<std::string>{"21: 03 07 D0 00 0E"}));
    EXPECT_EQ(requestsTo(requests, 5), (std::vector<std::string>{"5: 03 07 D0 00 0E"}));
    const std::vector<std::string> silentPass = {"9: 03 07 D0 00 0E"};
    EXPECT_EQ(requestsTo(requests, 9), silentPass);
    EXPECT_EQ(events(*o.connection), (std::vector<std::string>{"+HDR@21", "+HDR@5"}));

    const std::string log = logText();
    EXPECT_NE(log.find("[[LOAD]]"), std::string::npos);
    EXPECT_NE(log.find("Devices: [21,9,5,]\r\n"), std::string::npos);
    EXPECT_NE(log.find("[[/LOAD]]"), std::string::npos);
    EXPECT_EQ(o.connection->operationInfo().name, "");
}

// A device that answers the probe but not the read in time is asked again,
// with the longer time-out of the probe; one that answers nothing is given up
// after the first probe.
TEST_F(Bus, RegisterReadsProbeAndRetry)
{
    for (std::uint8_t a : {21, 22, 23})
        addSimDevice(a);
    m_bus->setFaults(21, delayFault(350));
    m_bus->setFaults(22, silentFault());
    SimOpened o = openSim();
    ASSERT_TRUE(o.connection);

    bool slow = false;
    bool silent = true;
    bool oddLength = false;
    ASSERT_TRUE(o.jobs->run(*o.connection, [&](ZelConnection& c) {
        slow = c.readRegisters(21, 2000, 28, 2);
        silent = c.readRegisters(22, 2000, 28, 2);
        oddLength = c.readRegisters(23, 1, 3, 1);
    }));
    EXPECT_TRUE(slow);
    EXPECT_FALSE(silent);
    EXPECT_TRUE(oddLength);

    std::vector<std::string> requests = o.backend->takeRequests();
    EXPECT_EQ(requestsTo(requests, 21),
              (std::vector<std::string>{"21: 03 07 D0 00 0E", "21: 07", "21: 03 07 D0 00 0E"}));
    EXPECT_EQ(requestsTo(requests, 22), (std::vector<std::string>{"22: 03 07 D0 00 0E", "22: 07"}));
    EXPECT_EQ(requestsTo(requests, 23), (std::vector<std::string>{"23: 03 00 01 00 02"}));
    const std::string log = logText();
    EXPECT_NE(log.find("Retry 2/2"), std::string::npos);
    EXPECT_EQ(log.find("Retry 2/2"), log.rfind("Retry 2/2"));

    bool outOfRange = true;
    ASSERT_TRUE(o.jobs->run(*o.connection, [&](ZelConnection& c) {
        outOfRange = c.readRegisters(0, 2000, 28, 1) || c.readRegisters(251, 2000, 28, 1) ||
                     c.readRegisters(23, 2000, 28, 0);
    }));
    EXPECT_FALSE(outOfRange);
    EXPECT_TRUE(o.backend->takeRequests().empty());
}
