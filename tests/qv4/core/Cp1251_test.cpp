/*
 * Checks the fixed Windows-1251 conversion against the system's own conversion, in both directions
 * for all 256 byte values, and checks that characters outside the code page narrow to '?'.
 */
#include "qv4/core/Cp1251.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(Cp1251, TableAgreesWithTheSystemCodePage)
{
    for (int byte = 0; byte < 256; ++byte) {
        const char narrow = static_cast<char>(byte);
        wchar_t expected = 0;
        // Code page 1251 is named explicitly, so the reference does not depend on the ANSI code
        // page.
        ASSERT_EQ(MultiByteToWideChar(1251, 0, &narrow, 1, &expected, 1), 1);
        EXPECT_EQ(qv4::cp1251ToWide(narrow), expected) << "byte " << byte;
        EXPECT_EQ(qv4::cp1251FromWide(expected), narrow) << "byte " << byte;
    }
}

TEST(Cp1251, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    // Includes a lone surrogate of each kind and U+FFFD; none of them has a Windows-1251 byte.
    for (wchar_t unit : {L'\u0100', L'\u2713', L'\u00C0', wchar_t{0xD83D}, wchar_t{0xDD12}, L'\uFFFD'})
        EXPECT_EQ(qv4::cp1251FromWide(unit), '?') << static_cast<int>(unit);
}

}  // namespace
