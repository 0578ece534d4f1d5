/*
 * Tests ByteCursor, a read cursor over a byte range that range() builds from hexBytes() text. The
 * tests cover reads in both byte orders, consuming a byte only on a match, skips and seeks that
 * stay inside the range, and trimming of blanks or a given byte. Each test checks the cursor
 * through its public cur and end pointers, size(), or hexText() of the bytes still ahead.
 */
#include <gtest/gtest.h>

#include "ZelHost/ByteCursor.h"
#include "ModbusTestBytes.h"

using namespace modbustest;

TEST(ByteCursor, ReadsInBothByteOrdersAndStopsAtTheEnd)
{
    const Bytes bytes = hexBytes("12 34 56 78 9A");
    ByteCursor c = range(bytes);
    std::uint16_t value = 0;
    // The big-endian read of 12 34 gives 0x1234; the little-endian read of the next pair, 56 78,
    // gives 0x7856.
    ASSERT_TRUE(c.readU16be(value));
    EXPECT_EQ(value, 0x1234);
    ASSERT_TRUE(c.readU16le(value));
    EXPECT_EQ(value, 0x7856);
    // With one byte left, both 16-bit reads fail without moving the cursor or writing to value, so
    // value keeps 0x7856 and size() stays 1.
    EXPECT_FALSE(c.readU16be(value));
    EXPECT_FALSE(c.readU16le(value));
    EXPECT_EQ(value, 0x7856);
    EXPECT_EQ(c.size(), 1u);
    // The argument of readU8 is returned only when no byte is left, so 7 comes back only after the
    // end has been reached.
    EXPECT_EQ(c.readU8(7), 0x9A);
    EXPECT_TRUE(c.atEnd());
    EXPECT_EQ(c.readU8(7), 7);
    EXPECT_EQ(c.readU8(), 0);
    EXPECT_EQ(c.cur, c.end);
}

TEST(ByteCursor, ExpectConsumesOnlyAMatch)
{
    const Bytes bytes = hexBytes("AA BB");
    ByteCursor c = range(bytes);
    // A mismatch returns false and consumes nothing, so peekIs still sees AA.
    EXPECT_FALSE(c.expect(0xBB));
    EXPECT_TRUE(c.peekIs(0xAA));
    EXPECT_TRUE(c.expect(0xAA));
    EXPECT_TRUE(c.expect(0xBB));
    // At the end peekIs is false and expect fails, whatever byte is asked for.
    EXPECT_FALSE(c.peekIs(0xBB));
    EXPECT_FALSE(c.expect(0xBB));
}

TEST(ByteCursor, SkipAndSeekStayInsideTheRange)
{
    const Bytes bytes = hexBytes("00 01 02 03 04");
    ByteCursor c = range(bytes);
    c.skip(0);
    // Zero and negative skips leave the cursor at the start; it never moves backwards.
    c.skip(-3);
    EXPECT_EQ(c.cur, bytes.data());
    c.skip(2);
    // Reading 02 moves the cursor to offset 3, which is where the following backward seek leaves
    // it.
    EXPECT_EQ(c.readU8(), 2);
    c.seek(bytes.data());                 // behind the cursor: ignored
    EXPECT_EQ(c.cur, bytes.data() + 3);
    c.seek(bytes.data() + 5);             // the end itself is allowed
    EXPECT_TRUE(c.atEnd());
    c = range(bytes);
    c.seek(bytes.data() + 6);             // past the end: ignored
    EXPECT_EQ(c.cur, bytes.data());
    // An oversized skip stops at the end, while an out-of-range seek is ignored.
    c.skip(99);
    EXPECT_EQ(c.cur, c.end);
    EXPECT_EQ(c.size(), 0u);
}

TEST(ByteCursor, Trims)
{
    // Each row gives an input, the trim to apply as a capture-less lambda converted to a function
    // pointer, and the bytes expected to remain.
    struct Case
    {
        const char* input;
        void (*trim)(ByteCursor&);
        const char* expected;
    };
    // As the rows show, blank trimming removes 20, 09, 0D, 0A and 01 but stops at 00 and at 21
    // (decimal 33), and trimLeading or trimTrailing removes only its given byte; input made only
    // of trimmed bytes ends empty.
    const Case cases[] = {
        {"20 09 41 20 42 0D 0A", [](ByteCursor& c) { c.trimLeadingBlanks(); }, "41 20 42 0D 0A"},
        {"20 09 41 20 42 0D 0A", [](ByteCursor& c) { c.trimTrailingBlanks(); }, "20 09 41 20 42"},
        {"01 20 00 41", [](ByteCursor& c) { c.trimLeadingBlanks(); }, "00 41"},  // NUL stops
        {"41 00 20 20", [](ByteCursor& c) { c.trimTrailingBlanks(); }, "41 00"},
        {"21 20", [](ByteCursor& c) { c.trimLeadingBlanks(); }, "21 20"},        // 33 stops
        {"20 20", [](ByteCursor& c) { c.trimLeadingBlanks(); }, ""},
        {"00 00 41 00", [](ByteCursor& c) { c.trimLeading(0); }, "41 00"},
        {"41 00 FF FF", [](ByteCursor& c) { c.trimTrailing(0xFF); }, "41 00"},
        {"FF FF", [](ByteCursor& c) { c.trimTrailing(0xFF); }, ""},
    };
    for (const Case& tc : cases) {
        const Bytes bytes = hexBytes(tc.input);
        ByteCursor c = range(bytes);
        tc.trim(c);
        // The input text is streamed so that a failure names its row.
        EXPECT_EQ(hexText(c), tc.expected) << tc.input;
    }
}
