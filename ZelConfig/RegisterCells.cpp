/*
 * Keeps live register cells in step with the device's caches. registerCell writes a cell's div
 * with an id made of an optional place, "ireg" or "hreg", the key and an optional type code.
 * updateRegisterCells later parses each element's id back and writes the cached reading's text and
 * class, so both sides must agree on the id format.
 */
#include "ZelConfig/RegisterCells.h"

#include "ZelConfig/ElementWalk.h"
#include "ZelConfig/InputTypeCode.h"
#include "ZelConfig/RegisterDisplay.h"
#include "ZelHost/ZelEndpoint.h"
#include "qv4/core/NumberText.h"
#include "qv4/core/TextCursor.h"

namespace {

constexpr wchar_t kInputPrefix[] = L"ireg";
constexpr wchar_t kHoldingPrefix[] = L"hreg";
constexpr wchar_t kPlaceSeparator = L':';

void updateRegisterCell(const ZelEndpoint& endpoint, const qv4::NtHtmlElement& element, const std::wstring& id)
{
    qv4::TextCursor<wchar_t> cursor(id.data(), id.data() + id.size());
    // An id that begins with neither prefix is taken to carry a place, and parsing restarts after
    // its first ':'. So "alg3:ireg17_T" is read from "ireg17_T", and an id without ':' is not a
    // cell.
    if (!cursor.startsWith(kInputPrefix) && !cursor.startsWith(kHoldingPrefix)) {
        const std::size_t placeEnd = id.find(kPlaceSeparator);
        if (placeEnd == std::wstring::npos)
            return;
        cursor = qv4::TextCursor<wchar_t>(id.data() + placeEnd + 1, id.data() + id.size());
    }
    bool holding = false;
    if (cursor.skipLiteral(kHoldingPrefix))
        holding = true;
    else if (!cursor.skipLiteral(kInputPrefix))
        return;
    std::uint16_t key = 0;
    if (!cursor.parseUInt16(key))
        return;
    // The type code is the id's last character whenever anything follows the key: "ireg17_T"
    // leaves "_T" and gives 'T', while "ireg17" leaves nothing and gives 0.
    const wchar_t typeCode = cursor.isEmpty() ? 0 : id.back();

    // One register is read from the chosen cache; a key that is not there gives a null reading,
    // which is shown as unknown.
    const RegisterReadings cached = holding ? endpoint.holdingRegisters(key, 1) : endpoint.inputRegisters(key, 1);
    const auto entry = cached.find(key);
    const RegisterDisplay display = registerDisplay(typeCode, entry == cached.end() ? nullptr : &entry->second);
    // Text and class are written only when they differ, so an unchanged cell is not touched on
    // each run.
    if (element.innerText() != display.text)
        element.setInnerText(display.text);
    if (element.className() != display.cssClass)
        element.setClassName(display.cssClass);
}

} // namespace

std::wstring registerCell(std::uint16_t key, bool holding, char typeCode, const std::wstring& place)
{
    std::wstring html = L"<div id=\"";
    if (!place.empty()) {
        html += place;
        html += kPlaceSeparator;
    }
    html += holding ? kHoldingPrefix : kInputPrefix;
    html += qv4::decimalText(static_cast<std::uint32_t>(key));
    if (typeCode != 0) {
        html += L'_';
        html += inputTypeCodeAttribute(static_cast<InputTypeCode>(typeCode));
    }
    return html + L"\" class=\"expired\">&nbsp;&nbsp;</div>";
}

void updateRegisterCells(const qv4::SPtr<qv4::NtWebBrowserBackend>& browser, int endpointId)
{
    const ZelEndpoint endpoint(endpointId);
    if (!endpoint.connection())
        return;
    // One walk over the page for both kinds of cell.
    forEachElementWithIdPrefix(browser, L"", [&](const qv4::NtHtmlElement& element, const std::wstring& id) {
        updateRegisterCell(endpoint, element, id);
    });
}
