// Saves the configuration over and over for a while, the way a program saves
// it whenever its connections change, so that tests and measurements can run
// several programs saving one file at the same time.
//
//   ZelConfigSaver PATH NAME FIRST_PORT DURATION_MS RESULT_FILE
//
// The saver holds four TCP connections to 127.0.0.1, on FIRST_PORT and the
// three ports after it (nothing need listen there), each with the devices 1
// and 2. Before every save it adds one device, to its connections in turn
// (see deviceOfSave), so that a save lost to the other saver's shows as a
// missing device; and it puts NAME, a hyphen and the save's number into the
// style sheet key, so that a reader can tell whose save, and which, it read.
// When DURATION_MS have passed it writes one line into RESULT_FILE:
// "saves N failed F slowest S ms longer-than-10-ms L" and exits with 0, or
// with 1 when it could not start.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "ZelConfig/Configuration.h"
#include "ZelConfig/DeviceEntries.h"
#include "tools/configsaver/SaverDevices.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "qv4/core/StringRef.h"

namespace {

constexpr std::uint8_t kDevices[] = {1, 2};

using Clock = std::chrono::steady_clock;

bool openConnections(int firstPort)
{
    for (int i = 0; i < kSaverConnections; ++i) {
        const auto connection = makeTcpConnection("127.0.0.1", firstPort + i);
        if (!connection)
            return false;
        for (const std::uint8_t address : kDevices)
            connection->postAddEndpoint(address);
    }
    // The devices are added on the connections' threads.
    const auto until = Clock::now() + std::chrono::seconds(10);
    for (const auto& connection : ZelConnection::all()) {
        while (connection->endpointIds().size() < std::size(kDevices)) {
            if (Clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return true;
}

struct Tally {
    int saves = 0;
    int failed = 0;
    long long slowestMs = 0;
    int slowerThan10Ms = 0;
};

Tally saveFor(const std::wstring& path, const std::string& name, int durationMs)
{
    Tally tally;
    const auto end = Clock::now() + std::chrono::milliseconds(durationMs);
    const auto connections = ZelConnection::all();
    while (Clock::now() < end) {
        const SaverDevice added = deviceOfSave(tally.saves);
        if (added.address != 0)
            addDeviceEntry(*connections[added.connection], added.address);
        g_uiStyle = name + "-" + std::to_string(++tally.saves) + ".css";
        const auto start = Clock::now();
        if (!saveConfiguration(path))
            ++tally.failed;
        const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        tally.slowestMs = std::max(tally.slowestMs, tookMs);
        if (tookMs > 10)
            ++tally.slowerThan10Ms;
    }
    return tally;
}

void stopConnections()
{
    for (const auto& connection : ZelConnection::all())
        ZelConnection::remove(connection->id());
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 6)
        return 1;
    const std::wstring path = argv[1];
    const std::string name = qv4::StringRef(argv[2]).toString();
    const int firstPort = _wtoi(argv[3]);
    const int durationMs = _wtoi(argv[4]);
    if (!openConnections(firstPort)) {
        stopConnections();
        return 1;
    }
    const Tally tally = saveFor(path, name, durationMs);
    stopConnections();

    std::ofstream result(std::filesystem::path(argv[5]), std::ios::binary | std::ios::trunc);
    result << "saves " << tally.saves << " failed " << tally.failed << " slowest " << tally.slowestMs
           << " ms longer-than-10-ms " << tally.slowerThan10Ms << "\n";
    return result.good() ? 0 : 1;
}
