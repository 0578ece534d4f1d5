// Replies that come after their request's time-out on a serial line: what
// the connection stores is what the device said to that very request, and a
// late device is waited for as long as it has shown it needs, but no longer.
// All on the simulator's clock, with RTU framing and the serial line's
// reply time-outs at 19200 bit/s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ClockDriver.h"
#include "LogCollectorRig.h"
#include "SimConnectionFixture.h"
#include "ZelHost/BlockFiling.h"
#include "ZelHost/ConfigBlockMask.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/DeviceStringSlot.h"
#include "ZelHost/LateReplyWatch.h"
#include "ZelHost/RequestPacket.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelStringsLoader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kDevice = DeviceFixture::kAddress;
constexpr std::uint8_t kNeighbour = kDevice + 1;
constexpr unsigned kLineSpeed = 19200;
constexpr int kEveryConfigBlock = 0x0FFF;

using LateReplies = SimLineFixture;

// The blocks the image holds from the device, by first register.
std::map<std::uint16_t, Bytes> heldBlocks(ZelConnection& c, std::uint8_t address)
{
    std::map<std::uint16_t, Bytes> held;
    std::lock_guard<std::recursive_mutex> lock(c.mutex());
    const std::shared_ptr<ZelEndpointBackend> e = c.endpointByAddress(address);
    const auto put = [&](std::uint16_t reg, const auto& block) {
        if (e->isBlockRead(reg))
            held[reg] = Bytes(block.bytes().begin(), block.bytes().end());
    };
    put(HdrBlock::kRegister, e->m_header);
    put(GenBlock::kRegister, e->m_general);
    put(HwareBlock::kRegister, e->m_hardware);
    put(TcpBlock::kRegister, e->m_ethernet);
    put(SrvBlock::kRegister, e->m_servers);
    put(SecBlock::kRegister, e->m_security);
    put(SimBlock::kRegister, e->m_sim);
    put(ApproxBlock::kRegister, e->m_approximation);
    put(FactBlock::kRegister, e->m_factory);
    for (int i = 0; i < ZelEndpointBackend::kInputCount; ++i)
        put(static_cast<std::uint16_t>(InCfgBlock::kFirstRegister + i), e->m_inputs[i]);
    for (int i = 0; i < ZelEndpointBackend::kAlgorithmCount; ++i)
        put(static_cast<std::uint16_t>(AlgCfgBlock::kFirstRegister + i), e->m_algorithms[i]);
    return held;
}

// The held blocks that differ from what the device holds.
std::vector<std::uint16_t> wrongBlocks(const std::map<std::uint16_t, Bytes>& held, std::uint8_t address)
{
    const std::map<std::uint16_t, Bytes> device = DeviceFixture::blocks(address);
    std::vector<std::uint16_t> wrong;
    for (const auto& [reg, bytes] : held) {
        const auto found = device.find(reg);
        if (found == device.end() || found->second != bytes)
            wrong.push_back(reg);
    }
    return wrong;
}

struct Lateness
{
    int lateByMs;
    int every;  // every n-th reply late; 0: one in three at random
    bool inOrder;
};

void PrintTo(const Lateness& l, std::ostream* out)
{
    *out << l.lateByMs << "ms" << (l.every != 0 ? "Every" + std::to_string(l.every) : std::string("Random"))
         << (l.inOrder ? "InOrder" : "OutOfOrder");
}

std::vector<Lateness> latenessMatrix()
{
    std::vector<Lateness> all;
    for (int lateByMs : {500, 1500, 2500, 4000}) {
        for (int every : {2, 3, 7, 0}) {
            for (bool inOrder : {true, false})
                all.push_back({lateByMs, every, inOrder});
        }
    }
    return all;
}

class LateReplyMatrix : public LateReplies, public ::testing::WithParamInterface<Lateness>
{
};

int g_wrongOverMatrix = 0;

} // namespace

