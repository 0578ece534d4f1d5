#pragma once
// The two-point linear scale between an input's raw register value and the
// value shown to the user, with the text form of such values.
#include <cstdint>
#include <string>

struct InputScale
{
    static constexpr char kNoUnit = static_cast<char>(0xFF);

    std::uint16_t key = 0; // the input's register key in the model catalogue
    char unit = kNoUnit;   // the input's unit letter
    std::uint16_t rawMin = 0;
    std::uint16_t rawMax = 1023;
    double valueMin = 0.0;
    double valueMax = 1023.0;

    // The scale of register key: temperatures (keys 16..31) in 0.01 degree
    // steps; the configurable inputs (keys 2..15) by inputUnit, the unit
    // letter of their input block; every other key 0..1023 as it is.
    static InputScale forKey(std::uint16_t key, char inputUnit);

    // value = raw first; true, and value scaled, when raw lies within the
    // raw range of a scale that has a value range.
    bool toValue(std::uint16_t raw, double& value) const;
    // The nearest raw value, kept within the raw range, when value lies
    // within the value range; otherwise false, and raw the value cut to a
    // whole number when it fits 0..65535, else 0.
    bool toRaw(double value, std::uint16_t& raw) const;
    // Three decimals for '%' and 'V', two for '1', 'F', 'G', 'R', 'T', 'U'
    // and 'h' (rounded half up), whole numbers (cut) for every other unit.
    std::wstring formatValue(double value) const;
};
