/*
 * Holds the default contents and checks of the identity blocks. Each constructor fills a block
 * with default bytes. isLoaded or isValid then test the bytes read from a device against the
 * accepted ranges.
 */
#include "ZelHost/IdentityBlocks.h"

namespace {

bool isModbusAddress(std::uint8_t address)
{
    // The same 1..250 range as kMinDeviceAddress..kMaxDeviceAddress.
    return address >= 1 && address <= 250;
}

} // namespace

bool isValidBaudCode(std::uint8_t code)
{
    switch (code) {
    case 1: case 2: case 4: case 8: case 12: case 16: case 24: case 32: case 48: case 64: case 96:
        return true;
    default:
        return false;
    }
}

bool isDeviceBaudRate(std::uint32_t baud)
{
    constexpr std::uint32_t kBaudUnit = 1200;
    const std::uint32_t code = baud / kBaudUnit;
    // For 19200, code 16 with no remainder is accepted. The code <= 0xFF test runs before
    // narrowing; without it, 326400 would give code 272, which narrows to 16 and would pass.
    return baud % kBaudUnit == 0 && code <= 0xFF && isValidBaudCode(static_cast<std::uint8_t>(code));
}

HdrBlock::HdrBlock()
{
    // A new header starts in state 1, one of the two states isValid accepts.
    setState(1);
}

void HdrBlock::setModelCode(ModelCode code)
{
    setU8<4>(code.type);
    setU8<5>(code.variant);
}

bool HdrBlock::isValid() const
{
    return (state() == 1 || state() == 2) && modelCode().type >= 'c' && modelCode().type <= 'm';
}

// 19200 bit/s, address 20.
GenBlock::GenBlock() : ByteBlock({0x10, 0x05, 0x14, 0x05, 0x02, 0x90}) {}

bool GenBlock::isLoaded() const
{
    // Bytes 1 and 3 must also be non-zero. The defaults set them to 0x05.
    return isValidBaudCode(baudCode()) && u8<1>() != 0 && u8<3>() != 0 && isModbusAddress(modbusAddress());
}

// "ZEL", 19200 bit/s, address 176, 192.168.1.240, 26:C3:57:00:00:00.
FactBlock::FactBlock()
    : ByteBlock({'Z', 'E', 'L', 0xFF, 0, 0, 0, 0, 0x10, 0xB0,
                 192, 168, 1, 240, 0x26, 0xC3, 0x57, 0, 0, 0})
{
}

bool FactBlock::hasSignature() const
{
    return u8<0>() == 'Z' && u8<1>() == 'E' && u8<2>() == 'L';
}

bool FactBlock::isLoaded() const
{
    return hasSignature() && isValidBaudCode(baudCode()) && isModbusAddress(modbusAddress());
}

HwareBlock::HwareBlock() : ByteBlock({0xFF, 0xFF, 0, 0, 0, 0, 0x03, 0x05, 0, 0xFF}) {}

bool HwareBlock::isLoaded() const
{
    // The default bytes 6 (3) and 7 (5) fall within these ranges.
    return u8<6>() <= 8 && u8<7>() >= 2 && u8<7>() <= 200;
}