// The configuration and every string of a device whose replies come late,
// read beside a device on a clean line; then the line turns clean and the
// window reads the configuration again, as a page that opens does. Every
// block and string the device's image holds is what the device holds, and
// the image holds what the clean device's does.
TEST_P(LateReplyMatrix, AfterTheLineTurnsCleanEveryBlockAndStringIsTheDevicesOwn)
{
    addSimDevice(kDevice);
    addSimDevice(kNeighbour);
    SimOpened o = openLine();
    ASSERT_TRUE(o.connection);
    ZelConnection& c = *o.connection;
    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), addressedText("ADD_EP", kNeighbour), "LOAD"}));
    SimFaults late;
    late.lateByMs = GetParam().lateByMs;
    late.lateEvery = GetParam().every;
    late.lateOneIn = GetParam().every == 0 ? 3 : 0;
    late.lateSeed = 11;
    late.lateOutOfOrder = !GetParam().inOrder;
    m_bus->setFaults(kDevice, late);

    c.addWorker(std::make_shared<ZelStringsLoader>());
    const std::int32_t deviceId = c.endpointIdByAddress(kDevice);
    const ZelEndpoint device(deviceId);
    const ZelEndpoint neighbour(c.endpointIdByAddress(kNeighbour));
    c.postReadConfigs(deviceId, kEveryConfigBlock);
    c.postReadConfigs(c.endpointIdByAddress(kNeighbour), kEveryConfigBlock);
    ASSERT_TRUE(waitSimulated(90000));
    const std::size_t wrongWhileLate = wrongBlocks(heldBlocks(c, kDevice), kDevice).size();

    m_bus->setFaults(kDevice, SimFaults{});
    ASSERT_TRUE(waitSimulated(30000));
    c.postReadConfigs(deviceId, kEveryConfigBlock);
    const auto stringsHeld = [&] {
        for (const DeviceFixture::DeviceString& s : DeviceFixture::strings()) {
            if (!device.hasString(s.id) || !neighbour.hasString(s.id))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(waitSimulatedFor(stringsHeld, 120000));
    ASSERT_TRUE(run(o, {}));

    const std::map<std::uint16_t, Bytes> held = heldBlocks(c, kDevice);
    const std::vector<std::uint16_t> wrong = wrongBlocks(held, kDevice);
    EXPECT_EQ(wrong, std::vector<std::uint16_t>{});
    EXPECT_EQ(wrongBlocks(heldBlocks(c, kNeighbour), kNeighbour), std::vector<std::uint16_t>{});
    std::vector<std::uint16_t> heldRegisters;
    std::vector<std::uint16_t> cleanRegisters;
    for (const auto& entry : held)
        heldRegisters.push_back(entry.first);
    for (const auto& entry : heldBlocks(c, kNeighbour))
        cleanRegisters.push_back(entry.first);
    EXPECT_EQ(heldRegisters, cleanRegisters);
    int wrongStrings = 0;
    for (int id = 0; id <= DeviceRegister::kLastStringId; ++id) {
        if (device.hasString(id) != neighbour.hasString(id) || device.deviceString(id) != neighbour.deviceString(id)) {
            ADD_FAILURE() << "string " << id;
            ++wrongStrings;
        }
    }
    g_wrongOverMatrix += static_cast<int>(wrong.size()) + wrongStrings;
    std::printf("[ measured ] %s: %zu wrong blocks while late, %zu wrong blocks and %d wrong strings at the end; "
                "%d over the matrix so far\n",
                ::testing::PrintToString(GetParam()).c_str(), wrongWhileLate, wrong.size(), wrongStrings,
                g_wrongOverMatrix);
}

INSTANTIATE_TEST_SUITE_P(Matrix, LateReplyMatrix, ::testing::ValuesIn(latenessMatrix()),
                         [](const ::testing::TestParamInfo<Lateness>& info) {
                             return ::testing::PrintToString(info.param);
                         });

namespace {

// A read of count registers from start.
Bytes readRequest(std::uint8_t function, std::uint16_t start, std::uint16_t count)
{
    return {function, static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start & 0xFF),
            static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count & 0xFF)};
}

