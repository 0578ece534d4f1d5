#pragma once
// The device keeps its own name (header block) and the names of its inputs
// (input blocks) as Windows-1251 bytes, whatever the code page of the PC that
// wrote them: the names of this device family are Cyrillic.
#include <string>
#include <string_view>

// The text of name bytes, up to the first zero byte.
std::wstring deviceNameText(std::string_view bytes);
// The bytes of a name; false, and bytes untouched, when a character of it has
// no Windows-1251 byte.
bool deviceNameBytes(std::wstring_view text, std::string& bytes);
