/*
 * Turns one command text into action on a Modbus connection. executeCommand cancels the queued
 * requests the text names and shows the text to every worker. runCommandWord then tries the
 * command words in a fixed order, and the first whose whole form parses runs. A text that no word
 * takes is offered to the workers until one accepts it. The words connect or drop the transport,
 * add or remove endpoints, read configs, log pages, memory and strings, set a coil and write save
 * packets. Results reach the user as posted events and as bracketed lines in the trace log.
 */
#include <cstdio>

#include "ZelHost/BlockFiling.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionWorker.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelLogCollector.h"
#include "qv4/core/TextCursor.h"

namespace {

using Cursor = qv4::TextCursor<char>;

// A text that starts with this tag is posted whole as an event and handed to the workers without
// the tag.
constexpr std::string_view kUserTag = "!USERTAG";

// The save commands: their log text and the reset mode of the write step
// (1: the device restarts after the change, and the connection follows it).
struct SaveWord
{
    const char* word;
    const char* what;
    int resetMode;
    // When set, the word takes its text only if at least one packet was parsed. Otherwise an empty
    // packet list still matches.
    bool needsPackets;
};

// runCommandWord tries these first, in this order, before STRF++, inputs, !READ_FAIL! and
// algorithm.
constexpr SaveWord kSaveWords[] = {
    {">HDR", "device name", 0, false},
    {">GEN", "Modbus settings", 1, false},
    {">TCP", "Ethernet", 1, false},
    {">APPROX", "Approximation tables", 0, false},
    {">SERVERS", "ServersConfig", 1, false},
    {">SECURITY", "SecurityOptions", 0, false},
    {">SIM", "SimConfig", 0, false},
    {">RTC", "device time", 0, false},
    {">STR", "String", 0, false},
};
// These two are kept out of kSaveWords so that they are tried at their own places further down the
// order.
constexpr SaveWord kInputsWord = {">INPUTS", "inputs", 0, true};
constexpr SaveWord kAlgorithmWord = {">ALGO", "algorithm", 0, true};

Cursor cursorOf(std::string_view text)
{
    return Cursor(text.data(), text.data() + text.size());
}

// word '@' address, the whole text.
bool parseAddressed(std::string_view text, const char* word, std::uint8_t& address)
{
    return cursorOf(text).parseTagged(word, address);
}

// word '@' address '#' index (16-bit), the whole text.
bool parseIndexed(std::string_view text, const char* word, std::uint8_t& address, std::uint16_t& index)
{
    return cursorOf(text).parseTagged(word, address, index);
}

// word '@' address '(' x ',' y ')', the whole text.
template <typename Y>
bool parsePair(std::string_view text, const char* word, std::uint8_t& address, std::uint16_t& x, Y& y)
{
    Cursor cursor = cursorOf(text);
    // For example, "?MEM@3(256,16)" gives address 3, x 256 and y 16. Y lets the last value be a
    // 16-bit length or an 8-bit coil value.
    return cursor.skipLiteral(word) && cursor.scan("@", address, "(", x, ",", y, ")", qv4::scanEnd);
}

// RESET_EP's mode is an unsigned 32-bit number.
bool parseResetCommand(std::string_view text, std::uint8_t& address, std::uint32_t& mode)
{
    Cursor cursor = cursorOf(text);
    // For example, "RESET_EP@5#1" gives address 5 and mode 1. Anything after the mode fails the
    // parse.
    return cursor.scan("RESET_EP@", address, "#", mode, qv4::scanEnd);
}

bool parseSave(std::string_view text, const SaveWord& save, std::uint8_t& address, PacketList& packets)
{
    // A word that needs packets rejects a text that parsed with an empty packet list.
    return parsePacketCommand(text, save.word, address, packets) && (!save.needsPackets || !packets.empty());
}

std::string lowerHex(unsigned value)
{
    // Sixteen characters hold the eight hex digits of a 32-bit value plus the terminator. For
    // example, 31 becomes "1f".
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

} // namespace

// In this order: queued requests named by the text stop; every worker sees
// the text; the command words are tried in their fixed order, the first whose
// whole form matches runs; a text that none takes is offered to the workers.
void ZelConnection::executeCommand(std::string_view text)
{
    cancelTaggedRequests(text);

    const std::string command(text);
    for (const auto& worker : workersCopy()) {
        // The lock is taken per worker, so each onCommand runs under the connection's recursive
        // mutex.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        worker->onCommand(command);
    }

    if (runCommandWord(text))
        return;

    // For example, "!USERTAGfoo" is posted as "!USERTAGfoo" and offered to the workers as "foo".
    // An untagged text is offered unchanged.
    std::string offered = command;
    if (command.starts_with(kUserTag)) {
        offered = command.substr(kUserTag.size());
        postEvent(command);
    }
    for (const auto& worker : workersCopy()) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // The first worker that accepts the text ends the search, so later workers never see it.
        if (worker->handleCommand(offered))
            return;
    }
}

