/*
 * Recognises a link's command word by trying each pattern in a fixed order, each time from the
 * start of the text, and returns the first match with any number it carries. Words tested with
 * equals must be the whole text, while the apply words and the numbered words match as prefixes.
 */
#include "ZelConfig/LinkCommand.h"

#include "qv4/core/TextCursor.h"

namespace {

using Cursor = qv4::TextCursor<wchar_t>;

constexpr uint32_t kMaxClockMinute = 59;

// A word the command text begins with, optionally followed by a 32-bit
// number; anything after the number is ignored.
bool matchNumbered(Cursor text, const wchar_t* word, LinkCommand& command)
{
    // The cursor is a copy, so a failed try leaves the caller's text whole for the next word.
    if (!text.skipLiteral(word))
        return false;
    command.hasNumber = text.parseUInt32(command.number);
    return true;
}

// word D ":" C, with C ending the text.
bool matchCoil(Cursor text, const wchar_t* word, LinkCommand& command)
{
    if (!text.skipLiteral(word) || !text.parseUInt32(command.number) || !text.skipChar(L':') ||
        !text.parseUInt16(command.coil) || !text.isEmpty())
        return false;
    command.hasNumber = true;
    return true;
}

} // namespace

LinkCommand parseLinkCommand(std::wstring_view text, bool monitor)
{
    static const struct {
        const wchar_t* word;
        LinkCommand::Kind kind;
    } applyWords[] = {
        {L"applyPins", LinkCommand::ApplyPins},
        {L"applyOutputs", LinkCommand::ApplyOutputs},
        {L"applyEthernet", LinkCommand::ApplyEthernet},
        {L"applySec", LinkCommand::ApplySecurity},
        {L"applyIdentifiers", LinkCommand::ApplyIdentifiers},
        {L"applySim", LinkCommand::ApplySim},
        {L"applyRConn", LinkCommand::ApplyResetConnection},
        {L"applyRFact", LinkCommand::ApplyResetFactory},
    };

    const Cursor cursor(text.data(), text.data() + text.size());
    LinkCommand command;
    // Each match returns a copy of the command built so far, with its kind set.
    const auto is = [&command](LinkCommand::Kind kind) {
        command.kind = kind;
        return command;
    };

    if (!monitor && cursor.equals(L"applyAlgo"))
        return is(LinkCommand::ApplyAlgo);
    if (cursor.equals(L"updateDevs"))
        return is(LinkCommand::UpdateDevs);
    if (matchNumbered(cursor, L"eraseConn", command))
        return is(LinkCommand::EraseConn);
    if (matchNumbered(cursor, L"delConn", command))
        return is(LinkCommand::DelConn);
    if (cursor.startsWith(L"rtcSync")) {
        // The number is the minute and the second of the clock written.
        Cursor rest = cursor;
        rest.skipLiteral(L"rtcSync");
        // Example: rtcSync alone has no number and is not malformed, and rtcSync30 has number 30.
        // rtcSync75 reads 75, but that is over 59, so hasNumber is false and malformed is true.
        const bool digits = !rest.isEmpty() && *rest.begin() >= L'0' && *rest.begin() <= L'9';
        command.hasNumber = rest.parseUInt32(command.number) && command.number <= kMaxClockMinute;
        command.malformed = digits && !command.hasNumber;
        return is(LinkCommand::RtcSync);
    }
    if (cursor.equals(L"readselfnum"))
        return is(LinkCommand::ReadSelfNum);
    if (cursor.equals(L"readbalance"))
        return is(LinkCommand::ReadBalance);
    // The monitor skips the apply words; each is matched as a prefix, so any text after it is
    // ignored.
    if (!monitor) {
        for (const auto& apply : applyWords) {
            if (cursor.startsWith(apply.word))
                return is(apply.kind);
        }
    }
    if (matchNumbered(cursor, L"scan", command))
        return is(LinkCommand::Scan);
    if (matchNumbered(cursor, L"cancel_", command))
        return is(LinkCommand::Cancel);
    if (matchCoil(cursor, L"COIL_ON_", command))
        return is(LinkCommand::CoilOn);
    // matchCoil may write number and coil before failing on COIL_ON_, so the command is cleared
    // before COIL_OFF_ is tried.
    command = {};
    if (matchCoil(cursor, L"COIL_OFF_", command))
        return is(LinkCommand::CoilOff);
    return LinkCommand{};
}
