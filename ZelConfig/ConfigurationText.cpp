/*
 * Converts between the configuration file's TOML and ConfigurationList. Reading takes each PeerN
 * table through PeerReader into a connection, plus the style, its time and the Removed table.
 * Whatever it cannot take goes into notes: marked lost when a value was left out, not lost when it
 * was passed over. takenWhole is false as soon as one note is lost. Writing numbers the
 * connections from 1 in list order with their identities and edit times, and the keys come out in
 * name order.
 */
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

#include "ZelConfig/ConfigurationEdits.h"
#include "ZelHost/IdentityBlocks.h"
#include "qv4/core/TextCursor.h"
#include "qv4/core/TextFileEncoding.h"

namespace {

constexpr char kPeerPrefix[] = "Peer";
constexpr char kStyleKey[] = "UI.style";
constexpr char kStyleSetKey[] = "UI.styleSet";
constexpr char kRemovedKey[] = "Removed";
constexpr char kPeerSetKey[] = "set";
constexpr char kBackKey[] = "back";
// Addition times and removed devices are stored as lists running alongside the device lists, one
// entry per device.
constexpr char kDevicesSetKey[] = "endpointsSet";
constexpr char kRemovedDevicesKey[] = "removedEndpoints";
constexpr char kRemovedDevicesSetKey[] = "removedEndpointsSet";
constexpr std::int64_t kMaxTcpPort = 65535;
// Every address a connection can hold a device at; 0 is the broadcast.
constexpr std::int64_t kMaxDeviceAddress = 255;

// Tables and table arrays are shown as fixed placeholders. Any other value is written as TOML with
// no indent.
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

// The number of a root key "Peer1", "Peer2", ..., written without leading
// zeros; 0 for any other key.
int peerNumber(const std::string& key)
{
    // "Peer", "Peer0" and "Peer01" give 0. "Peer12" gives 12, and "Peer3x" gives 0 because digits
    // remain unread. Numbers above INT32_MAX are refused so the result fits an int.
    if (!key.starts_with(kPeerPrefix) || key.size() == sizeof kPeerPrefix - 1 || key[sizeof kPeerPrefix - 1] == '0')
        return 0;
    qv4::TextCursor<char> digits(key.data() + sizeof kPeerPrefix - 1, key.data() + key.size());
    std::uint32_t number = 0;
    if (!digits.parseUInt32(number) || !digits.isEmpty() || number > INT32_MAX)
        return 0;
    return static_cast<int>(number);
}

std::shared_ptr<cpptoml::base> entry(const cpptoml::table& table, const std::string& key)
{
    // Checked first because cpptoml's get throws for a missing key.
    return table.contains(key) ? table.get(key) : nullptr;
}

std::optional<std::int64_t> integerOf(const std::shared_ptr<cpptoml::base>& value)
{
    // as<T> yields null for a value of another type, so both missing and mistyped values give
    // nullopt.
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
    // Holds references only, so a reader must not outlive the name, table and notes it was given.
    PeerReader(const std::string& name, const cpptoml::table& table, std::vector<ConfigurationNote>& notes)
        : m_name(name), m_table(table), m_notes(notes)
    {
    }

    std::optional<ConfiguredConnection> read()
    {
        ConfiguredConnection connection;
        // Checked in order, stopping at the first failure, so only that failure is noted. Address,
        // port and speed rely on peer.type set by readType. Example: a TCP table with an empty
        // address notes the address, and its port is never looked at.
        const bool taken = readType(connection.peer.type) && readAddress(connection.peer) && readPort(connection.peer) &&
                           readSpeed(connection.peer);
        // A left-out connection's devices and unknown keys are neither read nor noted.
        if (!taken)
            return std::nullopt;
        readDevices(connection);
        readEdits(connection);
        // Unknown keys are noted as passed over, not lost, so they alone never cause a copy of the
        // file.
        for (const auto& [key, value] : m_table) {
            if (!isConnectionKey(key))
                m_notes.push_back({m_name, key, valueText(*value), "a key this program does not use: passed over", false});
        }
        return connection;
    }

private:
    void note(const std::string& key, const std::string& value, const std::string& problem)
    {
        // Notes from here mark a value left out, which makes the reading not whole.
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
        // Only these three exact, case-sensitive texts are taken.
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
        // Outside TCP a port that is absent or 0 passes silently. Any other value, a non-integer
        // included since nullopt != 0, is noted and not copied, and the connection is kept.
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
            // The range is checked before the cast so the value cannot wrap. isDeviceBaudRate then
            // decides whether the speed is taken.
            if (speed && *speed > 0 && *speed <= UINT32_MAX && isDeviceBaudRate(static_cast<std::uint32_t>(*speed))) {
                peer.speed = static_cast<std::int32_t>(*speed);
                return true;
            }
            note("speed", shown("speed"), "not a speed the devices know (1200 to 115200 bit/s): the connection is left out");
            return false;
        }
        // Treated like the port of a non-TCP connection: noted and not copied, with the connection
        // kept.
        if (value && speed != 0)
            note("speed", shown("speed"), "not 0, and only an RTU connection has a speed: left out");
        return true;
    }

