#include "ZelConfig/ConfigurationText.h"

// Keys in name order, so that the file reads the same after every write.
#define CPPTOML_USE_MAP
#include <cpptoml.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "ZelHost/IdentityBlocks.h"
#include "qv4/core/TextCursor.h"
#include "qv4/core/TextFileEncoding.h"

namespace {

constexpr char kPeerPrefix[] = "Peer";
constexpr int kMaxPeers = 999;
constexpr char kStyleKey[] = "UI.style";
constexpr std::int64_t kMaxTcpPort = 65535;
// Every address a connection can hold a device at; 0 is the broadcast.
constexpr std::int64_t kMaxDeviceAddress = 255;

std::string valueText(const cpptoml::base& value)
{
    if (value.is_table())
        return "{table}";
    if (value.is_table_array())
        return "[[tables]]";
    std::ostringstream text;
    cpptoml::toml_writer writer(text, "");
    value.accept(writer);
    return text.str();
}

// The number of a root key "Peer1" to "Peer999", written without leading
// zeros; 0 for any other key.
int peerNumber(const std::string& key)
{
    if (!key.starts_with(kPeerPrefix) || key.size() == sizeof kPeerPrefix - 1 || key[sizeof kPeerPrefix - 1] == '0')
        return 0;
    qv4::TextCursor<char> digits(key.data() + sizeof kPeerPrefix - 1, key.data() + key.size());
    std::uint32_t number = 0;
    if (!digits.parseUInt32(number) || !digits.isEmpty() || number > kMaxPeers)
        return 0;
    return static_cast<int>(number);
}

std::shared_ptr<cpptoml::base> entry(const cpptoml::table& table, const std::string& key)
{
    return table.contains(key) ? table.get(key) : nullptr;
}

std::optional<std::int64_t> integerOf(const std::shared_ptr<cpptoml::base>& value)
{
    const auto integer = value ? value->as<std::int64_t>() : nullptr;
    return integer ? std::optional<std::int64_t>(integer->get()) : std::nullopt;
}

std::optional<std::string> textOf(const std::shared_ptr<cpptoml::base>& value)
{
    const auto text = value ? value->as<std::string>() : nullptr;
    return text ? std::optional<std::string>(text->get()) : std::nullopt;
}

// One peer table, noting whatever of it is not taken.
class PeerReader
{
public:
    PeerReader(const std::string& name, const cpptoml::table& table, std::vector<ConfigurationNote>& notes)
        : m_name(name), m_table(table), m_notes(notes)
    {
    }

    std::optional<ConfiguredConnection> read()
    {
        ConfiguredConnection connection;
        const bool taken = readType(connection.peer.type) && readAddress(connection.peer) && readPort(connection.peer) &&
                           readSpeed(connection.peer);
        if (!taken)
            return std::nullopt;
        readDevices(connection.devices);
        for (const auto& [key, value] : m_table) {
            if (key != "type" && key != "address" && key != "port" && key != "speed" && key != "endpoints")
                note(key, valueText(*value), "a key that no connection has: left out");
        }
        return connection;
    }

private:
    void note(const std::string& key, const std::string& value, const std::string& problem)
    {
        m_notes.push_back({m_name, key, value, problem, true});
    }
    // The key's value as the file has it, or empty when it has none.
    std::string shown(const char* key) const
    {
        const auto value = entry(m_table, key);
        return value ? valueText(*value) : std::string();
    }

    bool readType(std::string& type)
    {
        const std::optional<std::string> text = textOf(entry(m_table, "type"));
        if (text && (*text == "RTU" || *text == "TCP" || *text == "WIN")) {
            type = *text;
            return true;
        }
        note("type", shown("type"), "not RTU, TCP or WIN: the connection is left out");
        return false;
    }

    bool readAddress(PeerDescriptor& peer)
    {
        const std::optional<std::string> text = textOf(entry(m_table, "address"));
        // The emulator's address only describes the emulator it last was.
        if (peer.type == "WIN" || (text && !text->empty())) {
            peer.address = text.value_or(std::string());
            return true;
        }
        note("address", shown("address"),
             peer.type == "RTU" ? "not a port name: the connection is left out"
                                : "not a host name or address: the connection is left out");
        return false;
    }

    // The TCP port of a TCP connection; 0 or nothing for the others.
    bool readPort(PeerDescriptor& peer)
    {
        const auto value = entry(m_table, "port");
        const std::optional<std::int64_t> port = integerOf(value);
        if (peer.type == "TCP") {
            if (port && *port >= 1 && *port <= kMaxTcpPort) {
                peer.port = static_cast<std::int32_t>(*port);
                return true;
            }
            note("port", shown("port"), "not a TCP port (1 to 65535): the connection is left out");
            return false;
        }
        if (value && port != 0)
            note("port", shown("port"), "not 0, and only a TCP connection has a port: left out");
        return true;
    }

