/*
 * Checks parsePhoneNumberText, which fills a DialChars array with a text's dial characters, skips
 * spaces, brackets and hyphens, pads the rest with zeros and refuses any other character or more
 * than fourteen dial characters.
 */
#include "ZelConfig/PhoneNumberText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads the array up to its first zero, which c_str cuts at, so the padding is left out.
std::string kept(const DialChars& dial)
{
    return std::string(dial.data(), dial.size()).c_str();
}

} // namespace

TEST(PhoneNumberText, KeepsDialCharactersAndSkipsSeparators)
{
    DialChars dial;
    dial.fill('x');
    ASSERT_TRUE(parsePhoneNumberText(L"+7 (701) 123-45-67", dial));
    EXPECT_EQ(kept(dial), "+77011234567");
    // The twelve characters kept leave indexes 12 and 13 zeroed over the 'x' fill.
    EXPECT_EQ(dial[12], 0);
    EXPECT_EQ(dial[13], 0);

    ASSERT_TRUE(parsePhoneNumberText(L"*100#", dial));
    EXPECT_EQ(kept(dial), "*100#");

    dial.fill('x');
    ASSERT_TRUE(parsePhoneNumberText(L"", dial));
    EXPECT_EQ(dial, DialChars{});
}

TEST(PhoneNumberText, FourteenDialCharactersFitAndAFifteenthDoesNot)
{
    DialChars dial;
    ASSERT_TRUE(parsePhoneNumberText(L"12345678901234", dial));
    EXPECT_EQ(std::string(dial.data(), dial.size()), "12345678901234");
    EXPECT_FALSE(parsePhoneNumberText(L"123456789012345", dial));
    // Fifteen digits fail even with spaces between them.
    EXPECT_FALSE(parsePhoneNumberText(L"1234567 8901234 5", dial));
}

TEST(PhoneNumberText, RefusesOtherCharacters)
{
    DialChars dial;
    for (const wchar_t* text : {L"8-701-ABC", L"8.701", L"8\t701", L"8/701", L"номер"})
        EXPECT_FALSE(parsePhoneNumberText(text, dial)) << text;
}
