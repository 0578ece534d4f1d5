#pragma once
// The blocks that identify a device and its serial line: header, general
// settings, factory settings and hardware settings.
#include "ZelHost/ByteBlock.h"
#include "ZelHost/DeviceModel.h"
#include "ZelHost/PackedTime.h"

// The RS-485 speed codes the device knows (speed = code x 1200 bit/s):
// 1, 2, 4, 8, 12, 16, 24, 32, 48, 64, 96.
bool isValidBaudCode(std::uint8_t code);
// A serial speed in bit/s that is one of those codes x 1200.
bool isDeviceBaudRate(std::uint32_t baud);

// Header, holding registers from 2000.
class HdrBlock : public ByteBlock<HdrBlock, 28> {
public:
    static constexpr std::uint16_t kRegister = 2000;
    static constexpr std::uint8_t kStateNone = 0; // name and model are not shown
    static constexpr std::uint8_t kStateReset = 0xFF;

    HdrBlock();

    std::uint32_t serial() const { return le32<0>(); }
    void setSerial(std::uint32_t serial) { setLe32<0>(serial); }
    ModelCode modelCode() const { return {u8<4>(), u8<5>()}; }
    void setModelCode(ModelCode code);
    std::uint8_t state() const { return u8<6>(); }
    void setState(std::uint8_t state) { setU8<6>(state); }
    PackedTime uploadDate() const { return le32<8>(); }
    void setUploadDate(PackedTime date) { setLe32<8>(date); }
    // Narrow text in the ANSI code page, 16 bytes NUL-padded.
    static constexpr std::size_t kNameLength = 16;
    std::string name() const { return textAt<12, kNameLength>(); }
    void setName(std::string_view name) { setTextAt<12, kNameLength>(name); }

    // State 1 or 2 and a type letter within 'c'..'m'.
    bool isValid() const;
};

// General settings, holding registers from 2200.
class GenBlock : public ByteBlock<GenBlock, 6> {
public:
    static constexpr std::uint16_t kRegister = 2200;

    GenBlock();

    std::uint8_t baudCode() const { return u8<0>(); }
    void setBaudCode(std::uint8_t code) { setU8<0>(code); }
    std::uint8_t modbusAddress() const { return u8<2>(); }
    void setModbusAddress(std::uint8_t address) { setU8<2>(address); }

    bool isLoaded() const;
};

// Factory settings, holding registers from 3800; only read.
class FactBlock : public ByteBlock<FactBlock, 20> {
public:
    static constexpr std::uint16_t kRegister = 3800;

    FactBlock();

    bool hasSignature() const;
    std::uint8_t baudCode() const { return u8<8>(); }
    std::uint8_t modbusAddress() const { return u8<9>(); }
    Ipv4Address ip() const { return arrayAt<10, 4>(); }
    MacAddress mac() const { return arrayAt<14, 6>(); }

    bool isLoaded() const;
};

// Hardware settings, holding registers from 2600; only read.
class HwareBlock : public ByteBlock<HwareBlock, 10> {
public:
    static constexpr std::uint16_t kRegister = 2600;

    HwareBlock();

    bool isClockDisabled() const { return (u8<8>() & 0x01) != 0; }

    bool isLoaded() const;
};

static_assert(sizeof(HdrBlock) == 28);
static_assert(sizeof(GenBlock) == 6);
static_assert(sizeof(FactBlock) == 20);
static_assert(sizeof(HwareBlock) == 10);
