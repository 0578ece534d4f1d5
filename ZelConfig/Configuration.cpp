#include "ZelConfig/Configuration.h"

#include <winerror.h>

#include <map>
#include <memory>
#include <ostream>
#include <vector>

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

// Per file: this program's connections and style as it last read or wrote
// the file. Its own changes are what differs from it.
std::map<std::wstring, ConfigurationList> g_listsAtLastSync;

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
bool openConnection(const ConfiguredConnection& configured)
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
        return false;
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
    if (connection)
        connection->postLoad();
    return connection != nullptr;
}

// Reads the file and opens its connections; taken receives what the program
// then has of it. False when there is nothing to take.
bool takeConfigurationFile(const std::wstring& file, ConfigurationList& taken)
{
    std::string bytes;
    const std::uint32_t error = qv4::readFileContent(file, bytes);
    if (isMissing(error)) {
        qv4::appLogger.startLine() << L"No configuration file " << file
                                   << L" yet: a first run starts with the built-in connections" << std::endl;
        return false;
    }
    if (error != 0) {
        qv4::appLogger.startLine() << file << L" could not be opened for parsing (system error " << error << L")"
                                   << std::endl;
        return false;
    }
    const ConfigurationReading reading = readConfigurationText(bytes);
    logReading(file, reading);
    if (!reading.takenWhole() && !copyHolds(file, bytes))
        keepOriginal(file, bytes, reading.parsed);
    if (!reading.parsed)
        return false;
    for (const ConfiguredConnection& connection : reading.list.connections) {
        // The emulator's entry is never opened: the emulator connection
        // stands for it.
        if (connection.peer.type == "WIN" || openConnection(connection))
            addConnection(taken, connection);
    }
    if (reading.list.style)
        g_uiStyle = *reading.list.style;
    return true;
}

// The file as it is now, for a save to write its changes into. False, with
// the reason logged (systemError 0 for a file kept as it is), when it must
// not be saved over.
bool readFileAsItIsNow(const std::wstring& file, ConfigurationList& filed, std::uint32_t& systemError)
{
    std::string bytes;
    systemError = qv4::readFileContent(file, bytes);
    if (isMissing(systemError)) {
        systemError = 0;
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
    filed = reading.list;
    return true;
}

ConfigurationList liveConfiguration()
{
    ConfigurationList live;
    for (const std::shared_ptr<ZelConnection>& connection : ZelConnection::all()) {
        ConfiguredConnection configured{connection->peer(), {}};
        for (const std::int32_t endpointId : connection->endpointIds()) {
            if (const std::uint8_t address = connection->addressOfEndpoint(endpointId))
                configured.devices.push_back(address);
        }
        addConnection(live, configured);
    }
    live.style = g_uiStyle;
    return live;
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

} // namespace

bool loadConfiguration(qv4::StringRef path)
{
    const std::wstring file = path.toWString();
    qv4::appLogger.startLine() << L"Loading configuration from " << file << std::endl;
    ConfigurationList taken;
    const bool read = takeConfigurationFile(file, taken);
    taken.style = g_uiStyle;
    g_listsAtLastSync[file] = taken;
    if (!read)
        return false;
    makeEmulatorConnection();
    qv4::appLogger.startLine() << L"Loading configuration succeeded" << std::endl;
    return true;
}

void applyDefaultConfiguration(const BuiltInConnections& builtIn)
{
    if (const std::shared_ptr<ZelConnection> emulator = makeEmulatorConnection()) {
        const std::vector<std::int32_t> endpointIds = emulator->endpointIds();
        if (!endpointIds.empty())
            queueEmulatorPolls(endpointIds.front());
    }
    if (const std::shared_ptr<ZelConnection> rtu = makeRtuConnection(builtIn.rtuPort, builtIn.rtuSpeed))
        rtu->postAddEndpoint(builtIn.deviceAddress);
    if (const std::shared_ptr<ZelConnection> tcp = makeTcpConnection(builtIn.tcpHost, builtIn.tcpPort))
        tcp->postAddEndpoint(builtIn.deviceAddress);
}

bool saveConfiguration(qv4::StringRef path, std::uint32_t* systemError)
{
    const std::wstring file = path.toWString();
    std::uint32_t error = 0;
    if (systemError)
        *systemError = 0;
    const ConfigurationList mine = liveConfiguration();
    ConfigurationList& lastSync = g_listsAtLastSync[file];
    if (sameSettings(mine, lastSync))
        return true;

    // The other program must not save between this reading and this write.
    const qv4::FileUpdateLock lock(file);
    if (!lock.held())
        qv4::appLogger.startLine() << L"Another program's save of " << file
                                   << L" did not end in time: saving without waiting for it" << std::endl;
    ConfigurationList filed;
    if (!readFileAsItIsNow(file, filed, error)) {
        if (systemError)
            *systemError = error;
        return false;
    }
    error = qv4::replaceFileContent(file, configurationText(mergeConfiguration(lastSync, mine, filed)));
    if (error != 0) {
        qv4::appLogger.startLine() << L"Configuration not saved to " << file << L": system error " << error
                                   << std::endl;
        if (systemError)
            *systemError = error;
        return false;
    }
    lastSync = mine;
    return true;
}
