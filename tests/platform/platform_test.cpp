// The build and test harness rely on these facts of the target platform:
// UTF-16 wide characters and the Russian ANSI code page under wine.
#include <gtest/gtest.h>
#include <windows.h>

TEST(Platform, WideCharactersAreUtf16Units)
{
    static_assert(sizeof(wchar_t) == 2);
    EXPECT_EQ(sizeof(L"Ж") / sizeof(wchar_t), 2u);
}

TEST(Platform, AnsiCodePageIsRussian)
{
    EXPECT_EQ(GetACP(), 1251u);
}
