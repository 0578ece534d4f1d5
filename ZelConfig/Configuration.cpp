#include "ZelConfig/Configuration.h"

#include <winerror.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "ZelConfig/ConfigurationEdits.h"
#include "ZelConfig/ConfigurationList.h"
#include "ZelConfig/ConfigurationText.h"
#include "ZelConfig/DeviceEntries.h"
#include "ZelHost/RequestPacket.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "qv4/core/FileUpdateLock.h"
#include "qv4/core/Logger.h"
#include "qv4/core/SharedFile.h"

std::string g_uiStyle = "main.css";

namespace {

// What this program last read from or wrote to a file.
struct FileState {
    OwnConfiguration own;    // its connections and style then: its edits are what differs from them
    ConfigurationList filed; // the file's content then
};

// One reading or save at a time: they run on the configuration's own thread,
// and tests call them from theirs.
std::mutex g_filesMutex;
std::map<std::wstring, FileState> g_files;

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

void logNote(const std::wstring& file, const ConfigurationNote& note)
{
    std::wostream& line = qv4::appLogger.startLine() << file << L": ";
    if (!note.table.empty())
        line << L"[" << wide(note.table) << L"]" << (note.key.empty() ? L"" : L" ");
    line << wide(note.key);
    if (!note.value.empty())
        line << L" = " << wide(note.value);
    line << L": " << wide(note.problem) << std::endl;
}

void logReading(const std::wstring& file, const ConfigurationReading& reading)
{
    if (!reading.parsed)
        qv4::appLogger.startLine() << file << L" could not be read: " << wide(reading.failure) << std::endl;
    for (const ConfigurationNote& note : reading.notes)
        logNote(file, note);
}

std::wstring copyPathOf(const std::wstring& file)
{
    return file + L".bad";
}

bool copyHolds(const std::wstring& file, const std::string& bytes)
{
    std::string copied;
    return qv4::readFileContent(copyPathOf(file), copied) == 0 && copied == bytes;
}

// A file that was not taken whole would lose what was left out of it at the
// next save: the file as it was goes beside it first (callers skip this when
// the copy holds it already). Without that copy (it failed, or an older copy
// is there) the file must not be saved over.
bool keepOriginal(const std::wstring& file, const std::string& bytes, bool parsed)
{
    const std::wstring copy = copyPathOf(file);
    std::string older;
    std::uint32_t error = qv4::readFileContent(copy, older);
    if (error == 0) {
        qv4::appLogger.startLine() << L"An older copy " << copy << L" exists: the configuration " << file
                                   << L" is kept as it is and not saved over" << std::endl;
        return false;
    }
    if (isMissing(error))
        error = qv4::replaceFileContent(copy, bytes);
    if (error != 0) {
        qv4::appLogger.startLine() << L"The configuration could not be copied to " << copy << L" (system error "
                                   << error << L"): it is kept as it is and not saved over" << std::endl;
        return false;
    }
    qv4::appLogger.startLine() << (parsed ? L"Configuration with what was left out of it kept as "
                                          : L"Unreadable configuration kept as ")
                               << copy << std::endl;
    return true;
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

// Opens the connections of a file read whole or in part, until cancel is
// set; state receives what the program then has of it.
void openConnections(const std::wstring& file, const ConfigurationReading& reading, FileState& state,
                     const std::atomic<bool>* cancel)
{
    for (const ConfiguredConnection& connection : reading.list.connections) {
        if (cancel && cancel->load()) {
            qv4::appLogger.startLine() << L"Loading configuration stopped: the rest of " << file
                                       << L" stays in the file as it is" << std::endl;
            break;
        }
        // The emulator's entry is never opened: the emulator connection
        // stands for it, and is found again by its line.
        if (connection.peer.type == "WIN") {
            state.own.connections.push_back({0, connection});
        } else if (const std::int32_t id = openConnection(connection)) {
            state.own.connections.push_back({id, connection});
        }
    }
}

// Reads the file and opens its connections, recording in state what the
// program then has of it.
ConfigurationStart takeConfigurationFile(const std::wstring& file, FileState& state,
                                         const std::atomic<bool>* cancel)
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
    const ConfigurationReading reading = readConfigurationText(bytes);
    logReading(file, reading);
    if (!reading.takenWhole() && !copyHolds(file, bytes))
        keepOriginal(file, bytes, reading.parsed);
    if (!reading.parsed)
        return ConfigurationStart::Unreadable;
    state.filed = reading.list;
    openConnections(file, reading, state, cancel);
    if (reading.list.style)
        g_uiStyle = *reading.list.style;
    return ConfigurationStart::Read;
}

bool holdsNothing(const std::string& bytes)
{
    return bytes.find_first_not_of(" \t\r\n\xEF\xBB\xBF\xFF\xFE", 0) == std::string::npos;
}

// A file that could not be read loses nothing at a save: the connections
// that were last read or written, and the reading does not hold, go on.
ConfigurationList withLastKnown(ConfigurationList read, const ConfigurationList& last)
{
    for (const ConfiguredConnection& connection : last.connections) {
        if (std::none_of(read.connections.begin(), read.connections.end(),
                         [&](const ConfiguredConnection& each) { return sameLine(each.peer, connection.peer); }))
            read.connections.push_back(connection);
    }
    if (!read.style)
        read.style = last.style;
    return read;
}

// The file as it is now, for a save to write its edits into; last is what
// the program last read or wrote. False, with the reason logged (systemError
// 0 for a file kept as it is), when it must not be saved over.
bool readFileAsItIsNow(const std::wstring& file, const ConfigurationList& last, ConfigurationList& filed,
                       std::uint32_t& systemError)
{
    std::string bytes;
    systemError = qv4::readFileContent(file, bytes);
    if (isMissing(systemError) || (systemError == 0 && holdsNothing(bytes))) {
        qv4::appLogger.startLine() << file << (systemError == 0 ? L" is empty" : L" is missing")
                                   << L": saved from what this program last read or wrote" << std::endl;
        systemError = 0;
        filed = last;
        return true;
    }
    if (systemError != 0) {
        qv4::appLogger.startLine() << L"Configuration not saved to " << file << L": system error " << systemError
                                   << std::endl;
        return false;
    }
    const ConfigurationReading reading = readConfigurationText(bytes);
    if (!reading.takenWhole() && !copyHolds(file, bytes)) {
        logReading(file, reading);
        if (!keepOriginal(file, bytes, reading.parsed)) {
            qv4::appLogger.startLine() << L"Configuration not saved: " << file
                                       << L" could not be read whole and is kept" << std::endl;
            return false;
        }
    }
    filed = reading.takenWhole() ? reading.list : withLastKnown(reading.list, last);
    return true;
}

std::int32_t originOf(std::int32_t connectionId)
{
    const std::lock_guard<std::mutex> lock(g_takeOversMutex);
    for (auto replaced = g_takenOverFrom.find(connectionId); replaced != g_takenOverFrom.end();
         replaced = g_takenOverFrom.find(connectionId))
        connectionId = replaced->second;
    return connectionId;
}

// This program's connections and style now.
OwnConfiguration ownConfiguration()
{
    OwnConfiguration own;
    for (const std::shared_ptr<ZelConnection>& connection : ZelConnection::all()) {
        ConfiguredConnection configured{connection->peer(), {}};
        for (const std::int32_t endpointId : connection->endpointIds()) {
            if (const std::uint8_t address = connection->addressOfEndpoint(endpointId))
                configured.devices.push_back(address);
        }
        own.connections.push_back({originOf(connection->id()), configured});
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
ConfigurationStart loadConfigurationFile(const std::wstring& file, const std::atomic<bool>* cancel)
{
    qv4::appLogger.startLine() << L"Loading configuration from " << file << std::endl;
    const std::lock_guard<std::mutex> lock(g_filesMutex);
    FileState state;
    const ConfigurationStart start = takeConfigurationFile(file, state, cancel);
    state.own.style = g_uiStyle;
    g_files[file] = state;
    if (start != ConfigurationStart::Read)
        return start;
    makeEmulatorConnection();
    qv4::appLogger.startLine() << L"Loading configuration succeeded" << std::endl;
    return start;
}

} // namespace

bool loadConfiguration(qv4::StringRef path, const std::atomic<bool>* cancel)
{
    return loadConfigurationFile(path.toWString(), cancel) == ConfigurationStart::Read;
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
                                      const BuiltInConnections& builtIn)
{
    const std::wstring file = path.toWString();
    const ConfigurationStart start = loadConfigurationFile(file, cancel);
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
    std::uint32_t error = 0;
    if (systemError)
        *systemError = 0;
    const std::lock_guard<std::mutex> saving(g_filesMutex);
    FileState& state = g_files[file];
    const OwnConfiguration now = ownConfiguration();
    const ConfigurationEdits edits = editsBetween(state.own, now);
    if (edits.empty())
        return true;

    // Nothing is written over a file that was not read under this lock: the
    // other program's save in between would be lost.
    const qv4::FileUpdateLock lock(file);
    if (!lock.held()) {
        qv4::appLogger.startLine() << L"Configuration not saved to " << file
                                   << L": another program's save of it did not end in time" << std::endl;
        if (systemError)
            *systemError = ERROR_SHARING_VIOLATION;
        return false;
    }
    ConfigurationList filed;
    if (!readFileAsItIsNow(file, state.filed, filed, error)) {
        if (systemError)
            *systemError = error;
        return false;
    }
    std::vector<std::string> replaced;
    const ConfigurationList merged = applyEdits(filed, edits, replaced);
    error = qv4::replaceFileContent(file, configurationText(merged));
    if (error != 0) {
        qv4::appLogger.startLine() << L"Configuration not saved to " << file << L": system error " << error
                                   << std::endl;
        if (systemError)
            *systemError = error;
        return false;
    }
    for (const std::string& line : replaced)
        qv4::appLogger.startLine() << file << L": " << wide(line) << std::endl;
    state.own = now;
    state.filed = merged;
    return true;
}

bool configurationFileInUse(std::uint32_t systemError)
{
    return systemError == ERROR_SHARING_VIOLATION || systemError == ERROR_LOCK_VIOLATION;
}
