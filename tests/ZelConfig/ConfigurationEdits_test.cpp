// Two programs on one file, each saving its own edits into the file as the
// other left it, in both orders; the later edit of one thing holds.
#include "ZelConfig/ConfigurationEdits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using Devices = std::vector<std::uint8_t>;

PeerDescriptor rtu(const char* port, int speed = 9600)
{
    return {"RTU", port, 0, speed};
}

// A program that read the file: each connection its own, numbered from
// firstId as the program opened them.
struct Program {
    OwnConfiguration synced;
    OwnConfiguration now;
    ConfigurationList known;

    Program(const ConfigurationList& file, std::int32_t firstId) : known(file)
    {
        for (const ConfiguredConnection& connection : file.connections)
            synced.connections.push_back({connection.peer.type == "WIN" ? 0 : firstId++, connection});
        synced.style = file.style;
        now = synced;
    }

    ConfiguredConnection& connection(const char* port)
    {
        for (OwnConnection& own : now.connections) {
            if (own.settings.peer.address == port)
                return own.settings;
        }
        ADD_FAILURE() << "no connection " << port;
        return now.connections.front().settings;
    }

    // The user changed the connection's settings: the connection that took
    // over keeps the origin of the one it replaced.
    void change(const char* port, const PeerDescriptor& peer) { connection(port).peer = peer; }

    // The save's edits are stamped with at.
    ConfigurationList save(const ConfigurationList& file, std::vector<std::string>& replaced, std::int64_t at)
    {
        if (noteEdits(synced, now, at, known))
            synced = now;
        known = mergeLists(file, known, replaced);
        return known;
    }
};

ConfigurationList withIdentities(ConfigurationList list)
{
    for (ConfiguredConnection& connection : list.connections)
        connection.id = lineIdentity(connection.peer);
    return list;
}

const ConfigurationList kFile = withIdentities({{{rtu("COM5"), {17}}, {rtu("COM6"), {30}}}, "main.css"});

// The connections and their devices in address order, without what the
// file notes of its edits.
ConfigurationList contentOf(ConfigurationList list)
{
    std::sort(list.connections.begin(), list.connections.end(),
              [](const auto& a, const auto& b) { return a.peer.address < b.peer.address; });
    for (ConfiguredConnection& connection : list.connections) {
        std::sort(connection.devices.begin(), connection.devices.end());
        connection = {connection.peer, connection.devices};
    }
    return {list.connections, list.style};
}

struct Case {
    const char* what;
    std::function<void(Program&)> configurator;
    std::function<void(Program&)> monitor;
    ConfigurationList expected;
};

TEST(ConfigurationEdits, EachProgramsEditsOfOneConnectionAreKeptWhicheverSavesLast)
{
    const Case cases[] = {
        {"both add a device",
         [](Program& p) { p.connection("COM5").devices.push_back(18); },
         [](Program& p) { p.connection("COM5").devices.push_back(19); },
         {{{rtu("COM5"), {17, 18, 19}}, {rtu("COM6"), {30}}}, "main.css"}},
        {"one removes a device, the other adds one",
         [](Program& p) { p.connection("COM5").devices.clear(); },
         [](Program& p) { p.connection("COM5").devices.push_back(19); },
         {{{rtu("COM5"), {19}}, {rtu("COM6"), {30}}}, "main.css"}},
        {"one removes a connection, the other adds a device to another",
         [](Program& p) { p.now.connections.erase(p.now.connections.begin()); },
         [](Program& p) { p.connection("COM6").devices.push_back(31); },
         {{{rtu("COM6"), {30, 31}}}, "main.css"}},
        {"both add the same connection",
         [](Program& p) { p.now.connections.push_back({90, {rtu("COM7"), {1}}}); },
         [](Program& p) { p.now.connections.push_back({91, {rtu("COM7"), {2}}}); },
         {{{rtu("COM5"), {17}}, {rtu("COM6"), {30}}, {rtu("COM7"), {1, 2}}}, "main.css"}},
    };
    for (const Case& c : cases) {
        for (const bool configuratorFirst : {true, false}) {
            Program configurator(kFile, 1), monitor(kFile, 1);
            c.configurator(configurator);
            c.monitor(monitor);
            std::vector<std::string> replaced;
            Program& first = configuratorFirst ? configurator : monitor;
            Program& second = configuratorFirst ? monitor : configurator;
            const ConfigurationList file = second.save(first.save(kFile, replaced, 1), replaced, 2);
            EXPECT_EQ(contentOf(file), contentOf(c.expected)) << c.what << (configuratorFirst ? ", configurator first" : ", monitor first");
            EXPECT_TRUE(replaced.empty()) << c.what;
        }
    }
}

// One program moved the connection to another port while the other added a
// device to it: no device ends on both lines, none is lost.
TEST(ConfigurationEdits, AConnectionMovedWhileTheOtherAddsADeviceKeepsEveryDeviceOnce)
{
    for (const bool moverFirst : {true, false}) {
        Program mover(kFile, 1), adder(kFile, 1);
        mover.change("COM5", rtu("COM8"));
        adder.connection("COM5").devices.push_back(19);
        std::vector<std::string> replaced;
        const ConfigurationList file = moverFirst ? adder.save(mover.save(kFile, replaced, 1), replaced, 2)
                                                  : mover.save(adder.save(kFile, replaced, 1), replaced, 2);
        EXPECT_EQ(file.connections.size(), 2u) << (moverFirst ? "mover first" : "adder first");
        int seen17 = 0, seen19 = 0;
        for (const ConfiguredConnection& connection : file.connections) {
            seen17 += std::count(connection.devices.begin(), connection.devices.end(), 17);
            seen19 += std::count(connection.devices.begin(), connection.devices.end(), 19);
        }
        EXPECT_EQ(seen17, 1) << (moverFirst ? "mover first" : "adder first");
        EXPECT_EQ(seen19, 1) << (moverFirst ? "mover first" : "adder first");
        EXPECT_EQ(file.connections.front().peer, rtu("COM8")) << (moverFirst ? "mover first" : "adder first");
    }
}

