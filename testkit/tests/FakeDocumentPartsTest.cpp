// The fake document's location, frames and META elements, as a page's script would read them.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlconv.h>
#include <mshtml.h>

#include <string>

#include "FakeHtmlDocument.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace fake_document_parts_tests {

using testkit::CFakeHtmlDocument;

namespace {

// Reads location parts, frames and META elements from documents built straight from fixture text,
// with no browser or message loop. The tests pass one BSTR variable to getter after getter, and
// this helper copies the string and frees it, so each result must go through here exactly once
// before the variable is used again. A NULL string reads as empty text, so the expectations do not
// tell the two apart.
std::wstring Text(BSTR b)
{
    std::wstring s = b ? b : L"";
    ::SysFreeString(b);
    return s;
}

} // namespace

TEST(FakeDocumentParts, LocationSplitsTheAddressAsTable)
{
    struct Row
    {
        const wchar_t* url;
        const wchar_t* protocol;
        const wchar_t* hostname;
        const wchar_t* port;
        const wchar_t* pathname;
    };
    const Row rows[] = {
        {L"http://127.0.0.1:8080/a/b.html?x", L"http:", L"127.0.0.1", L"8080", L"/a/b.html?x"},
        {L"https://localhost/", L"https:", L"localhost", L"", L"/"},
        {L"http://localhost", L"http:", L"localhost", L"", L"/"},
        {L"about:blank", L"about:", L"", L"", L"blank"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(CW2A(row.url).m_psz);
        CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(L"<p>x</p>", row.url);
        CComPtr<IHTMLLocation> location;
        ASSERT_EQ(S_OK, doc->get_location(&location));
        BSTR b = NULL;
        location->get_protocol(&b);
        EXPECT_EQ(row.protocol, Text(b));
        location->get_hostname(&b);
        EXPECT_EQ(row.hostname, Text(b));
        location->get_port(&b);
        EXPECT_EQ(row.port, Text(b));
        location->get_pathname(&b);
        EXPECT_EQ(row.pathname, Text(b));
        location->get_href(&b);
        EXPECT_EQ(row.url, Text(b));
    }
}

TEST(FakeDocumentParts, FramesAreWindowsOverTheGivenDocuments)
{
    CComPtr<IHTMLDocument2> top = CFakeHtmlDocument::FromFixture(L"<title>top</title>");
    CComPtr<IHTMLDocument2> a = CFakeHtmlDocument::FromFixture(L"<title>a</title>");
    CComPtr<IHTMLDocument2> b = CFakeHtmlDocument::FromFixture(L"<title>b</title>");
    // The frames are set directly on the object behind the interface; the collection must then
    // answer them in this order, a at index 0 and b at index 1.
    static_cast<CFakeHtmlDocument*>(top.p)->m_frames = {a, b};
    CComPtr<IHTMLFramesCollection2> frames;
    ASSERT_EQ(S_OK, top->get_frames(&frames));
    LONG n = 0;
    frames->get_length(&n);
    ASSERT_EQ(2, n);
    for (LONG i = 0; i < n; ++i)
    {
        CComVariant index(i), item;
        ASSERT_EQ(S_OK, frames->item(&index, &item));
        ASSERT_EQ(VT_DISPATCH, item.vt);
        // Each item is a window, not a document, so the title is reached through the window's
        // get_document.
        CComQIPtr<IHTMLWindow2> window(item.pdispVal);
        ASSERT_TRUE(window != NULL);
        CComPtr<IHTMLDocument2> doc;
        window->get_document(&doc);
        BSTR title = NULL;
        doc->get_title(&title);
        EXPECT_EQ(i == 0 ? L"a" : L"b", Text(title));
    }
    // With two frames the valid indexes are 0 and 1, so 5 must be refused with an error and not
    // answered with an empty item.
    CComVariant bad(5L), item;
    EXPECT_EQ(E_INVALIDARG, frames->item(&bad, &item));

    // A document given no frames still hands out a collection, one of length 0, so a caller can
    // loop over it without a special case.
    CComPtr<IHTMLFramesCollection2> none;
    a->get_frames(&none);
    none->get_length(&n);
    EXPECT_EQ(0, n);
}

TEST(FakeDocumentParts, MetaElementsAnswerTheirAttributes)
{
    CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(
        L"<head><meta name=keywords content='a,b'><meta http-equiv=Keywords content=c><meta charset=utf-8></head>"
        L"<body><p>x</p></body>");
    CComQIPtr<IHTMLDocument3> doc3(doc);
    CComPtr<IHTMLElementCollection> metas;
    ASSERT_EQ(S_OK, doc3->getElementsByTagName(CComBSTR(L"META"), &metas));
    long n = 0;
    metas->get_length(&n);
    ASSERT_EQ(3, n);
    // The three arrays run in step with the META elements in document order. The charset element
    // has none of the three attributes and so reads as empty in all of them, and Keywords keeps
    // its capital letter.
    const wchar_t* names[] = {L"keywords", L"", L""};
    const wchar_t* equivs[] = {L"", L"Keywords", L""};
    const wchar_t* contents[] = {L"a,b", L"c", L""};
    for (long i = 0; i < n; ++i)
    {
        CComVariant index(i), none;
        CComPtr<IDispatch> disp;
        ASSERT_EQ(S_OK, metas->item(index, none, &disp));
        CComQIPtr<IHTMLMetaElement> meta(disp);
        ASSERT_TRUE(meta != NULL);
        BSTR b = NULL;
        meta->get_name(&b);
        EXPECT_EQ(names[i], Text(b));
        meta->get_httpEquiv(&b);
        EXPECT_EQ(equivs[i], Text(b));
        meta->get_content(&b);
        EXPECT_EQ(contents[i], Text(b));
    }
    CComPtr<IHTMLElement> body;
    doc->get_body(&body);
    // Asking for the META interface is how a caller tells these elements from others, so the body
    // must refuse it.
    CComQIPtr<IHTMLMetaElement> notMeta(body);
    EXPECT_TRUE(notMeta == NULL);
}

} // namespace fake_document_parts_tests
