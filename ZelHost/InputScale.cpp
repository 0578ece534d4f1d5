#include "ZelHost/InputScale.h"

#include <cmath>

#include "qv4/core/Format.h"
#include "qv4/core/NumberText.h"

namespace {

// Register keys of the temperature sensors and of the configurable inputs.
constexpr std::uint16_t kFirstTemperatureKey = 16;
constexpr std::uint16_t kLastTemperatureKey = 31;
constexpr std::uint16_t kFirstInputKey = 2;
constexpr std::uint16_t kLastInputKey = 15;

// formatValue works on the value in units of 1/10000, as a 64-bit integer.
constexpr double kFormatScale = 10000.0;
// Well inside the 64-bit range, so that the sign change below cannot
// overflow; far beyond any value a scale gives.
constexpr double kFormatLimit = 1e18;

InputScale withRange(InputScale scale, std::uint16_t rawMin, std::uint16_t rawMax, double valueMin, double valueMax)
{
    scale.rawMin = rawMin;
    scale.rawMax = rawMax;
    scale.valueMin = valueMin;
    scale.valueMax = valueMax;
    return scale;
}

InputScale inputRange(InputScale scale)
{
    switch (scale.unit) {
    case '%':
    case 'F': return withRange(scale, 0, 1023, 0.0, 100.0);
    case '1':
    case 'h': return withRange(scale, 0, 100, 0.0, 100.0);
    case 'C':
    case 'D':
    case 'K': return withRange(scale, 0, 1, 0.0, 1.0);
    case 'V': return withRange(scale, 0, 1023, 0.0, 5.0);
    default: return scale;
    }
}

// n in 1/10000 as "whole.fraction" with the given number of decimals,
// rounded half up.
std::wstring decimalsText(std::int64_t n, int decimals)
{
    const std::int64_t step = decimals == 3 ? 10 : 100;
    const std::int64_t rounded = n + step / 2;
    const std::int64_t whole = rounded / 10000;
    const std::int64_t fraction = rounded / step - whole * (10000 / step);
    return qv4::format(decimals == 3 ? L"%1.%002" : L"%1.%02", qv4::decimalText(whole), qv4::decimalText(fraction));
}

std::wstring unsignedValueText(std::int64_t n, char unit)
{
    switch (unit) {
    case '%':
    case 'V': return decimalsText(n, 3);
    case '1':
    case 'F':
    case 'G':
    case 'R':
    case 'T':
    case 'U':
    case 'h': return decimalsText(n, 2);
    default: return qv4::decimalText(n / 10000);
    }
}

} // namespace

InputScale InputScale::forKey(std::uint16_t key, char inputUnit)
{
    InputScale scale;
    scale.key = key;
    if (key >= kFirstTemperatureKey && key <= kLastTemperatureKey) {
        scale.unit = 'T';
        return withRange(scale, 22768, 62768, -100.0, 300.0);
    }
    if (key >= kFirstInputKey && key <= kLastInputKey) {
        scale.unit = inputUnit;
        return inputRange(scale);
    }
    return scale;
}

bool InputScale::toValue(std::uint16_t raw, double& value) const
{
    value = raw;
    if (raw < rawMin || raw > rawMax || valueMin == valueMax)
        return false;
    value = static_cast<double>(raw - rawMin) * (valueMax - valueMin) / (rawMax - rawMin) + valueMin;
    return true;
}

bool InputScale::toRaw(double value, std::uint16_t& raw) const
{
    if (!(value >= valueMin && value <= valueMax) || valueMin == valueMax) {
        raw = value >= 0.0 && value < 65536.0 ? static_cast<std::uint16_t>(value) : 0;
        return false;
    }
    // Rounded, not cut: a value shown with fewer decimals than the scale's
    // step must come back to the raw value it was shown for.
    double scaled = (rawMax - rawMin) * (value - valueMin) / (valueMax - valueMin) + rawMin;
    double nearest = std::round(scaled);
    if (nearest < rawMin)
        nearest = rawMin;
    if (nearest > rawMax)
        nearest = rawMax;
    raw = static_cast<std::uint16_t>(nearest);
    return true;
}

std::wstring InputScale::formatValue(double value) const
{
    double scaled = value * kFormatScale;
    if (std::isnan(scaled))
        scaled = 0.0;
    scaled = std::fmax(-kFormatLimit, std::fmin(kFormatLimit, scaled));
    const std::int64_t n = static_cast<std::int64_t>(scaled);
    if (n < 0)
        return L"-" + unsignedValueText(-n, unit);
    return unsignedValueText(n, unit);
}
