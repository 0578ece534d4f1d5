/*
 * Tests registerCell, which builds the placeholder div of a register, and updateRegisterCells,
 * which fills a page's cells from the cached readings of one endpoint. The fixture caches values,
 * and PageBrowser shows the markup and records each write the page receives. The tests check the
 * text and class chosen per type code, and that a second pass with unchanged values writes
 * nothing. They also check that unusual unit bytes and a place prefix still address their cell,
 * and that an endpoint id without a device leaves the page untouched.
 */
#include "ZelConfig/RegisterCells.h"

#include <gtest/gtest.h>

#include "DeviceImageFixture.h"
#include "PageBrowser.h"

TEST(RegisterCell, IdCarriesKindKeyAndTypeCode)
{
    // The id is ireg or hreg by the bool, then the key, then an underscore and the type code
    // unless that code is 0; a place, when given, comes first with a colon, as in alg3:ireg17_T.
    EXPECT_EQ(registerCell(5, false, 'T'), L"<div id=\"ireg5_T\" class=\"expired\">&nbsp;&nbsp;</div>");
    EXPECT_EQ(registerCell(1204, true, 0), L"<div id=\"hreg1204\" class=\"expired\">&nbsp;&nbsp;</div>");
    EXPECT_EQ(registerCell(17, false, 'T', L"alg3"), L"<div id=\"alg3:ireg17_T\" class=\"expired\">&nbsp;&nbsp;</div>");
}

class RegisterCellsTest : public DeviceImageFixture
{
protected:
    std::wstring text(const wchar_t* id) { return m_page.element(id).innerText(); }
    std::wstring cssClass(const wchar_t* id) { return m_page.element(id).className(); }

    PageBrowser m_page;
};

TEST_F(RegisterCellsTest, CellsShowTheCachedValuesByTheirTypeCode)
{
    // The last two cells must be left alone: iregX has no number after the prefix, and xireg5 does
    // not start with it.
    m_page.show(L"<div id=ireg5_T class=expired>x</div><div id=ireg7_C class=expired></div>"
                L"<div id=ireg3_h class=expired></div><div id=ireg9 class=expired></div>"
                L"<div id=hreg1 class=expired></div><div id=ireg8 class=expired></div>"
                L"<div id=ireg10 class=expired></div><div id=ireg11 class=expired></div>"
                L"<div id=iregX class=expired>keep</div><div id=xireg5 class=keep>keep</div>");
    cacheInput(5, 35268);
    cacheInput(7, 0);
    cacheInput(3, 101);
    // 9000 makes the reading 9 s old, as the check below says: its text is kept but its class
    // turns expired.
    cacheInput(9, 1234, 9000);
    cache(RegisterKind::HoldingRegister, 1, 42);
    // 0xFFFF stands for no value and shows as --.
    cacheInput(8, 0xFFFF);
    // 61000, 61 s old, is treated as no reading at all, so the cell reads -- with class unk.
    cacheInput(10, 77, 61000);
    // Register 11 was never read.

    updateRegisterCells(m_page.backend(), m_endpointId);

    EXPECT_EQ(text(L"ireg5_T"), L"25.0\u00B0C");
    EXPECT_EQ(cssClass(L"ireg5_T"), L"tmp");
    EXPECT_EQ(text(L"ireg7_C"), L"Разрыв (0)");
    EXPECT_EQ(cssClass(L"ireg7_C"), L"on");
    EXPECT_EQ(text(L"ireg3_h"), L"--");
    EXPECT_EQ(cssClass(L"ireg3_h"), L"unk");
    EXPECT_EQ(text(L"ireg9"), L"1234");
    EXPECT_EQ(cssClass(L"ireg9"), L"expired") << "9 s old";
    EXPECT_EQ(text(L"hreg1"), L"42");
    EXPECT_EQ(cssClass(L"hreg1"), L"reg");
    EXPECT_EQ(text(L"ireg8"), L"--") << "0xFFFF: no value";
    EXPECT_EQ(text(L"ireg10"), L"--") << "61 s old counts as absent";
    EXPECT_EQ(cssClass(L"ireg10"), L"unk");
    EXPECT_EQ(text(L"ireg11"), L"--");
    EXPECT_EQ(text(L"iregX"), L"keep") << "no key";
    EXPECT_EQ(cssClass(L"xireg5"), L"keep") << "the prefix starts the id";
}

TEST_F(RegisterCellsTest, OnlyWhatChangedIsWritten)
{
    m_page.show(L"<div id=ireg5_T class=expired></div><div id=ireg6 class=expired></div>");
    cacheInput(5, 35268);
    cacheInput(6, 1);
    updateRegisterCells(m_page.backend(), m_endpointId);

    // Clearing the record lets the next update prove that nothing is written when no cached value
    // changed.
    m_page.page().clearActions();
    updateRegisterCells(m_page.backend(), m_endpointId);
    EXPECT_TRUE(m_page.page().actions().empty());

    cacheInput(6, 2);
    updateRegisterCells(m_page.backend(), m_endpointId);
    // Only ireg6 went from 1 to 2, so a single innerText write is expected and its class is not
    // written again.
    ASSERT_EQ(m_page.page().actions().size(), 1u);
    EXPECT_EQ(m_page.page().actions()[0].target, L"ireg6");
    EXPECT_EQ(m_page.page().actions()[0].operation, L"innerText");
}

TEST_F(RegisterCellsTest, AnyUnitByteAndASecondPlaceKeepTheCellWhole)
{
    // The unit byte comes from the device; a second cell of a register
    // carries its place before the id.
    m_page.show(registerCell(5, false, '"') + registerCell(6, false, '&') + registerCell(7, false, '<') +
                registerCell(5, false, 'D', L"alg1") + registerCell(5, false, ':', L"alg2"));
    for (std::uint16_t key : {5, 6, 7})
        cacheInput(key, 1234);
    updateRegisterCells(m_page.backend(), m_endpointId);
    // Quote, ampersand, '<' and ':' stay raw in these ids, so each cell built by registerCell is
    // found again under exactly that id.
    for (const wchar_t* id : {L"ireg5_\"", L"ireg6_&", L"ireg7_<", L"alg2:ireg5_:"}) {
        EXPECT_EQ(text(id), L"1234") << id;
        EXPECT_EQ(cssClass(id), L"reg") << id;
    }
    // Type D shows 1 for any nonzero value, so 1234 reads as 1 in the alg1 cell.
    EXPECT_EQ(text(L"alg1:ireg5_D"), L"1");
}

TEST_F(RegisterCellsTest, ADeviceWithoutConnectionLeavesThePageAlone)
{
    m_page.show(L"<div id=ireg5_T class=expired>x</div>");
    cacheInput(5, 35268);
    // No device has this id, so no cell may change even though register 5 is cached.
    updateRegisterCells(m_page.backend(), m_endpointId + 1000);
    EXPECT_EQ(text(L"ireg5_T"), L"x");
    EXPECT_TRUE(m_page.page().actions().empty());
}
