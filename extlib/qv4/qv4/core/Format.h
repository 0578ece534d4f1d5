#pragma once
// The pattern formatter that builds all user-visible and HTML text.
//
// "%1".."%9" insert an argument (cut at its first NUL), "%%" is a percent
// sign. "%0…0d" and "%_…_d" pad argument d on the left with zeros or blanks
// to one more character than the run: "%01" and "%_1" give width 2, "%002"
// width 3; longer text is never cut. A reference to a missing argument, any
// other "%x" and a trailing "%" are dropped; a pattern that ends inside a
// fill run ends the text there.
#include "qv4/core/StringRef.h"

#include <concepts>
#include <string>

namespace qv4 {

// pattern may be null (empty result); args holds n pointers.
std::wstring formatArray(const wchar_t* pattern, const StringRef* const* args, int n);

// Narrow pattern and arguments are taken in the ANSI code page.
template <typename... Args>
    requires(sizeof...(Args) <= 9 && (std::convertible_to<const Args&, StringRef> && ...))
std::wstring format(StringRef pattern, const Args&... args)
{
    constexpr size_t count = sizeof...(Args);
    const StringRef refs[count + 1] = {StringRef(args)...};
    const StringRef* pointers[count + 1] = {};
    for (size_t i = 0; i < count; ++i)
        pointers[i] = &refs[i];
    return formatArray(pattern.toWString().c_str(), pointers, static_cast<int>(count));
}

} // namespace qv4
