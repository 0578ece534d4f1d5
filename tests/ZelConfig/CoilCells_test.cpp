/*
 * Checks how coil cells are drawn as HTML and updated from cached coil values. Each cell shows on,
 * off or unknown. updateCoilCells fills every coil_<number> span from the cache, leaves other ids
 * alone and writes only cells whose content changed. renderCoilTable writes a row of output names
 * with their states and, when asked, a second row of on/off switch links. The fixture keeps the
 * cached values, and PageBrowser shows the page and records each innerHTML write.
 */
#include "ZelConfig/CoilCells.h"
#include "ZelConfig/CoilTable.h"

#include <gtest/gtest.h>

#include "DeviceImageFixture.h"
#include "PageBrowser.h"

namespace {

// ЗЕЛ Р10: four outputs from coil 701.
constexpr ModelCode kP10{'e', 0};

} // namespace

class CoilCellsTest : public DeviceImageFixture
{
protected:
    // ageMs sets how old the cached value is; a value cached 61000 ms ago is drawn as unknown.
    void cacheCoil(std::uint16_t coil, std::uint16_t value, std::uint32_t ageMs = 0)
    {
        cache(RegisterKind::Coil, coil, value, ageMs);
    }

    PageBrowser m_page;
};

TEST_F(CoilCellsTest, CoilCellStartsUnknown)
{
    EXPECT_EQ(coilCell(702), L"<span class=\"coil\" id=\"coil_702\"><div class=\"unk\">?</div></span>");
}

TEST_F(CoilCellsTest, CellsShowOnOffOrUnknownAndAreWrittenOnlyWhenChanged)
{
    m_page.show(coilCell(701) + coilCell(702) + coilCell(703) + L"<span id=coil_x>keep</span>");
    cacheCoil(701, 1);
    cacheCoil(702, 0);
    // Coil 703 is on but too old, so its cell must read "?" rather than "1".
    cacheCoil(703, 1, 61000);
    updateCoilCells(m_page.backend(), m_endpointId);
    EXPECT_EQ(m_page.element(L"coil_701").innerHtml(), L"<div class=\"on\">1</div>");
    EXPECT_EQ(m_page.element(L"coil_702").innerHtml(), L"<div class=\"off\">0</div>");
    EXPECT_EQ(m_page.element(L"coil_703").innerHtml(), L"<div class=\"unk\">?</div>") << "too old";
    EXPECT_EQ(m_page.element(L"coil_x").innerHtml(), L"keep");

    // The cache is unchanged, so a second update must leave every cell as it is and record no
    // innerHTML write.
    m_page.page().clearActions();
    updateCoilCells(m_page.backend(), m_endpointId);
    EXPECT_TRUE(m_page.page().actions(L"innerHTML").empty());
}

TEST_F(CoilCellsTest, TableShowsEveryOutputWithItsSwitches)
{
    giveModel(kP10);
    cacheCoil(701, 1);
    // Only 701 and 704 are cached, so RO2 and RO3 in the expected row stay unknown.
    cacheCoil(704, 0);
    m_page.show(L"<table id=coils></table>");
    // The fixture has no endpoint 2, so the table is left untouched.
    renderCoilTable(m_page.backend(), L"coils", 2, true); // no such endpoint: nothing
    EXPECT_TRUE(m_page.page().actions(L"innerHTML").empty());

    renderCoilTable(m_page.backend(), L"coils", m_endpointId, true);
    const std::wstring id = std::to_wstring(m_endpointId);
    std::wstring expected = L"<tr><td class=\"coil\">RO1<div class=\"on\">1</div></td>"
                            L"<td class=\"coil\">RO2<div class=\"unk\">?</div></td>"
                            L"<td class=\"coil\">RO3<div class=\"unk\">?</div></td>"
                            L"<td class=\"coil\">RO4<div class=\"off\">0</div></td></tr><tr>";
    // Each output gets an on and an off link keyed "endpoint:coil", for example "@COIL_ON_" + id +
    // ":701".
    for (int coil = 701; coil <= 704; ++coil) {
        const std::wstring key = id + L":" + std::to_wstring(coil);
        expected += L"<td><a href=\"@COIL_ON_" + key + L"\">[\u02C4]</a><br /><a href=\"@COIL_OFF_" + key +
                    L"\">[\u02C5]</a></td>";
    }
    expected += L"</tr>";
    const auto written = m_page.page().actions(L"innerHTML");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].value, expected);

    // The rows as a user sees them: names with states, then the switch links.
    const auto rows = m_page.element(L"coils").descendants(L"tr");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->descendants(L"td").size(), 4u);
    const auto links = rows[1]->descendants(L"a");
    ASSERT_EQ(links.size(), 8u);
    EXPECT_EQ(links[0]->attribute(L"href"), L"@COIL_ON_" + id + L":701");
    EXPECT_EQ(links[1]->attribute(L"href"), L"@COIL_OFF_" + id + L":701");

    m_page.page().clearActions();
    // With switches off, the table holds only the name row, and no COIL_ link appears.
    renderCoilTable(m_page.backend(), L"coils", m_endpointId, false);
    const auto plain = m_page.page().actions(L"innerHTML");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].value.find(L"COIL_"), std::wstring::npos);
    EXPECT_EQ(m_page.element(L"coils").descendants(L"tr").size(), 1u);
}
