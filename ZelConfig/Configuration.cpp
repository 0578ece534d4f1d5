#include "ZelConfig/Configuration.h"

// Keys in name order, so that the file reads the same after every write.
#define CPPTOML_USE_MAP
#include <cpptoml.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <vector>

#include "ZelHost/RequestPacket.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "qv4/core/Logger.h"
#include "qv4/core/SharedFile.h"

std::string g_uiStyle = "main.css";

namespace {

// Peer tables are numbered Peer1, Peer2, ... without gaps.
constexpr int kMaxPeers = 999;
constexpr char kStyleKey[] = "UI.style";

std::wstring wide(const std::string& text)
{
    return qv4::StringRef(text).toWString();
}

std::string peerKey(int number)
{
    return "Peer" + std::to_string(number);
}

// Adds the listed devices to the connection and ends the log line with them.
void addEndpoints(ZelConnection& connection, const cpptoml::table& peer, std::wostream& line)
{
    const cpptoml::option<std::vector<std::int64_t>> endpoints = peer.get_array_of<std::int64_t>("endpoints");
    if (!endpoints)
        return;
    line << L" [";
    bool first = true;
    for (const std::int64_t address : *endpoints) {
        if (address < 0 || address > 255)
            continue;
        connection.postAddEndpoint(static_cast<std::uint8_t>(address));
        line << (first ? L"" : L",") << address;
        first = false;
    }
    line << L"]";
}

// One peer table: its connection, when its type is one that is acted on.
void readPeer(const cpptoml::table& peer)
{
    const std::string address = peer.get_as<std::string>("address").value_or(std::string());
    const std::string type = peer.get_as<std::string>("type").value_or(std::string());
    // A negative or over-long "port" or "speed" throws: it ends the reading.
    const std::uint32_t port = peer.get_as<std::uint32_t>("port").value_or(0);
    const std::uint32_t speed = peer.get_as<std::uint32_t>("speed").value_or(0);

    std::shared_ptr<ZelConnection> connection;
    if (type == "RTU") {
        connection = makeRtuConnection(address, static_cast<std::int32_t>(speed));
        qv4::appLogger.startLine() << L"RTU Connection " << wide(address) << L" @" << speed;
    } else if (type == "TCP") {
        connection = makeTcpConnection(address, static_cast<std::int32_t>(port));
        qv4::appLogger.startLine() << L"TCP Connection " << wide(address) << L":" << port;
    } else {
        return;
    }
    if (connection) {
        addEndpoints(*connection, peer, qv4::appLogger.stream());
        qv4::appLogger.stream() << std::endl;
        connection->postLoad();
    } else {
        qv4::appLogger.stream() << std::endl;
    }
}

void readConfiguration(const cpptoml::table& root)
{
    for (int number = 1; number <= kMaxPeers; ++number) {
        const std::shared_ptr<cpptoml::table> peer = root.get_table(peerKey(number));
        if (!peer)
            break;
        readPeer(*peer);
    }
    if (const cpptoml::option<std::string> style = root.get_as<std::string>(kStyleKey))
        g_uiStyle = *style;
}

// Opened through the wide path: the user's folder may hold characters that
// the ANSI code page cannot write. False, logged, when the file could not be
// read or parsed whole; connections made before the failure stay.
bool readConfigurationFile(const std::wstring& file)
{
    std::string text;
    if (qv4::readFileContent(file, text) != 0) {
        qv4::appLogger.startLine() << file << L" could not be opened for parsing" << std::endl;
        return false;
    }
    try {
        std::istringstream in(text);
        readConfiguration(*cpptoml::parser(in).parse());
    } catch (const std::exception& error) {
        qv4::appLogger.startLine() << wide(error.what()) << std::endl;
        return false;
    } catch (...) {
        qv4::appLogger.startLine() << L"Unknown error while loading devices." << std::endl;
        return false;
    }
    return true;
}

std::shared_ptr<cpptoml::table> peerTable(const ZelConnection& connection)
{
    const PeerDescriptor peer = connection.peer();
    std::shared_ptr<cpptoml::table> table = cpptoml::make_table();
    table->insert("type", peer.type);
    table->insert("address", peer.address);
    table->insert("port", static_cast<std::int64_t>(static_cast<std::uint32_t>(peer.port)));
    table->insert("speed", static_cast<std::int64_t>(static_cast<std::uint32_t>(peer.speed)));
    std::shared_ptr<cpptoml::array> endpoints = cpptoml::make_array();
    for (const std::int32_t endpointId : connection.endpointIds())
        endpoints->push_back(static_cast<std::int64_t>(connection.addressOfEndpoint(endpointId)));
    table->insert("endpoints", endpoints);
    return table;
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

// Files that a failed reading could not copy aside: saving over one would
// lose the user's list, so they stay as they are for the rest of the run.
std::set<std::wstring> g_keptFiles;

// A file that exists but cannot be read would be replaced by the next save
// with whatever connections the program then has. A copy beside it keeps the
// user's list for repair; without one (the copy failed, or an older copy
// would be overwritten) the file itself is kept.
void keepUnreadableFile(const std::wstring& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return;
    const std::wstring copy = path + L".bad";
    if (std::filesystem::exists(copy, error) || error) {
        qv4::appLogger.startLine() << L"An older copy " << copy << L" exists: the unreadable configuration " << path
                                   << L" is kept as it is and not saved over" << std::endl;
    } else if (!std::filesystem::copy_file(path, copy, std::filesystem::copy_options::none, error)) {
        qv4::appLogger.startLine() << L"Unreadable configuration could not be copied to " << copy << L" ("
                                   << wide(error.message()) << L"): it is kept as it is and not saved over"
                                   << std::endl;
    } else {
        qv4::appLogger.startLine() << L"Unreadable configuration kept as " << copy << std::endl;
        return;
    }
    g_keptFiles.insert(path);
}

} // namespace

bool loadConfiguration(qv4::StringRef path)
{
    const std::wstring file = path.toWString();
    qv4::appLogger.startLine() << L"Loading configuration from " << file << std::endl;
    if (!readConfigurationFile(file)) {
        keepUnreadableFile(file);
        return false;
    }
    g_keptFiles.erase(file);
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
    if (systemError)
        *systemError = 0;
    if (g_keptFiles.count(file) != 0) {
        qv4::appLogger.startLine() << L"Configuration not saved: " << file << L" could not be read and is kept"
                                   << std::endl;
        return false;
    }
    std::shared_ptr<cpptoml::table> root = cpptoml::make_table();
    int number = 0;
    for (const std::shared_ptr<ZelConnection>& connection : ZelConnection::all())
        root->insert(peerKey(++number), peerTable(*connection));
    root->insert(kStyleKey, g_uiStyle);

    std::ostringstream text;
    cpptoml::toml_writer writer(text, "\t");
    root->accept(writer);

    const std::uint32_t error = qv4::replaceFileContent(file, text.str());
    if (error != 0) {
        qv4::appLogger.startLine() << L"Configuration not saved to " << file << L": system error " << error
                                   << std::endl;
        if (systemError)
            *systemError = error;
        return false;
    }
    return true;
}