SimDeviceSpec specWithSerial(std::uint8_t address, std::uint32_t serial)
{
    SimDeviceSpec spec = DeviceFixture::spec(address);
    spec.serial = serial;
    Bytes& header = spec.blocks[HdrBlock::kRegister];
    for (int i = 0; i < 4; ++i) // header bytes 0-3: the serial, little-endian
        header[i] = static_cast<std::uint8_t>(serial >> (8 * i));
    return spec;
}

std::string pollCommand(std::uint8_t address, const Bytes& pdu, std::int32_t periodMs)
{
    RequestPacket poll;
    poll.pdu = pdu;
    poll.periodMs = periodMs;
    return "MODBUS NOW " + poll.toText(address);
}

class AnAnswerInAnotherReadsWait : public LateReplies, public ::testing::WithParamInterface<bool>
{
};

class ALateAnswerPastItsWatch : public LateReplies, public ::testing::WithParamInterface<bool>
{
};

SimFaults lateAt(std::uint16_t reg, int lateByMs)
{
    SimFaults faults;
    faults.lateEvery = 1;
    faults.lateByMs = lateByMs;
    faults.onlyRegister = reg;
    faults.lateOutOfOrder = true;
    return faults;
}

} // namespace

// A string's answer comes 1.2 s late in two pieces 0.4 s apart, and requests
// to an address where no device answers go out between them. Once whole it
// is taken for the late answer it is: the device's next late answer is
// waited for, and the next string comes with one request. (The address has
// no entry: a device of the connection's own that is silent has its polls
// parked until it answers its probe.)
TEST_F(LateReplies, ALateAnswerInTwoPiecesIsRecognisedOnceWhole)
{
    constexpr std::uint8_t kSilent = 20;
    addSimDevice(kDevice);
    SimOpened o = openLine();
    ASSERT_TRUE(o.connection);
    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), "LOAD"}));
    ASSERT_TRUE(run(o, {pollCommand(kSilent, readRequest(4, 112, 1), 100)}));
    SimFaults split = lateAt(kFirstStringRegister + 21, 1200);
    split.splitAt = 5;
    split.splitGapMs = 400;
    m_bus->setFaults(kDevice, split);
    ASSERT_TRUE(run(o, {addressedIndexText("?STR", kDevice, 21)}));
    const std::size_t before = m_bus->requestCount(kSilent);
    // the line went on between the pieces
    ASSERT_TRUE(waitSimulatedFor([&] { return m_bus->requestCount(kSilent) > before + 5; }, 5000));
    // The test's own clock readings move the simulated time on too: on a
    // busy machine the line may not have taken the second piece yet.
    const ZelEndpoint device(o.connection->endpointIdByAddress(kDevice));
    ASSERT_TRUE(waitSimulatedFor([&] { return device.hasString(21); }, 5000));

    m_bus->setFaults(kDevice, lateAt(kFirstStringRegister + 22, 1200));
    ASSERT_TRUE(run(o, {addressedIndexText("?STR", kDevice, 22)}));
    EXPECT_TRUE(device.hasString(22));
    EXPECT_EQ(m_bus->requestCount(kDevice, kFirstStringRegister + 22), 1u);
}

