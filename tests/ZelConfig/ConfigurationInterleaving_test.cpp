// Several programs on one configuration file, each editing its connections
// and saving at random moments, while a spoiler empties, deletes, cuts
// short, garbles, adds unknown keys to or holds the file. After a last save
// by each, the file must hold exactly every edit that no later edit undid.
//
// Each program is modelled by its own ConfigurationSync and list of
// connections; the saves are the real ones, on a real file. The expected
// content is worked out apart: every edit a save saw, applied in the order
// of the saves that saw them, to a plain map of connections.
//
// The fast set runs in every test run; ZEL_INTERLEAVING_SEEDS=N runs seeds 1
// to N instead, and ZEL_INTERLEAVING_STEPS the steps of each.
#include "ZelConfig/ConfigurationCopies.h"
#include "ZelConfig/ConfigurationSync.h"
#include "ZelConfig/ConfigurationText.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "ScratchFolder.h"
#include "qv4/core/Clock.h"

namespace {

// Every reading of the counter moves time on by 250 ms, so that a wait for
// a held file ends at once; the local time (the kept copies' names) moves
// with it.
class SteppingClock final : public qv4::IClockSource {
public:
    SteppingClock() { qv4::setClockSource(this); }
    ~SteppingClock() override { qv4::setClockSource(nullptr); }
    SteppingClock(const SteppingClock&) = delete;
    SteppingClock& operator=(const SteppingClock&) = delete;

    bool performanceCounter(std::uint64_t& counter, std::uint64_t& frequency) override
    {
        m_ms += 250;
        counter = m_ms;
        frequency = 1000;
        return true;
    }
    std::uint32_t tickCount() override { return static_cast<std::uint32_t>(m_ms); }
    qv4::LocalTime localTime() override
    {
        const std::uint64_t ms = m_ms += 1;
        return {2026, 1, static_cast<std::uint16_t>(1 + ms / 86400000 % 28), static_cast<std::uint16_t>(ms / 3600000 % 24),
                static_cast<std::uint16_t>(ms / 60000 % 60), static_cast<std::uint16_t>(ms / 1000 % 60),
                static_cast<std::uint16_t>(ms % 1000)};
    }

private:
    std::uint64_t m_ms = 0;
};

int fromEnvironment(const char* name, int otherwise)
{
    const char* value = std::getenv(name);
    return value && std::atoi(value) > 0 ? std::atoi(value) : otherwise;
}

using Devices = std::set<std::uint8_t>;

struct Expected {
    PeerDescriptor peer;
    Devices devices;
};

// The connections by the key the test gives each (not the file's identity).
using Truth = std::map<std::string, Expected>;

struct ModelConnection {
    std::string key;
    PeerDescriptor peer;
    std::vector<std::uint8_t> devices;
};

// One program: its connections now, and as its last save saw them.
struct Program {
    ConfigurationSync sync;
    std::map<std::int32_t, ModelConnection> now; // by origin
    std::map<std::int32_t, ModelConnection> noted;
    std::int32_t nextOrigin = 1;
};

struct Figures {
    int steps = 0;
    int edits = 0;
    int saves = 0;
    int failedSaves = 0;
    int spoils = 0;
};

class Interleaving {
public:
    Interleaving(unsigned seed, const std::wstring& path, int programs)
        : m_random(seed), m_path(path), m_trace(static_cast<int>(seed) == fromEnvironment("ZEL_INTERLEAVING_TRACE", -1))
    {
        const std::string initial = "[Peer1]\ntype = \"RTU\"\naddress = \"COM1\"\nspeed = 9600\nendpoints = [1, 2]\n"
                                    "[Peer2]\ntype = \"TCP\"\naddress = \"10.0.0.1\"\nport = 502\nendpoints = [3]\n"
                                    "[Peer3]\ntype = \"RTU\"\naddress = \"COM2\"\nspeed = 19200\nendpoints = []\n";
        writeBytes(path, initial);
        const ConfigurationList list = readConfigurationText(initial).list;
        m_programs.resize(static_cast<std::size_t>(programs));
        for (Program& program : m_programs) {
            program.sync.known = list;
            for (const ConfiguredConnection& connection : list.connections) {
                const std::string key = "initial-" + connection.peer.address;
                program.sync.own.connections.push_back({program.nextOrigin, connection});
                program.now[program.nextOrigin++] = {key, connection.peer, connection.devices};
            }
            program.noted = program.now;
        }
        for (const ConfiguredConnection& connection : list.connections) {
            m_truth["initial-" + connection.peer.address] = {connection.peer, {connection.devices.begin(), connection.devices.end()}};
            m_lastPeer["initial-" + connection.peer.address] = connection.peer;
        }
    }

