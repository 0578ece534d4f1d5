// The line shared among its devices, on the simulator's clock: a silent or
// late device costs only its own time, a write goes out once and is
// reported as the device answered it, and a device that answers again after
// a silence is read at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "LogCollectorRig.h"
#include "SimConnectionFixture.h"
#include "ZelHost/ConfigBlockMask.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/DeviceStringSlot.h"
#include "ZelHost/RequestPacket.h"
#include "ZelHost/SecBlock.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelStringsLoader.h"
#include "tools/simulator/SimConnectionBackend.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kDevice = DeviceFixture::kAddress;
constexpr std::uint8_t kNeighbour = kDevice + 1;

Bytes readRequest(std::uint8_t function, std::uint16_t start, std::uint16_t count)
{
    return {function, static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start & 0xFF),
            static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count & 0xFF)};
}

std::string pollCommand(std::uint8_t address, const Bytes& pdu, std::int32_t periodMs)
{
    RequestPacket poll;
    poll.pdu = pdu;
    poll.periodMs = periodMs;
    return "MODBUS NOW " + poll.toText(address);
}

using TheLine = SimLineFixture;

// Runs its work once, at the next reply the connection takes.
class AtNextReply : public ZelConnectionWorker
{
public:
    explicit AtNextReply(std::function<void()> work) : m_work(std::move(work)) {}
    void onReply(std::uint8_t, ByteCursor) override
    {
        if (m_work)
            std::exchange(m_work, nullptr)();
    }

private:
    std::function<void()> m_work;
};

} // namespace

// A device falls silent with its page open (its configuration read, the
// strings loader, the page's five polls) beside a neighbour polled every
// 100 ms. The neighbour keeps at least 80 % of the requests it gets alone;
// the silent device costs a probe a period, and its work goes on once it
// answers again.
TEST_F(TheLine, ASilentDeviceWithItsPageOpenCostsItsNeighbourOnlyItsProbes)
{
    const auto neighbourRequests = [&](bool withSilent) {
        m_bus = std::make_shared<SimBus>();
        addSimDevice(kNeighbour);
        if (withSilent)
            addSimDevice(kDevice);
        SimOpened o = openLine();
        EXPECT_TRUE(o.connection);
        if (!o.connection)
            return std::make_pair(0.0, 0.0);
        ZelConnection& c = *o.connection;
        EXPECT_TRUE(run(o, {addressedText("ADD_EP", kNeighbour), addressedText("ADD_EP", kDevice), "LOAD"}));
        if (withSilent) {
            SimFaults silent;
            silent.silent = true;
            m_bus->setFaults(kDevice, silent);
        }
        c.addWorker(std::make_shared<ZelStringsLoader>());
        c.postReadConfigs(c.endpointIdByAddress(kDevice), 0x0FFF);
        for (const Bytes& window : {readRequest(4, 2, 4), readRequest(4, 17, 4), readRequest(4, 122, 6),
                                    readRequest(4, 202, 7), readRequest(4, 112, 1)})
            c.postCommand(pollCommand(kDevice, window, 2000));
        c.postCommand(pollCommand(kNeighbour, readRequest(4, 112, 1), 100));
        EXPECT_TRUE(waitSimulated(10000));
        const std::size_t before = m_bus->requestCount(kNeighbour);
        const std::size_t silentBefore = m_bus->requestCount(kDevice);
        const std::int64_t from = m_bus->now();
        EXPECT_TRUE(waitSimulated(60000));
        const double minutes = static_cast<double>(m_bus->now() - from) / 60000.0;
        const double rate = static_cast<double>(m_bus->requestCount(kNeighbour) - before) / minutes;
        const double silentRate = static_cast<double>(m_bus->requestCount(kDevice) - silentBefore) / minutes;
        if (withSilent) {
            // It answers again: its configuration read goes on to its end.
            m_bus->setFaults(kDevice, SimFaults{});
            const ZelEndpoint device(c.endpointIdByAddress(kDevice));
            EXPECT_TRUE(waitSimulatedFor([&] { return device.isBlockRead(SecBlock::kRegister); }, 60000));
        }
        ZelConnection::remove(c.id());
        return std::make_pair(rate, silentRate);
    };
    const auto alone = neighbourRequests(false);
    const auto beside = neighbourRequests(true);
    EXPECT_GE(beside.first, 0.8 * alone.first);
    EXPECT_LE(beside.second, 60.0 / 5 + 2); // its probes
    std::printf("[ measured ] RTU, beside a silent device with its page open: the neighbour's requests a minute %.0f "
                "(alone %.0f); the silent device's %.1f\n",
                beside.first, alone.first, beside.second);
}

