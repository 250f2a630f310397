// A fake document's page colour, modification date, plug-in collection and focused element.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <mshtml.h>

#include <string>
#include <vector>

#include "FakeHtmlDocument.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace fake_document_props_tests {

using testkit::CFakeHtmlDocument;

namespace {

// Checks document properties that come from the markup unless a test or caller has set them.
// Colours are read as VARIANTs, and this helper turns any that is not a non-NULL string into "(not
// text)", so a wrong type shows up as a failed comparison. The second test reaches through the
// interface to the fake object and sets its date and focused element by hand, reading each
// property before and after.
std::wstring Text(const VARIANT& v) { return v.vt == VT_BSTR && v.bstrVal != NULL ? v.bstrVal : L"(not text)"; }

// The colour is answered as written, so navy stays a name and is not turned into a hex value. A
// put value wins over the attribute: the body says red, yet #00ff00 is read back.
TEST(FakeDocumentProps, PageColourComesFromTheBodyElseWhiteUnlessPut)
{
    const struct
    {
        const wchar_t* html;
        const wchar_t* colour;
    } cases[] = {
        {L"<body bgcolor=\"#102030\"><p>x</body>", L"#102030"},
        {L"<body bgcolor=navy>x", L"navy"},
        {L"<p>no body element written", L"#ffffff"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.html);
        CComPtr<IHTMLDocument2> spDoc = CFakeHtmlDocument::FromFixture(c.html);
        CComVariant colour;
        ASSERT_EQ(S_OK, spDoc->get_bgColor(&colour));
        EXPECT_EQ(c.colour, Text(colour));
    }
    CComPtr<IHTMLDocument2> spDoc = CFakeHtmlDocument::FromFixture(L"<body bgcolor=red>x");
    ASSERT_EQ(S_OK, spDoc->put_bgColor(CComVariant(L"#00ff00")));
    CComVariant colour;
    ASSERT_EQ(S_OK, spDoc->get_bgColor(&colour));
    EXPECT_EQ(L"#00ff00", Text(colour));
}

TEST(FakeDocumentProps, DateAppletsAndActiveElement)
{
    CComPtr<IHTMLDocument2> spDoc = CFakeHtmlDocument::FromFixture(
        L"<body><object id=o1></object><p><applet id=a1></applet></p><embed id=e1><object id=o2></object></body>");
    CFakeHtmlDocument* doc = CFakeHtmlDocument::Of(spDoc);
    ASSERT_NE(nullptr, doc);

    // A date of the form the page shows, the same on every read; a given one is answered as is.
    CComBSTR first, second;
    ASSERT_EQ(S_OK, spDoc->get_lastModified(&first));
    // The form is that of 01/02/2026 03:04:05, which is 19 characters long with slashes at 2 and 5
    // and the first colon at 13.
    ASSERT_EQ(19u, first.Length());
    EXPECT_EQ(L'/', first[2]);
    EXPECT_EQ(L'/', first[5]);
    EXPECT_EQ(L':', first[13]);
    ASSERT_EQ(S_OK, spDoc->get_lastModified(&second));
    EXPECT_STREQ(first, second);
    doc->m_lastModified = L"01/02/2026 03:04:05";
    CComBSTR given;
    ASSERT_EQ(S_OK, spDoc->get_lastModified(&given));
    EXPECT_STREQ(L"01/02/2026 03:04:05", given);

    CComPtr<IHTMLElementCollection> spApplets;
    ASSERT_EQ(S_OK, spDoc->get_applets(&spApplets));
    LONG count = 0;
    ASSERT_EQ(S_OK, spApplets->get_length(&count));
    std::vector<std::wstring> seen;
    for (LONG i = 0; i < count; i++)
    {
        CComPtr<IDispatch> spItem;
        CComVariant index(i), none;
        ASSERT_EQ(S_OK, spApplets->item(index, none, &spItem));
        CComQIPtr<IHTMLElement> spElement(spItem);
        ASSERT_NE(nullptr, spElement.p);
        CComBSTR tag, id;
        spElement->get_tagName(&tag);
        spElement->get_id(&id);
        seen.push_back(std::wstring(tag) + L"#" + std::wstring(id));
    }
    // OBJECT and APPLET elements count at any depth, in document order; a1 sits inside a paragraph
    // and is still found. The EMBED element e1 is left out.
    EXPECT_EQ((std::vector<std::wstring>{L"OBJECT#o1", L"APPLET#a1", L"OBJECT#o2"}), seen);

    CComPtr<IHTMLElement> spActive, spBody;
    ASSERT_EQ(S_OK, spDoc->get_activeElement(&spActive));
    ASSERT_EQ(S_OK, spDoc->get_body(&spBody));
    // Compared by COM identity, because two pointers to one object may differ by interface.
    EXPECT_TRUE(spActive.IsEqualObject(spBody)) << "nothing focused: the body";
    CComPtr<IHTMLElement> spObject;
    CComQIPtr<IHTMLDocument3> spDoc3(spDoc);
    ASSERT_EQ(S_OK, spDoc3->getElementById(CComBSTR(L"o2"), &spObject));
    // Setting the field stands in for moving the focus; from here on get_activeElement answers
    // this element and not the body.
    doc->m_spActiveElement = spObject;
    CComPtr<IHTMLElement> spFocused;
    ASSERT_EQ(S_OK, spDoc->get_activeElement(&spFocused));
    EXPECT_TRUE(spFocused.IsEqualObject(spObject));
    // Dropped by hand so that the document does not go on holding a reference to one of its own
    // elements.
    doc->m_spActiveElement.Release();
}

} // namespace

} // namespace fake_document_props_tests
