/*
 * Turns Modbus request and reply PDUs into one readable traffic-log line each, naming functions,
 * exceptions and well-known registers, and hides the bytes that hold secret registers.
 * traceRequest notes whether the request was a holding-register read and where it started, and
 * traceReply uses that note to mask a function-3 reply, so each request must be traced before its
 * reply. Request lines carry raw bytes only for writes and memory reads, and reply lines only for
 * exceptions and function 1. Masks are per-byte flag vectors derived from register numbers, two
 * bytes per register.
 */
#include "ZelHost/ZelConnectionTrace.h"

#include <vector>

#include "ZelHost/ModbusPduKind.h"
#include "ZelHost/ZelTrafficLog.h"

namespace {

// Registers whose contents never reach the traffic log: the PIN and PUK of
// the SIM block (block bytes 0-11, registers 4200-4205) and the codes of the
// security block (block bytes 0-3, registers 1800-1801).
constexpr std::uint16_t kSecurityBlockRegister = 1800;
constexpr std::uint16_t kSecurityCodeRegisters = 2;
constexpr std::uint16_t kSimBlockRegister = 4200;
constexpr std::uint16_t kSimPinPukRegisters = 6;

// Request reads from this range show their bytes (device memory reads).
constexpr std::uint16_t kMemoryReadFirst = 0x4000;
constexpr std::uint16_t kMemoryReadLast = 0xB000;

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isSecretRegister(unsigned reg)
{
    // Both ranges are half-open: 1800 and 1801 are secret, 1802 is not; 4200 through 4205 are
    // secret, 4206 is not.
    return (reg >= kSecurityBlockRegister && reg < kSecurityBlockRegister + kSecurityCodeRegisters)
        || (reg >= kSimBlockRegister && reg < kSimBlockRegister + kSimPinPukRegisters);
}

std::uint16_t be16(const std::uint8_t* p)
{
    // Big-endian, high byte first: bytes 0x07 0x08 give 0x0708; the caller must make sure two
    // bytes are readable.
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// One flag per PDU byte: true for a byte that must not be logged.
using ByteMask = std::vector<bool>;

// Marks the bytes from dataOffset on that hold the registers first, first+1, ...
void maskRegisters(ByteCursor pdu, std::size_t dataOffset, unsigned first, ByteMask& mask)
{
    // Each register covers two bytes, so byte off belongs to register first + (off - dataOffset) /
    // 2. With dataOffset 6 and first 1799, bytes 6-7 are 1799 and bytes 8-9 are 1800 and get
    // masked; a trailing odd byte gets a register number of its own too.
    for (std::size_t off = dataOffset; off < pdu.size(); ++off) {
        if (isSecretRegister(first + (off - dataOffset) / 2))
            mask[off] = true;
    }
}

ByteMask requestMask(ByteCursor pdu)
{
    ByteMask mask(pdu.size(), false);
    const std::uint8_t* p = pdu.cur;
    // Function 6 carries the register in bytes 1-2 and the value in bytes 3-4, so only the value
    // is hidden; the size check keeps both indices in range.
    if (pdu.size() >= 5 && p[0] == 6 && isSecretRegister(be16(p + 1))) {
        mask[3] = mask[4] = true;
    } else if (pdu.size() >= 6 && p[0] == 16) {
        // Function 16 has the start in bytes 1-2, the quantity in bytes 3-4, the byte count in
        // byte 5 and the data from byte 6; any other function leaves the mask all false.
        std::uint16_t start = be16(p + 1);
        std::uint8_t byteCount = p[5];
        // A block write carries a check word and a length word in front of
        // the block, so the block's bytes start two registers later.
        bool blockWrite = (start == kSecurityBlockRegister || start == kSimBlockRegister) && pdu.size() >= 10
            && (byteCount == be16(p + 8) + 4 || byteCount == be16(p + 8) + 5);
        // From offset 10 the bytes are numbered as if the block itself began at start, so block
        // bytes 0-11 of the SIM block fall under registers 4200-4205.
        if (blockWrite)
            maskRegisters(pdu, 10, start, mask);
        else
            maskRegisters(pdu, 6, start, mask);
    }
    return mask;
}

void appendHexByte(std::string& out, std::uint8_t b)
{
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0F];
}

// " [" + the bytes in upper-case hexadecimal, one blank apart, + "]".
std::string hexPart(ByteCursor pdu, const ByteMask* mask)
{
    std::string out = " [";
    for (std::size_t i = 0; i < pdu.size(); ++i) {
        if (i != 0)
            out += ' ';
        // The mask, when given, must be at least as long as the PDU; every caller builds it with
        // pdu.size() entries.
        if (mask != nullptr && (*mask)[i])
            out += "**";
        else
            appendHexByte(out, pdu.cur[i]);
    }
    out += "]";
    return out;
}

std::string describeReplyMasked(ByteCursor pdu, const ByteMask* mask)
{
    if (pdu.empty())
        return std::string();
    std::uint8_t function = pdu.cur[0];
    // The low seven bits name the function in an exception reply too, so 0x83 shows as rHR.
    std::string name = modbusFunctionName(function & 0x7F);
    if (function >= 0x80) {
        // An exception reply without its code byte gives an empty description.
        if (pdu.size() < 2)
            return std::string();
        return name + " " + modbusExceptionName(pdu.cur[1]);
    }
    bool inputs = isReadInputRegistersReply(pdu);
    if (!inputs && !isReadHoldingRegistersReply(pdu))
        return name;
    std::string out = name + " {";
    // Byte 1 is the byte count and values start at byte 2, one pair per register; an odd last byte
    // is skipped. For a 7-byte PDU the loop reads offsets 2 and 4 and stops at 6.
    for (std::size_t off = 2; off + 1 < pdu.size(); off += 2) {
        if (off != 2)
            out += inputs ? "," : " ";
        // A register counts as hidden when either of its two bytes is masked.
        bool hidden = mask != nullptr && ((*mask)[off] || (*mask)[off + 1]);
        // Input values are written in decimal and separated by commas; holding values are written
        // as four hex digits separated by blanks.
        if (inputs) {
            out += hidden ? std::string("*") : std::to_string(be16(pdu.cur + off));
        } else if (hidden) {
            out += "****";
        } else {
            appendHexByte(out, pdu.cur[off]);
            appendHexByte(out, pdu.cur[off + 1]);
        }
    }
    out += "}";
    return out;
}

bool requestShowsBytes(ByteCursor pdu)
{
    // Reads byte 0 unchecked, so the PDU must not be empty; traceRequest returns on an empty PDU
    // before it gets here.
    switch (pdu.cur[0]) {
    case 5:
    case 6:
    case 15:
    case 16:
    case 22:
        return true;
    default:
        break;
    }
    std::uint16_t start = 0, quantity = 0;
    // Both ends are inclusive: a holding read starting at 0x4000 or at 0xB000 shows its bytes.
    return parseReadHoldingRegistersRequest(pdu, start, quantity) && start >= kMemoryReadFirst
        && start <= kMemoryReadLast;
}

} // namespace