// Over TCP a device answers every request 4.8 s late while its page is open
// (its configuration read, the strings loader, its polls) and the user saves
// a text to it every 15 s, beside a neighbour polled every 100 ms. The slow
// device's waits and its saves' lookouts for their late echoes are its own:
// the neighbour keeps at least 80 % of the requests it gets alone, and each
// save reaches the slow device once.
TEST_F(TheLine, ASlowDeviceWithItsPageOpenAndItsSavesCostsItsNeighbourOnlyItsOwnWaits)
{
    struct Figures
    {
        double perMinute = 0;
        int saves = 0;
        std::size_t writes = 0;
    };
    const auto neighbourRequests = [&](bool withSlow) {
        Figures f;
        m_bus = std::make_shared<SimBus>();
        addSimDevice(kNeighbour);
        if (withSlow)
            addSimDevice(kDevice);
        SimOpened o = openWithJobs<SimOpened>(std::make_shared<SimConnectionBackend>(m_bus, ModbusMode::Tcp),
                                              ModbusMode::Tcp);
        EXPECT_TRUE(o.connection);
        if (!o.connection)
            return f;
        ZelConnection& c = *o.connection;
        EXPECT_TRUE(run(o, {addressedText("ADD_EP", kNeighbour), addressedText("ADD_EP", kDevice), "LOAD"}));
        if (withSlow) {
            SimFaults slow;
            slow.delayMs = 4800;
            m_bus->setFaults(kDevice, slow);
        }
        c.addWorker(std::make_shared<ZelStringsLoader>());
        c.postReadConfigs(c.endpointIdByAddress(kDevice), 0x0FFF);
        c.postCommand(pollCommand(kDevice, readRequest(4, 2, 4), 1000));
        c.postCommand(pollCommand(kNeighbour, readRequest(4, 112, 1), 100));
        EXPECT_TRUE(waitSimulated(10000));
        const std::size_t before = m_bus->requestCount(kNeighbour);
        const std::int64_t from = m_bus->now();
        std::int64_t nextSave = from;
        const std::int32_t id = c.endpointIdByAddress(kDevice);
        EXPECT_TRUE(waitUntil(
            [&] {
                if (withSlow && m_bus->now() >= nextSave) {
                    nextSave += 15000;
                    if (c.writeString(id, 21, L"Save " + std::to_wstring(f.saves)))
                        ++f.saves;
                }
                return m_bus->now() >= from + 60000;
            },
            300000));
        const double minutes = static_cast<double>(m_bus->now() - from) / 60000.0;
        f.perMinute = static_cast<double>(m_bus->requestCount(kNeighbour) - before) / minutes;
        EXPECT_TRUE(waitSimulated(20000));
        f.writes = m_bus->writeRequestCount(kDevice);
        ZelConnection::remove(c.id());
        return f;
    };
    const Figures alone = neighbourRequests(false);
    const Figures beside = neighbourRequests(true);
    EXPECT_GE(beside.perMinute, 0.8 * alone.perMinute);
    EXPECT_GT(beside.saves, 0);
    EXPECT_EQ(beside.writes, static_cast<std::size_t>(beside.saves));
    std::printf("[ measured ] TCP, beside a device answering 4.8 s late with its page open and a save every 15 s: "
                "the neighbour's requests a minute %.0f (alone %.0f); %d saves reached the slow device in %zu "
                "writes\n",
                beside.perMinute, alone.perMinute, beside.saves, beside.writes);
}

