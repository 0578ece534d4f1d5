/*
 * Tests the diagnostic value printers by capturing their output with a DiagRecorder. Integers and
 * characters print as decimal plus hex sized to their type, and characters print quoted only when
 * printable. Pointers print as "#" with eight hex digits, and text pointers add the text.
 * printDiagSized picks a printer from a byte size. Without a recorder, printDiag writes to stdout.
 */
#include "qv4/core/DiagPrint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "qv4/core/DiagRecorder.h"

namespace {

// The recorder lives only during the call, so each capture starts empty and the defaults come back
// afterwards.
std::string printedBy(const std::function<void()>& print)
{
    DiagRecorder recorder;
    print();
    return recorder.printed;
}

// Builds the address text the printers are expected to use: the low 32 bits as eight upper-case
// hex digits.
std::string hexAddress(const void* p)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

TEST(DiagPrint, ValuePrinters)
{
    struct Case {
        std::function<void()> print;
        std::string expected;
    };
    // The hex part has as many digits as the type is wide, e.g. short -1 is #ffff and int -16 is
    // #fffffff0. A char of 0xC0 prints as 192, not as a negative value. bool and floating types
    // print without hex, and the NUL wide character prints only as '\0'.
    const Case cases[] = {
        {[] { qv4::printDiagValue(static_cast<signed char>(-2)); }, "-2 (#fe)"},
        {[] { qv4::printDiagValue('A'); }, "'A' (#41)"},
        {[] { qv4::printDiagValue('\n'); }, "10 (#0a)"},
        {[] { qv4::printDiagValue(static_cast<char>(0xC0)); }, "192 (#c0)"},
        {[] { qv4::printDiagValue(static_cast<unsigned char>(200)); }, "200 (#c8)"},
        {[] { qv4::printDiagValue(static_cast<short>(-1)); }, "-1 (#ffff)"},
        {[] { qv4::printDiagValue(static_cast<unsigned short>(10)); }, "10 (#000a)"},
        {[] { qv4::printDiagValue(-16); }, "-16 (#fffffff0)"},
        {[] { qv4::printDiagValue(255u); }, "255 (#ff)"},
        {[] { qv4::printDiagValue(-1L); }, "-1 (#ffffffffffffffff)"},
        {[] { qv4::printDiagValue(INT64_MIN); }, "-9223372036854775808 (#8000000000000000)"},
        {[] { qv4::printDiagValue(UINT64_MAX); }, "18446744073709551615 (#ffffffffffffffff)"},
        {[] { qv4::printDiagValue(true); }, "1"},
        {[] { qv4::printDiagValue(0.5f); }, "0.5"},
        {[] { qv4::printDiagValue(1e20); }, "1e+20"},
        {[] { qv4::printDiagValue(2.5L); }, "2.5"},
        {[] { qv4::printDiagValue(L'\0'); }, "'\\0'"},
        {[] { qv4::printDiagValue(L'\t'); }, "9 (#09)"},
        {[] { qv4::printDiagValue(L'z'); }, "'z' (#7a)"},
        {[] { qv4::printDiagValue(static_cast<const void*>(nullptr)); }, "#00000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printedBy(c.print), c.expected);
}

TEST(DiagPrint, TextPointersShowAddressAndText)
{
    const char* narrow = "abc";
    const wchar_t* wide = L"xyz";
    // The char* printer is expected to show the same address as the void* printer, then a space
    // and the text.
    EXPECT_EQ(printedBy([&] { qv4::printDiagValue(narrow); }),
              "#" + printedBy([&] { qv4::printDiagValue(static_cast<const void*>(narrow)); }).substr(1) + " abc");
    EXPECT_EQ(printedBy([&] { qv4::printDiagValue(wide); }).substr(0, 1), "#");
    EXPECT_TRUE(printedBy([&] { qv4::printDiagValue(wide); }).ends_with(" xyz"));
}

TEST(DiagPrint, BytesDumpRowsOfSixteenWithCharacters)
{
    unsigned char bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<unsigned char>(i < 16 ? 'A' + i : i - 16);
    bytes[1] = 0x0A;

    // Each row holds the address, sixteen hex bytes with an extra space after the eighth, then "|
    // " and the characters. The 4-byte last row is padded with 12 * 3 spaces for the missing
    // bytes, plus one for the group gap and one before '|', and 12 spaces after its characters.
    const std::string expected = "\n " + hexAddress(bytes) +
                                 ": 41 0A 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50 | A.CDEFGHIJKLMNOP"
                                 "\n " + hexAddress(bytes + 16) +
                                 ": 00 01 02 03" + std::string(12 * 3 + 2, ' ') + "| ...." + std::string(12, ' ') +
                                 "\n";
    EXPECT_EQ(printedBy([&] { qv4::printDiagBytes(bytes, sizeof bytes); }), expected);
}

TEST(DiagPrint, SizedValuesChooseTheirPrinter)
{
    // -2 as int64 has 0xfe as its lowest byte. Size 1 prints that byte unsigned as 254, and sizes
    // 2, 4 and 8 print signed -2. Any other size falls back to the byte dump.
    const int64_t value = -2;
    const unsigned char three[3] = {1, 2, 3};
    EXPECT_EQ(printedBy([] { qv4::printDiagSized(nullptr, 4); }), "<nullptr>");
    EXPECT_EQ(printedBy([&] { qv4::printDiagSized(&value, 1); }), "254 (#fe)");
    EXPECT_EQ(printedBy([&] { qv4::printDiagSized(&value, 2); }), "-2 (#fffe)");
    EXPECT_EQ(printedBy([&] { qv4::printDiagSized(&value, 4); }), "-2 (#fffffffe)");
    EXPECT_EQ(printedBy([&] { qv4::printDiagSized(&value, 8); }), "-2 (#fffffffffffffffe)");
    EXPECT_EQ(printedBy([&] { qv4::printDiagSized(three, 3); }),
              printedBy([&] { qv4::printDiagBytes(three, 3); }));
}

TEST(DiagPrint, DefaultPrinterWritesToStandardOutput)
{
    testing::internal::CaptureStdout();
    const int result = qv4::printDiag("%s=%d", "x", 42);
    // stdout is buffered, so it is flushed before the capture is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "x=42");
    // The result is the number of characters written, like printf: "x=42" is 4.
    EXPECT_EQ(result, 4);
}

}  // namespace
