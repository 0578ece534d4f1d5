// The event-log cache files are read and written by the connection's thread
// without the connection's lock, and a file another program holds is tried
// again only seconds later: it never holds up the window, which takes that
// lock for every device value it shows, nor the connection's requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>

#include "ClockDriver.h"
#include "HeldFile.h"
#include "LogRecordBytes.h"
#include "SimConnectionFixture.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/LogCacheFile.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelLogCollector.h"
#include "ZelHost/RequestPacket.h"
#include "qv4/core/SharedFile.h"

namespace {

constexpr std::uint8_t kDevice = DeviceFixture::kAddress;
// The window's live poll: the device's status registers.
constexpr std::uint16_t kStatusRegister = 111;
constexpr std::int32_t kPollPeriodMs = 250;
// How long another program holds the cache file.
constexpr std::int64_t kHeldMs = 30000;

class LogCacheFiles : public SimConnectionFixture
{
protected:
    void SetUp() override
    {
        SimConnectionFixture::SetUp();
        collectDeviceLogs(m_cache.narrow());
    }

    void TearDown() override
    {
        SimConnectionFixture::TearDown();
        setDeviceCacheFolder("");
    }

    std::wstring cacheFile() const
    {
        return (m_cache.path() / logCacheFileName(DeviceFixture::kSerial)).wstring();
    }

    TempFolder m_cache;
};

std::vector<std::uint16_t> sequencesOf(const std::vector<DeviceLogRecord>& records)
{
    std::vector<std::uint16_t> out;
    for (const DeviceLogRecord& r : records)
        out.push_back(r.sequence());
    return out;
}

} // namespace

// The device's cache file is held (unshared, as a saving program holds it)
// for half a minute from before the device's header arrives, while its log
// is downloaded. The connection tries the file once every few seconds, so
// the user's commands and the live polls keep their pace meanwhile. Nothing
// is saved over the file while it could not be read: once the other program
// let go, the records it held and the device's come together in it.
TEST_F(LogCacheFiles, AFileHeldByAnotherProgramForHalfAMinuteNeitherSlowsTheConnectionNorIsSavedOver)
{
    SimDeviceSpec spec = DeviceFixture::spec(kDevice);
    spec.log.clear();
    for (std::uint16_t seq = 11; seq <= 13; ++seq)
        spec.log.push_back(makeSimLogRecord(1000u * seq, seq, 49, 0, {}));
    m_bus->addDevice(spec);
    std::deque<DeviceLogRecord> cached; // what the device no longer serves
    for (std::uint16_t seq = 8; seq <= 10; ++seq)
        cached.push_back(logRecord(1000u * seq, seq, 49));
    ASSERT_TRUE(writeLogCacheFile(cacheFile(), L"# cached", cached));
    HeldFile held(cacheFile());
    ASSERT_TRUE(held.isHeld());

    // Only the driver moves the clock, 5 ms a real ms: a round trip is
    // measured as the connection's thread sees time.
    m_clock.setStepPerReadUs(0);
    ClockDriver driver(m_clock, 5);
    SimOpened o = openSim();
    ASSERT_TRUE(o.connection);
    o.connection->postAddEndpoint(kDevice);
    ASSERT_TRUE(waitUntil([&] { return o.connection->endpointIdByAddress(kDevice) != 0; }));
    const ZelEndpoint device(o.connection->endpointIdByAddress(kDevice));
    RequestPacket status = makeReadInputRegistersPacket(kStatusRegister, 3);
    status.periodMs = kPollPeriodMs;
    o.connection->postCommand("MODBUS " + status.toText(kDevice));
    o.connection->postLoad();
    o.connection->postFetchLog(kDevice);

    // The device's header named the file, and its load is over.
    ASSERT_TRUE(waitUntil([&] {
        return logText().find(".log failed") != std::string::npos && o.connection->operationInfo().name.empty();
    }));
    const std::int64_t heldFrom = m_bus->now();
    const std::size_t pollsBefore = m_bus->requestCount(kDevice, kStatusRegister);
    std::int64_t longestCommand = 0;
    for (int n = 0; m_bus->now() < heldFrom + kHeldMs; ++n) {
        const std::string tag = "!USERTAG " + std::to_string(n);
        const std::int64_t posted = m_bus->now();
        o.connection->postCommand(tag);
        ASSERT_TRUE(waitUntil([&] {
            for (const std::string& e : events(*o.connection)) {
                if (e == tag)
                    return true;
            }
            return false;
        }));
        longestCommand = std::max(longestCommand, m_bus->now() - posted);
    }
    const std::int64_t heldMs = m_bus->now() - heldFrom;
    const double pollsPerSecond =
        1000.0 * static_cast<double>(m_bus->requestCount(kDevice, kStatusRegister) - pollsBefore) / heldMs;
    // Tried at the start and then every few seconds, never on every pass.
    const std::string log = logText();
    std::size_t tries = 0;
    for (std::size_t at = log.find(" failed"); at != std::string::npos; at = log.find(" failed", at + 1))
        ++tries;
    EXPECT_LE(tries, static_cast<std::size_t>(heldMs / LogCacheState::kHeldRetryMs + 2));
    EXPECT_GE(tries, 2u);
    EXPECT_LT(longestCommand, 1000);
    EXPECT_GT(pollsPerSecond, 0.8 * 1000 / kPollPeriodMs);
    std::printf("[ measured ] cache file held for %lld ms during the device's first load: %zu tries of it, a user "
                "command's round trip at most %lld ms, %.2f polls a second (one every %d ms asked)\n",
                static_cast<long long>(heldMs), tries, static_cast<long long>(longestCommand), pollsPerSecond,
                kPollPeriodMs);

    held.close();
    const std::vector<std::uint16_t> history = {13, 12, 11, 10, 9, 8};
    EXPECT_TRUE(waitUntil([&] { return sequencesOf(device.logRecords(0, 10)) == history; }))
        << ::testing::PrintToString(sequencesOf(device.logRecords(0, 10)));
    ZelLogCollector reader(kDevice);
    EXPECT_TRUE(waitUntil([&] {
        reader.load(cacheFile());
        return sequencesOf(reader.records(0, 10)) == history;
    }));
}