    // The serial speed of an RTU connection; 0 or nothing for the others.
    bool readSpeed(PeerDescriptor& peer)
    {
        const auto value = entry(m_table, "speed");
        const std::optional<std::int64_t> speed = integerOf(value);
        if (peer.type == "RTU") {
            if (speed && *speed > 0 && *speed <= UINT32_MAX && isDeviceBaudRate(static_cast<std::uint32_t>(*speed))) {
                peer.speed = static_cast<std::int32_t>(*speed);
                return true;
            }
            note("speed", shown("speed"), "not a speed the devices know (1200 to 115200 bit/s): the connection is left out");
            return false;
        }
        if (value && speed != 0)
            note("speed", shown("speed"), "not 0, and only an RTU connection has a speed: left out");
        return true;
    }

    void readDevices(std::vector<std::uint8_t>& devices)
    {
        const auto value = entry(m_table, "endpoints");
        if (!value)
            return;
        const auto list = value->as_array();
        if (!list) {
            note("endpoints", valueText(*value), "not a list of device addresses: left out");
            return;
        }
        for (const auto& item : list->get()) {
            const std::optional<std::int64_t> address = integerOf(item);
            if (!address || *address < 1 || *address > kMaxDeviceAddress) {
                note("endpoints", valueText(*item), "not a device address (1 to 255): left out");
                continue;
            }
            if (std::find(devices.begin(), devices.end(), *address) == devices.end())
                devices.push_back(static_cast<std::uint8_t>(*address));
        }
    }

    const std::string& m_name;
    const cpptoml::table& m_table;
    std::vector<ConfigurationNote>& m_notes;
};

void readRoot(const cpptoml::table& root, ConfigurationReading& reading)
{
    std::map<int, std::shared_ptr<cpptoml::table>> peers;
    for (const auto& [key, value] : root) {
        const int number = peerNumber(key);
        if (number != 0 && value->is_table()) {
            peers[number] = value->as_table();
        } else if (key == kStyleKey && value->as<std::string>()) {
            reading.list.style = value->as<std::string>()->get();
        } else if (value->is_table()) {
            reading.notes.push_back({key, "", "", "a table that the file does not use: left out", true});
        } else {
            reading.notes.push_back(
                {"", key, valueText(*value),
                 number != 0 || key == kStyleKey ? "of the wrong type: left out" : "a key that the file does not use: left out",
                 true});
        }
    }
    int expected = 1;
    for (const auto& [number, table] : peers) {
        const std::string name = kPeerPrefix + std::to_string(number);
        if (number != expected) {
            reading.notes.push_back({name, "", "",
                                     "read after a gap in the numbering (no " + std::string(kPeerPrefix) + std::to_string(expected) + ")",
                                     false});
        }
        expected = number + 1;
        if (const std::optional<ConfiguredConnection> connection = PeerReader(name, *table, reading.notes).read())
            addConnection(reading.list, *connection);
    }
}

} // namespace

bool ConfigurationReading::takenWhole() const
{
    return parsed && std::none_of(notes.begin(), notes.end(), [](const ConfigurationNote& note) { return note.lost; });
}

ConfigurationReading readConfigurationText(std::string_view bytes)
{
    ConfigurationReading reading;
    std::string text;
    if (!qv4::textFileAsUtf8(bytes, text)) {
        reading.failure = "not UTF-16 text, although it starts with the UTF-16 byte-order mark";
        return reading;
    }
    try {
        std::istringstream in(text);
        const std::shared_ptr<cpptoml::table> root = cpptoml::parser(in).parse();
        reading.parsed = true;
        readRoot(*root, reading);
    } catch (const std::exception& error) {
        reading = ConfigurationReading();
        reading.failure = error.what();
    }
    return reading;
}

std::string configurationText(const ConfigurationList& list)
{
    std::shared_ptr<cpptoml::table> root = cpptoml::make_table();
    int number = 0;
    for (const ConfiguredConnection& connection : list.connections) {
        std::shared_ptr<cpptoml::table> table = cpptoml::make_table();
        table->insert("type", connection.peer.type);
        table->insert("address", connection.peer.address);
        table->insert("port", static_cast<std::int64_t>(static_cast<std::uint32_t>(connection.peer.port)));
        table->insert("speed", static_cast<std::int64_t>(static_cast<std::uint32_t>(connection.peer.speed)));
        std::shared_ptr<cpptoml::array> devices = cpptoml::make_array();
        for (const std::uint8_t address : connection.devices)
            devices->push_back(static_cast<std::int64_t>(address));
        table->insert("endpoints", devices);
        root->insert(kPeerPrefix + std::to_string(++number), table);
    }
    if (list.style)
        root->insert(kStyleKey, *list.style);

    std::ostringstream text;
    cpptoml::toml_writer writer(text, "\t");
    root->accept(writer);
    return text.str();
}