// Input 1's answer comes 20 s late, later than any answer can be waited or
// watched for, while input 5 is read: it is taken for input 5's. When input
// 5's own answer comes, answering nothing the connection still expects, what
// was taken from that device for such reads is read again.
TEST_F(LateReplies, AnAnswerLaterThanAnyWaitGetsWhatItMayHaveBeenTakenForReadAgain)
{
    addSimDevice(kDevice);
    SimOpened o = openLine();
    ASSERT_TRUE(o.connection);
    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), "LOAD"}));
    constexpr std::uint16_t kInput1 = InCfgBlock::kFirstRegister + 1;
    constexpr std::uint16_t kInput5 = InCfgBlock::kFirstRegister + 5;
    const Bytes readInput1 = readRequest(3, kInput1, 5);
    const Bytes readInput5 = readRequest(3, kInput5, 5);
    Exchange taken;
    ASSERT_TRUE(o.jobs->run(*o.connection, [&](ZelConnection& c) {
        m_bus->setFaults(kDevice, lateAt(kInput1, 20000));
        const std::int64_t asked = m_bus->now();
        EXPECT_EQ(c.exchange(kDevice, ByteCursor(readInput1.data(), readInput1.size()), 300).result,
                  Exchange::kNoAnswer);
        while (m_bus->now() < asked + 19900)
            std::this_thread::yield();
        m_bus->setFaults(kDevice, lateAt(kInput5, 1000));
        taken = c.exchange(kDevice, ByteCursor(readInput5.data(), readInput5.size()), 300);
    }, 60000));
    ASSERT_TRUE(taken.answered());
    const Bytes input1 = DeviceFixture::blocks().at(kInput1);
    ASSERT_EQ(Bytes(taken.answer.begin() + 2, taken.answer.end()), input1); // taken for input 5's

    m_bus->setFaults(kDevice, SimFaults{});
    // Waited for, not a fixed time: on a busy machine the clock may run on
    // before the connection's thread has read the input again.
    const auto heldRight = [&] {
        const std::map<std::uint16_t, Bytes> held = heldBlocks(*o.connection, kDevice);
        return held.count(kInput5) == 1 && held.at(kInput5) == DeviceFixture::blocks().at(kInput5);
    };
    EXPECT_TRUE(waitSimulatedFor(heldRight, 10000));
}

// String 111's answer comes 8.5 s late. String 172, read of the same length
// in between, is answered at once, or its answer comes later still: an
// answer of its shape could be string 111's. String 111's answer then comes
// after its watch is over, while string 172 is the only read of that shape
// still open: it is not surely string 172's, and string 172 does not take
// it.
TEST_P(ALateAnswerPastItsWatch, IsNotTakenForAReadOfTheSameShapeSentMeanwhile)
{
    addSimDevice(kDevice);
    SimOpened o = openLine();
    ASSERT_TRUE(o.connection);
    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), "LOAD"}));
    constexpr std::int32_t kLate = 111;
    constexpr std::int32_t kSentMeanwhile = 172;
    constexpr std::int32_t kLateByMs = 8500;
    const bool answeredAtOnce = GetParam();
    const Bytes readLate = readRequest(3, kFirstStringRegister + kLate, 12);
    const Bytes readMeanwhile = readRequest(3, kFirstStringRegister + kSentMeanwhile, 12);
    const ZelEndpoint device(o.connection->endpointIdByAddress(kDevice));
    const std::int64_t asked = m_bus->now();
    ASSERT_TRUE(o.jobs->run(*o.connection, [&](ZelConnection& c) {
        m_bus->setFaults(kDevice, lateAt(kFirstStringRegister + kLate, kLateByMs));
        EXPECT_EQ(c.exchange(kDevice, ByteCursor(readLate.data(), readLate.size()), 300).result,
                  Exchange::kNoAnswer);
        while (m_bus->now() < asked + 5000)
            std::this_thread::yield();
        if (!answeredAtOnce)
            m_bus->setFaults(kDevice, lateAt(kFirstStringRegister + kSentMeanwhile, 20000));
        c.exchange(kDevice, ByteCursor(readMeanwhile.data(), readMeanwhile.size()), 300);
    }, 60000));
    {
        // The connection's thread sleeps while the device owes its answer.
        ClockDriver driver(m_clock, 20);
        ASSERT_TRUE(waitSimulated(asked + kLateByMs + 2000 - m_bus->now()));
        ASSERT_TRUE(run(o, {}));
    }

    const auto own = std::find_if(DeviceFixture::strings().begin(), DeviceFixture::strings().end(),
                                  [](const DeviceFixture::DeviceString& st) { return st.id == kSentMeanwhile; });
    ASSERT_NE(own, DeviceFixture::strings().end());
    if (device.hasString(kSentMeanwhile)) {
        EXPECT_EQ(device.deviceString(kSentMeanwhile), own->text);
    }
}

INSTANTIATE_TEST_SUITE_P(LateReplies, ALateAnswerPastItsWatch, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AnsweredAtOnce" : "AnsweredLaterStill");
                         });