    static bool isConnectionKey(const std::string& key)
    {
        // Every key PeerReader reads. Any other key in a peer table gets a passed-over note.
        for (const char* known : {"type", "address", "port", "speed", "endpoints", "id", kPeerSetKey, kBackKey, kDevicesSetKey,
                                  kRemovedDevicesKey, kRemovedDevicesSetKey}) {
            if (key == known)
                return true;
        }
        return false;
    }

    // The times that go with the list of key, one each; none when the file
    // has no such list or one of another length (it was edited by hand).
    std::vector<std::int64_t> timesOf(const char* key, std::size_t count)
    {
        // A missing or non-list key gives no times and no note. A non-integer item becomes 0.
        // Example: three endpoints with two times leaves all three untimed, with one note.
        std::vector<std::int64_t> times;
        const auto value = entry(m_table, key);
        const auto list = value ? value->as_array() : nullptr;
        if (!list)
            return times;
        for (const auto& item : list->get())
            times.push_back(integerOf(item).value_or(0));
        if (times.size() != count) {
            m_notes.push_back({m_name, key, valueText(*value), "not one time per device: passed over", false});
            times.clear();
        }
        return times;
    }

    // The devices of key, each with its time of timesKey when it has one.
    void readAddresses(const char* key, const char* timesKey,
                       std::vector<std::pair<std::uint8_t, std::int64_t>>& addresses)
    {
        const auto value = entry(m_table, key);
        if (!value)
            return;
        const auto list = value->as_array();
        if (!list) {
            note(key, valueText(*value), "not a list of device addresses: left out");
            return;
        }
        // Times are indexed by position in the full list, rejected items included, so times[i]
        // stays matched to item i.
        const std::vector<std::int64_t> times = timesOf(timesKey, list->get().size());
        for (std::size_t i = 0; i < list->get().size(); ++i) {
            const auto& item = list->get()[i];
            const std::optional<std::int64_t> address = integerOf(item);
            // 0, the broadcast, is refused along with anything above 255 or not an integer.
            if (!address || *address < 1 || *address > kMaxDeviceAddress) {
                note(key, valueText(*item), "not a device address (1 to 255): left out");
                continue;
            }
            // Negative times are clamped to 0, which reads as untimed.
            addresses.emplace_back(static_cast<std::uint8_t>(*address), times.empty() ? 0 : std::max<std::int64_t>(times[i], 0));
        }
    }

    void readDevices(ConfiguredConnection& connection)
    {
        std::vector<std::pair<std::uint8_t, std::int64_t>> devices;
        readAddresses("endpoints", kDevicesSetKey, devices);
        for (const auto& [address, at] : devices) {
            // A repeated address keeps its first position and time. Later copies are dropped
            // without a note.
            if (std::find(connection.devices.begin(), connection.devices.end(), address) != connection.devices.end())
                continue;
            connection.devices.push_back(address);
            if (at != 0)
                connection.deviceSetAt[address] = at;
        }
    }

