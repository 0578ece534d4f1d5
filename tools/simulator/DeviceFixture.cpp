#include "tools/simulator/DeviceFixture.h"

#include <cstring>

#include "tools/simulator/SimMemoryLayout.h"

namespace DeviceFixture {

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes header(std::uint8_t type, std::uint8_t variant)
{
    Bytes h = {0x45, 0x23, 0x23, 0xF5, type, variant, 1, 0, 0xC9, 0xE1, 0x8A, 0x0C};
    static_assert(kSerial == 0xF5232345 && kUploaded == 0x0C8AE1C9);
    h.resize(28, 0);
    std::memcpy(h.data() + 12, kNameBytes, std::strlen(kNameBytes));
    return h;
}

// Cyrillic text in code page 1251, in which the input blocks hold their
// names; other characters as they are.
Bytes ansiText(const wchar_t* text)
{
    Bytes b;
    for (; *text != 0; ++text)
        b.push_back(static_cast<std::uint8_t>(*text >= L'А' && *text <= L'я' ? *text - L'А' + 0xC0 : *text));
    return b;
}

Bytes inputBlock(const wchar_t* name, std::uint8_t unit)
{
    Bytes b = ansiText(name);
    b.resize(10, 0);
    b[8] = unit;
    b[9] = 0xFF;
    return b;
}

// Sixteen bytes of a phone number: dial string, flag byte, spare byte.
void putPhone(Bytes& sim, std::size_t at, const char* number, std::uint8_t flags)
{
    std::memcpy(sim.data() + at, number, std::strlen(number));
    sim[at + 14] = flags;
}

} // namespace

std::map<std::uint16_t, std::vector<std::uint8_t>> blocks(std::uint8_t address, std::uint8_t type,
                                                          std::uint8_t variant)
{
    std::map<std::uint16_t, Bytes> b;
    b[SimReg::Header] = header(type, variant);
    b[SimReg::General] = {16, 0x05, address, 0x05, 0x02, 0x90};
    b[SimReg::Hardware] = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x03, 0x05, 0x00, 0xFF};
    // MAC 26:C3:57:12:34:56, 192.168.1.77, port 502, 255.255.255.0, DNS
    // 8.8.8.8, gateway 192.168.1.1.
    b[SimReg::Ethernet] = {0x26, 0xC3, 0x57, 0x12, 0x34, 0x56, 192, 168, 1, 77, 0xF6, 0x01, 255,
                           255, 255, 0, 8, 8, 8, 8, 192, 168, 1, 1, 0x02, 0x05};
    // SNMP mode; HTTP 8080 with bits 0x0170; SNMP 161/162, bits 0x1040;
    // alarm delay 2.5 s; MQTT 1883; NTP period 2, zone +3:00; syslog 514.
    b[SimReg::Servers] = {0x02, 0x00, 0x90, 0x1F, 0x70, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0xA1, 0x00, 0xA2, 0x00, 0x40,
                          0x10, 0x05, 0x19, 0x5B, 0x07, 0, 0, 0, 0, 0, 0, 0x02, 0x0C, 0x02, 0x02, 0xFF, 0xFF,
                          0x14, 0x02, 0x00, 0x00};
    // TCP access level 1 (bits 9 and 10), reset protection, hardware level 1.
    b[SimReg::Security] = {0x01, 0x02, 0x03, 0x04, 0x28, 0x00, 0x05, 0x06, 0x00, 0x30, 0x00, 0x00};
    Bytes sim(64, 0);
    std::memcpy(sim.data(), "1234", 4);
    std::memcpy(sim.data() + 4, "12345678", 8);
    sim[12] = 20;
    sim[13] = 5;
    putPhone(sim, 14, "+79001234567", 0x00);
    putPhone(sim, 30, "112", 0x02);
    putPhone(sim, 46, "+74951234567", 0x00);
    sim[62] = 0x30;
    sim[63] = 0x01;
    b[SimReg::Sim] = sim;
    b[SimReg::Approximation] = {0, 0,    0, 0, 51,   0, 60,   0, 90,   0, 101,  0, 103,  0, 120,  0,
                                128, 0,  150, 0, 168, 0, 210, 0, 204, 0, 14,  1, 248, 1, 2,   3,
                                200, 0,  0, 0,  144, 1, 10,  0, 244, 1, 16,  0, 31,  2, 24,  0,
                                112, 2,  36, 0, 195, 2, 50,  0, 0,   3, 60,  0, 182, 3, 78,  0};
    b[SimReg::Factory] = {'Z', 'E', 'L', 0xFF, 0, 0, 0, 0, 16, address, 192, 168, 1, 240,
                          0x26, 0xC3, 0x57, 0x00, 0x00, 0x01};
    // The names of the input name strings (21 + index), which the pages
    // show beside them.
    for (int i = 0; i < kInputCount; ++i)
        b[SimReg::Inputs + i] = inputBlock(kInputNames[i], i == 0 ? 'T' : 'D');
    b[SimReg::Inputs + 8][8] = '?'; // not configured
    // Rule 0: the door (input 1, key 3) open, at low level, for 2.0 s
    // switches output 0 (the light) on; shut for 1.0 s, off (action 1,
    // display). Rule 1: smoke (input 3, key 5), at high level for 0.5 s,
    // switches output 2 (the siren) on and keeps it on (action 3 without a
    // duration), urgent, with a message.
    b[SimReg::Algorithms + 0] = {0x01, 0xFF, 0x0A, 0x00, 0x14, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00,
                                 0x00, 0x21, 0x00, 0x00};
    b[SimReg::Algorithms + 1] = {0x02, 0xFF, 0x05, 0x00, 0x00, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00,
                                 0x02, 0xC3, 0x00, 0x00};
    for (int i = 2; i < 20; ++i)
        b[SimReg::Algorithms + i] = {0x00, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x01, 0, 0};
    return b;
}