    // Steps of random edits, saves and spoils, then a last save by each
    // program with the file let go and sound. An empty text when the file
    // then holds what it must.
    std::string run(int steps)
    {
        for (int step = 0; step < steps; ++step) {
            ++m_figures.steps;
            const int what = pick(100);
            Program& program = m_programs[static_cast<std::size_t>(pick(static_cast<int>(m_programs.size())))];
            if (m_hold && pick(3) == 0)
                m_hold.reset();
            if (m_trace)
                std::printf("step %d program %d what %d\n", step, int(&program - m_programs.data()), what);
            if (what < 55)
                edit(program);
            else if (what < 85)
                save(program);
            else
                spoil();
        }
        m_hold.reset();
        for (Program& program : m_programs) {
            if (!save(program))
                return "a last save did not land";
        }
        return check();
    }

    const Figures& figures() const { return m_figures; }

private:
    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(m_random); }

    PeerDescriptor freshPeer()
    {
        ++m_lines;
        if (pick(2) == 0)
            return {"RTU", "COM" + std::to_string(10 + m_lines), 0, 9600};
        return {"TCP", "10.0.1." + std::to_string(m_lines % 250 + 1), 1000 + m_lines, 0};
    }

    void edit(Program& program)
    {
        ++m_figures.edits;
        const int what = pick(10);
        if (program.now.empty() || what == 0) {
            ModelConnection made{"made-" + std::to_string(++m_made), freshPeer(), {}};
            for (int i = pick(3); i > 0; --i)
                made.devices.push_back(static_cast<std::uint8_t>(1 + pick(30)));
            std::sort(made.devices.begin(), made.devices.end());
            made.devices.erase(std::unique(made.devices.begin(), made.devices.end()), made.devices.end());
            program.now[program.nextOrigin++] = made;
            return;
        }
        auto chosen = program.now.begin();
        std::advance(chosen, pick(static_cast<int>(program.now.size())));
        ModelConnection& connection = chosen->second;
        if (what == 1) {
            program.now.erase(chosen);
        } else if (what == 2) {
            // Moved: the connection that takes over keeps the origin.
            connection.peer = freshPeer();
        } else if (what == 3 && connection.peer.type == "RTU") {
            connection.peer.speed = connection.peer.speed == 9600 ? 19200 : 9600;
        } else if (what < 7) {
            const std::uint8_t address = static_cast<std::uint8_t>(1 + pick(30));
            if (std::find(connection.devices.begin(), connection.devices.end(), address) == connection.devices.end())
                connection.devices.push_back(address);
        } else if (!connection.devices.empty()) {
            connection.devices.erase(connection.devices.begin() + pick(static_cast<int>(connection.devices.size())));
        }
    }

    OwnConfiguration ownOf(const Program& program) const
    {
        OwnConfiguration own;
        for (const auto& [origin, connection] : program.now)
            own.connections.push_back({origin, {connection.peer, connection.devices}});
        return own;
    }

