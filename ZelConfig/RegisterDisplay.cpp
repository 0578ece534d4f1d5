/*
 * Turns a cached register reading into a cell's text and CSS class. registerDisplay handles a
 * missing or empty reading and the age mark. valueDisplay picks the format by type code, and any
 * unlisted code is shown as the plain decimal.
 */
#include "ZelConfig/RegisterDisplay.h"

#include <cstdio>
#include <cstdlib>

#include "qv4/core/NumberText.h"

namespace {

// The device's 10-bit analog inputs: 1023 is full scale.
constexpr float kAnalogFullScale = 1023.0f;
// Temperatures are sent as tenths of a degree above this offset.
constexpr int kTemperatureZero = 32763;
// A reading holding this value is shown as unknown, whatever the type code.
constexpr std::uint16_t kNoValue = 0xFFFF;

RegisterDisplay unknown() { return {L"--", L"unk"}; }

// The C conversions of the device's original display, widened.
std::wstring printed(const char* pattern, double value)
{
    char buffer[16] = {};
    // snprintf keeps at most 15 characters plus the terminator, so the length is taken from the
    // buffer itself.
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return std::wstring(buffer, buffer + std::char_traits<char>::length(buffer));
}

// Tenths of a degree with one decimal: 250 "25.0", 5 "0.5", -4 "-0.4".
std::wstring temperatureText(std::uint16_t v)
{
    // v = 35263 gives (35263 - 32763) / 10 = 250 tenths, which is "25.0°C". v = 32723 gives -4,
    // whose magnitude splits into "0" and "4", so the minus sign has to be added on its own.
    const int tenths = (static_cast<int>(v) - kTemperatureZero) / 10;
    const int magnitude = std::abs(tenths);
    std::wstring text = tenths < 0 ? L"-" : L"";
    text += qv4::decimalText(static_cast<std::int32_t>(magnitude / 10));
    text += L'.';
    text += static_cast<wchar_t>(L'0' + magnitude % 10);
    return text + L"\u00B0C";
}

RegisterDisplay valueDisplay(wchar_t typeCode, std::uint16_t v)
{
    const std::wstring decimal = qv4::decimalText(static_cast<std::uint32_t>(v));
    switch (typeCode) {
    case L'x':
        return unknown();
    case L'D':
        return {v != 0 ? L"1" : L"0", L"reg"};
    case L'K':
        // 'K' and 'C' have opposite polarity: 'K' puts a nonzero value in class "on", while 'C'
        // puts zero there.
        return v != 0 ? RegisterDisplay{L"Удар (1)", L"on"} : RegisterDisplay{L"OK (0)", L"off"};
    case L'C':
        return v != 0 ? RegisterDisplay{L"OK (1)", L"off"} : RegisterDisplay{L"Разрыв (0)", L"on"};
    case L'%':
    case L'G':
    case L'F':
        // v = 512 gives 512 * 100 / 1023, about 50.05, printed as "50.0%".
        return {printed("%.1f%%", static_cast<float>(v) * 100.0f / kAnalogFullScale), L"reg"};
    case L'V':
        return {printed("%.3fV", static_cast<float>(v) * 5.0f / kAnalogFullScale), L"reg"};
    case L'R':
        return {decimal + L"V", L"rms"};
    case L'T':
        return {temperatureText(v), L"tmp"};
    case L'1':
    case L'H':
    case L'h':
        // A value above 100 cannot be a percentage, so it is shown as unknown.
        return v > 100 ? unknown() : RegisterDisplay{decimal + L"%", L"hum"};
    default:
        return {decimal, L"reg"};
    }
}

} // namespace

RegisterDisplay registerDisplay(wchar_t typeCode, const RegisterReading* reading)
{
    if (reading == nullptr || reading->value == kNoValue)
        return unknown();
    RegisterDisplay display = valueDisplay(typeCode, reading->value);
    // An unknown display keeps "unk". Any other reading older than 8000 ms keeps its text but gets
    // the class "expired".
    if (display.cssClass != L"unk" && reading->ageMs > kRegisterExpiredAfterMs)
        display.cssClass = L"expired";
    return display;
}
