/*
 * Tests how eventLogHtml turns device log records into HTML: one paragraph per shown record, with
 * a CSS class taken from the event's kind, and a single placeholder paragraph when no record is
 * shown. Records are built as raw bytes and passed through DeviceLogRecord::fromDevice. Event
 * codes are found by probing for a code with the wanted text and kind, so the tests follow
 * whatever event table is in use.
 */
#include "ZelConfig/EventLogHtml.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// A device record: packed time, sequence, event code, flags and parameters.
DeviceLogRecord record(std::uint32_t time, std::uint16_t sequence, std::uint8_t code)
{
    // Bytes after the flags stay zero, so the record has no parameters; time and sequence go in
    // little-endian, e.g. sequence 3 gives bytes 4 and 5 as 0x03 and 0x00.
    std::array<std::uint8_t, DeviceLogRecord::kSize> bytes{};
    bytes[0] = static_cast<std::uint8_t>(time);
    bytes[1] = static_cast<std::uint8_t>(time >> 8);
    bytes[2] = static_cast<std::uint8_t>(time >> 16);
    bytes[3] = static_cast<std::uint8_t>(time >> 24);
    bytes[4] = static_cast<std::uint8_t>(sequence);
    bytes[5] = static_cast<std::uint8_t>(sequence >> 8);
    bytes[6] = code;
    bytes[7] = DeviceLogRecord::kFlagPackedTime;
    return DeviceLogRecord::fromDevice(bytes.data());
}

// 2024-03-05 14:07:09 as a packed device time.
constexpr std::uint32_t kTime = 50u << 22 | 5u << 17 | 14u << 12 | 7u << 6 | 9u;

// The first event code with a text and the kind asked for; 0 when none.
std::uint8_t codeOfKind(int kind)
{
    // Codes 0 and 0xFF are never probed, so a result of 0 can only mean no code matched.
    for (int code = 1; code < 0xFF; ++code) {
        const DeviceLogRecord r = record(kTime, 1, static_cast<std::uint8_t>(code));
        if (!r.eventText().empty() && r.kind() == kind)
            return static_cast<std::uint8_t>(code);
    }
    return 0;
}

} // namespace

TEST(EventLogHtml, OneLinePerShownRecordWithItsLevelClassAndKey)
{
    const std::uint8_t ok = codeOfKind(kLogKindOk);
    ASSERT_NE(ok, 0);
    const DeviceLogRecord r = record(kTime, 3, ok);
    EXPECT_EQ(eventLogHtml({r}), L"<p class=\"logrec log_ok\" id=\"lr48\"><span class=\"logts\">" + r.timeText() +
                                     L"</span>&nbsp;<span class=\"logtext\">" + r.eventText() + L"</span></p>");
}

TEST(EventLogHtml, RecordsWithoutTimeEventOrTextAreLeftOut)
{
    const std::uint8_t ok = codeOfKind(kLogKindOk);
    std::uint8_t unknownCode = 0;
    for (int code = 1; code < 0xFF && unknownCode == 0; ++code) {
        if (record(kTime, 1, static_cast<std::uint8_t>(code)).eventText().empty())
            unknownCode = static_cast<std::uint8_t>(code);
    }
    ASSERT_NE(unknownCode, 0);
    // A log without a line to show says so.
    const std::wstring empty = L"<p class=\"logempty\">записей нет</p>";
    // Each record lacks one thing (a time of 0xFFFFFFFF, code 0xFF, a code with no text); once all
    // three are dropped, the output must equal the placeholder, just as an empty list does.
    EXPECT_EQ(eventLogHtml({record(0xFFFFFFFF, 1, ok), record(kTime, 2, 0xFF), record(kTime, 3, unknownCode)}), empty);
    EXPECT_EQ(eventLogHtml({}), empty);
}

TEST(EventLogHtml, EveryKindHasItsClass)
{
    const std::pair<int, const wchar_t*> kinds[] = {{kLogKindTrace, L"log_trace"}, {kLogKindNormal, L"log_norm"},
                                                    {kLogKindOk, L"log_ok"},       {kLogKindWarning, L"log_warn"},
                                                    {kLogKindError, L"log_err"},   {kLogKindNone, L"log_dbg"}};
    for (const auto& [kind, cssClass] : kinds) {
        const std::uint8_t code = codeOfKind(kind);
        if (code == 0)
            continue; // no event of that kind has a text
        // The closing quote is part of the search, so one class name cannot match another that
        // merely starts with it.
        EXPECT_NE(eventLogHtml({record(kTime, 1, code)}).find(std::wstring(L"logrec ") + cssClass + L"\""),
                  std::wstring::npos)
            << kind;
    }
}
