#pragma once
// The device keeps its own name (header block) and the names of its inputs
// (input blocks) as Windows-1251 bytes, whatever the code page of the PC that
// wrote them: the names of this device family are Cyrillic.
#include <cstddef>
#include <string>
#include <string_view>

// The text of name bytes, up to the first zero byte.
std::wstring deviceNameText(std::string_view bytes);
// The bytes of a name of at most room bytes; false, and bytes untouched, when
// it is longer, holds a control character or a character with no
// Windows-1251 byte.
bool deviceNameBytes(std::wstring_view text, std::size_t room, std::string& bytes);
// The text holds a character below the space, or DEL: the device shows none.
bool hasControlCharacter(std::wstring_view text);