    // What the save at this moment saw, as the expected content takes it.
    void noteTruth(Program& program)
    {
        for (const auto& [origin, before] : program.noted) {
            if (!program.now.contains(origin))
                m_truth.erase(before.key);
        }
        for (const auto& [origin, connection] : program.now) {
            const auto before = program.noted.find(origin);
            if (before == program.noted.end()) {
                m_truth[connection.key] = {connection.peer, {connection.devices.begin(), connection.devices.end()}};
                m_lastPeer[connection.key] = connection.peer;
                continue;
            }
            const bool moved = !(before->second.peer == connection.peer);
            std::vector<std::uint8_t> added, removed;
            for (const std::uint8_t address : connection.devices) {
                if (std::find(before->second.devices.begin(), before->second.devices.end(), address) == before->second.devices.end())
                    added.push_back(address);
            }
            for (const std::uint8_t address : before->second.devices) {
                if (std::find(connection.devices.begin(), connection.devices.end(), address) == connection.devices.end())
                    removed.push_back(address);
            }
            auto expected = m_truth.find(connection.key);
            if (expected == m_truth.end()) {
                // Removed by another program: only a move or a device added
                // since brings it back, on the line it was moved to last.
                if (!moved && added.empty())
                    continue;
                expected = m_truth.emplace(connection.key, Expected{m_lastPeer[connection.key], {}}).first;
            }
            if (moved)
                expected->second.peer = m_lastPeer[connection.key] = connection.peer;
            for (const std::uint8_t address : added)
                expected->second.devices.insert(address);
            for (const std::uint8_t address : removed)
                expected->second.devices.erase(address);
        }
        program.noted = program.now;
    }

    bool save(Program& program)
    {
        ++m_figures.saves;
        noteTruth(program);
        std::uint32_t error = 0;
        const bool saved = saveConfigurationFile(m_path, program.sync, ownOf(program), ++m_time, error);
        if (m_trace) {
            std::printf("save at %lld %s; truth:\n", static_cast<long long>(m_time), saved ? "landed" : "failed");
            for (const auto& [key, expected] : m_truth) {
                std::printf("  %s %s:%d@%d [", key.c_str(), expected.peer.address.c_str(), expected.peer.port, expected.peer.speed);
                for (const std::uint8_t address : expected.devices)
                    std::printf("%d ", address);
                std::printf("]\n");
            }
            std::printf("file:\n%s\n", readBytes(m_path).c_str());
        }
        if (!saved)
            ++m_figures.failedSaves;
        return saved;
    }

    void spoil()
    {
        ++m_figures.spoils;
        std::string bytes = readBytes(m_path);
        switch (pick(7)) {
        case 0:
            writeBytes(m_path, "");
            break;
        case 1: {
            std::error_code held;
            std::filesystem::remove(m_path, held);
            break;
        }
        case 2: { // an editor's half-written file, cut at the end of a line (cut
                  // in a number, it would read as another number, as a hand edit)
            const std::size_t end = bytes.rfind('\n', static_cast<std::size_t>(pick(static_cast<int>(bytes.size()) + 1)));
            writeBytes(m_path, bytes.substr(0, end == std::string::npos ? 0 : end + 1));
            break;
        }
        case 3: { // garbled: a line that is no TOML, at the start of a line
            const std::size_t at = bytes.rfind('\n', static_cast<std::size_t>(pick(static_cast<int>(bytes.size()) + 1)));
            bytes.insert(at == std::string::npos ? 0 : at + 1, "]]= \x01\xff\n");
            writeBytes(m_path, bytes);
            break;
        }
        case 4: { // a key added by hand, in a connection or at the top
            const std::size_t table = bytes.find("]\n");
            if (pick(2) == 0 && table != std::string::npos)
                bytes.insert(table + 2, "name = \"Boiler room\"\n");
            else
                bytes.insert(0, "comment = \"kept by hand\"\n[Notes]\nwho = \"the installer\"\n");
            writeBytes(m_path, bytes);
            break;
        }
        default: // held by another program (an editor, a virus scanner)
            m_hold.emplace(m_path);
            break;
        }
    }