// Over TCP a device answers every request just after its wait (300 ms), in
// two pieces 350 and 400 ms after the request, while its page is open (its
// configuration read, the strings loader, its polls), beside two neighbours
// whose logs are downloaded. Each late answer names its request, and the
// device rests after it: the downloads take at most 125 % of their time
// with the late device off the line, the line simulation's figure. (Its
// configuration read, ahead of the log pages, took the line between its
// waits.)
TEST_F(TheLine, ATcpDeviceAnsweringInPiecesAfterItsWaitCostsItsNeighboursDownloadsABoundedShare)
{
    const std::uint8_t kNeighbours[] = {kNeighbour, kNeighbour + 1};
    const auto downloadMs = [&](bool withLate) -> std::int64_t {
        TempFolder cache;
        collectDeviceLogs(cache.narrow());
        m_bus = std::make_shared<SimBus>();
        for (std::uint8_t address : kNeighbours) {
            SimDeviceSpec spec = DeviceFixture::spec(address);
            spec.log = logrig::deviceLog(200);
            m_bus->addDevice(spec);
        }
        if (withLate)
            addSimDevice(kDevice);
        SimOpened o = openWithJobs<SimOpened>(std::make_shared<SimConnectionBackend>(m_bus, ModbusMode::Tcp),
                                              ModbusMode::Tcp);
        EXPECT_TRUE(o.connection);
        if (!o.connection)
            return 0;
        ZelConnection& c = *o.connection;
        for (std::uint8_t address : kNeighbours)
            c.postCommand(addressedText("ADD_EP", address));
        if (withLate)
            c.postCommand(addressedText("ADD_EP", kDevice));
        EXPECT_TRUE(run(o, {"LOAD"}));
        if (withLate) {
            SimFaults late;
            late.delayMs = 350;
            late.splitAt = 4;
            late.splitGapMs = 50;
            m_bus->setFaults(kDevice, late);
            c.postReadConfigs(c.endpointIdByAddress(kDevice), 0x0FFF);
            c.postCommand(pollCommand(kDevice, readRequest(4, 2, 4), 1000));
        }
        c.addWorker(std::make_shared<ZelStringsLoader>());
        const std::int64_t from = m_bus->now();
        for (std::uint8_t address : kNeighbours)
            c.postFetchLog(address);
        const auto downloaded = [&] {
            std::lock_guard<std::recursive_mutex> lock(c.mutex());
            return std::all_of(std::begin(kNeighbours), std::end(kNeighbours), [&](std::uint8_t address) {
                const std::shared_ptr<ZelEndpointBackend> e = c.endpointByAddress(address);
                return e && e->m_logCollector && e->m_logCollector->state() == ZelLogCollector::kPolling;
            });
        };
        EXPECT_TRUE(waitSimulatedFor(downloaded, 600000, 600000));
        const std::int64_t ms = m_bus->now() - from;
        ZelConnection::remove(c.id());
        return ms;
    };
    const std::int64_t alone = downloadMs(false);
    const std::int64_t beside = downloadMs(true);
    EXPECT_LE(beside * 4, alone * 5);
    std::printf("[ measured ] TCP, beside a device answering after its wait in two pieces with its page open: two "
                "neighbours' downloads of 200 records each took %.1f s (%.1f s alone)\n",
                beside / 1000.0, alone / 1000.0);
}

