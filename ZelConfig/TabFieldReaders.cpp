/*
 * Each reader takes its field's text, trims blanks from both ends (except the phone reader),
 * parses it with the matching grammar, and then sets or clears the field's error mark by the
 * outcome. The value leaves through the out-parameter only on success, and a null pointer there
 * only checks the field. readPortField and readNetworkAddressField build on a lower reader, refuse
 * the values an erased block holds, and then set the mark again so that their own verdict is the
 * one shown.
 */
#include "ZelConfig/TabFieldReaders.h"

#include <string>

#include "ZelConfig/FormReaders.h"
#include "ZelConfig/MacAddressText.h"
#include "ZelConfig/TimeZoneText.h"
#include "ZelConfig/ValueText.h"
#include "qv4/core/TextCursor.h"

namespace {

// These are the values an erased settings block holds, so they are never accepted as entered
// values.
constexpr std::uint16_t kErasedPort = 0xFFFF;
constexpr Ipv4Address kErasedAddress = {0xFF, 0xFF, 0xFF, 0xFF};

// The cursor points into text's own buffer, so text must outlive it; that is why each reader first
// keeps the string in a local.
qv4::TextCursor<wchar_t> trimmed(const std::wstring& text)
{
    return trimBlanks(qv4::TextCursor<wchar_t>(text.data(), text.data() + text.size()));
}

} // namespace

bool readUInt16Field(const qv4::NtHtmlElement& element, std::uint16_t* value)
{
    const std::wstring text = fieldText(element);
    qv4::TextCursor<wchar_t> cursor = trimmed(text);
    std::uint16_t number = 0;
    // The parse and the empty rest are both required: "12x" parses 12 but leaves "x", so the field
    // is refused.
    const bool valid = cursor.parseUInt16(number) && cursor.isEmpty();
    setErrorHighlight(element, !valid);
    if (valid && value != nullptr)
        *value = number;
    return valid;
}

bool readPortField(const qv4::NtHtmlElement& element, std::uint16_t* value)
{
    std::uint16_t port = 0;
    // The refusals run only after a valid parse: "65535" passes readUInt16Field but ends false
    // here.
    const bool valid = readUInt16Field(element, &port) && port != 0 && port != kErasedPort;
    // The mark is set again because readUInt16Field cleared it for a text such as "0", which this
    // reader still refuses.
    setErrorHighlight(element, !valid);
    if (valid && value != nullptr)
        *value = port;
    return valid;
}

bool readNetworkAddressField(const InputField& field, Ipv4Address* address)
{
    Ipv4Address parsed{};
    const bool valid = readIPv4Field(field, &parsed) && parsed != kErasedAddress;
    setErrorHighlight(field.element(), !valid);
    if (valid && address != nullptr)
        *address = parsed;
    return valid;
}

bool parseTimezoneField(const InputField& field, std::int8_t* quarterHours)
{
    const std::wstring text = field.value();
    std::int8_t zone = 0;
    const bool valid = parseTimeZoneText(trimmed(text), zone);
    setErrorHighlight(field.element(), !valid);
    if (valid && quarterHours != nullptr)
        *quarterHours = zone;
    return valid;
}

bool readMacField(const InputField& field, MacAddress& mac)
{
    const std::wstring text = field.value();
    const bool valid = parseUnicastMacText(trimmed(text), mac);
    setErrorHighlight(field.element(), !valid);
    return valid;
}

bool readPhoneField(const InputField& field, DialChars& out)
{
    // Unlike the other readers, this one hands over the raw value untrimmed.
    const bool valid = parsePhoneNumberText(field.value(), out);
    setErrorHighlight(field.element(), !valid);
    return valid;
}