    // What the programs noted of the connection's edits: its identity, when
    // its peer was set, the devices removed from it.
    void readEdits(ConfiguredConnection& connection)
    {
        const std::optional<std::string> id = textOf(entry(m_table, "id"));
        // A missing or empty id falls back to lineIdentity of the peer.
        connection.id = id && !id->empty() ? *id : lineIdentity(connection.peer);
        connection.peerSetAt = std::max<std::int64_t>(integerOf(entry(m_table, kPeerSetKey)).value_or(0), 0);
        connection.backAt = std::max<std::int64_t>(integerOf(entry(m_table, kBackKey)).value_or(0), 0);
        std::vector<std::pair<std::uint8_t, std::int64_t>> removed;
        readAddresses(kRemovedDevicesKey, kRemovedDevicesSetKey, removed);
        for (const auto& [address, at] : removed) {
            // A device both listed and marked removed stays listed, and its removal is dropped.
            if (std::find(connection.devices.begin(), connection.devices.end(), address) == connection.devices.end())
                connection.removedDevices[address] = at;
        }
    }

    const std::string& m_name;
    const cpptoml::table& m_table;
    std::vector<ConfigurationNote>& m_notes;
};

void readRemoved(const cpptoml::table& removed, ConfigurationReading& reading)
{
    // Each entry must be a table with a positive at, or it is passed over. Its peer fields are not
    // checked: missing ones become empty text or 0.
    for (const auto& [id, value] : removed) {
        const auto table = value->as_table();
        const std::optional<std::int64_t> at = table ? integerOf(entry(*table, "at")) : std::nullopt;
        if (!at || *at <= 0) {
            reading.notes.push_back({kRemovedKey, id, valueText(*value), "not a removal: passed over", false});
            continue;
        }
        RemovedConnection& connection = reading.list.removedConnections[id];
        connection.at = *at;
        connection.peer.type = textOf(entry(*table, "type")).value_or("");
        connection.peer.address = textOf(entry(*table, "address")).value_or("");
        connection.peer.port = static_cast<std::int32_t>(integerOf(entry(*table, "port")).value_or(0));
        connection.peer.speed = static_cast<std::int32_t>(integerOf(entry(*table, "speed")).value_or(0));
        connection.peerSetAt = std::max<std::int64_t>(integerOf(entry(*table, kPeerSetKey)).value_or(0), 0);
    }
}

void readRoot(const cpptoml::table& root, ConfigurationReading& reading)
{
    // Keyed by number, so peers are read in numeric order: Peer9 before Peer10, whatever the key
    // order. They are read only after the loop, so Removed is already in the list when an entry
    // without an id erases from it.
    std::map<int, std::shared_ptr<cpptoml::table>> peers;
    for (const auto& [key, value] : root) {
        const int number = peerNumber(key);
        // A PeerN that is not a table, or a style that is not text, lands in the wrong-type branch
        // below. A mistyped style time or Removed is only passed over.
        if (number != 0 && value->is_table()) {
            peers[number] = value->as_table();
        } else if (key == kStyleKey && value->as<std::string>()) {
            reading.list.style = value->as<std::string>()->get();
        } else if (key == kStyleSetKey && integerOf(value)) {
            reading.list.styleSetAt = std::max<std::int64_t>(*integerOf(value), 0);
        } else if (key == kRemovedKey && value->is_table()) {
            readRemoved(*value->as_table(), reading);
        } else if (number != 0 || key == kStyleKey) {
            reading.notes.push_back({"", key, valueText(*value), "of the wrong type: left out", true});
        } else {
            // An unknown table is noted under its own name; any other unknown key is noted with
            // its value.
            reading.notes.push_back({value->is_table() ? key : "", value->is_table() ? "" : key,
                                     value->is_table() ? "" : valueText(*value),
                                     std::string(value->is_table() ? "a table" : "a key") + " this program does not use: passed over",
                                     false});
        }
    }
    int expected = 1;
    for (const auto& [number, table] : peers) {
        const std::string name = kPeerPrefix + std::to_string(number);
        // A gap is noted, but the table is still read, and the expected number follows the last
        // one read. Example: Peer1, Peer3, Peer4 notes only Peer3, for the missing Peer2.
        if (number != expected) {
            reading.notes.push_back({name, "", "",
                                     "read after a gap in the numbering (no " + std::string(kPeerPrefix) + std::to_string(expected) + ")",
                                     false});
        }
        expected = number + 1;
        // A second table for the same peer goes through addConnection, so only its device edits
        // are kept.
        if (const std::optional<ConfiguredConnection> connection = PeerReader(name, *table, reading.notes).read()) {
            // An entry written without an identity (by hand, or by an older
            // program) is newer than any removal of its line's.
            if (!table->contains("id"))
                reading.list.removedConnections.erase(connection->id);
            addConnection(reading.list, *connection);
        }
    }
}

