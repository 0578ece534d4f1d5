#pragma once
// Reading an SMS phone number as the SIM tab accepts it.
#include <array>
#include <string_view>

#include "ZelHost/SimBlock.h"

using DialChars = std::array<char, SimPhoneNumber::kDialLength>;

// Keeps the dial characters 0-9, '#', '*' and '+' in order, at most 14, and
// skips blanks, parentheses and hyphens; any other character, or a 15th
// dial character, makes the text invalid. dial is zero-filled first and
// then holds the characters kept; an empty text is a valid empty number.
bool parsePhoneNumberText(std::wstring_view text, DialChars& dial);
