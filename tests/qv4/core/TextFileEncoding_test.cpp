/*
 * Checks textFileAsUtf8, which takes the raw bytes of a text file, writes them as UTF-8 into an
 * output string and returns false when it refuses them. The first test feeds one text in each form
 * a byte order mark can announce and expects the same UTF-8 back. The second feeds broken UTF-16
 * and expects false with the output emptied.
 */
#include "qv4/core/TextFileEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextFileEncoding, ReadsWhatTheByteOrderMarkAnnounces)
{
    // "a=Ж€😀": one, two, three and four bytes in UTF-8.
    const std::string utf8 = "a=\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80";
    const struct {
        const char* form;
        std::string bytes;
    } cases[] = {
        {"no mark", utf8},
        {"UTF-8 mark", "\xEF\xBB\xBF" + utf8},
        {"UTF-16 little-endian", std::string("\xFF\xFE" "a\0=\0\x16\x04\xAC\x20\x3D\xD8\x00\xDE", 14)},
        {"UTF-16 big-endian", std::string("\xFE\xFF" "\0a\0=\x04\x16\x20\xAC\xD8\x3D\xDE\x00", 14)},
        {"a mark alone", "\xEF\xBB\xBF"},
    };
    for (const auto& c : cases) {
        std::string text = "stale";
        EXPECT_TRUE(qv4::textFileAsUtf8(c.bytes, text)) << c.form;
        // A file holding only the UTF-8 mark is accepted and gives empty text; every other case
        // must give the unmarked UTF-8 bytes, so both UTF-16 byte orders are converted back to
        // them.
        EXPECT_EQ(text, c.bytes == "\xEF\xBB\xBF" ? std::string() : utf8) << c.form;
    }
}

TEST(TextFileEncoding, Utf16ThatIsNotWholeTextIsRefused)
{
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"half a unit at the end", std::string("\xFF\xFE" "a\0=", 5)},
        {"a high surrogate without its pair", std::string("\xFF\xFE" "\x3D\xD8" "a\0", 6)},
        {"a low surrogate alone", std::string("\xFE\xFF" "\xDE\x00", 4)},
        {"a NUL", std::string("\xFF\xFE" "a\0\0\0b\0", 8)},
    };
    for (const auto& c : cases) {
        std::string text = "stale";
        EXPECT_FALSE(qv4::textFileAsUtf8(c.bytes, text)) << c.what;
        // The output starts as "stale", so this checks that failure clears it rather than keeping
        // old content or a partial result.
        EXPECT_EQ(text, "") << c.what;
    }
}

}  // namespace
