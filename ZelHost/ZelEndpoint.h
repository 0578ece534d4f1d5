#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ZelHost/AlgCfgBlock.h"
#include "ZelHost/DeviceLogRecord.h"
#include "ZelHost/DeviceModel.h"
#include "ZelHost/IdentityBlocks.h"
#include "ZelHost/InputBlocks.h"
#include "ZelHost/InputScale.h"
#include "ZelHost/NetworkBlocks.h"
#include "ZelHost/RtcBlock.h"
#include "ZelHost/SecBlock.h"
#include "ZelHost/SimBlock.h"

class ZelConnection;

// A cached coil, discrete input or register value and how long ago it
// arrived.
struct RegisterReading
{
    std::uint16_t value = 0;
    std::uint32_t ageMs = 0;
};
using RegisterReadings = std::map<std::uint16_t, RegisterReading>;

// The user interface's handle on one device, by endpoint id. Every accessor
// finds the device's connection, locks it, copies one block or value out of
// the device image and unlocks; none keeps a lock or a pointer. For a device
// that is gone (or never was) each gives a fixed "unknown" value, in which
// the byte 0xFE marks data never read (0xFF in a model's type or variant
// byte: no model; 0xFF in an output number or input index: none). Cached
// values 60 s old or older count as absent.
class ZelEndpoint
{
public:
    static constexpr std::uint8_t kNoAddress = 0xFF;
    static constexpr std::uint8_t kTriggerUnknown = 254;
    static constexpr std::uint8_t kNoTrigger = 255;
    static constexpr std::size_t kSimStateBytes = 14;
    static constexpr std::uint8_t kUnknownByte = 0xFE;
    using SimStates = std::array<std::uint8_t, kSimStateBytes>;

    explicit ZelEndpoint(std::int32_t endpointId = 0) : m_endpointId(endpointId) {}

    // --- Block copies ---
    HdrBlock header() const;
    GenBlock generalConfig() const;
    FactBlock factoryBlock() const;
    HwareBlock hardwareConfig() const;
    TcpBlock ethernet() const;
    SrvBlock servers() const;
    SecBlock security() const;
    SimBlock sim() const;
    InCfgBlock inputConfig(int index) const;
    AlgCfgBlock algorithm(int index) const;
    // False when the device is gone. Otherwise *stopped (when given) tells
    // whether the clock stands, and the clock is copied, and true returned,
    // only when it is usable (month and day set).
    bool clock(RtcBlock& clock, bool* stopped) const;

    // --- Identity ---
    std::shared_ptr<ZelConnection> connection() const;
    std::uint8_t modbusAddress() const;
    const DeviceModel& model() const;
    std::wstring modelName() const;
    std::wstring deviceName() const;
    std::wstring extraInfoText() const;
    std::wstring serialText() const;
    std::wstring uploadedText() const;
    std::string inputName(int index, std::string fallback) const;
    // A valid header whose model has every capability bit of mask.
    bool hasCapability(std::uint32_t mask) const;
    bool isLocked() const;

    // --- Live values ---
    RegisterReadings coils(std::uint16_t start, std::uint16_t count) const;
    RegisterReadings inputRegisters(std::uint16_t start, std::uint16_t count) const;
    RegisterReadings holdingRegisters(std::uint16_t start, std::uint16_t count) const;
    // Input registers 202..208 as big-endian words, or all kUnknownByte
    // unless all seven are cached.
    SimStates simStates() const;
    // The 2-bit state of trigger index; kNoTrigger for an index outside
    // 0..23, kTriggerUnknown when its register is not cached.
    std::uint8_t triggerState(int index) const;

    // What a list of all devices shows of one, copied under one lock, as
    // the accessors above give each part: a list of many devices then
    // finds each device once, not once per value.
    struct Listing {
        HdrBlock header;
        std::uint8_t modbusAddress = kNoAddress;
        std::array<AlgCfgBlock, 24> rules;
        std::array<std::uint8_t, 24> triggerStates{};
        bool locked = false;
    };
    Listing listing() const;

    // --- Device strings ---
    std::wstring deviceString(std::int32_t id) const;
    bool hasString(std::int32_t id) const;
    bool isStringUnsupported(std::int32_t id) const;
    bool mayHaveString(std::int32_t id) const;
    // The text fits the string's slot, with room for the check byte and
    // the closing zero, and holds no control character.
    bool stringFits(std::int32_t id, const std::wstring& text) const;

    // --- Collected history ---
    // Up to count records: the first-th newest, then older ones.
    std::vector<DeviceLogRecord> logRecords(int first, int count) const;
    // The packed start and end of the trigger's last active interval (0 and
    // 0 when it has none); false for an index outside 0..23 or a device
    // without trigger history.
    bool lastTriggerEvent(int index, std::uint32_t& start, std::uint32_t& end) const;

    // --- Inputs ---
    // The unit letter of the value that register key stands for: that of
    // its input block, 'T' for a temperature, else 0.
    char inputUnit(std::uint16_t key) const;
    InputScale inputScale(std::uint16_t key) const;
    // The scale is the device's: the key's input block is read, or the key
    // is no input's.
    bool isInputScaleRead(std::uint16_t key) const;
    static bool isInputIndexValid(int index);
    static int inputCount();
    static int algorithmCount();

    // --- What the image holds from the device ---
    // The block at its first register (1 for the clock) was read from the
    // device, or accepted by it, since the image was last reset; false for
    // a device that is gone. Its content alone cannot tell: a block not read
    // holds filler bytes.
    bool isBlockRead(std::uint16_t firstRegister) const;
    bool isInputRead(int index) const;
    bool isAlgorithmRead(int index) const;
    // Changes whenever a block or string is read for the first time or made
    // unread; 0 for a device that is gone.
    std::uint32_t readRevision() const;
    // The read revision at which the block or string was read after it had
    // not been; 0 while it is not read (or the device is gone).
    std::uint32_t blockReadRevision(std::uint16_t firstRegister) const;
    std::uint32_t stringReadRevision(std::int32_t id) const;
    // The blocks that a failed write left to read again, as the mask of
    // ZelConnection::postReadConfigs; 0 for a device that is gone.
    int configsToReread() const;

    // --- "Loaded" tests of the configuration reader ---
    bool isHeaderLoaded() const { return true; }
    bool isInputConfigured(int index) const;
    bool isAlgorithmLoaded(int index) const;
    bool isApproximationLoaded() const;

    // The endpoint id of the device at address on that connection; 0 when
    // either is missing. On a connection's thread only that connection's
    // devices are found, as with every accessor.
    static std::int32_t endpointIdOf(std::int32_t connectionId, std::uint8_t address);

    std::int32_t m_endpointId;
};
