/*
 * Tests registerKeyFromId, which reads the number after the first reg in an element id, and
 * firstDivWithClass, which finds the first div below an element whose class attribute is not
 * empty.
 */
#include "ZelConfig/RegisterSelection.h"

#include <gtest/gtest.h>

#include "PageBrowser.h"

TEST(RegisterSelection, KeyIsTheNumberAfterTheFirstReg)
{
    EXPECT_EQ(registerKeyFromId(L"reg12"), 12);
    EXPECT_EQ(registerKeyFromId(L"xreg7y"), 7);
    EXPECT_EQ(registerKeyFromId(L"ireg17_T"), 17);
    // 0xFFFF means no key: there is no reg, no digit right after it, or a number above 65535.
    EXPECT_EQ(registerKeyFromId(L"abc"), 0xFFFF);
    EXPECT_EQ(registerKeyFromId(L"reg"), 0xFFFF);
    EXPECT_EQ(registerKeyFromId(L"regx12"), 0xFFFF);
    EXPECT_EQ(registerKeyFromId(L"reg70000"), 0xFFFF) << "beyond 16 bits";
}

TEST(RegisterSelection, FirstDivWithAClass)
{
    PageBrowser page;
    page.show(L"<div id=list><span class=a>s</span><div>plain</div><div class=\"\">empty</div>"
              L"<div id=picked class=regsel>one</div><div class=regsel>two</div></div><div id=none><div></div></div>");
    EXPECT_EQ(firstDivWithClass(page.browser().getElementById(L"list", 1)).id(), L"picked");
    EXPECT_FALSE(firstDivWithClass(page.browser().getElementById(L"none", 1)));
    // A null element also yields an empty result.
    EXPECT_FALSE(firstDivWithClass(qv4::NtHtmlElement()));
}
