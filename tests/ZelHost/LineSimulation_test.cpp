// A shared line over minutes of simulated time, drawn from a seed: one to
// four devices over RTU or TCP, the troubled ones prompt, slow, very late,
// silent, refusing, restarting, their answers split or behind garbage, while
// the program polls them, loads their strings, recovers, reads an open
// page, downloads their logs and saves what the user types. After each run
// the rules of the line are checked against the simulator's journal (see
// LineChecks.h). A fast set of seeds runs here; tools/line-simulation runs a
// long set.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ClockDriver.h"
#include "LineChecks.h"
#include "LineScenario.h"
#include "LogCollectorRig.h"
#include "SimConnectionFixture.h"
#include "ThreadCpu.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/ModbusTcpConnection.h"
#include "ZelHost/RequestPacket.h"
#include "ZelHost/ZelConnectionRecoveryWorker.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelStringsLoader.h"
#include "tools/simulator/SimTcpServer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace line;

// Every seed that ever failed, with what it found (of the clean devices
// beside the troubled ones: polls, download, records); of the long set's
// seeds, those that found something the others had not. Every seed found at
// first that a held connection's thread spins ("held connection spins":
// only that), which AConnectionThatCannotSendUsesNoProcessor now checks.
// The fast set runs them all but those that still fail on the product as
// it stands, which only the long set runs.
struct FoundSeed
{
    unsigned seed;
    int minutes; // simulated: the run's length is part of the scenario
    const char* found;
};
const FoundSeed kSeedsThatFailed[] = {
    {1, 4, "save never sent; polls < 80 %; download > 125 %"},
    {2, 4, "save sent twice"},
    {3, 4, "save never sent; save sent twice; answered save failed; polls < 80 %; download > 125 %"},
    {4, 4, "held connection spins"},
    {5, 4, "held connection spins"},
    {6, 4, "new records lost; polls < 80 %; download > 125 %"},
    {7, 4, "held connection spins"},
    {8, 4, "save never sent; new records lost; polls < 80 %"},
    {9, 4, "save never sent; polls < 80 %; download > 125 %"},
    {10, 4, "save behind probes; save sent twice; new records lost; polls < 80 %; download > 125 %"},
    {11, 4, "save never sent; new records lost; polls < 80 %"},
    {12, 4, "held connection spins"},
    {13, 4, "save never sent; polls < 80 %; download > 125 %"},
    {14, 4, "save never sent; save sent twice; answered save failed; polls < 80 %; download > 125 %"},
    {15, 4, "polls < 80 %; download > 125 %"},
    {16, 4, "held connection spins"},
    {17, 4, "save sent twice; answered save failed"},
    {18, 4, "save behind probes; save sent twice; new records lost; polls < 80 %; download > 125 %"},
    {19, 4, "save sent twice"},
    {20, 4, "save never sent; polls < 80 %; download > 125 %"},
    {21, 4, "save never sent; polls < 80 %; download > 125 %"},
    {22, 4, "save sent twice; polls < 80 %"},
    {23, 4, "save never sent; polls < 80 %; download > 125 %"},
    {24, 4, "save never sent; polls < 80 %; download > 125 %"},
    {25, 4, "save never sent; polls < 80 %; download > 125 %"},
    {26, 4, "held connection spins"},
    {27, 4, "held connection spins"},
    {28, 4, "save never sent; polls < 80 %; download > 125 %"},
    {29, 4, "new records lost; polls < 80 %"},
    {30, 4, "held connection spins"},
    {31, 4, "save never sent; polls < 80 %; download > 125 %"},
    {32, 4, "save never sent; polls < 80 %; download > 125 %"},
    {33, 4, "save never sent; polls < 80 %; download > 125 %"},
    {34, 4, "save never sent; polls < 80 %; download > 125 %"},
    {35, 4, "held connection spins"},
    {36, 4, "save never sent; polls < 80 %; download > 125 %"},
    {37, 4, "held connection spins"},
    {38, 4, "save sent twice"},
    {39, 4, "polls < 80 %; download > 125 %"},
    {40, 4, "save sent twice"},
    {41, 4, "polls < 80 %; download > 125 %"},
    {42, 4, "held connection spins"},
    {43, 4, "save never sent; polls < 80 %; download > 125 %"},
    {44, 4, "held connection spins"},
    {45, 4, "save sent twice"},
    {46, 4, "save sent twice; download > 125 %"},
    {47, 4, "save never sent; polls < 80 %; download > 125 %"},
    {48, 4, "save never sent; save sent twice; answered save failed; new records lost; polls < 80 %; download > 125 %"},
    {49, 4, "save never sent; save sent twice; answered save failed; new records lost; polls < 80 %"},
    {50, 4, "download > 125 %"},
    {51, 4, "save never sent"},
    {52, 4, "held connection spins"},
    {53, 4, "held connection spins"},
    {54, 4, "download > 125 %"},
    {55, 4, "polls < 80 %; download > 125 %"},
    {56, 4, "save never sent; polls < 80 %; download > 125 %"},
    {57, 4, "held connection spins"},
    {58, 4, "save never sent; save sent twice; polls < 80 %; download > 125 %"},
    {59, 4, "download > 125 %"},
    {60, 4, "held connection spins"},
    {1006, 10, "save behind reloads and probes"},
    {1015, 10, "input block held another input's words; save behind reloads"},
    {1016, 10, "saves to a device answering again never sent (TCP)"},
    {1017, 10, "input block held another input's words"},
    {1023, 10, "save 49 s behind reloads and probes"},
    {1036, 10, "algorithm block held words never sent for it; save behind reloads"},
    {1037, 10, "save to a device answering again never sent (RTU)"},
    {1072, 10, "saves to a device answering again never sent (TCP): the simulated line, rebuilt after 12 failures, was none"},
    {1011, 10, "polls < 80 %: each save to a silent device held the serial line 14 s"},
    {1033, 10, "polls < 80 %: saves to two silent devices held the serial line"},
    {1049, 10, "polls < 80 %: saves to a silent device held the serial line"},
    {1052, 10, "polls < 80 %"},
    {1075, 10, "polls < 80 %"},
    {1082, 10, "polls < 80 %"},
    {1088, 10, "two blocks of a very late device held words it never sent for them"},
    {1098, 10, "saves never sent: failed saves to a silent device counted as transport failures, and the transport was rebuilt"},
    {1064, 10, "saves never sent (TCP): after 12 failures the transport was rebuilt, and the simulated line into none"},
    {1085, 10, "saves never sent (TCP): after 12 failures the transport was rebuilt, and the simulated line into none"},
    {1089, 10, "saves never sent (TCP): after 12 failures the transport was rebuilt, and the simulated line into none"},
    {1000, 10, "download > 125 %: a TCP device answering after its waits took the line between them"},
    {1007, 10, "download > 125 %: a TCP device answering after its waits took the line between them"},
    {1019, 10, "download > 125 %: a TCP device answering after its waits took the line between them"},
    {1025, 10, "download > 125 %: a TCP device answering after its waits took the line between them"},
    {1038, 10, "download > 125 %: a TCP device answering after its waits took the line between them"},
    {1042, 10, "download > 125 %: a TCP device answering after its waits took the line between them"},
    {1051, 10, "download > 125 %: a TCP device answering after its waits took the line between them"},
    {1073, 10, "download > 125 %: a TCP device answering after its waits took the line between them"},
    {1074, 10, "download > 125 %: a TCP device answering after its waits took the line between them"},
    {1094, 10, "download > 125 %: a TCP device answering after its waits took the line between them"},
    {1096, 10, "download > 125 %: a TCP device answering after its waits took the line between them"},
    {1024, 10, "download > 125 % (RTU, in one run of four)"},
    {1026, 10, "download > 125 % (RTU): slow devices that answered took the serial line"},
    {1034, 10, "download > 125 % (RTU)"},
    {1047, 10, "download > 125 % (RTU)"},
    {1066, 10, "a string held a text the device never sent for it (RTU): a string's answer 8.5 s late, past its "
               "watch, was filed for a string read of the same length sent while it could still come"},
    {2003, 10, "input block held another input's words"},
    {1071, 10, "download > 125 %: slow devices that answered took the serial line"},
};
// The seeds that still fail on the product as it stands, with the rules
// they break; only the long set (tools/line-simulation) runs them.
struct StillFailing
{
    unsigned seed;
    const char* fails;
};
const StillFailing kStillFailingSeeds[] = {
    {20, "polls < 80 % (in some runs on a busy machine)"},
    {36, "download > 125 % (in some runs: 27 s against 19 s alone, in a full test run)"},
    {46, "polls < 80 % (in some runs on a busy machine)"},
    {1017, "input block held another input's words (once, in a full test run); download > 125 % on a busy machine"},
    {1024, "download > 125 % (RTU)"},
    {1047, "download > 125 % (RTU)"},
    {1071, "download > 125 % (in some runs on a busy machine)"},
};
constexpr unsigned kLineSpeed = 19200;
constexpr int kEveryConfigBlock = 0x0FFF;
// Simulated milliseconds a real one while a run goes on, besides the
// steps of every clock reading.
constexpr int kDrivenMsPerMs = 50;
// The longest the program waits for one answer.
constexpr std::int32_t kLongestWaitMs = 5000;
// A connection that cannot send (its devices silent, its line dead, held)
// may use this share of a processor at most.
constexpr double kIdleCpuShare = 0.02;

