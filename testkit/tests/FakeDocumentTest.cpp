// The fake HTML document read from fixture texts: its collections, attributes and texts as a page's
// script would see them, and texts that are not well formed read without harm.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>
#include <mshtml.h>

#include <functional>
#include <string>

#include "FakeHtmlDocument.h"
#include "HtmlTree.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace fake_document_tests {

using testkit::CFakeHtmlDocument;

namespace {

// Reads pages at two levels. The first test builds a document from this text and asks for its
// contents through the COM interfaces, with small helpers turning each answer into a string that a
// table can compare. The second skips COM and parses broken texts into a node tree, checking its
// shape, tags and text. The text here leaves its LI elements unclosed, mixes quoted and bare
// attribute values, and holds entities and runs of white space on purpose, so changing it changes
// many expected strings below.
const wchar_t kFixture[] =
    L"<!DOCTYPE html>\n"
    L"<html lang=en><head><title>Feed &amp; items</title>\n"
    L"<meta charset=utf-8><script>var hidden = '<b>';</script></head>\n"
    L"<body class=main onload=\"go()\">\n"
    L"  <h1 id=top title='Top heading'>Latest   items</h1>\n"
    L"  <ul id=list>\n"
    L"    <li><a href=\"item1.html\" id=first name=link>One</a>\n"
    L"    <li><a href='/abs/item2.html' name=link>Two &lt;2&gt;</a>\n"
    L"    <li>Three<br>lines\n"
    L"  </ul>\n"
    L"  <p>Para <b>bold</b> end</p>\n"
    L"  <div id=empty></div>\n"
    L"</body></html>";

// Gives NULL when the document lacks IHTMLDocument3 or no element has the id. Many table rows use
// the result at once, so the ids they name must stay in the fixture.
CComPtr<IHTMLElement> ById(IHTMLDocument2* doc, const wchar_t* id)
{
    CComQIPtr<IHTMLDocument3> doc3(doc);
    CComPtr<IHTMLElement> el;
    if (doc3 != NULL) doc3->getElementById(CComBSTR(id), &el);
    return el;
}

// A NULL string becomes "<null>", which keeps it apart from an empty one: the row for the empty
// element passes only if innerText gives a real string of length 0.
std::wstring Str(const CComBSTR& b) { return b.m_str ? std::wstring(b.m_str) : std::wstring(L"<null>"); }

// Joins the tag names with single spaces in collection order, so one comparison checks count,
// order and names. An item that is not an element shows as "<null>" instead of being skipped. The
// collection itself must not be NULL.
std::wstring TagsOf(IHTMLElementCollection* coll)
{
    std::wstring out;
    LONG n = 0;
    coll->get_length(&n);
    for (LONG i = 0; i < n; i++)
    {
        CComVariant index(i), none;
        CComPtr<IDispatch> item;
        coll->item(index, none, &item);
        CComQIPtr<IHTMLElement> el(item);
        CComBSTR tag;
        if (el != NULL) el->get_tagName(&tag);
        out += (i ? L" " : L"") + Str(tag);
    }
    return out;
}

// Keeps three outcomes apart from real values: "<fail>" for a missing element or failed call,
// "<null>" for an attribute the element does not have, and "<other>" for a value that is not a
// string.
std::wstring Attr(IHTMLElement* el, const wchar_t* name)
{
    CComVariant v;
    if (el == NULL || FAILED(el->getAttribute(CComBSTR(name), 0, &v))) return L"<fail>";
    if (v.vt == VT_NULL) return L"<null>";
    return v.vt == VT_BSTR ? v.bstrVal : L"<other>";
}

TEST(FakeDocumentTest, AFixtureAnswersAsAPageWould)
{
    CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(kFixture, L"http://fixture.test/feed.html");
    ASSERT_TRUE(doc != NULL);
    CComQIPtr<IHTMLDocument3> doc3(doc);
    ASSERT_TRUE(doc3 != NULL);

    const struct
    {
        const char* what;
        // Run only inside the loop below, under the trace that names its row. The lambdas hold doc
        // and doc3 by reference, so both must outlive the table.
        std::function<std::wstring()> read;
        std::wstring expected;
    } cases[] = {
        {"title, entity decoded", [&] { CComBSTR t; doc->get_title(&t); return Str(t); }, L"Feed & items"},
        {"URL", [&] { CComBSTR t; doc->get_URL(&t); return Str(t); }, L"http://fixture.test/feed.html"},
        {"all, in document order",
         [&] { CComPtr<IHTMLElementCollection> c; doc->get_all(&c); return TagsOf(c); },
         L"HTML HEAD TITLE META SCRIPT BODY H1 UL LI A LI A LI BR P B DIV"},
        {"all.tags",
         [&] {
             CComPtr<IHTMLElementCollection> c;
             doc->get_all(&c);
             CComPtr<IDispatch> d;
             // The name is given in lower case while the tags come back in upper case, so this
             // also checks that tags() ignores case.
             c->tags(CComVariant(L"li"), &d);
             CComQIPtr<IHTMLElementCollection> li(d);
             return TagsOf(li);
         },
         L"LI LI LI"},
        {"getElementsByTagName, any case",
         [&] { CComPtr<IHTMLElementCollection> c; doc3->getElementsByTagName(CComBSTR(L"A"), &c); return TagsOf(c); },
         L"A A"},
        {"documentElement", [&] { CComPtr<IHTMLElement> e; doc3->get_documentElement(&e); CComBSTR t; e->get_tagName(&t); return Str(t); },
         L"HTML"},
        {"body's attributes as written",
         [&] { CComPtr<IHTMLElement> b; doc->get_body(&b); return Attr(b, L"class") + L"|" + Attr(b, L"onload"); },
         L"main|go()"},
        {"body's children", [&] { CComPtr<IHTMLElement> b; doc->get_body(&b); CComPtr<IDispatch> d; b->get_children(&d); CComQIPtr<IHTMLElementCollection> c(d); return TagsOf(c); },
         L"H1 UL P DIV"},
        {"element's all", [&] { CComPtr<IDispatch> d; ById(doc, L"list")->get_all(&d); CComQIPtr<IHTMLElementCollection> c(d); return TagsOf(c); },
         L"LI A LI A LI BR"},
        {"id and title", [&] { CComBSTR id, t; auto e = ById(doc, L"top"); e->get_id(&id); e->get_title(&t); return Str(id) + L"|" + Str(t); },
         L"top|Top heading"},
        {"innerText folds white space",
         [&] { CComBSTR t; ById(doc, L"top")->get_innerText(&t); return Str(t); }, L"Latest items"},
        {"innerText of nested elements, entities decoded",
         [&] { CComBSTR t; ById(doc, L"list")->get_innerText(&t); return Str(t); },
         L"One Two <2> Three\r\nlines"},
        {"a missing attribute is null", [&] { return Attr(ById(doc, L"top"), L"href"); }, L"<null>"},
        {"href as written, relative and absolute",
         [&] {
             CComPtr<IHTMLElementCollection> c;
             doc3->getElementsByTagName(CComBSTR(L"a"), &c);
             std::wstring out;
             for (LONG i = 0; i < 2; i++)
             {
                 CComPtr<IDispatch> d;
                 // The two links must come back exactly as typed; neither item1.html nor
                 // /abs/item2.html is joined with the page address given above.
                 c->item(CComVariant(i), CComVariant(), &d);
                 CComQIPtr<IHTMLElement> a(d);
                 out += Attr(a, L"href") + L";";
             }
             return out;
         },
         L"item1.html;/abs/item2.html;"},
        {"item by name finds several",
         [&] {
             CComPtr<IHTMLElementCollection> c;
             doc->get_all(&c);
             CComPtr<IDispatch> d;
             // Both links are named "link", and a name that matches several elements without an
             // index yields a collection, not the first match.
             c->item(CComVariant(L"link"), CComVariant(), &d);
             CComQIPtr<IHTMLElementCollection> links(d);
             return links != NULL ? TagsOf(links) : L"<not a collection>";
         },
         L"A A"},
        {"item by name and index",
         [&] {
             CComPtr<IHTMLElementCollection> c;
             doc->get_all(&c);
             CComPtr<IDispatch> d;
             // The index picks among the matches and counts from 0, so 1 gives the second link,
             // whose text decodes to "Two <2>".
             c->item(CComVariant(L"link"), CComVariant(1), &d);
             CComQIPtr<IHTMLElement> a(d);
             CComBSTR t;
             if (a != NULL) a->get_innerText(&t);
             return Str(t);
         },
         L"Two <2>"},
        {"parentElement", [&] { CComPtr<IHTMLElement> p; ById(doc, L"first")->get_parentElement(&p); CComBSTR t; p->get_tagName(&t); return Str(t); },
         L"LI"},
        {"the HTML element has no parent", [&] { CComPtr<IHTMLElement> h, p; doc3->get_documentElement(&h); h->get_parentElement(&p); return std::wstring(p == NULL ? L"none" : L"some"); },
         L"none"},
        {"an empty element", [&] { CComBSTR t; ById(doc, L"empty")->get_innerText(&t); return Str(t); }, L""},
        {"script text is no page text",
         [&] { CComPtr<IHTMLElement> b; doc->get_body(&b); CComBSTR t; b->get_innerText(&t); return std::to_wstring(wcsstr(t, L"hidden") == NULL); },
         L"1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, c.read());
    }

    // One element, one object; the window leads back to its document.
    CComPtr<IHTMLElement> b1, b2;
    // Asking twice must give the same COM object, since callers compare elements by identity.
    doc->get_body(&b1);
    doc->get_body(&b2);
    EXPECT_TRUE(b1.IsEqualObject(b2));
    CComPtr<IHTMLWindow2> window;
    ASSERT_EQ(S_OK, doc->get_parentWindow(&window));
    CComPtr<IHTMLDocument2> back;
    ASSERT_EQ(S_OK, window->get_document(&back));
    EXPECT_TRUE(back.IsEqualObject(doc));
    // Members a page's reader does not use say so.
    CComPtr<IHTMLElementCollection> images;
    // The fixture has no images, but the answer is an error and not an empty collection, so a
    // caller cannot mistake an unsupported member for a page without pictures.
    EXPECT_EQ(E_NOTIMPL, doc->get_images(&images));
}

// Whatever the text, the tree has one HTML element holding HEAD then BODY, and every node knows
// its parent.
void ExpectSoundTree(const testkit::HtmlNode* node, const testkit::HtmlNode* parent)
{
    // Compares node addresses on the way down, so a node moved to another place without its parent
    // pointer being updated fails here. The root is checked against a null parent.
    EXPECT_EQ(parent, node->parent);
    for (const auto& child : node->children) ExpectSoundTree(child.get(), node);
}

// Stray end tags such as </span> are dropped, and text after </html> still lands in the body. An
// unclosed quote or comment takes in the rest of the text, so "<a href='unclosed>text" leaves an A
// with no text. An unknown entity, &#0; and an &amp without its semicolon stay as written, while
// &#x41; and &#65; both become A.
TEST(FakeDocumentTest, MalformedTextReadsWithoutHarm)
{
    const struct
    {
        const wchar_t* html;
        // Shows order but not depth: "DIV P P" would read the same if the second P were inside the
        // first. No TBODY is added for a table, and a SCRIPT inside the body is listed.
        const wchar_t* bodyTags;  // the body's elements, in order
        // Script text is left out, so "x", a script and "y" read as "xy".
        const wchar_t* bodyText;
    } cases[] = {
        {L"", L"", L""},
        {L"plain text", L"", L"plain text"},
        {L"<div><p>one<p>two</div></span>", L"DIV P P", L"onetwo"},
        {L"</html></body><b>after ends</b>", L"B", L"after ends"},
        {L"<a href=x", L"A", L""},
        {L"<a href='unclosed>text", L"A", L""},
        {L"<<>>< b>", L"", L"<<>>< b>"},
        {L"<!-- never closed <b>bold</b>", L"", L""},
        // A script before any content belongs to the head.
        {L"<script>if (a < b) document.write('</div>')</script>ok", L"", L"ok"},
        {L"<p>x<script>var s = '<p>';</script>y", L"P SCRIPT", L"xy"},
        {L"<table><tr><td>a<td>b<tr><td>c</table>", L"TABLE TR TD TD TR TD", L"abc"},
        {L"<ul><li>1<li>2</ul><li>3", L"UL LI LI LI", L"123"},
        {L"<b><i>crossed</b></i>", L"B I", L"crossed"},
        {L"<p a=1 a=2 b c = \"3\" / >x", L"P", L"x"},
        {L"&bogus; &#0; &#x41; &#65;&amp", L"", L"&bogus; &#0; A A&amp"},
        {L"<html><body><body id=twice>once</body></html>", L"", L"once"},
        {L"<title>t</title><head><title>late</title></head>body", L"", L"body"},
    };
    for (const auto& c : cases)
    {
        // The wide text is narrowed character by character for the message, which loses nothing
        // because the rows are plain ASCII.
        SCOPED_TRACE(testing::Message() << "html: " << std::string(c.html, c.html + wcslen(c.html)));
        // The nodes own their children and the rest of the loop uses bare pointers into them, so
        // the tree must stay alive until the row is done.
        auto tree = testkit::CHtmlTree::Parse(c.html);
        ASSERT_NE(nullptr, tree->Root());
        ExpectSoundTree(tree->Root(), nullptr);
        // Exactly two children, even for the empty text, so Head() and Body() can be used without
        // a check. A second body tag, as in the "twice" row, must not add a third.
        ASSERT_EQ(2u, tree->Root()->children.size());
        EXPECT_EQ(tree->Head(), tree->Root()->children[0].get());
        EXPECT_EQ(tree->Body(), tree->Root()->children[1].get());
        std::vector<testkit::HtmlNode*> inBody;
        tree->Body()->Descendants(inBody);
        std::wstring tags;
        for (auto* n : inBody) tags += (tags.empty() ? L"" : L" ") + n->tag;
        EXPECT_EQ(c.bodyTags, tags);
        EXPECT_EQ(c.bodyText, tree->Body()->InnerText());
    }
}

} // namespace

} // namespace fake_document_tests