// Unsaved records of a device taken off the connection, and of every device
// when the connection stops, are written by the connection's thread; a save
// that another program's hold on the file makes fail is logged, kept and
// tried again until it lands.
TEST_F(LogCacheFiles, UnsavedRecordsAreWrittenWhenTheDeviceGoesAndWhenTheConnectionStops)
{
    addSimDevice(kDevice);
    SimOpened o = openSim();
    ASSERT_TRUE(o.connection);
    std::uint16_t sequence = simLogSequence(DeviceFixture::logRecords().back());
    auto logOneMore = [&] {
        ++sequence;
        m_bus->withDevice(kDevice, [&](SimDevice& d) { d.addLogRecord(makeSimLogRecord(1, sequence, 49, 0, {})); });
    };
    auto heldBy = [&](std::size_t count) {
        return waitUntil(
            [&] {
                const ZelEndpoint device(o.connection->endpointIdByAddress(kDevice));
                return device.logRecords(0, 1000).size() == count;
            },
            30000);
    };
    auto saved = [&] {
        ZelLogCollector reader(kDevice);
        reader.load(cacheFile());
        return reader.records(0, 1000).size();
    };
    const std::size_t logged = DeviceFixture::logRecords().size();
    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), "LOAD", addressedText("FETCH_LOG", kDevice)}));
    ASSERT_TRUE(heldBy(logged));
    logOneMore();
    ASSERT_TRUE(heldBy(logged + 1));
    {
        HeldFile held(cacheFile());
        o.connection->postRemoveEndpoint(kDevice);
        EXPECT_TRUE(waitUntil([&] { return logText().find("Saving log to ") != std::string::npos; }));
        // Held for longer than any one try waits.
        const std::int64_t failedAt = m_bus->now();
        ASSERT_TRUE(waitUntil([&] { return m_bus->now() > failedAt + 5 * qv4::kSharedFileWaitMs; }));
    }
    EXPECT_TRUE(waitUntil([&] { return saved() == logged + 1; }));

    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), "LOAD", addressedText("FETCH_LOG", kDevice)}));
    ASSERT_TRUE(heldBy(logged + 1)); // read back from the file
    logOneMore();
    ASSERT_TRUE(heldBy(logged + 2));
    ZelConnection::remove(o.connection->id());
    EXPECT_EQ(saved(), logged + 2);
}