// Thirteen of the user's reads in a row go unanswered by a silent device,
// over RTU and over TCP framing: the connection rebuilds its transport. Once
// the device answers again, the next read reaches it through the new
// transport, which the simulator's line hands out to its bus as a real line
// reconnects to its peer.
TEST_F(TheLine, ATransportRebuiltAfterItsFailuresReachesTheSameDevices)
{
    const Bytes read = readRequest(4, 2, 4);
    const ByteCursor pdu(read.data(), read.size());
    const std::string kRebuilt = "Recovering connection simulator";
    for (ModbusMode mode : {ModbusMode::Rtu, ModbusMode::Tcp}) {
        const char* name = mode == ModbusMode::Rtu ? "RTU" : "TCP";
        m_bus = std::make_shared<SimBus>();
        addSimDevice(kDevice);
        SimOpened o = openWithJobs<SimOpened>(std::make_shared<SimConnectionBackend>(m_bus, mode), mode);
        ASSERT_TRUE(o.connection) << name;
        ZelConnection& c = *o.connection;
        ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), "LOAD"})) << name;
        SimFaults silent;
        silent.silent = true;
        m_bus->setFaults(kDevice, silent);
        ASSERT_TRUE(o.jobs->run(c, [&](ZelConnection& connection) {
            for (int i = 0; i <= ZelConnection::kMaxErrorCount; ++i)
                connection.sendPacketBlock(kDevice, pdu, 0);
        })) << name;
        m_bus->setFaults(kDevice, SimFaults{});
        const std::size_t before = m_bus->requestCount(kDevice);
        Bytes reply;
        ASSERT_TRUE(o.jobs->run(c, [&](ZelConnection& connection) { reply = connection.sendPacketBlock(kDevice, pdu, 0); }))
            << name;
        EXPECT_FALSE(reply.empty()) << name;
        EXPECT_EQ(m_bus->requestCount(kDevice), before + 1) << name;
        const std::string log = logText();
        std::size_t rebuilds = 0;
        for (std::size_t at = log.find(kRebuilt); at != std::string::npos; at = log.find(kRebuilt, at + 1))
            ++rebuilds;
        EXPECT_EQ(rebuilds, mode == ModbusMode::Rtu ? 1u : 2u) << name;
        ZelConnection::remove(c.id());
    }
}

// Over RTU a device has been silent for half a minute and the user saves a
// text to it every 15 s, beside a neighbour polled every 100 ms. Each save
// goes out once, as the device's probe, and is reported failed at the end
// of its wait: the neighbour keeps at least 80 % of the requests it gets
// alone. Then the device answers again, and the next save succeeds.
TEST_F(TheLine, SavesToASilentDeviceCostItsNeighbourOneWaitEach)
{
    struct Figures
    {
        double perMinute = 0;
        std::vector<std::string> outcomes;
        std::size_t writes = 0;
    };
    const auto outcomeOf = [&](ZelConnection& c) {
        std::string outcome;
        for (std::string e = c.popEvent(); !e.empty(); e = c.popEvent()) {
            if (e.starts_with("!WRITE_OK!") || e.starts_with("!WRITE_FAIL!"))
                outcome = e;
        }
        return outcome;
    };
    const auto neighbourRequests = [&](bool withSaves) {
        Figures f;
        m_bus = std::make_shared<SimBus>();
        addSimDevice(kNeighbour);
        addSimDevice(kDevice);
        SimOpened o = openLine();
        EXPECT_TRUE(o.connection);
        if (!o.connection)
            return f;
        ZelConnection& c = *o.connection;
        EXPECT_TRUE(run(o, {addressedText("ADD_EP", kNeighbour), addressedText("ADD_EP", kDevice), "LOAD"}));
        SimFaults silent;
        silent.silent = true;
        m_bus->setFaults(kDevice, silent);
        c.postCommand(pollCommand(kDevice, readRequest(4, 2, 4), 1000));
        c.postCommand(pollCommand(kNeighbour, readRequest(4, 112, 1), 100));
        EXPECT_TRUE(waitSimulated(30000));
        events(c);
        const std::size_t before = m_bus->requestCount(kNeighbour);
        const std::int64_t from = m_bus->now();
        std::int64_t nextSave = from;
        const std::int32_t id = c.endpointIdByAddress(kDevice);
        EXPECT_TRUE(waitUntil(
            [&] {
                if (const std::string outcome = outcomeOf(c); !outcome.empty())
                    f.outcomes.push_back(outcome);
                if (withSaves && m_bus->now() >= nextSave) {
                    nextSave += 15000;
                    EXPECT_TRUE(c.writeString(id, 21, L"Save " + std::to_wstring(f.outcomes.size())));
                }
                return m_bus->now() >= from + 60000;
            },
            300000));
        const double minutes = static_cast<double>(m_bus->now() - from) / 60000.0;
        f.perMinute = static_cast<double>(m_bus->requestCount(kNeighbour) - before) / minutes;
        if (withSaves) {
            EXPECT_TRUE(waitSimulatedFor([&] {
                if (const std::string outcome = outcomeOf(c); !outcome.empty())
                    f.outcomes.push_back(outcome);
                return f.outcomes.size() == 4;
            }, 60000));
            f.writes = m_bus->writeRequestCount(kDevice);
            m_bus->setFaults(kDevice, SimFaults{});
            EXPECT_TRUE(c.writeString(id, 21, L"Back"));
            EXPECT_TRUE(waitSimulatedFor([&] {
                if (const std::string outcome = outcomeOf(c); !outcome.empty())
                    f.outcomes.push_back(outcome);
                return f.outcomes.size() == 5;
            }, 60000));
        }
        ZelConnection::remove(c.id());
        return f;
    };
    const Figures alone = neighbourRequests(false);
    const Figures beside = neighbourRequests(true);
    EXPECT_GE(beside.perMinute, 0.8 * alone.perMinute);
    EXPECT_EQ(beside.writes, 4u);
    EXPECT_EQ(beside.outcomes, (std::vector<std::string>{"!WRITE_FAIL!", "!WRITE_FAIL!", "!WRITE_FAIL!",
                                                         "!WRITE_FAIL!", "!WRITE_OK!"}));
    std::printf("[ measured ] RTU, a save every 15 s to a device silent for 30 s: the neighbour's requests a minute "
                "%.0f (alone, with no saves, %.0f)\n",
                beside.perMinute, alone.perMinute);
}

