/*
 * Checks registerDisplay, which turns a type code and an optional cached reading into the text and
 * CSS class of a register cell. A table covers each type code and the 0xFFFF no-value marker at
 * age 0. A second test covers a missing reading and the age at which a value expires.
 */
#include "ZelConfig/RegisterDisplay.h"

#include <gtest/gtest.h>

namespace {

// One row: type code and raw value in, expected text and class out.
struct Case {
    wchar_t typeCode;
    std::uint16_t value;
    const wchar_t* text;
    const wchar_t* cssClass;
};

} // namespace

TEST(RegisterDisplay, TypeCodeChoosesTextAndClass)
{
    const Case cases[] = {
        {L'T', 35268, L"25.0\u00B0C", L"tmp"},
        {L'T', 32818, L"0.5\u00B0C", L"tmp"},
        {L'T', 32718, L"-0.4\u00B0C", L"tmp"},
        {L'T', 32273, L"-4.9\u00B0C", L"tmp"},
        {L'T', 32714, L"-0.4\u00B0C", L"tmp"}, // -49 tenths truncate toward zero: -4
        {L'T', 32763, L"0.0\u00B0C", L"tmp"},
        {L'C', 0, L"Разрыв (0)", L"on"},
        {L'C', 1, L"OK (1)", L"off"},
        {L'K', 0, L"OK (0)", L"off"},
        {L'K', 7, L"Удар (1)", L"on"},
        {L'D', 0, L"0", L"reg"},
        {L'D', 5, L"1", L"reg"},
        {L'h', 101, L"--", L"unk"},
        {L'h', 55, L"55%", L"hum"},
        {L'H', 100, L"100%", L"hum"},
        {L'1', 0, L"0%", L"hum"},
        {L'%', 512, L"50.0%", L"reg"},
        {L'G', 1023, L"100.0%", L"reg"},
        {L'F', 0, L"0.0%", L"reg"},
        {L'V', 1023, L"5.000V", L"reg"},
        {L'V', 0, L"0.000V", L"reg"},
        {L'R', 230, L"230V", L"rms"},
        {L'x', 12, L"--", L"unk"},
        {0, 1234, L"1234", L"reg"},
        {L'Q', 7, L"7", L"reg"},
        {L'T', 0xFFFF, L"--", L"unk"},
        {0, 0xFFFF, L"--", L"unk"},
    };
    for (const Case& c : cases) {
        // The second field is 0, so every row is fresh and only the type code and value decide the
        // result.
        const RegisterReading reading{c.value, 0};
        const RegisterDisplay display = registerDisplay(c.typeCode, &reading);
        // The code is cast to int so the failure message prints it as a number.
        EXPECT_EQ(display.text, c.text) << static_cast<int>(c.typeCode) << " " << c.value;
        EXPECT_EQ(display.cssClass, c.cssClass) << static_cast<int>(c.typeCode) << " " << c.value;
    }
}

TEST(RegisterDisplay, UncachedIsUnknownAndOldValuesExpire)
{
    // A null reading means the register was never read; it shows as unknown.
    EXPECT_EQ(registerDisplay(L'T', nullptr).text, L"--");
    EXPECT_EQ(registerDisplay(L'T', nullptr).cssClass, L"unk");

    // 8000 is still fresh and 8001 has expired, so the limit is inclusive at 8000.
    const RegisterReading fresh{1234, 8000};
    EXPECT_EQ(registerDisplay(0, &fresh).cssClass, L"reg");
    const RegisterReading stale{1234, 8001};
    EXPECT_EQ(registerDisplay(0, &stale).text, L"1234") << "the text stays";
    EXPECT_EQ(registerDisplay(0, &stale).cssClass, L"expired");
    const RegisterReading staleUnknown{101, 9000};
    // A value that already shows as unknown keeps the unk class when old; expiry does not replace
    // it.
    EXPECT_EQ(registerDisplay(L'h', &staleUnknown).cssClass, L"unk") << "unknown stays unknown";
}