// Input 5 is read while input 1's late answer may still come (its wait is
// over, its watch is not), and that answer comes in input 5's wait: it could
// be either read's, and neither input holds it. Where input 5's own answer
// is lost, nothing else comes; where it comes late, in the wait of input
// 6's read (whose own answer comes later still, after input 1's could), input
// 6 does not take it either. Read again once no late answer can come, every
// input is the device's own.
TEST_P(AnAnswerInAnotherReadsWait, MayBeEitherReadsAndIsFiledForNeither)
{
    constexpr std::uint16_t kInput1 = InCfgBlock::kFirstRegister + 1;
    constexpr std::uint16_t kInput5 = InCfgBlock::kFirstRegister + 5;
    constexpr std::uint16_t kInput6 = InCfgBlock::kFirstRegister + 6;
    const bool input5Lost = GetParam();
    addSimDevice(kDevice);
    SimOpened o = openLine();
    ASSERT_TRUE(o.connection);
    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), "LOAD"}));
    const Bytes readInput1 = readRequest(3, kInput1, 5);
    const Bytes readInput5 = readRequest(3, kInput5, 5);
    const Bytes readInput6 = readRequest(3, kInput6, 5);
    Exchange input5;
    Exchange input6;
    ASSERT_TRUE(o.jobs->run(*o.connection, [&](ZelConnection& c) {
        m_bus->setFaults(kDevice, lateAt(kInput1, 5000));
        const std::int64_t asked = m_bus->now();
        EXPECT_EQ(c.exchange(kDevice, ByteCursor(readInput1.data(), readInput1.size()), 300).result,
                  Exchange::kNoAnswer);
        while (m_bus->now() < asked + 3000)
            std::this_thread::yield();
        SimFaults own = lateAt(kInput5, 4000);
        own.replyLost = input5Lost;
        m_bus->setFaults(kDevice, own);
        input5 = c.exchange(kDevice, ByteCursor(readInput5.data(), readInput5.size()), 3500);
        m_bus->setFaults(kDevice, lateAt(kInput6, 4000));
        if (!input5Lost)
            input6 = c.exchange(kDevice, ByteCursor(readInput6.data(), readInput6.size()), 4500);
        m_bus->setFaults(kDevice, SimFaults{});
    }, 60000));
    // Input 1's answer reached the line in the wait of input 5's read, and
    // input 5's own answer in the wait of input 6's.
    const std::vector<SimJournalEntry> journal = m_bus->journal();
    const auto sentAt = [&](const Bytes& pdu) {
        return std::find_if(journal.begin(), journal.end(),
                            [&](const SimJournalEntry& e) { return e.request == pdu; });
    };
    ASSERT_LT(sentAt(readInput5)->atMs, sentAt(readInput1)->replyDueMs);
    if (!input5Lost) {
        ASSERT_LT(sentAt(readInput6)->atMs, sentAt(readInput5)->replyDueMs);
    }
    EXPECT_TRUE(input5.answer.empty());
    EXPECT_TRUE(input6.answer.empty());
    EXPECT_TRUE(wrongBlocks(heldBlocks(*o.connection, kDevice), kDevice).empty());

    // Once no answer of those reads can come any more.
    ASSERT_TRUE(waitSimulated(LateReplyWatch::kLongestReplyMs + LateReplyWatch::kLateHorizonMs));
    ASSERT_TRUE(run(o, {addressedIndexText("?CONFIGS", kDevice, ConfigBlockMask::kInputs)}));
    const std::map<std::uint16_t, Bytes> held = heldBlocks(*o.connection, kDevice);
    EXPECT_EQ(held.count(kInput5) + held.count(kInput6), 2u);
    EXPECT_TRUE(wrongBlocks(held, kDevice).empty());
}

INSTANTIATE_TEST_SUITE_P(OwnAnswer, AnAnswerInAnotherReadsWait, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Lost" : "Late";
                         });