// Three programs: one moves a connection, the two others each add a device
// to it where they still see it; in every order of their saves the moved
// connection holds all three devices, once.
TEST(ConfigurationEdits, ThreeProgramsMovingAndAddingKeepOneConnectionWithEveryDevice)
{
    int order[] = {0, 1, 2};
    do {
        Program programs[] = {Program(kFile, 1), Program(kFile, 1), Program(kFile, 1)};
        programs[0].change("COM5", rtu("COM8"));
        programs[1].connection("COM5").devices.push_back(19);
        programs[2].connection("COM5").devices.push_back(20);
        std::vector<std::string> replaced;
        ConfigurationList file = kFile;
        std::int64_t at = 0;
        for (const int which : order)
            file = programs[which].save(file, replaced, ++at);
        EXPECT_EQ(contentOf(file).connections,
                  (std::vector<ConfiguredConnection>{{rtu("COM6"), {30}}, {rtu("COM8"), {17, 19, 20}}}))
            << order[0] << order[1] << order[2];
    } while (std::next_permutation(std::begin(order), std::end(order)));
}

// Both changed the speed of one connection: the later edit holds, whichever
// program saves last, and the log names the value it replaced.
TEST(ConfigurationEdits, BothChangingOneSettingTheLaterEditHoldsAndNamesWhatItReplaced)
{
    Program configurator(kFile, 1), monitor(kFile, 1);
    configurator.change("COM5", rtu("COM5", 19200));
    monitor.change("COM5", rtu("COM5", 38400));
    monitor.connection("COM5").devices.push_back(19);
    std::vector<std::string> replaced;
    const ConfigurationList afterMonitor = monitor.save(kFile, replaced, 1);
    EXPECT_TRUE(replaced.empty());
    const ConfigurationList file = configurator.save(afterMonitor, replaced, 2);
    EXPECT_EQ(contentOf(file).connections.front(), (ConfiguredConnection{rtu("COM5", 19200), {17, 19}}));
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0], "RTU COM5: speed 38400 saved by another program replaced by this program's");
    // The monitor's older edit does not come back at its next save.
    monitor.connection("COM5").devices.push_back(20);
    EXPECT_EQ(contentOf(monitor.save(file, replaced, 3)).connections.front(),
              (ConfiguredConnection{rtu("COM5", 19200), {17, 19, 20}}));
}

// An edit the file lost (emptied, then written from another program's older
// copy) comes back at the next save of the program that made it; one a
// later edit undid does not.
TEST(ConfigurationEdits, AnEditTheFileLostComesBackUnlessALaterEditUndidIt)
{
    Program configurator(kFile, 1), monitor(kFile, 1);
    std::vector<std::string> replaced;
    monitor.connection("COM6").devices.push_back(19);
    const ConfigurationList withNineteen = monitor.save(kFile, replaced, 1);
    ASSERT_EQ(contentOf(withNineteen).connections[1].devices, (Devices{19, 30}));
    // The file is emptied; the configurator writes what it last read.
    configurator.connection("COM6").devices.push_back(20);
    const ConfigurationList rebuilt = configurator.save(ConfigurationList(), replaced, 2);
    EXPECT_EQ(contentOf(rebuilt).connections[1].devices, (Devices{20, 30}));
    const ConfigurationList mended = monitor.save(rebuilt, replaced, 3);
    EXPECT_EQ(contentOf(mended).connections[1].devices, (Devices{19, 20, 30}));

    // Undone later by the configurator, which had added it too: it stays out.
    configurator.connection("COM6").devices.push_back(19);
    const ConfigurationList both = configurator.save(mended, replaced, 4);
    std::erase(configurator.connection("COM6").devices, 19);
    const ConfigurationList undone = configurator.save(ConfigurationList(), replaced, 5);
    EXPECT_EQ(contentOf(monitor.save(undone, replaced, 6)).connections[1].devices, (Devices{20, 30}));
    (void)both;
}

// A program whose file was the emulator's entry and the user's: the
// emulator connection it opened is that entry, not an edit.
TEST(ConfigurationEdits, AnEntryWithoutAConnectionIsFoundByItsLine)
{
    const ConfigurationList file{{{{"WIN", "PID=1", 0, 0}, {87}}, {rtu("COM5"), {17}}}, "main.css"};
    Program program(withIdentities(file), 1);
    program.now.connections[0] = {40, {{"WIN", "PID=2", 0, 0}, {87}}};
    EXPECT_FALSE(noteEdits(program.synced, program.now, 1, program.known));
}

// The user removed a connection and made one again on its line: the file
// holds it.
TEST(ConfigurationEdits, AConnectionRemovedAndMadeAgainOnItsLineIsInTheFile)
{
    Program program(kFile, 1);
    program.now.connections.erase(program.now.connections.begin());
    program.now.connections.push_back({90, {rtu("COM5"), {17}}});
    std::vector<std::string> replaced;
    const ConfigurationList file = program.save(kFile, replaced, 1);
    EXPECT_EQ(contentOf(file).connections, (std::vector<ConfiguredConnection>{{rtu("COM5"), {17}}, {rtu("COM6"), {30}}}));
}

} // namespace
