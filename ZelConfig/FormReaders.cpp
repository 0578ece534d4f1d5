/*
 * Validates page form fields. Each reader takes the field's text, trims it, and parses all of it
 * with a wide TextCursor. It then sets or clears the error class through setErrorHighlight and
 * writes the out value only on success. The ranged readers build on readIntField, so the mark is
 * set twice in one call and the last verdict wins.
 */
#include "ZelConfig/FormReaders.h"

#include <cmath>

#include "qv4/core/TextCursor.h"
#include "ZelConfig/SelectField.h"
#include "ZelConfig/ValueText.h"

namespace {

constexpr const wchar_t* kErrorClass = L"errhilite";

using Cursor = qv4::TextCursor<wchar_t>;

Cursor cursorOver(const std::wstring& text)
{
    return Cursor(text.data(), text.data() + text.size());
}

} // namespace

bool isLockedField(const qv4::NtHtmlElement& element)
{
    // A field is tried as an input first, then as a select; any other element is never locked.
    if (const InputField input(element); input)
        return input.isLocked();
    if (const SelectField select(element); select)
        return !select.isEnabled();
    return false;
}

bool setErrorHighlight(const qv4::NtHtmlElement& element, bool on)
{
    // A locked field is always unmarked: asking to mark it removes the class and returns false.
    const bool mark = on && !isLockedField(element);
    if (mark)
        element.addClass(kErrorClass);
    else
        element.removeClass(kErrorClass);
    return mark;
}

std::wstring fieldText(const qv4::NtHtmlElement& element)
{
    if (const InputField input(element); input)
        return input.value();
    if (const SelectField select(element); select)
        return select.value();
    return element.innerText();
}

bool readIntField(const qv4::NtHtmlElement& element, std::int32_t* value)
{
    const std::wstring text = fieldText(element);
    Cursor cursor = trimBlanks(cursorOver(text));
    std::int32_t parsed = 0;
    // Nothing may remain after the number: "12 " trims to "12" and passes, while "12a" fails.
    const bool valid = cursor.parseInt32(parsed) && cursor.isEmpty();
    setErrorHighlight(element, !valid);
    if (valid && value != nullptr)
        *value = parsed;
    return valid;
}

bool readIntFieldInRange(const qv4::NtHtmlElement& element, int min, int max, std::int32_t* value)
{
    std::int32_t parsed = 0;
    // readIntField has already marked a parse failure; this second call lets the range check mark
    // it too. With min 1 and max 10, "12" parses but ends highlighted.
    const bool valid = readIntField(element, &parsed) && min <= parsed && parsed <= max;
    setErrorHighlight(element, !valid);
    if (valid && value != nullptr)
        *value = parsed;
    return valid;
}

bool checkIntFieldInRange(const qv4::NtHtmlElement& element, int min, int max)
{
    // With a null out pointer it checks and highlights without storing.
    return readIntFieldInRange(element, min, max, nullptr);
}

bool readByteField(const qv4::NtHtmlElement& element, std::uint8_t* value)
{
    const std::wstring text = fieldText(element);
    Cursor cursor = trimBlanks(cursorOver(text));
    std::uint8_t parsed = 0;
    const bool valid = cursor.parseUInt8(parsed) && cursor.isEmpty();
    setErrorHighlight(element, !valid);
    if (valid && value != nullptr)
        *value = parsed;
    return valid;
}

bool readDoubleFieldInRange(const InputField& field, double min, double max, double* value)
{
    const std::wstring text = field.value();
    Cursor cursor = trimBlanks(cursorOver(text));
    double parsed = 0;
    const bool valid =
        cursor.parseDouble(parsed) && cursor.isEmpty() && !std::isnan(parsed) && min <= parsed && parsed <= max;
    setErrorHighlight(field.element(), !valid);
    if (valid && value != nullptr)
        *value = parsed;
    return valid;
}

bool readScheduleTimeField(const InputField& field, std::uint8_t* hour, std::uint8_t* minute)
{
    const std::wstring text = field.value();
    std::uint8_t h = 0;
    std::uint8_t m = 0;
    // Hour and minute are stored together, and only when the whole text parses.
    const bool valid = parseScheduleTimeText(trimBlanks(cursorOver(text)), h, m);
    setErrorHighlight(field.element(), !valid);
    if (valid && hour != nullptr)
        *hour = h;
    if (valid && minute != nullptr)
        *minute = m;
    return valid;
}

bool readIPv4Field(const InputField& field, Ipv4Address* address)
{
    const std::wstring text = field.value();
    Ipv4Address parsed{};
    const bool valid = parseIPv4Text(trimBlanks(cursorOver(text)), parsed);
    setErrorHighlight(field.element(), !valid);
    if (valid && address != nullptr)
        *address = parsed;
    return valid;
}
