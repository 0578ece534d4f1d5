#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "tools/simulator/SimDeviceSpec.h"
#include "tools/simulator/SimLogRecord.h"

// The device most tests talk to, shared by the simulator and the tests: a
// "ЗЕЛ Р51" at address 17 whose every block, string, log record and live
// value is known byte for byte, so a test compares what the product decoded
// with the bytes here. All values are raw device bytes; nothing here uses
// the product's block types.
namespace DeviceFixture {

inline constexpr std::uint8_t kAddress = 17;
inline constexpr std::uint8_t kType = 'i';
inline constexpr std::uint8_t kVariant = 'C';
inline constexpr std::uint32_t kSerial = 0xF5232345;
inline constexpr const wchar_t* kSerialText = L"2025K7EB2345";
// The simulator's server program gives each device it serves a serial of its
// own, so that devices served together keep separate event-log cache files.
inline constexpr std::uint32_t servedSerial(std::uint8_t address) { return kSerial + address; }
inline constexpr const wchar_t* kModelName = L"ЗЕЛ Р51";
// The header name as device bytes (code page 1251) and as the product shows it.
inline constexpr const char* kNameBytes = "\xCA\xEE\xF2\xE5\xEB\xFC\xED\xE0\xFF";
inline constexpr const wchar_t* kName = L"Котельная";
// Upload date: 5 March 2024 14:07:09 as a packed time.
inline constexpr std::uint32_t kUploaded = 50u << 22 | 5u << 17 | 14u << 12 | 7u << 6 | 9u;
inline constexpr const wchar_t* kUploadedText = L"2024/03/05-14:07:09";
inline constexpr std::uint16_t kMemoryReadLimit = 80;
// Running for 1 day 2 hours 5 minutes when it joins the bus: started at
// 14:07:09 on 5 March 2024 (the first record of its log), and its clock
// (year - 2000, month, day, hour, minute, second) runs from 16:12:09 on
// 6 March.
inline constexpr std::uint32_t kUptimeMs = ((24 + 2) * 60 + 5) * 60000u;
inline constexpr std::array<std::uint8_t, 6> kClock = {24, 3, 6, 16, 12, 9};
// The inputs' names, by input index; input 2's has eight characters, so its
// block holds no NUL.
inline constexpr int kInputCount = 9;
inline constexpr const wchar_t* kInputNames[kInputCount] = {
    L"Воздух", L"Дверь", L"Форточка", L"Дым", L"Протечка", L"Давление", L"Резерв 1", L"Резерв 2", L"Резерв 3",
};

// The blocks by first register (2000 header, 2200 general, ...), for a
// device at address of the model type/variant (header bytes 4-5, general
// byte 2 and factory byte 9 follow them).
std::map<std::uint16_t, std::vector<std::uint8_t>> blocks(std::uint8_t address = kAddress,
                                                          std::uint8_t type = kType,
                                                          std::uint8_t variant = kVariant);

struct DeviceString
{
    int id;
    std::vector<std::uint8_t> bytes; // encoded text, marker byte included
    const wchar_t* text;             // the text the bytes stand for
};
const std::vector<DeviceString>& strings();

// Event-log records, oldest first; page 1 holds the last one.
const std::vector<SimLogRecord>& logRecords();

// Live values.
const std::map<std::uint16_t, std::uint16_t>& inputRegisters();
const std::map<std::uint16_t, bool>& coils();
// Device memory byte at address m.
std::uint8_t memoryByte(std::size_t m);

// The whole device as a simulator description.
SimDeviceSpec spec(std::uint8_t address = kAddress, std::uint8_t type = kType, std::uint8_t variant = kVariant);

} // namespace DeviceFixture