// True when a command word took the text. A text that begins like a word
// but does not fit its form goes on to the later words.
bool ZelConnection::runCommandWord(std::string_view text)
{
    std::uint8_t address = 0;
    std::uint16_t index = 0;
    std::uint16_t x = 0;
    PacketList packets;

    if (text == "CONNECT") {
        cancelOperation();
        recreateTransport();
        return true;
    }
    if (text == "DISCONNECT") {
        cancelOperation();
        disconnectTransport();
        return true;
    }
    if (parseAddressed(text, "ADD_EP", address)) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // An ADD_EP for an address that is already present resets that endpoint's image instead of
        // adding a second endpoint.
        if (std::shared_ptr<ZelEndpointBackend> endpoint = endpointByAddress(address))
            endpoint->resetImage();
        else
            addEndpoint(std::make_shared<ZelEndpointBackend>(m_id, address));
        return true;
    }
    if (parseAddressed(text, "DEL_EP", address)) {
        dropEndpoint(address);
        return true;
    }
    if (text == "SCAN") {
        // The bracketed lines mark in the trace log where the step begins and ends.
        m_traceLog.line("[[SCAN]]");
        scan();
        m_traceLog.line("[[/SCAN]]");
        return true;
    }
    if (text == "LOAD") {
        m_traceLog.line("[[LOAD]]");
        load();
        m_traceLog.line("[[/LOAD]]");
        return true;
    }
    if (parseAddressed(text, "FETCH_LOG", address)) {
        fetchLog(address);
        return true;
    }
    if (parseIndexed(text, "?CONFIGS", address, index)) {
        // The index is logged in hex, so an index of 10 logs "[[READ]] a".
        m_traceLog.line("[[READ]] " + lowerHex(index));
        readConfigs(address, index);
        m_traceLog.line("[[/READ]]");
        return true;
    }
    if (parseIndexed(text, "?LOG", address, index)) {
        readLogPage(address, index);
        return true;
    }
    std::uint16_t length = 0;
    if (parsePair(text, "?MEM", address, x, length)) {
        std::vector<std::uint8_t> data = readMemory(address, x, length);
        // An empty read counts as a failure. Otherwise "?MEM@3(256,2)" posts "+MEM|256@3|"
        // followed by the hex of the bytes read.
        if (data.empty())
            postEvent("!MEM_READ_FAIL!");
        else
            postEvent("+MEM|" + std::to_string(x) + "@" + std::to_string(address) + "|" +
                      hexBytes(data.data(), data.size()));
        return true;
    }
    std::uint8_t value = 0;
    if (parsePair(text, "SETCOIL", address, x, value)) {
        setCoilCommand(address, x, value);
        return true;
    }
    if (parseIndexed(text, "?STR", address, index)) {
        readString(address, index);
        return true;
    }
    // The first save word whose whole form matches runs with its log text and reset mode. For
    // example, a ">GEN" text writes with reset mode 1.
    for (const SaveWord& save : kSaveWords) {
        if (parseSave(text, save, address, packets)) {
            runSave(save.what, address, packets, save.resetMode);
            return true;
        }
    }
    if (parsePacketCommand(text, "STRF++", address, packets)) {
        m_traceLog.line("[[SAVE]] Commit strings");
        // The strings are written with reset mode 0, and MODIFIED_STRINGS is posted only when
        // writePackets reports success.
        if (writePackets(address, packets, 0))
            postEvent("MODIFIED_STRINGS");
        m_traceLog.line("[[/SAVE]]");
        return true;
    }
    if (parseSave(text, kInputsWord, address, packets)) {
        runSave(kInputsWord.what, address, packets, kInputsWord.resetMode);
        return true;
    }
    // The first packet holds the refused request, and that request's reads are cancelled for this
    // address.
    if (parsePacketCommand(text, "!READ_FAIL!", address, packets) && !packets.empty()) {
        const std::vector<std::uint8_t>& refused = packets.front();
        cancelReadRequests(address, ByteCursor(refused.data(), refused.size()));
        return true;
    }
    if (parseSave(text, kAlgorithmWord, address, packets)) {
        runSave(kAlgorithmWord.what, address, packets, kAlgorithmWord.resetMode);
        return true;
    }
    std::uint32_t mode = 0;
    if (parseResetCommand(text, address, mode)) {
        m_traceLog.line("[[RESET]] mode=" + std::to_string(mode));
        // No packets are written; the parsed mode goes to writePackets as the reset mode, and the
        // outcome is posted as RESET.Done or RESET.Fail.
        postEvent(writePackets(address, {}, static_cast<int>(mode)) ? "RESET.Done" : "RESET.Fail");
        m_traceLog.line("[[/RESET]]");
        return true;
    }
    // A text that no word takes here goes to executeRequestCommand, and its result decides whether
    // the workers are offered the text.
    return executeRequestCommand(text);
}

