/*
 * Builds a simulated controller's starting configuration memory as a map from each block's first
 * holding register to its bytes. It holds only the blocks that the model's counts and capability
 * flags give it, filled with fixed defaults. Any block from the device description whose size
 * matches is then laid over the default. simStringSlotSize answers the same question for string
 * slots: the byte size of each string id on a model, or 0 when the model has no such slot.
 * Multi-byte numbers are written little-endian.
 */
#include "tools/simulator/SimMemoryLayout.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lays out 28 bytes: the serial at 0..3, type and variant at 4 and 5, the uploaded value at 8..11,
// and up to 16 name characters from 12. A longer name is cut off, and a shorter one leaves zeros
// behind it.
Bytes headerBytes(const SimDeviceSpec& spec)
{
    Bytes h(28, 0);
    for (int i = 0; i < 4; ++i) {
        h[i] = static_cast<std::uint8_t>(spec.serial >> (8 * i));
        h[8 + i] = static_cast<std::uint8_t>(spec.uploaded >> (8 * i));
    }
    h[4] = spec.type;
    h[5] = spec.variant;
    h[6] = 1; // header state: valid
    for (std::size_t i = 0; i < spec.name.size() && i < 16; ++i)
        h[12 + i] = static_cast<std::uint8_t>(spec.name[i]);
    return h;
}

// Little-endian 16-bit value as two bytes.
void putU16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A model gets a servers block only with HTTP, SNMP or MQTT, and HttpWithoutServersBlock still
// removes it. For example, capabilities 0x70 contain HttpServer and that flag, so that model has
// no block.
bool hasServersBlock(const SimModel& m)
{
    return m.has(SimCap::HttpServer | SimCap::Snmp | SimCap::Mqtt) && !m.has(SimCap::HttpWithoutServersBlock);
}

} // namespace

std::map<std::uint16_t, std::vector<std::uint8_t>> simInitialBlocks(const SimDeviceSpec& spec, const SimModel& model)
{
    std::map<std::uint16_t, Bytes> blocks;
    blocks[SimReg::Header] = headerBytes(spec);
    // 19200 bit/s (speed code 16), the device's address.
    blocks[SimReg::General] = {16, 0x05, spec.address, 0x05, 0x02, 0x90};
    blocks[SimReg::Hardware] = {0xFF, 0xFF, 0, 0, 0, 0, 3, 5, 0, 0xFF};
    // MAC 26:C3:57:00:00:address, 192.168.1.240, port 502, 255.255.255.0,
    // DNS and gateway 192.168.1.1.
    blocks[SimReg::Ethernet] = {0x26, 0xC3, 0x57, 0x00, 0x00, spec.address, 192, 168, 1, 240, 0xF6, 0x01, 255,
                                255, 255, 0, 192, 168, 1, 1, 192, 168, 1, 1, 0x02, 0x05};
    blocks[SimReg::Factory] = {'Z', 'E', 'L', 0xFF, 0, 0, 0, 0, 16, spec.address, 192, 168, 1, 240,
                               0x26, 0xC3, 0x57, 0x00, 0x00, spec.address};
    Bytes approx(64, 0);
    const std::uint16_t points[32] = {0,   0,   51,  60,  90,  101, 103, 120, 128, 150, 168,
                                      210, 204, 270, 504, 770, 200, 0,   400, 10,  500, 16,
                                      543, 24,  624, 36,  707, 50,  768, 60,  950, 78};
    for (int i = 0; i < 32; ++i)
        putU16(approx, 2 * i, points[i]);
    blocks[SimReg::Approximation] = approx;
    // There is one block per input at consecutive registers, so a model with 4 inputs gets 2800 to
    // 2803.
    for (int i = 0; i < model.inputCount; ++i)
        blocks[SimReg::Inputs + i] = {0, 0, 0, 0, 0, 0, 0, 0, '%', 0xFF};
    for (int i = 0; i < model.algorithmCount; ++i)
        blocks[SimReg::Algorithms + i] = {0x00, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x01, 0, 0};
    if (hasServersBlock(model)) {
        Bytes s(40, 0);
        s[0] = 1; // HTTP
        putU16(s, 2, 80);
        putU16(s, 4, 0x0070);
        putU16(s, 14, 161);
        putU16(s, 16, 162);
        putU16(s, 18, 0x1040);
        s[20] = 5;
        s[21] = 10;
        putU16(s, 22, 1883);
        s[30] = 2;
        s[31] = 12;
        putU16(s, 32, 514);
        putU16(s, 34, 0xFFFF);
        putU16(s, 36, 532);
        blocks[SimReg::Servers] = s;
    }
    if (model.has(SimCap::Security))
        blocks[SimReg::Security] = {0, 0, 0, 0, 0x28, 0, 0, 0, 0, 0x30, 0, 0};
    if (model.has(SimCap::Gsm)) {
        Bytes s(64, 0);
        s[12] = 50;
        s[13] = 2;
        putU16(s, 62, 304);
        blocks[SimReg::Sim] = s;
    }
    // A description's block replaces the default only at a register the model already has, and
    // only at the same length. Other blocks are ignored, so a description can neither add a block
    // nor resize one.
    for (const auto& [reg, bytes] : spec.blocks) {
        auto it = blocks.find(reg);
        if (it != blocks.end() && it->second.size() == bytes.size())
            it->second = bytes;
    }
    return blocks;
}

int simStringSlotSize(int id, const SimModel& m)
{
    if (!m.has(SimCap::Strings))
        return 0;
    if (id == 11)
        return 64;
    if (id == 12)
        return 40;
    // Input name slots are ids 21 upward, one per input and none past 32, so a model with 9 inputs
    // has ids 21 to 29.
    if (id >= 21 && id <= 20 + m.inputCount && id <= 32)
        return 32;
    if (id >= 41 && id <= 40 + m.coilCount && id <= 48)
        return 32;
    if (id >= 71 && id <= 70 + m.algorithmCount && id <= 90)
        return 64;
    if (id >= 101 && id <= 113 && m.has(SimCap::Gsm)) {
        switch (id) {
        case 101: case 105: case 106: return 20;
        case 102: return 16;
        case 103: case 104: return 48;
        case 107: return 120;
        case 111: case 112: case 113: return 24;
        default: return 0;
        }
    }
    if (id == 150 && m.has(SimCap::String150))
        return 24;
    if (id >= 151 && id <= 158 && m.has(SimCap::Strings151))
        return 24;
    if (id == 171 && m.has(SimCap::Ntp))
        return 24;
    if (id == 172 && m.has(SimCap::Snmp))
        return 24;
    if (id >= 173 && id <= 175 && m.has(SimCap::Snmp))
        return 20;
    if (id == 176 && m.has(SimCap::Mqtt))
        return 24;
    return 0;
}