namespace {

// Text of the 7-bit range, which the device code page keeps as it is.
Bytes ascii(const char* text)
{
    return Bytes(text, text + std::strlen(text));
}

// Cyrillic text in the device code page: А..Я from 0xB0, а..я from 0xD0;
// other characters as they are.
Bytes deviceText(const wchar_t* text)
{
    Bytes b;
    for (; *text != 0; ++text)
        b.push_back(static_cast<std::uint8_t>(*text >= L'А' && *text <= L'я' ? *text - L'А' + 0xB0 : *text));
    return b;
}

DeviceString deviceString(int id, const wchar_t* text)
{
    return {id, deviceText(text), text};
}

} // namespace

// A string for every text field the pages show for this device, so that a
// page filled from it has no field left empty.
const std::vector<DeviceString>& strings()
{
    static const std::vector<DeviceString> s = {
        {11, {0xC9, 0xD8, 0xE2, ' ', '1'}, L"Щит 1"}, // the device code page, byte by byte
        // Input names, input index + 21: the names the input blocks hold.
        deviceString(21, kInputNames[0]),
        deviceString(22, kInputNames[1]),
        deviceString(23, kInputNames[2]),
        deviceString(24, kInputNames[3]),
        deviceString(25, kInputNames[4]),
        deviceString(26, kInputNames[5]),
        deviceString(27, kInputNames[6]),
        deviceString(28, kInputNames[7]),
        deviceString(29, kInputNames[8]),
        // Output names, output number + 40: the rules switch the light and
        // the siren.
        deviceString(41, L"Свет"),
        deviceString(42, L"Вентилятор"),
        deviceString(43, L"Сирена"),
        deviceString(44, L"Насос"),
        deviceString(45, L"Клапан"),
        deviceString(46, L"Резерв"),
        // Rule messages, rule index + 71.
        {71, {0x08, 'C', 'a', 'f', 0xC3, 0xA9}, L"Café"}, // UTF-8, marked
        deviceString(72, L"Дым в котельной"),
        // The subscribers of the three phone numbers.
        deviceString(111, L"Дежурный"),
        deviceString(112, L"Служба 112"),
        deviceString(113, L"Мастер"),
        // Network name, NTP server, SNMP trap receiver and communities (the
        // model has no MQTT server).
        {150, ascii("kotelnaya-1"), L"kotelnaya-1"},
        {171, ascii("pool.ntp.org"), L"pool.ntp.org"},
        {172, ascii("192.168.1.20"), L"192.168.1.20"},
        {173, ascii("public"), L"public"},
        {174, ascii("private"), L"private"},
        {175, ascii("traps"), L"traps"},
    };
    return s;
}

const std::vector<SimLogRecord>& logRecords()
{
    static const std::vector<SimLogRecord> r = {
        // Device started 5 March 2024 14:07:09 (its uptime ago).
        makeSimLogRecord(0, 1, 64, 0x00, {24, 3, 5, 14, 7, 9, 0, 0}),
        // Rule 0 (the door) fired at 16:12:00 on 6 March, rule 1 (smoke) at
        // 16:12:04 (packed times); both are still active.
        makeSimLogRecord(50u << 22 | 6u << 17 | 16u << 12 | 12u << 6, 2, 49, 0x01, {0, 0, 0, 0, 0, 0, 0, 0}),
        makeSimLogRecord(50u << 22 | 6u << 17 | 16u << 12 | 12u << 6 | 4u, 3, 49, 0x01, {1, 0, 0, 0, 0, 0, 0, 0}),
    };
    return r;
}

const std::map<std::uint16_t, std::uint16_t>& inputRegisters()
{
    static const std::map<std::uint16_t, std::uint16_t> r = {
        {2, 35003},            // TH1: 22.4 degrees
        {3, 0},                // D2, the door: open
        {4, 1},                // D3, the window: shut
        {5, 1},                // D4: smoke
        {17, 35003},           // T1, the same sensor as TH1
        {112, 0x0000},         // status: not locked
        {122, 0x00E0},         // rule 0 in state 3, rule 1 in state 2: both active
        // SIM states: PIN entered, ready, in the network with a signal of
        // 24 of 31, last +CME ERROR code 0xFFFF ("OK").
        {202, 0x0100}, {203, 0x0000}, {204, 0x0118}, {205, 0x0000},
        {206, 0xFFFF}, {207, 0x0000}, {208, 0x0000},
    };
    return r;
}

const std::map<std::uint16_t, bool>& coils()
{
    // The light and the siren on, as the rules set them.
    static const std::map<std::uint16_t, bool> c = {{701, true}, {703, true}};
    return c;
}

std::uint8_t memoryByte(std::size_t m)
{
    return static_cast<std::uint8_t>(m * 31 + 7);
}

SimDeviceSpec spec(std::uint8_t address, std::uint8_t type, std::uint8_t variant)
{
    SimDeviceSpec s;
    s.address = address;
    s.type = type;
    s.variant = variant;
    s.serial = kSerial;
    s.name = kNameBytes;
    s.uploaded = kUploaded;
    s.clock = kClock;
    s.uptimeMs = kUptimeMs;
    s.blocks = blocks(address, type, variant);
    for (const DeviceString& str : strings())
        s.strings[str.id] = str.bytes;
    s.log = logRecords();
    s.inputRegisters = inputRegisters();
    s.coils = coils();
    s.memory.resize(0x2000);
    for (std::size_t m = 0; m < s.memory.size(); ++m)
        s.memory[m] = memoryByte(m);
    s.memoryReadLimit = kMemoryReadLimit;
    return s;
}

} // namespace DeviceFixture