void ZelConnection::runSave(const char* what, std::uint8_t address, const PacketList& packets, int resetMode)
{
    m_traceLog.line(std::string("[[SAVE]] ") + what);
    writePackets(address, packets, resetMode); // a failure is reported there
    m_traceLog.line("[[/SAVE]]");
}

// The connection keeps no transport and no peer afterwards, so a later
// "CONNECT" has nothing to rebuild from.
void ZelConnection::disconnectTransport()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_backend)
        m_backend->close();
    // With no backend, DISCONNECT only leaves m_backend empty.
    m_backend.reset();
}

void ZelConnection::dropEndpoint(std::uint8_t address)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::shared_ptr<ZelEndpointBackend> endpoint = endpointByAddress(address);
    if (!endpoint)
        return;
    m_traceLog.line("Removing endpoint #" + std::to_string(address));
    // Workers hear of the removal before the image is reset and the endpoint removed, while its
    // endpoint id is still readable.
    for (const auto& worker : workersCopy())
        worker->onEndpointRemoved(address, endpoint->m_endpointId);
    endpoint->resetImage();
    endpoint->m_connectionId = 0;
    removeEndpoint(address);
}

void ZelConnection::setCoilCommand(std::uint8_t address, std::uint16_t coil, std::uint8_t value)
{
    // Function 5 writes a single coil. The coil address goes high byte first, then 0xFF00 for on
    // or 0x0000 for off, so coil 0x0102 on becomes 05 01 02 FF 00.
    const std::uint8_t pdu[] = {
        5, static_cast<std::uint8_t>(coil >> 8), static_cast<std::uint8_t>(coil & 0xFF),
        static_cast<std::uint8_t>(value != 0 ? 0xFF : 0x00), 0x00,
    };
    std::vector<std::uint8_t> reply = sendPacketBlock(address, ByteCursor(pdu, sizeof pdu), 0);
    // The new state shows at once, without waiting for the next poll.
    if (!reply.empty() && reply[0] < 0x80)
        onCoil(address, coil, value != 0);
}

void ZelConnection::fetchLog(std::uint8_t address)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::shared_ptr<ZelEndpointBackend> endpoint = endpointByAddress(address);
    // An unknown address, or an endpoint without a log collector, makes FETCH_LOG do nothing.
    if (endpoint && endpoint->m_logCollector)
        endpoint->m_logCollector->startFetch();
}
