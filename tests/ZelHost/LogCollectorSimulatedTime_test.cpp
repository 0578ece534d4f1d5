// The event log over minutes of simulated time: the simulator in the test's
// process, framed as Modbus RTU or Modbus TCP, under a clock that every
// reading moves on, so that late replies, poll periods and save delays
// pass without real waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "LogCollectorRig.h"
#include "ZelHost/LateReplyWatch.h"

namespace {

using namespace logrig;

// Each clock reading moves the clock on by this much.
constexpr int kClockStepUs = 200;

// A noisy line: replies 1.5 s late (well past the reply time-out); on the
// serial line the answers to later requests go out before a late reply.
SimFaults lateReplies(int every, int oneIn)
{
    SimFaults faults;
    faults.lateEvery = every;
    faults.lateOneIn = oneIn;
    faults.lateByMs = 1500;
    faults.lateOutOfOrder = true;
    faults.lateSeed = 7;
    return faults;
}

struct Noise
{
    const char* name;
    Line line;
    SimFaults faults;
    int logEveryMs; // the device logs a record this often; 0: never
    int noisyMs;    // how long the replies come late; 0: for the whole download
};

void PrintTo(const Noise& noise, std::ostream* out)
{
    *out << noise.name;
}

const Noise kNoises[] = {
    {"RtuEveryThirdLateLogging", Line::InProcess, lateReplies(3, 0), 2000, 120000},
    {"TcpEveryThirdLateLogging", Line::InProcessTcp, lateReplies(3, 0), 2000, 120000},
    {"RtuOneInThreeLate", Line::InProcess, lateReplies(0, 3), 0, 0},
    {"TcpOneInThreeLate", Line::InProcessTcp, lateReplies(0, 3), 0, 0},
};

class SimulatedTimeRig : public LogCollectorRig
{
protected:
    void SetUp() override
    {
        LogCollectorRig::SetUp();
        m_clock.setStepPerReadUs(kClockStepUs);
    }

    void logEvery(int ms)
    {
        m_bus->withDevice(kAddress, [&](SimDevice& d) { d.logEventEveryMs(ms, m_bus->now()); });
    }
};

class LogOnANoisyLine : public SimulatedTimeRig, public ::testing::WithParamInterface<Noise>
{
};

struct Framing
{
    const char* name;
    Line line;
};

void PrintTo(const Framing& framing, std::ostream* out)
{
    *out << framing.name;
}

const Framing kFramings[] = {{"Rtu", Line::InProcess}, {"Tcp", Line::InProcessTcp}};

class LogClearedByTheDevice : public SimulatedTimeRig, public ::testing::WithParamInterface<Framing>
{
};

class LogClearedWhileTheProgramWasOff : public SimulatedTimeRig, public ::testing::WithParamInterface<Framing>
{
};

struct LateStart
{
    const char* name;
    Line line;
    int lateForMs; // every reply comes late for this long after the fetch
    // Or, when not 0: every reply comes this much later, while the first page
    // waits behind the reads of an open page.
    int pageReadReplyMs;
};

void PrintTo(const LateStart& late, std::ostream* out)
{
    *out << late.name;
}

const LateStart kLateStarts[] = {
    {"Rtu20s", Line::InProcess, 20000, 0},
    {"Tcp20s", Line::InProcessTcp, 20000, 0},
    {"Rtu90s", Line::InProcess, 90000, 0},
    {"Tcp90s", Line::InProcessTcp, 90000, 0},
    {"RtuBehindAPageRead", Line::InProcess, 0, 200},
    {"TcpBehindAPageRead", Line::InProcessTcp, 0, 200},
};

class LogWithALateFirstPage : public SimulatedTimeRig, public ::testing::WithParamInterface<LateStart>
{
};

// The device logged a record every 2 s before the program met it.
constexpr int kLoggedEveryMs = 2000;

std::string seqs(const std::vector<SimLogRecord>& records)
{
    std::string out;
    for (const SimLogRecord& r : records)
        out += std::to_string(simLogSequence(r)) + " ";
    return out;
}

} // namespace

