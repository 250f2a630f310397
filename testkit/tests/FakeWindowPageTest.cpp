// A fake page window's location, frames and scrolling: scrollBy moves the HTML element in
// standards mode and the BODY in quirks mode, clamped to the scroll size less the client size.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <mshtml.h>

#include <string>

#include "FakeHtmlDocument.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace fake_window_page_tests {

using testkit::CFakeHtmlDocument;

namespace {

// Returns NULL when get_parentWindow fails, since EXPECT_EQ only records the failure and an ASSERT
// cannot be used in a function that returns a value. Callers therefore assert the pointer before
// using it.
CComPtr<IHTMLWindow2> WindowOf(IHTMLDocument2* doc)
{
    CComPtr<IHTMLWindow2> spWindow;
    EXPECT_EQ(S_OK, doc->get_parentWindow(&spWindow));
    return spWindow;
}

struct Scroll
{
    LONG left, top;
};

// A null element, or one without IHTMLElement2, gives -1,-1. The starting value is not 0 because 0
// is what the tests expect of an element that did not move.
Scroll ScrollOf(IHTMLElement* element)
{
    CComQIPtr<IHTMLElement2> spElement(element);
    Scroll s = {-1, -1};
    if (spElement != NULL)
    {
        spElement->get_scrollLeft(&s.left);
        spElement->get_scrollTop(&s.top);
    }
    return s;
}

TEST(FakeWindowPage, ScrollByMovesThePagesScrollElementWithinItsRange)
{
    // The two boxes have different ranges, so a clamped result tells which element moved: HTML
    // allows 1200-800=400 across and 3000-600=2400 down, BODY 1000-500=500 and 2000-500=1500.
    const wchar_t kBoxes[] = L"<html fake-scroll='0,0,1200,3000' fake-client='0,0,800,600'>"
                             L"<body fake-scroll='0,0,1000,2000' fake-client='0,0,500,500'>x</body></html>";
    const struct
    {
        bool standards;
        LONG dx, dy;
        Scroll scroller;  // after the move, of the element that scrolls
    } cases[] = {
        {true, 100, 250, {100, 250}},
        {true, 1000, 5000, {400, 2400}},
        {true, -50, -10, {0, 0}},
        {false, 100, 250, {100, 250}},
        {false, 1000, 5000, {500, 1500}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.standards << " " << c.dx << "," << c.dy);
        // A new document for each case keeps one case's scrolling out of the next. The doctype is
        // the only difference between the standards and quirks fixtures.
        CComPtr<IHTMLDocument2> spDoc =
            CFakeHtmlDocument::FromFixture(std::wstring(c.standards ? L"<!DOCTYPE html>" : L"") + kBoxes);
        CComPtr<IHTMLWindow2> spWindow = WindowOf(spDoc);
        ASSERT_NE(nullptr, spWindow.p);
        ASSERT_EQ(S_OK, spWindow->scrollBy(c.dx, c.dy));
        CComPtr<IHTMLElement> spHtml, spBody;
        CComQIPtr<IHTMLDocument3>(spDoc)->get_documentElement(&spHtml);
        spDoc->get_body(&spBody);
        // The mode picks which element must have moved; the other one must still be at 0,0, so
        // scrolling both would fail.
        const Scroll moved = ScrollOf(c.standards ? spHtml : spBody);
        const Scroll still = ScrollOf(c.standards ? spBody : spHtml);
        EXPECT_EQ(c.scroller.left, moved.left);
        EXPECT_EQ(c.scroller.top, moved.top);
        EXPECT_EQ(0, still.left);
        EXPECT_EQ(0, still.top);
    }
}

TEST(FakeWindowPage, LocationAndFramesAreTheDocuments)
{
    CComPtr<IHTMLDocument2> spDoc = CFakeHtmlDocument::FromFixture(L"<p>top", L"http://window.test:8080/dir/top.html");
    // The frame's document goes straight into the fake's list, and the window's frames collection
    // must then report a length of 1.
    CFakeHtmlDocument::Of(spDoc)->m_frames.push_back(CFakeHtmlDocument::FromFixture(L"<p>f", L"about:blank"));
    CComPtr<IHTMLWindow2> spWindow = WindowOf(spDoc);
    ASSERT_NE(nullptr, spWindow.p);

    CComPtr<IHTMLLocation> spLocation;
    ASSERT_EQ(S_OK, spWindow->get_location(&spLocation));
    ASSERT_NE(nullptr, spLocation.p);
    CComBSTR href, host, port;
    spLocation->get_href(&href);
    spLocation->get_hostname(&host);
    spLocation->get_port(&port);
    // EXPECT_STREQ compares the characters, where EXPECT_EQ would compare pointers. The host name
    // comes without the port, which is read separately.
    EXPECT_STREQ(L"http://window.test:8080/dir/top.html", href);
    EXPECT_STREQ(L"window.test", host);
    EXPECT_STREQ(L"8080", port);

    CComPtr<IHTMLFramesCollection2> spFrames;
    ASSERT_EQ(S_OK, spWindow->get_frames(&spFrames));
    ASSERT_NE(nullptr, spFrames.p);
    LONG count = 0;
    ASSERT_EQ(S_OK, spFrames->get_length(&count));
    EXPECT_EQ(1, count);
}

} // namespace

} // namespace fake_window_page_tests