namespace {

// Runs its work at every reply the connection takes.
class AtEveryReply : public ZelConnectionWorker
{
public:
    explicit AtEveryReply(std::function<void()> work) : m_work(std::move(work)) {}
    void onReply(std::uint8_t, ByteCursor) override { m_work(); }

private:
    std::function<void()> m_work;
};

} // namespace

// A device refuses its general block as an unknown register while the
// user's commands come between every two reads of its page: the read gives
// way to each and goes on after the blocks it asked for, to its end; the
// refused block is asked once a pass, not again at every resumption.
TEST_F(TheLine, AConfigurationReadThatGivesWayGoesOnAfterTheBlocksItAsked)
{
    addSimDevice(kDevice);
    SimOpened o = openLine();
    ASSERT_TRUE(o.connection);
    ZelConnection& c = *o.connection;
    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), "LOAD"}));
    constexpr std::uint16_t kGeneralRegister = 2200;
    SimFaults refuses;
    refuses.exceptionCode = 2;
    refuses.exceptionFunction = 3;
    refuses.onlyRegister = kGeneralRegister;
    m_bus->setFaults(kDevice, refuses);
    c.addWorker(std::make_shared<AtEveryReply>(
        [&c] { c.postCommand(pollCommand(kDevice, readRequest(4, 2, 4), 1000)); }));
    const std::size_t from = m_bus->journal().size();
    c.postReadConfigs(c.endpointIdByAddress(kDevice), 0x0FFF);
    const ZelEndpoint device(c.endpointIdByAddress(kDevice));
    EXPECT_TRUE(waitSimulatedFor([&] { return device.isBlockRead(SecBlock::kRegister); }, 120000));
    ASSERT_TRUE(waitSimulated(10000));
    const std::vector<SimJournalEntry> journal = m_bus->journal();
    const auto generalReads = std::count_if(journal.begin() + static_cast<std::ptrdiff_t>(from), journal.end(),
                                            [&](const SimJournalEntry& e) {
                                                return e.request.size() == 5 && e.request[0] == 3
                                                    && (e.request[1] << 8 | e.request[2]) == kGeneralRegister;
                                            });
    EXPECT_LE(generalReads, 3);
    ZelConnection::remove(c.id());
}

