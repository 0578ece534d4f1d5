#pragma once
// Inline style text as the stand-in reads it: "name: value" declarations
// split at ';'.
#include <string>
#include <string_view>
#include <vector>

namespace fakedom {

std::wstring trimmedStyleText(std::wstring_view text);

// The declarations of a style text, trimmed, empty ones left out.
std::vector<std::wstring> styleDeclarations(std::wstring_view css);

// True when the declaration sets the property name (case ignored).
bool declares(std::wstring_view declaration, std::wstring_view name);

// The trimmed value of a "name: value" declaration.
std::wstring declaredValue(std::wstring_view declaration);

} // namespace fakedom