    std::string check() const
    {
        std::ostringstream problems;
        const std::string bytes = readBytes(m_path);
        const ConfigurationReading reading = readConfigurationText(bytes);
        if (!reading.takenWhole())
            problems << "the file is not read whole; ";
        std::multiset<std::string> held, wanted;
        auto text = [](const PeerDescriptor& peer, const Devices& devices) {
            std::string line = peer.type + " " + peer.address + ":" + std::to_string(peer.port) + "@" +
                               std::to_string(peer.speed) + " [";
            for (const std::uint8_t address : devices)
                line += std::to_string(address) + " ";
            return line + "]";
        };
        for (const ConfiguredConnection& connection : reading.list.connections) {
            held.insert(text(connection.peer, {connection.devices.begin(), connection.devices.end()}));
            if (connection.peer.address.empty())
                problems << "an empty peer; ";
            for (const ConfiguredConnection& other : reading.list.connections) {
                if (&other != &connection && sameLine(other.peer, connection.peer))
                    problems << "two connections on " << connection.peer.address << "; ";
            }
        }
        for (const auto& [key, expected] : m_truth)
            wanted.insert(text(expected.peer, expected.devices));
        if (held != wanted) {
            problems << "the file holds\n";
            for (const std::string& line : held)
                problems << "  " << line << "\n";
            problems << "where it must hold\n";
            for (const std::string& line : wanted)
                problems << "  " << line << "\n";
        }
        if (keptConfigurationCopies(m_path).size() > kKeptConfigurationCopies)
            problems << keptConfigurationCopies(m_path).size() << " kept copies; ";
        return problems.str();
    }

    // The file opened without sharing, as an editor holds it.
    class Hold {
    public:
        explicit Hold(const std::wstring& path)
            : m_handle(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr))
        {
        }
        ~Hold()
        {
            if (m_handle != INVALID_HANDLE_VALUE)
                CloseHandle(m_handle);
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        HANDLE m_handle;
    };

    std::mt19937 m_random;
    std::wstring m_path;
    std::vector<Program> m_programs;
    Truth m_truth;
    std::map<std::string, PeerDescriptor> m_lastPeer; // the peer each connection was given last
    Figures m_figures;
    std::int64_t m_time = 1000;
    int m_lines = 0;
    int m_made = 0;
    std::optional<Hold> m_hold;
    bool m_trace;
};

// Seeds beyond the fast set's that once found a fault, kept in it.
constexpr unsigned kFoundFaults[] = {77, 131, 169, 191, 205, 294, 297, 958};

TEST(ConfigurationInterleaving, EveryEditThatNoLaterEditUndidIsInTheFileAfterALastSaveByEach)
{
    const SteppingClock clock;
    const int seeds = fromEnvironment("ZEL_INTERLEAVING_SEEDS", 40);
    const int steps = fromEnvironment("ZEL_INTERLEAVING_STEPS", 120);
    std::vector<unsigned> chosen(std::begin(kFoundFaults), std::end(kFoundFaults));
    for (int seed = 1; seed <= seeds; ++seed)
        chosen.push_back(static_cast<unsigned>(seed));
    Figures total;
    int failed = 0;
    for (const unsigned seed : chosen) {
        const ScratchFolder folder;
        Interleaving run(seed, folder.file(L"zel.config"), 2 + static_cast<int>(seed % 2));
        const std::string problems = run.run(steps);
        if (!problems.empty() && ++failed <= 10)
            ADD_FAILURE() << "seed " << seed << ": " << problems;
        total.steps += run.figures().steps;
        total.edits += run.figures().edits;
        total.saves += run.figures().saves;
        total.failedSaves += run.figures().failedSaves;
        total.spoils += run.figures().spoils;
    }
    std::printf("interleaving: %zu seeds, %d steps, %d edits, %d saves (%d did not land), %d spoils, %d failed\n",
                chosen.size(), total.steps, total.edits, total.saves, total.failedSaves, total.spoils, failed);
    EXPECT_EQ(failed, 0);
}

} // namespace