// Late replies from the start of a download, for two minutes while the
// device logs a record every two seconds, or for the whole download; then a
// clean line for three minutes. The product ends holding the newest 255
// records of when the download began and every record logged since, once
// each, in order, in memory and in the cache file.
TEST_P(LogOnANoisyLine, EveryRecordADownloadWantsIsHeldOnceTheLineTurnsClean)
{
    connect(GetParam().line, deviceLog(400));
    m_bus->setFaults(kAddress, GetParam().faults);
    logEvery(GetParam().logEveryMs);
    const std::int64_t noiseStart = m_bus->now();
    m_connection->postFetchLog(kAddress);
    if (GetParam().noisyMs != 0)
        ASSERT_TRUE(waitSimulated(GetParam().noisyMs, 300000));
    else
        ASSERT_TRUE(waitSimulatedFor([&] { return collectorState() == ZelLogCollector::kPolling; }, 3600000));
    const std::size_t heldWhileNoisy = held().size();
    const std::size_t servedWhileNoisy = served(146).size();
    const std::int64_t noisyS = (m_bus->now() - noiseStart) / 1000;

    m_bus->setFaults(kAddress, SimFaults{});
    ASSERT_TRUE(waitSimulated(180000, 300000));
    logEvery(0);
    const std::vector<SimLogRecord> expected = newestFirst(served(146));
    EXPECT_TRUE(waitSimulatedFor([&] { return held().size() >= expected.size(); }, 2 * ZelLogCollector::kPollPeriodMs));
    EXPECT_EQ(seqs(held()), seqs(expected));
    EXPECT_TRUE(waitSimulatedFor([&] { return cached() == expected; }, ZelLogCollector::kSaveDelayMs + 10000));
    std::printf("[ measured ] %s: after %lld s of late replies %zu of %zu records held; 3 min of a clean "
                "line later %zu of %zu\n",
                GetParam().name, static_cast<long long>(noisyS), heldWhileNoisy, servedWhileNoisy, held().size(),
                expected.size());
}

INSTANTIATE_TEST_SUITE_P(Noises, LogOnANoisyLine, ::testing::ValuesIn(kNoises),
                         [](const ::testing::TestParamInfo<Noise>& info) { return info.param.name; });

// The device clears its log while the product polls it, and numbers its
// records from 1 again, one a second: each new record is held within a
// minute, after the old history (newest first in the device view), in
// memory, in the cache file and as read back from it.
TEST_P(LogClearedByTheDevice, ItsNewRecordsAreHeldAfterTheOldHistory)
{
    connect(GetParam().line, deviceLog(100));
    logEvery(1000);
    m_connection->postFetchLog(kAddress);
    ASSERT_TRUE(waitSimulatedFor([&] { return collectorState() == ZelLogCollector::kPolling; }, 120000));
    // Polling keeps up: it lags a round and the pause after it behind.
    ASSERT_TRUE(waitSimulatedFor([&] { return held().size() + 16 >= served(1).size(); }, 120000));

    const std::vector<SimLogRecord> heldBefore = held();
    std::vector<SimLogRecord> before;
    m_bus->advance();
    m_bus->withDevice(kAddress, [&](SimDevice& d) {
        before = d.log();
        d.clearLogAt(m_bus->now());
    });
    const std::int64_t clearedAt = m_bus->now();
    ASSERT_TRUE(waitSimulated(45000));
    logEvery(0);
    const std::vector<SimLogRecord> cleared = served(1);
    ASSERT_GE(cleared.size(), 40u);
    const auto holds = [](const std::vector<SimLogRecord>& all, const SimLogRecord& r) {
        return std::find(all.begin(), all.end(), r) != all.end();
    };
    EXPECT_TRUE(waitSimulatedFor(
        [&] {
            const std::vector<SimLogRecord> now = held();
            return std::all_of(cleared.begin(), cleared.end(), [&](const SimLogRecord& r) { return holds(now, r); });
        },
        clearedAt + 60000 - m_bus->now()));

    // The new history, newest first, then the old one in its order, every
    // record held before the clear kept. (Records logged in the last moments
    // before it went before a poll could fetch them.)
    const std::vector<SimLogRecord> shown = held();
    ASSERT_GE(shown.size(), cleared.size());
    EXPECT_EQ(seqs({shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(cleared.size())}),
              seqs(newestFirst(cleared)));
    const std::vector<SimLogRecord> old(shown.begin() + static_cast<std::ptrdiff_t>(cleared.size()), shown.end());
    std::vector<SimLogRecord> oldKept;
    for (const SimLogRecord& r : newestFirst(before)) {
        if (holds(old, r))
            oldKept.push_back(r);
    }
    EXPECT_EQ(seqs(old), seqs(oldKept));
    EXPECT_TRUE(
        std::all_of(heldBefore.begin(), heldBefore.end(), [&](const SimLogRecord& r) { return holds(old, r); }));
    EXPECT_TRUE(waitSimulatedFor([&] { return cached() == shown; }, ZelLogCollector::kSaveDelayMs + 10000));
    std::printf("[ measured ] %s, log cleared while polling: %zu of %zu new records held within 60 s, after "
                "%zu of the %zu old ones\n",
                GetParam().name, shown.size() - old.size(), cleared.size(), old.size(), before.size());
}