std::string modbusFunctionName(std::uint8_t function)
{
    switch (function) {
    case 1: return "rCoils";
    case 2: return "rDI";
    case 3: return "rHR";
    case 4: return "rAI";
    case 5: return "wCoil";
    case 6: return "wHR";
    case 7: return "status";
    case 8: return "diag";
    case 15: return "wC";
    case 16: return "wHRs";
    case 17: return "reportID";
    case 22: return "maskWrite";
    case 23: return "writeRead";
    case 43: return "transport";
    default: return "unknown";
    }
}

std::string modbusExceptionName(std::uint8_t code)
{
    switch (code) {
    case 1: return "BadFN";
    case 2: return "BadAddr";
    case 3: return "BadValue";
    case 4: return "DeviceFail";
    case 5: return "Ack";
    case 6: return "Busy";
    case 7: return "Nack";
    case 8: return "MemParity";
    case 10: return "GatewayPath";
    case 11: return "GatewayTarget";
    default: return "Unknown";
    }
}

std::string inputRegisterName(std::uint16_t reg)
{
    switch (reg) {
    case 1: return "IN";
    case 2: return "IN_data";
    case 15: return "T";
    case 16: return "T_data";
    case 99: return "RTC_hhmm";
    case 101: return "UPTIME_short";
    case 111: return "ST";
    case 112: return "ST_data";
    case 113: return "LOG_count";
    case 114: return "UPTIME";
    case 116: return "RTC";
    case 121: return "TG";
    case 122: return "TG_data";
    case 151: return "RAW";
    case 152: return "RAW_data";
    case 202: return "SimStates";
    default: return std::to_string(reg);
    }
}

std::string registerRangeName(std::uint16_t reg, const char* prefix, std::uint16_t base, std::uint16_t count)
{
    // base + count is computed as int, so it cannot wrap: with base 2800 and count 40, registers
    // 2800-2839 match and 2805 gives InCfg6.
    if (reg < base || reg >= base + count)
        return std::string();
    return prefix + std::to_string(reg - base + 1);
}