// The connection's own reload of eight devices' headers, asked together
// with a user's save: the save goes out first; asked while the reload runs,
// it goes out behind the one header read on the line.
TEST_F(TheLine, AUserSaveGoesAheadOfTheConnectionsOwnReload)
{
    std::vector<std::string> adds;
    for (std::uint8_t a = kDevice; a < kDevice + 8; ++a) {
        addSimDevice(a);
        adds.push_back(addressedText("ADD_EP", a));
    }
    SimOpened o = openLine();
    ASSERT_TRUE(o.connection);
    ZelConnection& c = *o.connection;
    for (const std::string& add : adds)
        ASSERT_TRUE(run(o, {add}));
    ASSERT_TRUE(run(o, {"LOAD"}));
    const std::size_t before = m_bus->journal().size();
    ASSERT_TRUE(o.jobs->run(c, [](ZelConnection& on) {
        on.postReload();
        EXPECT_TRUE(on.writeString(on.endpointIdByAddress(kNeighbour), 21, L"First"));
    }));
    ASSERT_TRUE(run(o, {"LOAD"}));
    const std::vector<SimJournalEntry> journal = m_bus->journal();
    ASSERT_GT(journal.size(), before);
    EXPECT_EQ(journal[before].unit, kNeighbour);
    EXPECT_EQ(journal[before].request.front(), 16);

    const std::size_t reloadFrom = journal.size();
    c.addWorker(std::make_shared<AtNextReply>(
        [&c] { EXPECT_TRUE(c.writeString(c.endpointIdByAddress(kNeighbour), 21, L"Second")); }));
    ASSERT_TRUE(o.jobs->run(c, [](ZelConnection& on) { on.postReload(); }));
    // Not a LOAD command to wait with: the user's own load does not give way,
    // and taken before the reload it would be the one on the line.
    ASSERT_TRUE(waitSimulatedFor([&] { return m_bus->journal().size() > reloadFrom + 1; }, 10000));
    const std::vector<SimJournalEntry> after = m_bus->journal();
    EXPECT_EQ(after[reloadFrom + 1].unit, kNeighbour);
    EXPECT_EQ(after[reloadFrom + 1].request.front(), 16);
}

// A device does not answer for 5 s while it is polled, then answers again:
// the user's next read of ten registers goes out once and is answered at
// once, and so are the ones after it.
TEST_F(TheLine, AUserReadAfterASilenceGoesOutOnce)
{
    addSimDevice(kDevice);
    SimOpened o = openLine();
    ASSERT_TRUE(o.connection);
    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), "LOAD"}));
    o.connection->postCommand(pollCommand(kDevice, readRequest(4, 112, 1), 250));
    SimFaults silent;
    silent.silent = true;
    m_bus->setFaults(kDevice, silent);
    ASSERT_TRUE(waitSimulated(5000));
    m_bus->setFaults(kDevice, SimFaults{});
    constexpr std::uint16_t kRegister = 3000;
    const Bytes read = readRequest(3, kRegister, 10);
    for (int i = 0; i < 3; ++i) {
        const std::size_t sends = m_bus->requestCount(kDevice, kRegister);
        Exchange done;
        std::int64_t tookMs = 0;
        // Timed on the connection's thread, so that the time the job waits
        // to be taken on a busy machine is not counted. A read taken for a
        // late answer's would wait for the 5 s lateness, and sent again.
        ASSERT_TRUE(o.jobs->run(*o.connection, [&](ZelConnection& c) {
            const std::int64_t asked = m_bus->now();
            done = c.exchange(kDevice, ByteCursor(read.data(), read.size()), 400);
            tookMs = m_bus->now() - asked;
        }));
        EXPECT_TRUE(done.answered()) << i;
        EXPECT_EQ(m_bus->requestCount(kDevice, kRegister), sends + 1) << i;
        EXPECT_LE(tookMs, 2500) << i;
        std::printf("[ measured ] a user's read of ten registers %d after a 5 s silence: %lld ms, %zu send(s)\n", i,
                    static_cast<long long>(tookMs), m_bus->requestCount(kDevice, kRegister) - sends);
    }
}