INSTANTIATE_TEST_SUITE_P(Framings, LogClearedByTheDevice, ::testing::ValuesIn(kFramings),
                         [](const ::testing::TestParamInfo<Framing>& info) { return info.param.name; });

// Every reply comes later than a device's answers are ever waited for, for
// the first 20 or 90 s of a download, or the first page waits behind the
// reads of a page opened at once on a slow line, while the device logs a
// record every 2 s; then the line is clean. The product ends holding the newest 255 records of when
// the download began and every record logged since, once each, in order, in
// memory and in the cache file.
TEST_P(LogWithALateFirstPage, EveryRecordLoggedSinceTheFetchAndTheNewest255ThenAreHeld)
{
    connect(GetParam().line, loggedEvery(400, kLoggedEveryMs, DeviceFixture::kUptimeMs));
    SimFaults late;
    late.delayMs = GetParam().pageReadReplyMs != 0 ? GetParam().pageReadReplyMs : LateReplyWatch::kLongestReplyMs + 1000;
    m_bus->setFaults(kAddress, late);
    logEvery(kLoggedEveryMs);
    const std::int64_t fetchedAt = m_bus->now();
    const std::vector<SimLogRecord> atFetch = served(1);
    const std::uint16_t oldestWanted = static_cast<std::uint16_t>(simLogSequence(atFetch.back()) - 254);
    m_connection->postFetchLog(kAddress);
    if (GetParam().pageReadReplyMs != 0) {
        m_connection->postReadConfigs(m_connection->endpointIdByAddress(kAddress), 0x0FFF);
        ASSERT_TRUE(waitSimulatedFor([&] { return !held().empty(); }, 300000));
    } else {
        // A page whose answer comes later than any wait is added once it
        // comes, when it surely answers that page's read.
        ASSERT_TRUE(waitSimulated(GetParam().lateForMs, 300000));
    }
    m_bus->setFaults(kAddress, SimFaults{});
    ASSERT_TRUE(waitSimulatedFor([&] { return !held().empty(); }, 60000));
    const std::int64_t firstPageS = (m_bus->now() - fetchedAt) / 1000;
    ASSERT_TRUE(waitSimulatedFor([&] { return collectorState() == ZelLogCollector::kPolling; }, 600000));
    ASSERT_TRUE(waitSimulated(60000, 300000));
    logEvery(0);

    const std::vector<SimLogRecord> wanted = newestFirst(served(oldestWanted));
    // Held may count one record older than the wanted ones: every wanted
    // one is waited for.
    const auto holdsAllWanted = [&] {
        const std::vector<SimLogRecord> now = held();
        return std::all_of(wanted.begin(), wanted.end(),
                           [&](const SimLogRecord& r) { return std::find(now.begin(), now.end(), r) != now.end(); });
    };
    EXPECT_TRUE(waitSimulatedFor(holdsAllWanted, 4 * ZelLogCollector::kPollPeriodMs));
    const std::vector<SimLogRecord> shown = held();
    std::size_t heldOfWanted = 0;
    for (const SimLogRecord& r : wanted)
        heldOfWanted += std::count(shown.begin(), shown.end(), r) == 1 ? 1 : 0;
    EXPECT_EQ(heldOfWanted, wanted.size());
    // In order, none twice; at most one record older than the wanted ones
    // besides, which a late page may bring (a record the device holds,
    // answered to that page's read).
    EXPECT_EQ(seqs(shown), seqs(newestFirst(served(static_cast<std::uint16_t>(simLogSequence(shown.back()))))));
    EXPECT_GE(simLogSequence(shown.back()), oldestWanted - 1);
    EXPECT_TRUE(waitSimulatedFor([&] { return cached() == shown; }, ZelLogCollector::kSaveDelayMs + 10000));
    std::printf("[ measured ] %s: first page %lld s after the fetch; %zu of %zu wanted records held (%zu logged "
                "since the fetch), %zu held in all\n",
                GetParam().name, static_cast<long long>(firstPageS), heldOfWanted, wanted.size(),
                wanted.size() - 255, shown.size());
}