// A device that never answers, polled as the device view polls the device
// it shows (five input-register windows, two of one size, every 2 s),
// beside a live device polled every 100 ms: each request to the silent
// device costs the line its time-out and no more, and the live device's
// requests fill the rest.
TEST_F(LateReplies, ASilentDeviceCostsItsNeighbourOnlyItsOwnTimeOuts)
{
    constexpr std::uint8_t kSilent = 20;
    constexpr std::int32_t kLivePeriodMs = 100;
    constexpr int kSilentWindows = 5;
    constexpr std::int64_t kTimeOutMs = 260; // of a five-byte request
    addSimDevice(kNeighbour);
    SimOpened o = openLine();
    ASSERT_TRUE(o.connection);
    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kNeighbour), addressedText("ADD_EP", kSilent)}));
    o.connection->postCommand(pollCommand(kNeighbour, readRequest(4, 112, 1), kLivePeriodMs));
    for (const Bytes& window : {readRequest(4, 2, 4), readRequest(4, 17, 4), readRequest(4, 122, 6),
                                readRequest(4, 202, 7), readRequest(4, 112, 1)})
        o.connection->postCommand(pollCommand(kSilent, window, 2000));
    ASSERT_TRUE(waitSimulated(5000));
    const std::size_t liveBefore = m_bus->requestCount(kNeighbour);
    const std::size_t silentBefore = m_bus->requestCount(kSilent);
    const std::int64_t from = m_bus->now();
    ASSERT_TRUE(waitSimulated(60000));
    const double windowMs = static_cast<double>(m_bus->now() - from);
    const double live = static_cast<double>(m_bus->requestCount(kNeighbour) - liveBefore);
    const double silent = static_cast<double>(m_bus->requestCount(kSilent) - silentBefore);
    // One live request each pass of the sender: every 100 ms while the
    // line is free, and one in each pass that sends the five windows.
    const double expected = (windowMs - silent * kTimeOutMs) / kLivePeriodMs + silent / kSilentWindows;
    EXPECT_GT(silent, 0.0);
    EXPECT_NEAR(live, expected, 0.2 * expected);
    std::printf("[ measured ] beside a silent device: the live device's requests a second %.2f, what one time-out "
                "per silent request leaves %.2f\n",
                live * 1000 / windowMs, expected * 1000 / windowMs);
}

// Every third answer of a device comes 1.5 s late, and the answers after a
// late one wait behind it, for ten minutes, while the device view polls the
// device and its event log is downloaded and polled; the device logs a
// record every 5 s. Its live values keep being read, and its records reach
// the product.
TEST_F(LateReplies, ASlowDeviceKeepsBeingReadAsFastAsItAnswers)
{
    collectDeviceLogs(m_logs.narrow());
    constexpr std::uint16_t kFirstRecords = 3;
    SimDeviceSpec spec = DeviceFixture::spec(kDevice);
    spec.log = logrig::deviceLog(kFirstRecords);
    m_bus->addDevice(spec);
    SimOpened o = openLine();
    ASSERT_TRUE(o.connection);
    ZelConnection& c = *o.connection;
    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), "LOAD"}));
    SimFaults late;
    late.lateEvery = 3;
    late.lateByMs = 1500;
    m_bus->setFaults(kDevice, late);
    // The device view's polls: inputs, coils, clock, status window, rule states.
    const std::pair<Bytes, std::int32_t> polls[] = {
        {readRequest(4, 2, 4), 1600}, {readRequest(1, 701, 6), 1330}, {readRequest(3, 1, 3), 15000},
        {readRequest(4, 111, 6), 1700}, {readRequest(4, 122, 1), 2500},
    };
    for (const auto& [window, periodMs] : polls)
        c.postCommand(pollCommand(kDevice, window, periodMs));
    const std::int64_t start = m_bus->now();
    m_bus->withDevice(kDevice, [&](SimDevice& d) { d.logEventEveryMs(5000, start); });
    c.postFetchLog(kDevice);

    const ZelEndpoint device(c.endpointIdByAddress(kDevice));
    std::uint32_t longestAge = 0;
    std::map<std::uint16_t, std::int64_t> heldAt;
    constexpr std::int64_t kRunMs = 600000;
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::int64_t now = m_bus->now();
            if (now > start + 10000) {
                for (const RegisterReadings& values :
                     {device.inputRegisters(2, 1), device.inputRegisters(112, 1), device.coils(701, 1),
                      device.inputRegisters(122, 1)}) {
                    longestAge = std::max(longestAge, values.empty() ? std::uint32_t(now - start) : values.begin()->second.ageMs);
                }
            }
            for (const DeviceLogRecord& r : device.logRecords(0, 1000))
                heldAt.emplace(r.sequence(), now);
            return now >= start + kRunMs;
        },
        300000));
    std::int64_t longestToHeld = 0;
    for (std::uint16_t seq = kFirstRecords + 1; seq <= kFirstRecords + (kRunMs - 60000) / 5000; ++seq) {
        ASSERT_EQ(heldAt.count(seq), 1u) << seq;
        longestToHeld = std::max(longestToHeld, heldAt[seq] - (start + (seq - kFirstRecords) * 5000));
    }
    EXPECT_LE(longestAge, 8000u);
    EXPECT_LE(longestToHeld, 90000);
    std::printf("[ measured ] every third answer 1.5 s late, in order, for 10 min: the live values at most %u ms "
                "old, a record held at most %.1f s after it was logged\n",
                longestAge, longestToHeld / 1000.0);
}

