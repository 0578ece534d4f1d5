/*
 * Sorts one line of a connection's event text into a DeviceEventText. parseDeviceEventText tries
 * the patterns in a fixed order and returns on the first match. Each matcher takes the cursor by
 * value, so a failed try leaves the start untouched for the next one.
 */
#include "ZelConfig/DeviceEventText.h"

#include "qv4/core/TextCursor.h"

namespace {

using Cursor = qv4::TextCursor<char>;

bool matchAddressed(Cursor text, const char* token, DeviceEventText& event)
{
    return text.parseTagged(token, event.address);
}

bool matchIndexed(Cursor text, const char* token, DeviceEventText& event)
{
    // The index is parsed as unsigned 16-bit and widened into the signed field, so these kinds
    // never carry a negative index; a failed parse leaves event.index as it was.
    uint16_t index = 0;
    if (!text.parseTagged(token, event.address, index))
        return false;
    event.index = index;
    return true;
}

bool matchSignedIndexed(Cursor text, const char* token, DeviceEventText& event)
{
    // Parsed straight into the signed field, so "+STR" can carry a negative number.
    return text.parseTagged(token, event.address, event.index);
}

} // namespace

DeviceEventText parseDeviceEventText(std::string_view text)
{
    // All six give the same kind; only the address is kept, not which token matched.
    static const char* const configBlockTokens[] = {"+CFG", "+TCP", "+SRV", "+HW", "+SIM", "+SECURITY"};

    const Cursor cursor(text.data(), text.data() + text.size());
    DeviceEventText event;
    const auto is = [&event](DeviceEventText::Kind kind) {
        event.kind = kind;
        return event;
    };

    if (cursor.startsWith("SCANDONE"))
        return is(DeviceEventText::ScanDone);
    if (matchAddressed(cursor, "+HDR", event))
        return is(DeviceEventText::Header);
    for (const char* token : configBlockTokens) {
        if (matchAddressed(cursor, token, event))
            return is(DeviceEventText::ConfigBlock);
    }
    if (matchAddressed(cursor, "+FACT", event))
        return is(DeviceEventText::Factory);
    if (matchIndexed(cursor, "+LOG", event))
        return is(DeviceEventText::LogPage);
    if (matchIndexed(cursor, "+TELE", event))
        return is(DeviceEventText::Telemetry);
    if (matchAddressed(cursor, "+INPUT", event))
        return is(DeviceEventText::InputConfig);
    if (matchIndexed(cursor, "+ALGO", event))
        return is(DeviceEventText::Algorithm);
    if (matchSignedIndexed(cursor, "+STR", event))
        return is(DeviceEventText::String);
    if (matchAddressed(cursor, "+RTC", event))
        return is(DeviceEventText::Clock);
    if (cursor.equals("!WRITE_OK!"))
        return is(DeviceEventText::WriteOk);
    if (cursor.equals("!WRITE_MOVED!"))
        return is(DeviceEventText::WriteMoved);
    if (cursor.equals("!WRITE_STAYED!"))
        return is(DeviceEventText::WriteStayed);
    if (cursor.equals("!WRITE_SILENT!"))
        return is(DeviceEventText::WriteSilent);
    // This is a copy because skipLiteral moves it. The code follows the literal directly, and
    // kNoWriteCode stands in when the code is missing or not a number.
    Cursor rest = cursor;
    if (rest.skipLiteral("!WRITE_FAIL!")) {
        if (!rest.parseUInt32(event.code))
            event.code = DeviceEventText::kNoWriteCode;
        return is(DeviceEventText::WriteFail);
    }
    // A fresh value, so nothing a failed matcher wrote leaks into Other.
    return DeviceEventText{};
}
