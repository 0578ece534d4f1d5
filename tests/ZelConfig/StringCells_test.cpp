/*
 * Tests updateStringCells, which brings the page's string inputs (ids "strf_" and a string id) in
 * line with the strings the endpoint image holds. Each test shows a page, sets up the image
 * through withImage, calls updateStringCells with the page's backend and the fixture's endpoint
 * id, then checks each input's value, its readonly attribute and whether its class has errhilite.
 * A known string fills and unlocks a locked field, and an unsupported one shows a fixed text and
 * stays locked. A string no longer known empties and locks the field, and a field the user can
 * edit keeps its text and is only checked for length.
 */
#include "ZelConfig/StringCells.h"

#include <gtest/gtest.h>

#include "DeviceImageFixture.h"
#include "PageBrowser.h"

// The fixture gives withImage and m_endpointId; m_page holds the page whose inputs
// updateStringCells reads and changes.
class StringCellsTest : public DeviceImageFixture
{
protected:
    PageBrowser m_page;
};

TEST_F(StringCellsTest, ALockedFieldIsFilledOnceItsStringIsKnown)
{
    m_page.show(L"<input id=strf_11 readonly><input id=strf_21 readonly><input id=strf_22 readonly>"
                L"<input id=strf_x readonly>");
    withImage([](ZelEndpointBackend& e) {
        e.storeString(11, L"Котельная");
        e.markStringUnsupported(21);
    });
    updateStringCells(m_page.backend(), m_endpointId);

    EXPECT_EQ(m_page.element(L"strf_11").value(), L"Котельная");
    EXPECT_FALSE(m_page.element(L"strf_11").hasAttribute(L"readonly"));
    EXPECT_EQ(m_page.element(L"strf_21").value(), L"не поддерживается");
    EXPECT_TRUE(m_page.element(L"strf_21").hasAttribute(L"readonly")) << "the device does not keep it";
    // An id that holds no number after "strf_" names no string, so that input is left locked as
    // the page showed it.
    EXPECT_TRUE(m_page.element(L"strf_22").hasAttribute(L"readonly")) << "not read yet";
    EXPECT_TRUE(m_page.element(L"strf_x").hasAttribute(L"readonly"));
}

// The image was reset, or a write of the string failed: the device's text is
// no longer known, and the user's edit goes with it.
TEST_F(StringCellsTest, AFieldWhoseStringIsNoLongerKnownIsEmptiedAndLockedUntilItIsReadAgain)
{
    m_page.show(L"<input id=strf_21 readonly>");
    withImage([](ZelEndpointBackend& e) { e.storeString(21, L"device"); });
    updateStringCells(m_page.backend(), m_endpointId);
    // 200 characters are more than the string's room, so the field is marked errhilite; the mark
    // must be gone once the string is unread again.
    m_page.element(L"strf_21").setValue(std::wstring(200, L'x'));
    updateStringCells(m_page.backend(), m_endpointId);
    ASSERT_NE(m_page.element(L"strf_21").className().find(L"errhilite"), std::wstring::npos);

    withImage([](ZelEndpointBackend& e) { e.markStringUnread(21); });
    updateStringCells(m_page.backend(), m_endpointId);
    EXPECT_TRUE(m_page.element(L"strf_21").hasAttribute(L"readonly"));
    // The user's 200 characters are dropped with the mark: an unknown string leaves nothing to
    // check.
    EXPECT_EQ(m_page.element(L"strf_21").value(), L"");
    EXPECT_EQ(m_page.element(L"strf_21").className().find(L"errhilite"), std::wstring::npos);

    withImage([](ZelEndpointBackend& e) { e.storeString(21, L"again"); });
    updateStringCells(m_page.backend(), m_endpointId);
    EXPECT_FALSE(m_page.element(L"strf_21").hasAttribute(L"readonly"));
    EXPECT_EQ(m_page.element(L"strf_21").value(), L"again");
}

TEST_F(StringCellsTest, AnEditedFieldIsNeverOverwrittenAndIsCheckedForRoom)
{
    // Without readonly the field counts as edited, so the device's "device" must not replace the
    // typed text.
    m_page.show(L"<input id=strf_21>");
    m_page.element(L"strf_21").setValue(L"typed");
    withImage([](ZelEndpointBackend& e) { e.storeString(21, L"device"); });
    updateStringCells(m_page.backend(), m_endpointId);
    EXPECT_EQ(m_page.element(L"strf_21").value(), L"typed");
    EXPECT_EQ(m_page.element(L"strf_21").className().find(L"errhilite"), std::wstring::npos);

    // The same field is checked again on each update: too long marks it, and short enough at 122
    // clears the mark.
    m_page.element(L"strf_21").setValue(std::wstring(200, L'x'));
    updateStringCells(m_page.backend(), m_endpointId);
    EXPECT_NE(m_page.element(L"strf_21").className().find(L"errhilite"), std::wstring::npos);

    m_page.element(L"strf_21").setValue(L"short");
    updateStringCells(m_page.backend(), m_endpointId);
    EXPECT_EQ(m_page.element(L"strf_21").className().find(L"errhilite"), std::wstring::npos);
}
