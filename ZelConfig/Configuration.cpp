#include "ZelConfig/Configuration.h"

#include <winerror.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "ZelConfig/ConfigurationEdits.h"
#include "ZelConfig/ConfigurationSync.h"
#include "ZelConfig/ConfigurationList.h"
#include "ZelConfig/ConfigurationText.h"
#include "ZelConfig/DeviceEntries.h"
#include "ZelHost/RequestPacket.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "qv4/core/Logger.h"
#include "qv4/core/SharedFile.h"

std::string g_uiStyle = "main.css";

namespace {

// One reading or save at a time: they run on the configuration's own thread,
// and tests call them from theirs.
std::mutex g_filesMutex;
std::map<std::wstring, ConfigurationSync> g_files;

// A connection the user changed is replaced by a new one: replacement id to
// the id it replaced.
std::mutex g_takeOversMutex;
std::map<std::int32_t, std::int32_t> g_takenOverFrom;

std::wstring wide(const std::string& text)
{
    return qv4::StringRef(text).toWString();
}

bool isMissing(std::uint32_t error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The time an edit is stamped with: milliseconds since 1970, never the same
// twice in this process, so that of two edits the later one holds.
std::int64_t editTime()
{
    static std::atomic<std::int64_t> last{0};
    std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    std::int64_t before = last.load();
    while (!last.compare_exchange_weak(before, std::max(now, before + 1))) {
    }
    return std::max(now, before + 1);
}

// Opens the connection of a peer of the file with its devices, listed at
// once so that the program's list is what it read; the log line names them.
// The connection's id; 0 when none was made.
std::int32_t openConnection(const ConfiguredConnection& configured)
{
    const PeerDescriptor& peer = configured.peer;
    std::shared_ptr<ZelConnection> connection;
    std::wostream* line = nullptr;
    if (peer.type == "RTU") {
        connection = makeRtuConnection(peer.address, peer.speed);
        line = &(qv4::appLogger.startLine() << L"RTU Connection " << wide(peer.address) << L" @" << peer.speed);
    } else if (peer.type == "TCP") {
        connection = makeTcpConnection(peer.address, peer.port);
        line = &(qv4::appLogger.startLine() << L"TCP Connection " << wide(peer.address) << L":" << peer.port);
    } else {
        return 0;
    }
    if (connection && !configured.devices.empty()) {
        *line << L" [";
        for (std::size_t i = 0; i < configured.devices.size(); ++i) {
            addDeviceEntry(*connection, configured.devices[i]);
            *line << (i == 0 ? L"" : L",") << unsigned(configured.devices[i]);
        }
        *line << L"]";
    }
    *line << std::endl;
    if (!connection)
        return 0;
    connection->postLoad();
    return connection->id();
}

// What a load heeds between two connections: a cancel, and work that runs
// with the files unlocked (a save).
struct LoadBreaks {
    const std::atomic<bool>* cancel = nullptr;
    const std::function<void()>* between = nullptr;
};

// Opens the connections of a file read whole or in part, until cancel is
// set or kMaxOpenedConnections are open; state, which files guards,
// receives what the program has of it as each opens. The rest stays in the
// file as it is. Gives the number of connections the file holds when the
// limit left some of them closed, else 0.
std::size_t openConnections(const std::wstring& file, const ConfigurationReading& reading, ConfigurationSync& state,
                            const LoadBreaks& breaks, std::unique_lock<std::mutex>& files)
{
    // The emulator's entry is never opened: the emulator connection, made
    // as the load ends, stands for it and is found again by its line. Until
    // then it is not the program's, and a save leaves it as it is.
    std::vector<OwnConnection> emulatorEntries;
    std::size_t opened = 0;
    std::size_t beyondLimit = 0;
    for (const ConfiguredConnection& connection : reading.list.connections) {
        if (breaks.cancel && breaks.cancel->load()) {
            qv4::appLogger.startLine() << L"Loading configuration stopped: the rest of " << file
                                       << L" stays in the file as it is" << std::endl;
            break;
        }
        if (breaks.between && *breaks.between) {
            files.unlock();
            (*breaks.between)();
            files.lock();
        }
        if (opened == kMaxOpenedConnections) {
            qv4::appLogger.startLine() << file << L" holds " << reading.list.connections.size()
                                       << L" connections: the first " << kMaxOpenedConnections
                                       << L" are open, the rest stay in the file as they are" << std::endl;
            beyondLimit = reading.list.connections.size();
            break;
        }
        if (connection.peer.type == "WIN") {
            emulatorEntries.push_back({0, connection});
            ++opened;
        } else if (const std::int32_t id = openConnection(connection)) {
            state.own.connections.push_back({id, connection});
            ++opened;
        }
    }
    state.own.connections.insert(state.own.connections.end(), emulatorEntries.begin(), emulatorEntries.end());
    return beyondLimit;
}

// Reads the file and opens its connections, recording in state what the
// program then has of it; beyondLimit as openConnections gives it.
ConfigurationStart takeConfigurationFile(const std::wstring& file, ConfigurationSync& state, const LoadBreaks& breaks,
                                         std::unique_lock<std::mutex>& files, std::size_t& beyondLimit)
{
    std::string bytes;
    const std::uint32_t error = qv4::readFileContent(file, bytes, kStartReadWaitMs);
    if (isMissing(error)) {
        qv4::appLogger.startLine() << L"No configuration file " << file
                                   << L" yet: a first run starts with the built-in connections" << std::endl;
        return ConfigurationStart::FirstRun;
    }
    if (error != 0) {
        qv4::appLogger.startLine() << file << L" could not be opened for parsing (system error " << error << L")"
                                   << std::endl;
        return ConfigurationStart::Unreadable;
    }
    ConfigurationReading reading;
    takeConfigurationText(file, bytes, reading);
    if (!reading.parsed)
        return ConfigurationStart::Unreadable;
    state.known = reading.list;
    if (reading.list.style)
        g_uiStyle = *reading.list.style;
    state.own.style = g_uiStyle;
    beyondLimit = openConnections(file, reading, state, breaks, files);
    return ConfigurationStart::Read;
}

std::int32_t originOf(std::int32_t connectionId)
{
    const std::lock_guard<std::mutex> lock(g_takeOversMutex);
    for (auto replaced = g_takenOverFrom.find(connectionId); replaced != g_takenOverFrom.end();
         replaced = g_takenOverFrom.find(connectionId))
        connectionId = replaced->second;
    return connectionId;
}

bool isStopping(const ZelConnection& connection)
{
    const std::int32_t state = connection.runState();
    return state == ZelConnection::kStopping || state == ZelConnection::kExited;
}

// This program's connections and style now. A connection stopping is the
// user's until it is gone, with the peer it had, unless another one took
// over from it.
OwnConfiguration ownConfiguration()
{
    OwnConfiguration own;
    const std::vector<std::shared_ptr<ZelConnection>> connections = ZelConnection::all();
    for (const std::shared_ptr<ZelConnection>& connection : connections) {
        const std::int32_t origin = originOf(connection->id());
        if (isStopping(*connection) &&
            std::any_of(connections.begin(), connections.end(), [&](const std::shared_ptr<ZelConnection>& other) {
                return other != connection && !isStopping(*other) && originOf(other->id()) == origin;
            }))
            continue;
        ConfiguredConnection configured{connection->peer(), {}};
        for (const std::int32_t endpointId : connection->endpointIds()) {
            if (const std::uint8_t address = connection->addressOfEndpoint(endpointId))
                configured.devices.push_back(address);
        }
        own.connections.push_back({origin, configured});
    }
    own.style = g_uiStyle;
    return own;
}


// The emulator's device is polled for a few values from the start.
void queueEmulatorPolls(std::int32_t endpointId)
{
    struct Poll {
        RequestPacket (*make)(std::uint16_t, std::uint16_t);
        std::uint16_t start;
        std::uint16_t count;
        std::int32_t periodMs;
    };
    static constexpr Poll polls[] = {
        {makeReadDiscreteInputsPacket, 0, 10, 4000},
        {makeReadHoldingRegistersPacket, 11, 4, 10000},
        {makeReadInputRegistersPacket, 15, 5, 25000},
    };
    for (const Poll& poll : polls) {
        RequestPacket packet = poll.make(poll.start, poll.count);
        packet.periodMs = poll.periodMs;
        enqueuePacket(endpointId, packet, true);
    }
}

// loadConfiguration, telling a file that is not there from one that could
// not be read.
ConfigurationStart loadConfigurationFile(const std::wstring& file, const LoadBreaks& breaks, std::size_t& beyondLimit)
{
    qv4::appLogger.startLine() << L"Loading configuration from " << file << std::endl;
    std::unique_lock<std::mutex> files(g_filesMutex);
    ConfigurationSync& state = g_files[file];
    state = ConfigurationSync();
    const ConfigurationStart start = takeConfigurationFile(file, state, breaks, files, beyondLimit);
    state.own.style = g_uiStyle;
    if (start != ConfigurationStart::Read)
        return start;
    makeEmulatorConnection();
    qv4::appLogger.startLine() << L"Loading configuration succeeded" << std::endl;
    return start;
}

} // namespace

bool loadConfiguration(qv4::StringRef path, const std::atomic<bool>* cancel)
{
    std::size_t beyondLimit = 0;
    return loadConfigurationFile(path.toWString(), {cancel, nullptr}, beyondLimit) == ConfigurationStart::Read;
}

void applyDefaultConfiguration(const BuiltInConnections& builtIn)
{
    if (const std::shared_ptr<ZelConnection> emulator = makeEmulatorConnection()) {
        const std::vector<std::int32_t> endpointIds = emulator->endpointIds();
        if (!endpointIds.empty())
            queueEmulatorPolls(endpointIds.front());
    }
    // Listed at once, as the file's devices are: what the program has right
    // after the start is what it started with.
    if (const std::shared_ptr<ZelConnection> rtu = makeRtuConnection(builtIn.rtuPort, builtIn.rtuSpeed))
        addDeviceEntry(*rtu, builtIn.deviceAddress);
    if (const std::shared_ptr<ZelConnection> tcp = makeTcpConnection(builtIn.tcpHost, builtIn.tcpPort))
        addDeviceEntry(*tcp, builtIn.deviceAddress);
}

ConfigurationStart startConfiguration(qv4::StringRef path, const std::atomic<bool>* cancel,
                                      const BuiltInConnections& builtIn, std::size_t* beyondLimit,
                                      const std::function<void()>& betweenConnections)
{
    const std::wstring file = path.toWString();
    std::size_t fileConnections = 0;
    const ConfigurationStart start = loadConfigurationFile(file, {cancel, &betweenConnections}, fileConnections);
    if (beyondLimit)
        *beyondLimit = fileConnections;
    if (start == ConfigurationStart::Read)
        return start;
    applyDefaultConfiguration(builtIn);
    if (start == ConfigurationStart::FirstRun)
        return start;
    // The built-in connections are no edit of the user's: only what the
    // user changes from them goes into the file.
    const std::lock_guard<std::mutex> lock(g_filesMutex);
    g_files[file].own = ownConfiguration();
    qv4::appLogger.startLine() << L"The built-in connections are used for this run and are not saved into " << file
                               << std::endl;
    return ConfigurationStart::Unreadable;
}

void noteConnectionTakenOver(std::int32_t replacedId, std::int32_t replacementId)
{
    const std::lock_guard<std::mutex> lock(g_takeOversMutex);
    g_takenOverFrom[replacementId] = replacedId;
}

bool saveConfiguration(qv4::StringRef path, std::uint32_t* systemError)
{
    const std::wstring file = path.toWString();
    const std::lock_guard<std::mutex> saving(g_filesMutex);
    std::uint32_t error = 0;
    const bool saved = saveConfigurationFile(file, g_files[file], ownConfiguration(), editTime(), error);
    if (systemError)
        *systemError = error;
    return saved;
}

bool configurationFileInUse(std::uint32_t systemError)
{
    return systemError == ERROR_SHARING_VIOLATION || systemError == ERROR_LOCK_VIOLATION;
}