// Over RTU every answer to a string's writes comes 8 s late, later than any
// wait: the first write is refused, the second accepted. Each goes out once,
// the refused one is reported refused and the accepted one a success, and
// the device holds the second text.
TEST_F(TheLine, LateWriteEchoesReportWhatTheDeviceAnsweredEachWrite)
{
    addSimDevice(kDevice);
    SimOpened o = openLine();
    ASSERT_TRUE(o.connection);
    ZelConnection& c = *o.connection;
    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), "LOAD", addressedIndexText("?STR", kDevice, 21)}));
    const std::int32_t id = c.endpointIdByAddress(kDevice);
    ASSERT_TRUE(ZelEndpoint(id).hasString(21));
    SimFaults late;
    late.lateEvery = 1;
    late.lateByMs = 8000;
    late.lateOutOfOrder = true;
    late.onlyRegister = kFirstStringRegister + 21;
    late.exceptionCode = 4;
    late.exceptionFunction = 16;
    late.onlyFirst = 1;
    m_bus->setFaults(kDevice, late);
    events(c);
    std::vector<std::string> outcomes;
    for (const wchar_t* text : {L"Refused", L"Accepted"}) {
        ASSERT_TRUE(c.writeString(id, 21, text));
        std::string outcome;
        ASSERT_TRUE(waitSimulatedFor(
            [&] {
                for (std::string e = c.popEvent(); !e.empty(); e = c.popEvent()) {
                    if (e.starts_with("!WRITE_OK!") || e.starts_with("!WRITE_FAIL!"))
                        outcome = e;
                }
                return !outcome.empty();
            },
            60000));
        outcomes.push_back(outcome);
    }
    EXPECT_EQ(outcomes, (std::vector<std::string>{"!WRITE_FAIL!4", "!WRITE_OK!"}));
    EXPECT_EQ(m_bus->writeRequestCount(kDevice), 2u);
    ASSERT_TRUE(waitSimulated(20000));
    ASSERT_TRUE(run(o, {}));
    EXPECT_EQ(ZelEndpoint(id).deviceString(21), L"Accepted");
}

namespace {

// The simulator over TCP, with every fifth reply held back until the next
// request goes out, as a device that answers late holds it: the master then
// sees it just before the answer to that request.
class EveryFifthReplyHeld : public SimConnectionBackend
{
public:
    EveryFifthReplyHeld(std::shared_ptr<SimBus> bus, bool holding)
        : SimConnectionBackend(std::move(bus), ModbusMode::Tcp), m_holding(holding)
    {
    }

    bool send(ByteCursor frame) override
    {
        if (!m_held.empty())
            m_ready.push_back(std::exchange(m_held, {}));
        return SimConnectionBackend::send(frame);
    }

    bool receive(int timeoutMs) override
    {
        SimConnectionBackend::receive(timeoutMs);
        for (ByteCursor f = SimConnectionBackend::nextFrame(); !f.empty(); f = SimConnectionBackend::nextFrame()) {
            Bytes frame(f.cur, f.end);
            if (m_holding && ++m_replies % 5 == 0)
                m_held = std::move(frame);
            else
                m_ready.push_back(std::move(frame));
        }
        return !m_ready.empty();
    }

    ByteCursor nextFrame() override
    {
        if (m_ready.empty())
            return {};
        m_current = std::move(m_ready.front());
        m_ready.pop_front();
        return ByteCursor(m_current.data(), m_current.size());
    }

private:
    bool m_holding;
    int m_replies = 0;
    Bytes m_held;
    std::deque<Bytes> m_ready;
    Bytes m_current;
};

} // namespace