std::string holdingRegisterName(std::uint16_t reg)
{
    switch (reg) {
    case 1: return "Rtc";
    case 1800: return "Sec";
    case 2000: return "Hdr";
    case 2200: return "Gen";
    case 2400: return "Tcp";
    case 2600: return "Hware";
    case 3600: return "Approx";
    case 3800: return "Fact";
    case 4000: return "Srv";
    case 4200: return "Sim";
    case 4800: return "Reset";
    default: break;
    }
    struct Range
    {
        const char* prefix;
        std::uint16_t base;
        std::uint16_t count;
    };
    // The ranges are tried in order and the first match wins; none of them overlap.
    static const Range ranges[] = {
        {"InCfg", 2800, 40},
        {"AlgCfg", 3000, 80},
        {"UserCnt", 501, 16},
    };
    for (const Range& r : ranges) {
        std::string name = registerRangeName(reg, r.prefix, r.base, r.count);
        if (!name.empty())
            return name;
    }
    // Unlike registerRangeName, this offset starts at 0: register 5000 gives Str0.
    if (reg >= 5000 && reg <= 5397)
        return "Str" + std::to_string(reg - 5000); // the string id
    // Log page n is register 8000 + n (page 1 the newest record).
    std::string name = registerRangeName(reg, "Log", 8001, 399);
    // Tel covers 8600-8998, numbered from 1.
    if (name.empty())
        name = registerRangeName(reg, "Tel", 8600, 399);
    if (!name.empty())
        return name;
    if (reg >= 0x4000 && reg <= 0xAFFF) {
        std::string out = "Mem #";
        // The number shown is reg - 0x3000 as four hex digits: register 0x4000 gives "Mem #1000".
        unsigned address = reg - 0x3000u;
        appendHexByte(out, static_cast<std::uint8_t>(address >> 8));
        appendHexByte(out, static_cast<std::uint8_t>(address & 0xFF));
        return out;
    }
    return std::to_string(reg);
}

std::string describeRequest(ByteCursor pdu)
{
    if (pdu.empty())
        return std::string();
    std::string name = modbusFunctionName(pdu.cur[0]);
    std::uint16_t start = 0, quantity = 0;
    std::string startName;
    // The parsers are tried in this order and the first that accepts sets the name; a PDU that no
    // read parser accepts gets only its function name.
    if (parseReadCoilsRequest(pdu, start, quantity) || parseReadDiscreteInputsRequest(pdu, start, quantity))
        startName = std::to_string(start);
    else if (parseReadInputRegistersRequest(pdu, start, quantity))
        startName = inputRegisterName(start);
    else if (parseReadHoldingRegistersRequest(pdu, start, quantity))
        startName = holdingRegisterName(start);
    else
        return name;
    // A header read of 14 registers gives rHR(Hdr,14).
    return name + "(" + startName + "," + std::to_string(quantity) + ")";
}

std::string describeReply(ByteCursor pdu)
{
    return describeReplyMasked(pdu, nullptr);
}

void ZelConnectionTrace::traceRequest(std::uint8_t unit, ByteCursor pdu)
{
    std::uint16_t quantity = 0;
    // The read is noted before the log check, so the note stays current even while no log is
    // attached; the quantity is not kept.
    m_lastWasRead = parseReadHoldingRegistersRequest(pdu, m_lastReadStart, quantity);
    if (m_log == nullptr || pdu.empty())
        return;
    std::string line = " ==> " + std::to_string(unit) + ": " + describeRequest(pdu);
    if (requestShowsBytes(pdu)) {
        ByteMask mask = requestMask(pdu);
        line += hexPart(pdu, &mask);
    }
    m_log->line(line);
}

void ZelConnectionTrace::traceReply(ByteCursor pdu)
{
    if (m_log == nullptr || pdu.empty())
        return;
    ByteMask mask(pdu.size(), false);
    // The reply is masked only when the previous request was a holding-register read and this
    // reply is function 3; its byte 2 then holds register m_lastReadStart.
    if (m_lastWasRead && pdu.cur[0] == 3)
        maskRegisters(pdu, 2, m_lastReadStart, mask);
    std::uint8_t function = pdu.cur[0];
    std::string line = " <== " + describeReplyMasked(pdu, &mask);
    if (function >= 0x80)
        line += " !!";
    // Replies to function 1 get no value list from describeReplyMasked, so their raw bytes are
    // appended unmasked, as are those of exception replies.
    if (function >= 0x80 || function == 1)
        line += hexPart(pdu, nullptr);
    m_log->line(line);
}

void ZelConnectionTrace::traceTimeout(unsigned ms)
{
    if (m_log != nullptr)
        m_log->line("timed out " + std::to_string(ms) + "ms");
}
