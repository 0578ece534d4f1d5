/*
 * Tests FixedText, a fixed-size character buffer. Its last byte holds the count of free bytes, and
 * that count reaches 0 when the buffer is full, so the text stays terminated. Every append stops
 * silently at capacity, and decimal output is cut from its tail.
 */
#include "qv4/core/FixedText.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using qv4::FixedText;

TEST(FixedText, NewBufferIsEmptyWithAllBytesFree)
{
    // Size 10 leaves 9 bytes for text, and byte 9 stores that count of 9.
    const FixedText<10> text;
    EXPECT_STREQ(text.cStr(), "");
    EXPECT_EQ(text.freeCount(), 9u);
    EXPECT_EQ(text.cStr()[9], 9);
}

TEST(FixedText, TextThatDoesNotFitIsCutAndLastByteTerminates)
{
    FixedText<10> text;
    // Returns the resulting length: only 9 of the 12 characters fit, and the free count of zero
    // now serves as the terminator.
    EXPECT_EQ(text.appendCStr("abcdefghijkl"), 9u);
    EXPECT_STREQ(text.cStr(), "abcdefghi");
    EXPECT_EQ(text.cStr()[9], '\0');
    EXPECT_EQ(text.freeCount(), 0u);

    // The buffer is full, so these appends change nothing.
    text.appendChar('z');
    text.appendHex2(0xFF);
    text.appendDecimal(1, 0);
    EXPECT_STREQ(text.cStr(), "abcdefghi");
}

TEST(FixedText, AppendsKeepTheTextTerminatedAndCountFreeBytes)
{
    FixedText<24> text;
    text.appendChar('a');
    text.appendChar('\0');
    // The appended '\0' added nothing, and 3 is the whole text length "abc". Size 24 minus 1 minus
    // 3 leaves 20 free.
    EXPECT_EQ(text.appendCStr("bc"), 3u);
    EXPECT_STREQ(text.cStr(), "abc");
    EXPECT_EQ(text.freeCount(), 20u);
    EXPECT_EQ(text.cStr()[23], 20);
}

TEST(FixedText, DecimalWithMinimumWidth)
{
    struct Case {
        uint32_t value;
        uint64_t minWidth;
        const char* expected;
    } cases[] = {
        {7, 2, "07"},
        {123, 2, "123"},
        {0, 0, "0"},
        {0, 3, "000"},
        {4294967295u, 0, "4294967295"},
        {5, 12, "000000000005"},
    };
    for (const Case& c : cases) {
        FixedText<24> text;
        text.appendDecimal(c.value, c.minWidth);
        EXPECT_STREQ(text.cStr(), c.expected) << c.value << " width " << c.minWidth;
    }
}

TEST(FixedText, DecimalIsCutAtItsTail)
{
    FixedText<10> text;
    text.appendCStr("1234567");
    // Only two bytes are free, so the leading "20" of 2023 is kept.
    text.appendDecimal(2023, 4);
    EXPECT_STREQ(text.cStr(), "123456720");

    FixedText<4> padded;
    // A huge minimum width is cut at capacity, giving three zeros.
    padded.appendDecimal(9, UINT64_MAX);
    EXPECT_STREQ(padded.cStr(), "000");
}

TEST(FixedText, Hex2IsUpperCaseHighNibbleFirst)
{
    FixedText<16> text;
    text.appendHex2(0x0F);
    text.appendHex2(0xA0);
    text.appendHex2(0x00);
    EXPECT_STREQ(text.cStr(), "0FA000");
}

} // namespace
