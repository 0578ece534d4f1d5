/*
 * Finds the n-th matching element of a collection by walking it with findElement, which hands each
 * element to a test that counts matches.
 */
#include "qv4/nt/NtHtmlCollection.h"

#include "qv4/core/StringRef.h"
#include "qv4/nt/Variant.h"

#include <string>

namespace qv4 {

namespace {

// Calls accept(element) for each element in order until it gives true.
template <class Accept>
NtHtmlElement findElement(const ComPtr<IHTMLElementCollection>& elements, Accept accept)
{
    if (!elements)
        return {};
    long count = 0;
    // A failed length query is treated as an empty collection.
    if (FAILED(elements->get_length(&count)))
        count = 0;
    for (int32_t i = 0; i < count; ++i) {
        ComPtr<IDispatch> item;
        // The index is passed both as the name and as the index argument. An item that fails to
        // load is skipped and not counted.
        if (FAILED(elements->item(Variant::fromInt32(i).raw(), Variant::fromInt32(i).raw(), item.put())))
            continue;
        const NtHtmlElement element(item.get());
        if (element && accept(element))
            return element;
    }
    return {};
}

bool equalsIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

} // namespace

NtHtmlElement findNthElementById(const ComPtr<IHTMLElementCollection>& elements, const StringRef& id, int32_t n)
{
    const std::wstring wanted = id.toWString();
    int32_t matches = 0;
    return findElement(elements, [&](const NtHtmlElement& element) {
        // Because of &&, the count only rises on an id match. For n = 2, the first match gives 1
        // and is passed over, and the second gives 2 and is returned. An n below 1 is never
        // reached, so the whole collection is scanned and null is returned.
        return element.id() == wanted && ++matches == n;
    });
}

NtHtmlElement findNthElementByTag(const ComPtr<IHTMLElementCollection>& elements, const StringRef& tagName, int32_t n)
{
    const std::wstring wanted = tagName.toWString();
    int32_t matches = 0;
    return findElement(elements, [&](const NtHtmlElement& element) {
        return equalsIgnoringCase(element.tagName(), wanted) && ++matches == n;
    });
}

} // namespace qv4
