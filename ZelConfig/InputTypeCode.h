#pragma once
// The type of a device input: one character in its configuration block
// (the byte after the name), with its display name, and the choice of types
// that the inputs tab offers for one input.
#include <cstdint>
#include <map>
#include <string>

using InputTypeCode = std::uint8_t;

// The types the inputs tab offers, then three that only older devices
// report; each map ordered by the code.
extern const std::map<InputTypeCode, std::wstring> inputTypeNames;
extern const std::map<InputTypeCode, std::wstring> extraInputTypeNames;

// The display name from either map, else "Неверное значение".
std::wstring inputTypeName(InputTypeCode code);

// "  <option value="C">Контур сигнализации</option>" and a line feed.
std::wstring inputTypeOption(InputTypeCode code);

// The options of one input's type select: what its descriptor flags allow on
// a model with these capability flags, and its current code when that is
// none of the offered kinds.
std::wstring inputTypeOptionList(std::uint32_t descriptorFlags, std::uint32_t modelFlags, InputTypeCode current);