// Three devices download their event logs; one of them answers every third
// request 1.5 s late, the answers after it waiting behind it. The other two
// download at their pace on a clean line.
TEST_F(LateReplies, OneLateDeviceHoldsUpNoneOfItsNeighbours)
{
    collectDeviceLogs(m_logs.narrow());
    constexpr std::uint8_t kOther = kNeighbour + 1;
    const auto downloadMs = [&](bool late) {
        m_bus = std::make_shared<SimBus>();
        for (std::uint8_t address : {kDevice, kNeighbour, kOther}) {
            // Each device, and each run, downloads into a cache file of its own.
            SimDeviceSpec spec = specWithSerial(address, DeviceFixture::servedSerial(address) + (late ? 0x100 : 0));
            spec.log = logrig::deviceLog(300);
            m_bus->addDevice(spec);
        }
        if (late) {
            SimFaults faults;
            faults.lateEvery = 3;
            faults.lateByMs = 1500;
            m_bus->setFaults(kDevice, faults);
        }
        SimOpened o = openLine();
        EXPECT_TRUE(o.connection);
        if (!o.connection)
            return std::make_pair(std::int64_t{0}, std::int64_t{0});
        EXPECT_TRUE(run(o, {addressedText("ADD_EP", kDevice), addressedText("ADD_EP", kNeighbour),
                            addressedText("ADD_EP", kOther), "LOAD"}));
        const std::int64_t start = m_bus->now();
        for (std::uint8_t address : {kDevice, kNeighbour, kOther})
            o.connection->postFetchLog(address);
        const auto polling = [&](std::uint8_t address) {
            std::lock_guard<std::recursive_mutex> lock(o.connection->mutex());
            return o.connection->endpointByAddress(address)->m_logCollector->state() == ZelLogCollector::kPolling;
        };
        std::int64_t done[2] = {0, 0};
        EXPECT_TRUE(waitUntil(
            [&] {
                const std::int64_t now = m_bus->now();
                if (done[0] == 0 && polling(kNeighbour))
                    done[0] = now - start;
                if (done[1] == 0 && polling(kOther))
                    done[1] = now - start;
                return (done[0] != 0 && done[1] != 0) || now > start + 600000;
            },
            300000));
        ZelConnection::remove(o.connection->id());
        return std::make_pair(done[0], done[1]);
    };
    const auto clean = downloadMs(false);
    const auto beside = downloadMs(true);
    EXPECT_LE(beside.first, clean.first * 6 / 5);
    EXPECT_LE(beside.second, clean.second * 6 / 5);
    std::printf("[ measured ] downloads of 300 records beside a device with every third answer 1.5 s late: %.1f s "
                "and %.1f s, on a clean line %.1f s and %.1f s\n",
                beside.first / 1000.0, beside.second / 1000.0, clean.first / 1000.0, clean.second / 1000.0);
}
