/*
 * Formats a device clock reading as page HTML. A missing reading gives one of two italic notes,
 * chosen by whether the hardware block is loaded and marks the clock disabled. A present reading
 * is built in a fixed 24-character buffer and widened, and the stop warning goes in front last.
 */
#include "ZelConfig/DeviceClockText.h"

#include "qv4/core/FixedText.h"
#include "qv4/core/StringRef.h"

std::wstring deviceClockHtml(const RtcBlock* clock, bool stopped, const HwareBlock& hardware)
{
    if (clock == nullptr) {
        if (hardware.isLoaded() && hardware.isClockDisabled())
            return L"<i>часы отключены</i>";
        return L"<i>время не установлено</i>";
    }
    qv4::FixedText<24> text;
    text.appendCStr("20");
    // Width 2 pads to two digits: yearSince2000 23 after the literal "20" gives "2023", and month
    // 3 gives "03".
    text.appendDecimal(clock->yearSince2000(), 2);
    text.appendChar('/');
    text.appendDecimal(clock->month(), 2);
    text.appendChar('/');
    text.appendDecimal(clock->day(), 2);
    text.appendChar(' ');
    text.appendDecimal(clock->hour(), 2);
    text.appendChar(':');
    text.appendDecimal(clock->minute(), 2);
    std::wstring html = qv4::StringRef(text.cStr()).toWString();
    if (stopped)
        html.insert(0, L"<i class=\"errtext\">часы остановились</i> ");
    return html;
}