// Over TCP every fifth reply of the device is held back until the next
// request, while the device view polls it, the strings loader runs and its
// log is downloaded, and the user saves a string every 30 s. No wait grows:
// the line keeps the requests it carries when nothing is held but for one
// plain time-out per held reply, and each save reaches the device once.
TEST_F(TheLine, TcpEveryFifthReplyHeldCostsNoMoreThanItsOwnWaits)
{
    collectDeviceLogs(m_logs.narrow());
    struct Figures
    {
        double requestsPerMinute = 0;
        std::uint32_t oldestValueMs = 0;
        std::size_t writes = 0;
        int saves = 0;
    };
    const auto runLine = [&](bool holding) {
        Figures f;
        m_bus = std::make_shared<SimBus>();
        SimDeviceSpec spec = DeviceFixture::spec(kDevice);
        spec.serial += holding ? 0x200 : 0x300; // a cache file of its own each run
        spec.log = logrig::deviceLog(120);
        m_bus->addDevice(spec);
        auto backend = std::make_shared<EveryFifthReplyHeld>(m_bus, holding);
        SimOpened o = openWithJobs<SimOpened>(backend, ModbusMode::Tcp);
        EXPECT_TRUE(o.connection);
        if (!o.connection)
            return f;
        ZelConnection& c = *o.connection;
        EXPECT_TRUE(run(o, {addressedText("ADD_EP", kDevice), "LOAD"}));
        c.addWorker(std::make_shared<ZelStringsLoader>());
        for (const auto& [window, periodMs] : {std::make_pair(readRequest(4, 2, 4), 1600),
                                                std::make_pair(readRequest(1, 701, 6), 1330),
                                                std::make_pair(readRequest(4, 111, 6), 1700),
                                                std::make_pair(readRequest(4, 122, 1), 2500)})
            c.postCommand(pollCommand(kDevice, window, periodMs));
        c.postFetchLog(kDevice);
        const std::int32_t id = c.endpointIdByAddress(kDevice);
        const ZelEndpoint device(id);
        const std::int64_t start = m_bus->now();
        const std::size_t before = m_bus->requestCount(kDevice);
        std::int64_t nextSave = start + 10000;
        EXPECT_TRUE(waitUntil(
            [&] {
                const std::int64_t now = m_bus->now();
                if (now >= nextSave && device.hasString(21)) {
                    nextSave += 30000;
                    if (c.writeString(id, 21, L"Save " + std::to_wstring(f.saves)))
                        ++f.saves;
                }
                if (now > start + 20000) {
                    for (const RegisterReadings& values : {device.inputRegisters(2, 1), device.coils(701, 1)})
                        f.oldestValueMs = std::max(f.oldestValueMs, values.empty() ? std::uint32_t(now - start)
                                                                                   : values.begin()->second.ageMs);
                }
                return now >= start + 180000;
            },
            300000));
        f.requestsPerMinute = static_cast<double>(m_bus->requestCount(kDevice) - before) / 3.0;
        EXPECT_TRUE(waitSimulated(20000));
        f.writes = m_bus->writeRequestCount(kDevice);
        ZelConnection::remove(c.id());
        return f;
    };
    const Figures clean = runLine(false);
    const Figures held = runLine(true);
    // Each held reply costs its request's plain wait, no more: a fifth of
    // the requests wait out their time-out.
    EXPECT_GE(held.requestsPerMinute, 0.6 * clean.requestsPerMinute);
    EXPECT_GT(held.saves, 0);
    EXPECT_EQ(held.writes, static_cast<std::size_t>(held.saves));
    std::printf("[ measured ] TCP, every fifth reply held until the next request: %.0f requests a minute (%.0f "
                "with none held), live values at most %u ms old, %d saves reached the device in %zu writes\n",
                held.requestsPerMinute, clean.requestsPerMinute, held.oldestValueMs, held.saves, held.writes);
}