void insertPeer(cpptoml::table& table, const PeerDescriptor& peer)
{
    table.insert("type", peer.type);
    table.insert("address", peer.address);
    // Written through an unsigned cast, so a negative value comes out large: -1 becomes
    // 4294967295.
    table.insert("port", static_cast<std::int64_t>(static_cast<std::uint32_t>(peer.port)));
    table.insert("speed", static_cast<std::int64_t>(static_cast<std::uint32_t>(peer.speed)));
}

std::shared_ptr<cpptoml::array> integers(const std::vector<std::int64_t>& values)
{
    std::shared_ptr<cpptoml::array> array = cpptoml::make_array();
    for (const std::int64_t value : values)
        array->push_back(value);
    return array;
}

// The connection's identity and the times of its edits, where it has any.
void insertEdits(cpptoml::table& table, const ConfiguredConnection& connection)
{
    // The id is always written, even when empty.
    table.insert("id", connection.id);
    // A zero time is left out; the reader takes a missing time as 0 again.
    if (connection.peerSetAt != 0)
        table.insert(kPeerSetKey, connection.peerSetAt);
    if (connection.backAt != 0)
        table.insert(kBackKey, connection.backAt);
    if (!connection.deviceSetAt.empty()) {
        // One time per listed device, in list order, with 0 for an untimed one. The list is
        // written only when at least one device has a time.
        std::vector<std::int64_t> times;
        for (const std::uint8_t address : connection.devices) {
            const auto at = connection.deviceSetAt.find(address);
            times.push_back(at != connection.deviceSetAt.end() ? at->second : 0);
        }
        table.insert(kDevicesSetKey, integers(times));
    }
    if (!connection.removedDevices.empty()) {
        std::vector<std::int64_t> addresses, times;
        // Removed devices come out in address order, as two lists of equal length.
        for (const auto& [address, at] : connection.removedDevices) {
            addresses.push_back(address);
            times.push_back(at);
        }
        table.insert(kRemovedDevicesKey, integers(addresses));
        table.insert(kRemovedDevicesSetKey, integers(times));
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
    // On failure the reading stays unparsed, with only the failure text set.
    if (!qv4::textFileAsUtf8(bytes, text)) {
        reading.failure = "not UTF-16 text, although it starts with the UTF-16 byte-order mark";
        return reading;
    }
    try {
        std::istringstream in(text);
        // parse throws on text that is not TOML. Anything readRoot throws is caught too, and the
        // reset drops every half-taken connection and note.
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
    // Numbering runs from 1 without gaps, so a file written here reads back with no gap notes and
    // in the same order.
    int number = 0;
    for (const ConfiguredConnection& connection : list.connections) {
        std::shared_ptr<cpptoml::table> table = cpptoml::make_table();
        insertPeer(*table, connection.peer);
        std::shared_ptr<cpptoml::array> devices = cpptoml::make_array();
        for (const std::uint8_t address : connection.devices)
            devices->push_back(static_cast<std::int64_t>(address));
        // The device list is written even when empty.
        table->insert("endpoints", devices);
        insertEdits(*table, connection);
        root->insert(kPeerPrefix + std::to_string(++number), table);
    }
    if (list.style)
        root->insert(kStyleKey, *list.style);
    if (list.styleSetAt != 0)
        root->insert(kStyleSetKey, list.styleSetAt);
    if (!list.removedConnections.empty()) {
        std::shared_ptr<cpptoml::table> removed = cpptoml::make_table();
        for (const auto& [id, connection] : list.removedConnections) {
            std::shared_ptr<cpptoml::table> table = cpptoml::make_table();
            table->insert("at", connection.at);
            insertPeer(*table, connection.peer);
            if (connection.peerSetAt != 0)
                table->insert(kPeerSetKey, connection.peerSetAt);
            removed->insert(id, table);
        }
        root->insert(kRemovedKey, removed);
    }

    std::ostringstream text;
    // Nested content is indented with tabs.
    cpptoml::toml_writer writer(text, "\t");
    root->accept(writer);
    return text.str();
}