INSTANTIATE_TEST_SUITE_P(LateStarts, LogWithALateFirstPage, ::testing::ValuesIn(kLateStarts),
                         [](const ::testing::TestParamInfo<LateStart>& info) { return info.param.name; });

// The device's log 1..120 is held and cached; the program ends; the device
// clears its log and logs a record a second; the program starts again on
// the same cache once the new numbering passed 120. Every new record is
// fetched and shown after the old history (newest first), in memory, in the
// cache file and as read back from it.
TEST_P(LogClearedWhileTheProgramWasOff, EveryNewRecordIsHeldAfterTheOldHistory)
{
    connect(GetParam().line, loggedEvery(120, kLoggedEveryMs, DeviceFixture::kUptimeMs));
    m_connection->postFetchLog(kAddress);
    ASSERT_TRUE(waitSimulatedFor([&] { return collectorState() == ZelLogCollector::kPolling; }, 120000));
    const std::vector<SimLogRecord> old = newestFirst(served(1));
    ASSERT_EQ(held(), old);
    ZelConnection::remove(m_connection->id());
    m_connection.reset();
    ASSERT_EQ(cached(), old);

    m_bus->withDevice(kAddress, [&](SimDevice& d) {
        d.clearLogAt(m_bus->now());
        d.logEventEveryMs(1000, m_bus->now());
    });
    m_clock.advanceMs(350000);
    m_bus->advance();
    logEvery(0);
    const std::vector<SimLogRecord> cleared = newestFirst(served(1));
    ASSERT_EQ(cleared.size(), 350u);

    reconnect(GetParam().line);
    m_connection->postFetchLog(kAddress);
    std::vector<SimLogRecord> expected = cleared;
    expected.insert(expected.end(), old.begin(), old.end());
    EXPECT_TRUE(waitSimulatedFor([&] { return held().size() >= expected.size(); }, 600000));
    const std::vector<SimLogRecord> shown = held();
    EXPECT_EQ(seqs(shown), seqs(expected));
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(waitSimulatedFor([&] { return cached() == expected; }, ZelLogCollector::kSaveDelayMs + 10000));
    std::size_t newHeld = 0;
    for (const SimLogRecord& r : cleared)
        newHeld += std::count(shown.begin(), shown.end(), r) == 1 ? 1 : 0;
    std::printf("[ measured ] %s, log cleared while the program was off: %zu of %zu new records held, after %zu "
                "of the %zu old ones\n",
                GetParam().name, newHeld, cleared.size(), shown.size() - newHeld, old.size());
}

INSTANTIATE_TEST_SUITE_P(Framings, LogClearedWhileTheProgramWasOff, ::testing::ValuesIn(kFramings),
                         [](const ::testing::TestParamInfo<Framing>& info) { return info.param.name; });
