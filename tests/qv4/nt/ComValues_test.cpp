// COM value holders: strings, VARIANTs and interface queries.
#include "qv4/core/StringRef.h"
#include "qv4/nt/Bstr.h"
#include "qv4/nt/ComPtr.h"
#include "qv4/nt/NtHtmlElement.h"
#include "qv4/nt/Variant.h"
#include "support/dom/PageDocument.h"

#include <gtest/gtest.h>

using qv4::Bstr;
using qv4::StringRef;
using qv4::Variant;

TEST(Bstr, TextBecomesACopyInAComString)
{
    // A null StringRef gives a null Bstr, while an empty one gives a valid string of length 0.
    EXPECT_FALSE(StringRef().toBstr());

    const Bstr empty = StringRef::fromCStr("").toBstr();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty.length(), 0u);

    // The count of 3 sets the BSTR length, so the embedded NUL does not shorten the string.
    const wchar_t withNul[] = {L'a', L'\0', L'b'};
    const Bstr counted = StringRef::fromWChars(withNul, 3).toBstr();
    EXPECT_EQ(counted.length(), 3u);
    // Read back up to the first NUL.
    EXPECT_EQ(counted.toWString(), L"a");

    // Narrow text is converted to wide characters, and fromChars takes only the given count of
    // chars.
    EXPECT_EQ(StringRef::fromCStr("\xC0\xE1").toBstr().toWString(), L"\u0410\u0431");
    EXPECT_EQ(StringRef::fromChars("abc", 2).toBstr().toWString(), L"ab");
    EXPECT_EQ(StringRef(L"wide").toBstr().toWString(), L"wide");
}

TEST(Variant, HoldsBooleansAndNumbers)
{
    EXPECT_EQ(Variant().type(), VT_EMPTY);
    EXPECT_EQ(Variant(true).type(), VT_BOOL);
    EXPECT_EQ(Variant(true).raw().boolVal, VARIANT_TRUE);
    EXPECT_EQ(Variant(false).raw().boolVal, VARIANT_FALSE);
    EXPECT_EQ(Variant(uint32_t{7}).type(), VT_UI4);
    EXPECT_EQ(Variant::fromInt32(-3).raw().lVal, -3);
}

TEST(Variant, ReadsAsText)
{
    EXPECT_EQ(Variant(true).toString(), L"True");
    EXPECT_EQ(Variant(false).toString(), L"False");
    // A value above the signed 32-bit range reads back as unsigned, not as a negative number.
    EXPECT_EQ(Variant(uint32_t{4000000000u}).toString(), L"4000000000");
    EXPECT_EQ(Variant::fromText(L"текст").toString(), L"текст");
    EXPECT_EQ(Variant::fromText(StringRef()).toString(), L"");
    EXPECT_EQ(Variant().toString(), L"");

    // A VT_NULL variant, like an empty one, reads as empty text.
    Variant null;
    null.get()->vt = VT_NULL;
    EXPECT_EQ(null.toString(), L"");
}

TEST(Variant, CopiesOwnTheirText)
{
    Variant copy;
    {
        const Variant original = Variant::fromText(L"kept");
        // The copy still reads its text after the original is destroyed, and so does a Variant
        // built from raw().
        copy = original;
    }
    EXPECT_EQ(copy.toString(), L"kept");
    EXPECT_EQ(Variant(copy.raw()).toString(), L"kept");
}

TEST(Variant, DereferencesAVariantReference)
{
    Variant target = Variant::fromText(L"url");
    Variant reference;
    reference.get()->vt = VT_BYREF | VT_VARIANT;
    reference.get()->pvarVal = target.get();

    Variant out;
    EXPECT_TRUE(reference.derefInto(out));
    EXPECT_EQ(out.toString(), L"url");
    // derefInto succeeds only for VT_BYREF|VT_VARIANT with a non-null target; a plain string
    // variant is refused.
    EXPECT_FALSE(target.derefInto(out));

    reference.get()->pvarVal = nullptr;
    EXPECT_FALSE(reference.derefInto(out));
    reference.get()->vt = VT_EMPTY;  // not ours to clear
}

TEST(ComPtr, AnotherInterfaceIsQueriedAndNullWhenRefused)
{
    const auto page = fakedom::Page::fromHtml(L"<input id=field><div id=box></div>");
    const qv4::NtHtmlElement field = fakedom::elementOf(*page, L"field");
    const qv4::NtHtmlElement box = fakedom::elementOf(*page, L"box");

    // Building ComPtr<IHTMLInputElement> from another pointer queries that interface, and the
    // result is null for a non-input element or a null source.
    EXPECT_TRUE(qv4::ComPtr<IHTMLInputElement>(field));
    EXPECT_FALSE(qv4::ComPtr<IHTMLInputElement>(box));
    EXPECT_FALSE(qv4::ComPtr<IHTMLInputElement>(qv4::ComPtr<IHTMLElement>()));

    // Both ways round reach the same object.
    const qv4::ComPtr<IHTMLInputElement> input(field);
    // Wrapping the queried pointer back into an element and reading its id shows that both
    // pointers reach the same page element.
    const qv4::NtHtmlElement back(input.get());
    EXPECT_EQ(back.id(), L"field");
}
