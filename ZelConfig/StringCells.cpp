/*
 * Keeps the page's "strf_" text fields in step with the device's strings. The number in each
 * field's id selects a string. A known string is followed into the field, and the field is marked
 * with the read revision it was filled from. A string that is not known locks the field and shows
 * either empty text or the unsupported text.
 */
#include "ZelConfig/StringCells.h"

#include <cstdint>
#include <string>

#include "ZelConfig/ElementWalk.h"
#include "ZelConfig/FormReaders.h"
#include "ZelConfig/InputField.h"
#include "ZelConfig/KeptEdits.h"
#include "ZelHost/ZelEndpoint.h"
#include "qv4/core/NumberText.h"
#include "qv4/core/TextCursor.h"

namespace {

constexpr wchar_t kStringFieldPrefix[] = L"strf_";
const wchar_t* const kUnsupportedText = L"не поддерживается";

void setValueWhenChanged(const InputField& field, const wchar_t* text)
{
    // Only a changed value is written, so an unchanged field is left alone on each run.
    if (field.value() != text)
        field.setValue(text);
}

void updateStringField(const ZelEndpoint& endpoint, const qv4::NtHtmlElement& element, const std::wstring& rest)
{
    qv4::TextCursor<wchar_t> cursor(rest.data(), rest.data() + rest.size());
    std::int32_t n = 0;
    // rest is the id after "strf_", so "strf_3" selects string 3; an id without a number is
    // skipped.
    if (!cursor.parseInt32(n))
        return;
    const InputField field(element);
    if (endpoint.hasString(n)) {
        // A field keeps the read revision of the string it was filled from:
        // a string read anew (it was not known in between) fills it anew.
        const std::wstring readAt = qv4::decimalText(endpoint.stringReadRevision(n));
        const std::wstring filledAt = element.getAttribute(kFieldReadMark);
        // An unlocked field whose mark comes from an earlier read is cleared and locked, so the
        // new read fills it. A field with no mark yet is left as it is.
        if (!field.isReadOnly() && !filledAt.empty() && filledAt != readAt)
            clearAndLockInputField(field);
        // This is read before followDeviceValue runs, and only a field that was locked gets the
        // new revision recorded.
        const bool filling = field.isReadOnly();
        followDeviceValue(element, endpoint.deviceString(n));
        if (filling)
            element.setAttribute(kFieldReadMark, readAt);
        // A value that the device's string cannot hold is highlighted as an error.
        setErrorHighlight(element, !endpoint.stringFits(n, field.value()));
        return;
    }
    // Not read (any more), or not kept by the device: nothing to edit.
    if (!field.isReadOnly()) {
        setErrorHighlight(element, false);
        clearAndLockInputField(field);
    }
    // The locked field shows "не поддерживается" when the device does not keep the string, and
    // stays empty otherwise.
    setValueWhenChanged(field, endpoint.isStringUnsupported(n) ? kUnsupportedText : L"");
}

} // namespace

void updateStringCells(const qv4::SPtr<qv4::NtWebBrowserBackend>& browser, int endpointId)
{
    const ZelEndpoint endpoint(endpointId);
    forEachElementWithIdPrefix(browser, kStringFieldPrefix,
                               [&](const qv4::NtHtmlElement& element, const std::wstring& rest) {
                                   updateStringField(endpoint, element, rest);
                               });
}
