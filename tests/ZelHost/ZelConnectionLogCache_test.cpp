// The event-log cache files are read and written by the connection's thread
// without the connection's lock: a file another program holds never holds
// up the window, which takes that lock for every device value it shows.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>

#include "ClockDriver.h"
#include "LogRecordBytes.h"
#include "SimConnectionFixture.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/LogCacheFile.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelLogCollector.h"
#include "qv4/core/Clock.h"

namespace {

constexpr std::uint8_t kDevice = DeviceFixture::kAddress;
// The window's timer.
constexpr std::int64_t kTimerMs = 30;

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

    static std::int64_t nowMs() { return static_cast<std::int64_t>(qv4::nowNs() / 1000000); }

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
// while the device's header arrives: the read waits its 2 s for the file and
// gives up. A thread standing in for the window reads device values through
// the connection's lock every 30 ms meanwhile: it never waits for the file.
// Nothing is saved over the file before it could be read: once the other
// program let go, the records it held come first in the device's history.
TEST_F(LogCacheFiles, AFileHeldByAnotherProgramNeitherHoldsUpTheWindowNorIsSavedOver)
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
    HANDLE held = CreateFileW(cacheFile().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    m_clock.setStepPerReadUs(0); // only the driver moves the clock: 2 ms a real ms
    ClockDriver driver(m_clock, 2);
    SimOpened o = openSim();
    ASSERT_TRUE(o.connection);
    o.connection->postAddEndpoint(kDevice);
    ASSERT_TRUE(waitUntil([&] { return o.connection->endpointIdByAddress(kDevice) != 0; }));
    const ZelEndpoint device(o.connection->endpointIdByAddress(kDevice));

    std::atomic<bool> windowOpen{true};
    std::atomic<std::int64_t> longestGap{0};
    std::thread window([&] {
        std::int64_t last = nowMs();
        while (windowOpen) {
            if (nowMs() < last + kTimerMs) {
                std::this_thread::yield();
                continue;
            }
            device.header();
            device.logRecords(0, 10);
            const std::int64_t now = nowMs();
            longestGap = std::max(longestGap.load(), now - last);
            last = now;
        }
    });
    o.connection->postLoad();
    ASSERT_TRUE(waitUntil([&] { return logText().find("Reading log from ") != std::string::npos; }, 10000));
    windowOpen = false;
    window.join();
    EXPECT_NE(logText().find(" failed"), std::string::npos);
    EXPECT_LT(longestGap.load(), 10 * kTimerMs);
    std::printf("[ measured ] cache file held while the device's load waited 2 s for it: the window's longest "
                "gap between timer ticks %lld ms (timer 30 ms)\n",
                static_cast<long long>(longestGap.load()));

    CloseHandle(held);
    m_clock.setStepPerReadUs(200);
    o.connection->postFetchLog(kDevice);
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
// when the connection stops, are written by the connection's thread.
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
    o.connection->postRemoveEndpoint(kDevice);
    EXPECT_TRUE(waitUntil([&] { return saved() == logged + 1; }));

    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), "LOAD", addressedText("FETCH_LOG", kDevice)}));
    ASSERT_TRUE(heldBy(logged + 1)); // read back from the file
    logOneMore();
    ASSERT_TRUE(heldBy(logged + 2));
    ZelConnection::remove(o.connection->id());
    EXPECT_EQ(saved(), logged + 2);
}
