/*
 * Converts between owned COM strings and standard or referenced text.
 */
#include "qv4/nt/Bstr.h"

#include "qv4/core/CodePage.h"
#include "qv4/core/StringRef.h"

#include <memory>

namespace qv4 {

std::wstring Bstr::toWString() const
{
    return bstrToWstring(m_text);
}

Bstr StringRef::toBstr() const
{
    // Null data gives an empty holder, not an empty string.
    if (!data())
        return {};
    if (isWide()) {
        // A terminated wide string is copied up to its first NUL; otherwise exactly length() units
        // are copied.
        if (isNulTerminated())
            return Bstr::adopt(SysAllocString(wchars()));
        return Bstr::adopt(SysAllocStringLen(wchars(), static_cast<UINT>(length())));
    }
    uint64_t wideLength = 0;
    std::unique_ptr<wchar_t[]> wide(isNulTerminated() ? multiByteToWide(kAnsiCodePage, chars(), wideLength)
                                                      : multiByteToWide(kAnsiCodePage, chars(), length(), wideLength));
    return Bstr::adopt(SysAllocStringLen(wide.get(), static_cast<UINT>(wideLength)));
}

} // namespace qv4
