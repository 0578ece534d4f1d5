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

// The code as a one-character text, in the ANSI code page like the device's
// other text, as the pages show it; and back. The reading is false unless
// the text is one character that stands for one byte.
std::wstring inputTypeCodeText(InputTypeCode code);
bool readInputTypeCode(const std::wstring& text, InputTypeCode& code);

// The code's text for a quoted attribute value: it comes from the device
// and may be any byte, so a quote or an ampersand is written as a reference.
std::wstring inputTypeCodeAttribute(InputTypeCode code);

// The display name from either map, else "Неверное значение".
std::wstring inputTypeName(InputTypeCode code);

// "  <option value="C">Контур сигнализации</option>" and a line feed.
std::wstring inputTypeOption(InputTypeCode code);

// The options of one input's type select: what its descriptor flags allow on
// a model with these capability flags, and its current code when that is
// none of the offered kinds (except the code of an input not configured).
std::wstring inputTypeOptionList(std::uint32_t descriptorFlags, std::uint32_t modelFlags, InputTypeCode current);
