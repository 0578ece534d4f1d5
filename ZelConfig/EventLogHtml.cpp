/*
 * Renders device log records as HTML paragraphs in the order given. Each paragraph carries a level
 * class taken from the record's kind and an id taken from its key. When no record yields a line, a
 * single empty-log paragraph is returned instead.
 */
#include "ZelConfig/EventLogHtml.h"

#include "qv4/core/Format.h"
#include "qv4/core/NumberText.h"

namespace {

// An all-ones time word or event code marks a record with no data; such records are skipped.
constexpr std::uint32_t kNoTime = 0xFFFFFFFF;
constexpr std::uint8_t kNoEvent = 0xFF;

const wchar_t* levelClass(int kind)
{
    switch (kind) {
    case kLogKindNone:
        return L"log_dbg";
    case kLogKindTrace:
        return L"log_trace";
    case kLogKindNormal:
        return L"log_norm";
    case kLogKindOk:
        return L"log_ok";
    case kLogKindWarning:
        return L"log_warn";
    case kLogKindError:
        return L"log_err";
    default:
        // An unknown kind gets no level class, leaving only "logrec".
        return L"";
    }
}

} // namespace

std::wstring eventLogHtml(const std::vector<DeviceLogRecord>& records)
{
    std::wstring html;
    for (const DeviceLogRecord& record : records) {
        if (record.timeWord() == kNoTime || record.eventCode() == kNoEvent)
            continue;
        // Event texts are the program's own, made from numbers: no escaping.
        const std::wstring text = record.eventText();
        if (text.empty())
            continue;
        html += qv4::format(L"<p class=\"logrec %2\" id=\"lr%4\"><span class=\"logts\">%1</span>&nbsp;"
                            L"<span class=\"logtext\">%3</span></p>",
                            record.timeText(), levelClass(record.kind()), text,
                            qv4::decimalText(static_cast<std::int32_t>(record.m_key)));
    }
    return html.empty() ? std::wstring(L"<p class=\"logempty\">записей нет</p>") : html;
}