// The commands the connection ran and the events it posted, with the bus
// time of each.
class LineWatch : public ZelConnectionWorker
{
public:
    struct Entry
    {
        std::int64_t atMs;
        bool command;
        std::string text;
    };

    explicit LineWatch(std::shared_ptr<SimBus> bus) : m_bus(std::move(bus)) {}

    void onCommand(const std::string& text) override { add(true, text); }
    void onEvent(const std::string& text) override { add(false, text); }

    std::vector<Entry> entries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }

private:
    void add(bool command, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({m_bus->now(), command, text});
    }

    std::shared_ptr<SimBus> m_bus;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

Bytes readInputs(std::uint16_t first, std::uint16_t count)
{
    return {4, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first),
            static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
}

std::string pollCommand(std::uint8_t address, const PollWindow& window)
{
    RequestPacket poll;
    poll.pdu = readInputs(window.first, window.count);
    poll.periodMs = window.periodMs;
    return "MODBUS NOW " + poll.toText(address);
}

SimDeviceSpec deviceSpec(const DevicePlan& plan, const Scenario& s)
{
    SimDeviceSpec spec = DeviceFixture::spec(plan.address);
    // A serial of each run's own, so no run finds another's log cache.
    spec.serial = DeviceFixture::servedSerial(plan.address) + (s.seed << 8);
    Bytes& header = spec.blocks[HdrBlock::kRegister];
    for (int i = 0; i < 4; ++i)
        header[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(spec.serial >> (8 * i));
    spec.log = logrig::loggedEvery(plan.records, 2000, DeviceFixture::kUptimeMs);
    for (const PollWindow& window : s.polls) {
        for (std::uint16_t reg = window.first; reg < window.first + window.count; ++reg)
            spec.inputRegisters[reg] = inputValue(plan.address, reg);
    }
    return spec;
}

// The configuration blocks the image holds from the device, by first
// register.
std::map<std::uint16_t, Bytes> heldBlocks(const ZelEndpointBackend& e)
{
    std::map<std::uint16_t, Bytes> held;
    const auto put = [&](std::uint16_t reg, const auto& block) {
        if (e.isBlockRead(reg))
            held[reg] = Bytes(block.bytes().begin(), block.bytes().end());
    };
    put(HdrBlock::kRegister, e.m_header);
    put(GenBlock::kRegister, e.m_general);
    put(HwareBlock::kRegister, e.m_hardware);
    put(TcpBlock::kRegister, e.m_ethernet);
    put(SrvBlock::kRegister, e.m_servers);
    put(SecBlock::kRegister, e.m_security);
    put(SimBlock::kRegister, e.m_sim);
    put(ApproxBlock::kRegister, e.m_approximation);
    put(FactBlock::kRegister, e.m_factory);
    for (int i = 0; i < ZelEndpointBackend::kInputCount; ++i)
        put(static_cast<std::uint16_t>(InCfgBlock::kFirstRegister + i), e.m_inputs[static_cast<std::size_t>(i)]);
    for (int i = 0; i < ZelEndpointBackend::kAlgorithmCount; ++i)
        put(static_cast<std::uint16_t>(AlgCfgBlock::kFirstRegister + i), e.m_algorithms[static_cast<std::size_t>(i)]);
    return held;
}

std::wstring wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

class LineSimulation : public SimConnectionFixture
{
protected:
    void TearDown() override
    {
        SimConnectionFixture::TearDown();
        setDeviceCacheFolder("");
    }

    // Runs the scenario on a line of its own and gathers what it left.
    RunResult runScenario(const Scenario& s)
    {
        RunResult r;
        TempFolder cache;
        collectDeviceLogs(cache.narrow());
        m_bus = std::make_shared<SimBus>();
        for (const DevicePlan& plan : s.devices)
            m_bus->addDevice(deviceSpec(plan, s));
        auto backend = std::make_shared<SimConnectionBackend>(m_bus, s.mode);
        if (s.mode == ModbusMode::Rtu)
            backend->setLineSpeed(kLineSpeed);
        SimOpened o = openWithJobs<SimOpened>(backend, s.mode);
        EXPECT_TRUE(o.connection) << s.name();
        if (!o.connection)
            return r;
        ZelConnection& c = *o.connection;
        c.setIdlePollPeriodMs(ZelConnection::kDefaultIdlePollPeriodMs);
        auto watch = std::make_shared<LineWatch>(m_bus);
        c.addWorker(watch);
        c.addWorker(std::make_shared<ZelStringsLoader>());
        c.addWorker(std::make_shared<ZelConnectionRecoveryWorker>());
        for (const DevicePlan& plan : s.devices)
            c.postCommand(addressedText("ADD_EP", plan.address));
        c.postCommand("LOAD");
        EXPECT_TRUE(o.jobs->run(c, [](ZelConnection&) {}, 60000)) << s.name() << ": the devices were never loaded";

        // The clock moves on by itself too, so that a thread that sleeps
        // until its next time-out does not hold the simulated time back.
        ClockDriver driver(m_clock, kDrivenMsPerMs);
        r.startMs = m_bus->now();
        for (const DevicePlan& plan : s.devices) {
            std::vector<SimPhase> phases = plan.phases;
            for (SimPhase& phase : phases)
                phase.atMs += r.startMs;
            m_bus->setSchedule(plan.address, phases);
            m_bus->withDevice(plan.address, [&](SimDevice& d) { d.logEventEveryMs(plan.logEveryMs, r.startMs); });
            c.postFetchLog(plan.address);
            for (const PollWindow& window : s.polls)
                c.postCommand(pollCommand(plan.address, window));
        }

        std::map<std::uint8_t, std::int64_t> downloaded;
        const auto sample = [&] {
            std::lock_guard<std::recursive_mutex> lock(c.mutex());
            for (const DevicePlan& plan : s.devices) {
                const std::shared_ptr<ZelEndpointBackend> e = c.endpointByAddress(plan.address);
                if (e && e->m_logCollector && e->m_logCollector->state() == ZelLogCollector::kPolling)
                    downloaded.emplace(plan.address, m_bus->now());
            }
        };
        const auto until = [&](std::int64_t runMs) {
            // A loaded machine makes the run longer, never the checks fail.
            EXPECT_TRUE(waitUntil(
                [&] {
                    sample();
                    return m_bus->now() >= r.startMs + runMs;
                },
                1800000))
                << s.name() << ": the simulated time stood still";
        };

        std::size_t reportedUpTo = 0; // the writes whose outcome is known
        for (const UserAction& action : s.actions) {
            until(action.atMs);
            const std::int32_t endpointId = c.endpointIdByAddress(action.address);
            if (action.kind == UserAction::OpenPage) {
                c.postReadConfigs(endpointId, kEveryConfigBlock);
                continue;
            }
            // The user saves once the program said how the last save went.
            reportedUpTo = settleWrites(r, watch->entries(), reportedUpTo);
            if (reportedUpTo < r.writes.size())
                continue;
            UserWrite w;
            w.address = action.address;
            w.stringId = action.stringId;
            w.label = "w" + std::to_string(s.seed) + "." + std::to_string(r.writes.size());
            // Read once the command is queued: a request the thread began
            // before may go out after it.
            const bool posted = c.writeString(endpointId, action.stringId, wide(w.label));
            w.postedMs = m_bus->now();
            if (posted)
                r.writes.push_back(w);
        }
        until(s.runMs);
        r.endMs = m_bus->now();
        for (const DevicePlan& plan : s.devices)
            r.held[plan.address] = held(c, plan, s);
        // A command that runs after the last save tells its outcome.
        o.jobs->run(c, [](ZelConnection&) {}, 20000);
        settleWrites(r, watch->entries(), reportedUpTo);
        r.journal = m_bus->journal();
        for (const auto& [address, atMs] : downloaded)
            r.held[address].downloadedMs = atMs;

        ZelConnection::remove(c.id());
        return r;
    }

    // What the program holds of the device.
    HeldDevice held(ZelConnection& c, const DevicePlan& plan, const Scenario& s)
    {
        HeldDevice h;
        const ZelEndpoint device(c.endpointIdByAddress(plan.address));
        {
            std::lock_guard<std::recursive_mutex> lock(c.mutex());
            if (const std::shared_ptr<ZelEndpointBackend> e = c.endpointByAddress(plan.address))
                h.blocks = heldBlocks(*e);
        }
        for (const DeviceFixture::DeviceString& st : DeviceFixture::strings()) {
            if (device.hasString(st.id) && !device.isStringUnsupported(st.id))
                h.strings[st.id] = device.deviceString(st.id);
        }
        for (const PollWindow& window : s.polls) {
            for (const auto& [reg, reading] : device.inputRegisters(window.first, window.count))
                h.inputs[reg] = reading.value;
        }
        h.records = logrig::bytesOf(device.logRecords(0, 100000));
        m_bus->advance();
        m_bus->withDevice(plan.address, [&](SimDevice& d) { h.deviceLog = d.log(); });
        return h;
    }

    // Fills in the outcome of the writes from the index on, in order, as far
    // as the connection has run them: a save ends when the next command
    // begins, and failed when it posted a failure meanwhile, which is when
    // it told the failure. Returns the
    // index of the first write still open.
    static std::size_t settleWrites(RunResult& r, const std::vector<LineWatch::Entry>& entries, std::size_t index)
    {
        std::size_t from = 0;
        for (; index < r.writes.size(); ++index) {
            UserWrite& w = r.writes[index];
            const std::string prefix = addressedText(">STR", w.address) + "|";
            // With the zero that ends it: "w5.1" is not "w5.12".
            const std::string label =
                hexBytes(reinterpret_cast<const std::uint8_t*>(w.label.data()), w.label.size() + 1);
            const auto isTheSave = [&](const LineWatch::Entry& e) {
                return e.command && e.text.starts_with(prefix) && e.text.find(label) != std::string::npos;
            };
            std::size_t at = from;
            while (at < entries.size() && !isTheSave(entries[at]))
                ++at;
            std::size_t next = at + 1;
            while (next < entries.size() && !entries[next].command)
                ++next;
            if (next >= entries.size())
                return index;
            w.reported = true;
            w.reportedMs = entries[next].atMs;
            // A failure is told when it is posted.
            for (std::size_t e = at + 1; e < next && !w.failed; ++e) {
                w.failed = entries[e].text.starts_with("!WRITE_FAIL");
                if (w.failed)
                    w.reportedMs = entries[e].atMs;
            }
            from = next;
        }
        return index;
    }

    // The share of a processor the thread uses over realMs of real time,
    // while the simulated time runs on as fast (a faster clock would bring
    // its periodic work, such as a reconnect, round that much more often).
    double cpuShare(const ThreadCpu& cpu, int realMs)
    {
        ClockDriver driver(m_clock, 1);
        const std::int64_t before = cpu.usedUs();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(realMs));
        const double realUs =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        return static_cast<double>(cpu.usedUs() - before) / realUs;
    }

    // The rules every run keeps.
    static std::vector<std::string> checkRun(const Scenario& s, const RunResult& r)
    {
        std::vector<std::string> failures;
        for (auto found : {checkHeldWasAnswered(s, r), checkWrites(s, r),
                           checkCommandWaits(s, r, kLongestWaitMs),
                           checkLogRecords(s, r, ZelLogCollector::kPollPeriodMs)})
            failures.insert(failures.end(), found.begin(), found.end());
        return failures;
    }

    // Runs the seed, and without its troubled devices when it has clean
    // ones too; reports every breach. True when none.
    bool runSeed(unsigned seed, int minutes)
    {
        const Scenario s = drawScenario(seed, minutes);
        const auto started = std::chrono::steady_clock::now();
        const RunResult r = runScenario(s);
        std::vector<std::string> failures = checkRun(s, r);
        const Scenario clean = s.withoutTroubledDevices();
        if (!clean.devices.empty() && clean.devices.size() < s.devices.size()) {
            const RunResult alone = runScenario(clean);
            for (auto found : {checkRun(clean, alone), checkCleanDevicesKeepTheirPace(s, r, alone)})
                failures.insert(failures.end(), found.begin(), found.end());
        }
        for (const std::string& failure : failures)
            ADD_FAILURE() << failure;
        std::size_t saves = 0;
        for (const UserWrite& w : r.writes)
            saves += w.reported ? 1 : 0;
        std::printf("[ measured ] %s: %zu requests, %zu saves ended, %zu breaches, %.1f s real\n", s.name().c_str(),
                    r.journal.size(), saves, failures.size(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (!failures.empty())
            std::printf("%s", s.describe().c_str());
        return failures.empty();
    }
};

class LineSimulationSeed : public LineSimulation, public ::testing::WithParamInterface<FoundSeed>
{
};

void PrintTo(const FoundSeed& f, std::ostream* out)
{
    *out << "seed " << f.seed << ", " << f.minutes << " min: " << f.found;
}

bool stillFails(unsigned seed)
{
    return std::any_of(std::begin(kStillFailingSeeds), std::end(kStillFailingSeeds),
                       [&](const StillFailing& f) { return f.seed == seed; });
}

std::vector<FoundSeed> fastSeeds()
{
    std::vector<FoundSeed> seeds;
    for (const FoundSeed& f : kSeedsThatFailed) {
        if (!stillFails(f.seed))
            seeds.push_back(f);
    }
    return seeds;
}

// The seeds the long set runs: ZEL_LINE_SEEDS "first-last", empty when
// unset.
std::vector<unsigned> longSeeds()
{
    const char* text = std::getenv("ZEL_LINE_SEEDS");
    unsigned first = 0, last = 0;
    if (!text || std::sscanf(text, "%u-%u", &first, &last) != 2)
        return {};
    std::vector<unsigned> seeds;
    for (unsigned seed = first; seed <= last; ++seed)
        seeds.push_back(seed);
    return seeds;
}

} // namespace

TEST_P(LineSimulationSeed, KeepsTheRulesOfTheLine)
{
    runSeed(GetParam().seed, GetParam().minutes);
}

INSTANTIATE_TEST_SUITE_P(Fast, LineSimulationSeed, ::testing::ValuesIn(fastSeeds()),
                         [](const ::testing::TestParamInfo<FoundSeed>& info) {
                             return "Seed" + std::to_string(info.param.seed);
                         });

// The long set (tools/line-simulation): the seeds of ZEL_LINE_SEEDS, each
// for ZEL_LINE_MINUTES simulated minutes, and the seeds that still fail
// unless ZEL_LINE_STILL_FAILING is 0.
TEST_F(LineSimulation, LongSet)
{
    std::vector<unsigned> seeds = longSeeds();
    if (seeds.empty())
        GTEST_SKIP() << "ZEL_LINE_SEEDS is not set";
    const char* minutesText = std::getenv("ZEL_LINE_MINUTES");
    const int minutes = minutesText ? std::atoi(minutesText) : 10;
    std::string failed;
    for (unsigned seed : seeds) {
        if (!runSeed(seed, minutes))
            failed += " " + std::to_string(seed);
    }
    const char* stillFailing = std::getenv("ZEL_LINE_STILL_FAILING");
    for (const FoundSeed& f : kSeedsThatFailed) {
        if ((!stillFailing || std::string(stillFailing) != "0") && stillFails(f.seed) && !runSeed(f.seed, f.minutes))
            failed += " " + std::to_string(f.seed);
    }
    std::printf("[ measured ] long set: %zu seeds x %d simulated minutes; failed:%s\n", seeds.size(), minutes,
                failed.empty() ? " none" : failed.c_str());
}

// A TCP connection whose only device fell silent (its work parked but for
// a probe now and then), then whose line is dead (the peer gone), then held
// as at the close, with the device view's polls, the strings loader, the
// recovery worker and the log collector attached: its thread sleeps. (The
// seeds' runs leave this out: it takes real time to measure, and the
// schedule changes nothing in it.)
TEST_F(LineSimulation, AConnectionThatCannotSendUsesNoProcessor)
{
    TempFolder cache;
    collectDeviceLogs(cache.narrow());
    constexpr std::uint8_t kDevice = DeviceFixture::kAddress;
    addSimDevice(kDevice);
    SimTcpServer server(m_bus);
    ASSERT_TRUE(server.start());
    SimOpened o = openWithJobs<SimOpened>(
        std::make_shared<win32::ModbusTcpConnection>(PeerDescriptor{"TCP", "127.0.0.1", server.port(), 0}),
        ModbusMode::Tcp);
    ASSERT_TRUE(o.connection);
    ZelConnection& c = *o.connection;
    c.setIdlePollPeriodMs(ZelConnection::kDefaultIdlePollPeriodMs);
    c.addWorker(std::make_shared<ZelStringsLoader>());
    c.addWorker(std::make_shared<ZelConnectionRecoveryWorker>());
    std::shared_ptr<ThreadCpu> cpu;
    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), "LOAD"}));
    ASSERT_TRUE(o.jobs->run(c, [&](ZelConnection&) { cpu = ThreadCpu::ofCurrentThread(); }));
    ASSERT_TRUE(cpu && cpu->usedUs() >= 0);
    for (const PollWindow& window : {PollWindow{2, 4, 1000}, PollWindow{17, 1, 2000}})
        c.postCommand(pollCommand(kDevice, window));
    c.postFetchLog(kDevice);
    SimFaults silent;
    silent.silent = true;
    m_bus->setFaults(kDevice, silent);
    {
        ClockDriver driver(m_clock, 20);
        ASSERT_TRUE(waitSimulated(60000));
    }
    const double parked = cpuShare(*cpu, 1000);
    server.stop();
    {
        ClockDriver driver(m_clock, 20);
        ASSERT_TRUE(waitSimulated(30000));
    }
    const double dead = cpuShare(*cpu, 1000);
    c.holdWork();
    ASSERT_TRUE(waitUntil([&] { return c.isHeld(); }, 30000));
    const double held = cpuShare(*cpu, 1000);
    EXPECT_LE(parked, kIdleCpuShare);
    EXPECT_LE(dead, kIdleCpuShare);
    EXPECT_LE(held, kIdleCpuShare);
    std::printf("[ measured ] a TCP connection's thread: %.1f %% of a processor with its device silent, %.1f %% "
                "with its line dead, %.1f %% held\n",
                parked * 100, dead * 100, held * 100);
}
