/*
 * Tests how keyword rules turn a document or a text into an address. CURLInfo loads a template
 * address, a fixed address and a list of rules from XML, gathers candidate words from a page,
 * searches them against the rules and reports the outcome to an owner window as a message. The
 * matched value, or the default, then replaces ### in the template. Candidates are compared in a
 * normalised full-width capital form, which the helpers here rebuild for the expected strings.
 */
#include <gtest/gtest.h>
#include "TestOwner.h"
#include <keyword/URLInfo.h>
#include <page/XmlSource.h>
#include <FakeCallLog.h>
#include <FakeHtmlDocument.h>
#include <LoopbackHttpServer.h>
#include <MessagePump.h>
#include <atlconv.h>
#include <string>
#include <algorithm>

using tolmarch::trellin::CURLInfo;
using tolmarch::trellin::CXmlSource;
using tolmarch::trellin::keyword::CSendWord;
using testkit::CFakeHtmlDocument;
using trellintest::CTestOwner;

namespace {

// The message a search sends its owner when it ends: wParam is 1 for a match and 0 for none.
const UINT kResult = WM_USER + 3;

IXMLDOMDocumentPtr Document(const std::string& xml)
{
    IXMLDOMDocument* pDoc = NULL;
    EXPECT_EQ(S_OK, CXmlSource::CreateDocument(&pDoc));
    // The false argument takes over the reference that CreateDocument returned without adding
    // another, so the smart pointer's release is the last one.
    IXMLDOMDocumentPtr doc(pDoc, false);
    EXPECT_EQ(S_OK, CXmlSource::LoadBytes(doc, xml, CXmlSource::RefuseDoctype)) << xml;
    return doc;
}

std::string Join(const CSendWord::Words& items)
{
    // A bar follows each item, the last included, so an empty list gives "" and one empty item
    // would give "|".
    std::string s;
    for (const CString& item : items)
        s += std::string(CW2A(item, CP_UTF8)) + "|";
    return s;
}

// Full-width capitals of an ASCII text, as the normalised candidates hold them.
std::string Wide(const char* ascii)
{
    std::wstring w;
    for (const char* p = ascii; *p; ++p)
    {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 32);
        // ASCII maps to the full-width block by a fixed distance: 'a' becomes 'A' (0x41), then
        // 0xFF00 + 0x21 = 0xFF21. A space would land on 0xFF00, so it gets the ideographic space
        // U+3000 instead.
        w += c == ' ' ? L'\x3000' : (wchar_t)(0xFF00 + (c - 0x20));
    }
    return std::string(CW2A(w.c_str(), CP_UTF8));
}

CURLInfo Loaded(const std::string& keyword)
{
    CURLInfo info;
    // The keyword argument is pasted in as raw XML after both addresses, so each test varies only
    // that element.
    IXMLDOMDocumentPtr doc = Document("<category><var-url>http://127.0.0.1/s?q=###</var-url><url>http://127.0.0.1/"
                                      "</url>" + keyword + "</category>");
    EXPECT_EQ(S_OK, info.LoadFromXml(doc->GetdocumentElement()));
    return info;
}

} // namespace

TEST(URLInfo, GathersCandidatesFromTheFakeDocumentAsTable)
{
    struct Row
    {
        const char* name;
        std::string keyword;
        const wchar_t* html;
        std::string expected;
    };
    // Expected words stand in the order they are gathered: META first, then tags, and for a title
    // its whole text before its parts. Words already known are not repeated, which is why the
    // title "a,b" adds only its whole text after "a" and "b". Named targets replace the defaults,
    // so the keywords META and the title are absent from that row; names match in any case, and
    // the trailing comma in "topic," adds no target.
    const Row rows[] = {
        {"defaults: META keywords then the title whole and split", "<keyword/>",
         L"<head><meta name=keywords content='ab,cd'><title>one two</title></head>",
         Wide("ab") + "|" + Wide("cd") + "|" + Wide("one two") + "|" + Wide("one") + "|" + Wide("two") + "|"},
        {"http-equiv with a capital counts, a META of another name not", "<keyword/>",
         L"<head><meta http-equiv=Keywords content='x y'><meta name=description content=zz></head>",
         Wide("x") + "|" + Wide("y") + "|"},
        {"a title with a comma is split there; the whole text comes even when known", "<keyword/>",
         L"<head><meta name=keywords content='a,b'><title>a,b</title></head>",
         Wide("a") + "|" + Wide("b") + "|" + Wide("a,b") + "|"},
        {"named targets", "<keyword target-meta='topic,' target-tag='h1,em'/>",
         L"<head><meta name=keywords content=k><meta name=TOPIC content=t><title>x</title></head>"
         L"<body><h1>head</h1><em>e1</em><em>e2</em></body>",
         Wide("t") + "|" + Wide("head") + "|" + Wide("e1") + "|" + Wide("e2") + "|"},
        {"no META and no title", "<keyword/>", L"<body><p>text</p></body>", ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CURLInfo info = Loaded(row.keyword);
        CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(row.html, L"http://localhost/");
        CSendWord::Words list;
        const int n = info.GetMetaKeywords(doc, &list);
        EXPECT_EQ(row.expected, Join(list));
        EXPECT_EQ((int)list.size(), n);
    }
    CURLInfo info = Loaded("<keyword/>");
    CSendWord::Words list;
    // A missing document or a missing list gives 0 instead of a failure.
    EXPECT_EQ(0, info.GetMetaKeywords(NULL, &list));
    CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(L"<title>x</title>");
    EXPECT_EQ(0, info.GetMetaKeywords(doc, NULL));
}

TEST(URLInfo, FramesFollowTheTopDocumentAndADocumentWithoutTheThirdInterfaceOnlyGivesFrames)
{
    CURLInfo info = Loaded("<keyword/>");
    CComPtr<IHTMLDocument2> top = CFakeHtmlDocument::FromFixture(L"<head><meta name=keywords content=top></head>");
    CComPtr<IHTMLDocument2> frame = CFakeHtmlDocument::FromFixture(L"<head><meta name=keywords content=inner></head>");
    CComPtr<IHTMLDocument2> nested = CFakeHtmlDocument::FromFixture(L"<title>deep</title>");
    // Nesting is built from the inside out: top holds frame and frame holds nested, so the words
    // must come out in the order top, inner, deep.
    static_cast<CFakeHtmlDocument*>(frame.p)->m_frames = {nested};
    static_cast<CFakeHtmlDocument*>(top.p)->m_frames = {frame};
    CSendWord::Words list;
    // The nested title's words add nothing new to its whole text.
    EXPECT_EQ(3, info.GetMetaKeywords(top, &list));
    EXPECT_EQ(Wide("top") + "|" + Wide("inner") + "|" + Wide("deep") + "|", Join(list));

    // Without this interface the top document gives no words of its own, but its frames are still
    // walked, so the count falls from 3 to 2.
    static_cast<CFakeHtmlDocument*>(top.p)->m_log->Withhold(IID_IHTMLDocument3);
    list.clear();
    EXPECT_EQ(2, info.GetMetaKeywords(top, &list));
    EXPECT_EQ(Wide("inner") + "|" + Wide("deep") + "|", Join(list));
}

TEST(URLInfo, ReadsAndWritesItsElements)
{
    CURLInfo info = Loaded("<keyword default='news' target-meta='a,b' target-tag='title'>"
                           "<w v='sport' s='p'>ball</w></keyword>");
    EXPECT_TRUE(info.IsVariable());
    EXPECT_EQ(CString(L"news"), info.GetDefault());
    EXPECT_EQ(2u, info.GetTargetMeta().size());
    EXPECT_EQ(1, info.GetList().GetCount());
    // With no match the default fills the template, and with a match the given value does.
    EXPECT_EQ(CString(L"http://127.0.0.1/s?q=news"), info.GetURL(NULL));
    EXPECT_EQ(CString(L"http://127.0.0.1/s?q=sport"), info.GetURL(L"sport"));

    IXMLDOMDocumentPtr doc = Document("<category/>");
    IXMLDOMElementPtr category = doc->GetdocumentElement();
    ASSERT_EQ(S_OK, info.SaveToXml(category));
    std::string xml = std::string(CW2A((const wchar_t*)category->Getxml(), CP_UTF8));
    // Line breaks and tabs are stripped so that the comparison does not depend on how the XML was
    // laid out.
    xml.erase(std::remove_if(xml.begin(), xml.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }),
              xml.end());
    // Target lists are written with a comma after each name, "a,b" becoming "a,b,". The reload
    // below proves that the extra comma reads back as the same two names.
    EXPECT_NE(std::string::npos, xml.find("<var-url>http://127.0.0.1/s?q=###</var-url><url>http://127.0.0.1/</url>"
                                          "<keyword default=\"news\" target-meta=\"a,b,\" target-tag=\"title,\""))
        << xml;
    CURLInfo again;
    ASSERT_EQ(S_OK, again.LoadFromXml(category));
    EXPECT_EQ(info.GetTemplate(), again.GetTemplate());
    EXPECT_EQ(info.GetDefault(), again.GetDefault());
    EXPECT_EQ(info.GetTargetMeta(), again.GetTargetMeta());
    EXPECT_EQ(info.GetTargetTags(), again.GetTargetTags());
    EXPECT_EQ(1, again.GetList().GetCount());
    // The copy must bring the rules along with the addresses.
    CURLInfo copy(again);
    EXPECT_EQ(1, copy.GetList().GetCount());

    struct Row
    {
        const char* xml;
        HRESULT hr;
        const wchar_t* url;
        BOOL variable;
        int rules;
    };
    // A template without ### is not variable, and the rules beside it are not kept, hence 0 rules
    // in the first row. Without a usable <url> the load answers S_FALSE and the address stays
    // empty, even though the template alone still makes the object variable.
    const Row rows[] = {
        {"<category><var-url>http://a/</var-url><url>http://b/</url><keyword default='d'><w v='x'>y</w></keyword>"
         "</category>", S_OK, L"http://b/", FALSE, 0},
        {"<category><var-url>http://a/###</var-url><url>http://b/</url><keyword><w v='x'>y</w></keyword></category>",
         S_OK, L"http://b/", TRUE, 1},   // no default: the fixed address, even for a match
        {"<category><var-url>http://a/###</var-url></category>", S_FALSE, L"", TRUE, 0},
        {"<category><url></url></category>", S_FALSE, L"", FALSE, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.xml);
        CURLInfo one;
        EXPECT_EQ(row.hr, one.LoadFromXml(Document(row.xml)->GetdocumentElement()));
        EXPECT_EQ(CString(row.url), one.GetURL(L"m"));
        EXPECT_EQ(row.variable, one.IsVariable());
        EXPECT_EQ(row.rules, one.GetList().GetCount());
    }
    // Null is treated differently by the two directions: loading refuses it, while saving has
    // nothing to do and succeeds.
    EXPECT_EQ(E_INVALIDARG, info.LoadFromXml(NULL));
    EXPECT_EQ(S_OK, info.SaveToXml(NULL));
}

TEST(URLInfo, RulesAddedByTextAreNormalisedAndEmptyOnesRefused)
{
    CURLInfo info;
    // An address containing ### is stored as the template, any other as the fixed address; setting
    // one leaves the other in place.
    EXPECT_TRUE(info.SetURL(L"http://127.0.0.1/?k=###"));
    EXPECT_TRUE(info.IsVariable());
    EXPECT_TRUE(info.SetURL(L"http://127.0.0.1/fixed"));
    EXPECT_TRUE(info.IsVariable());   // the template stays
    EXPECT_FALSE(info.SetURL(NULL));
    EXPECT_EQ(CString(L"http://127.0.0.1/fixed"), info.GetURL(NULL));   // no default yet
    info.SetDefault(L"d");
    // The template comes into use only once there is a default; until then the fixed address is
    // given.
    EXPECT_EQ(CString(L"http://127.0.0.1/?k=d"), info.GetURL(NULL));

    // "ab" and "AB" normalise to the same word, so this rule ends up with one word, as checked
    // below.
    EXPECT_TRUE(info.AddWord(L"v", 3, L"ab,AB"));
    // Commas alone yield no words, and a rule needs both a value and at least one word.
    EXPECT_FALSE(info.AddWord(L"v", 3, L",,"));
    EXPECT_FALSE(info.AddWord(L"", 3, L"x"));
    EXPECT_FALSE(info.AddWord(L"w", 0, CSendWord::Words()));
    EXPECT_TRUE(info.AddWord(L"w", 0, CSendWord::Words{L"as is"}));
    // Only the rule for "v" and the ready-made list for "w" were accepted; the refused calls left
    // nothing behind.
    ASSERT_EQ(2, info.GetList().GetCount());
    EXPECT_EQ(1u, static_cast<const CSendWord*>(info.GetList().GetItems()[0])->GetWords().size());
    EXPECT_TRUE(info.RemoveWord(L"v"));
    EXPECT_FALSE(info.RemoveWord(NULL));
    info.ClearWords();
    EXPECT_EQ(0, info.GetList().GetCount());
}

TEST(URLInfo, SearchesFromDocumentsAndTextsReachTheOwner)
{
    testkit::LoopbackHttpServer server;
    CTestOwner owner;
    CURLInfo info = Loaded("<keyword default='none'><w v='kw'>apple</w><w v='host' s='h'>127.0.0.1</w></keyword>");
    const std::wstring page = server.Url("/page.html");
    CComPtr<IHTMLDocument2> doc =
        CFakeHtmlDocument::FromFixture(L"<head><meta name=keywords content='pear,Apple'></head>", page);
    struct Row
    {
        BOOL meta, location;
        BOOL started;
        const wchar_t* result;
    };
    // When both sources are allowed, the META match wins over the location match. With neither, no
    // search starts.
    const Row rows[] = {
        {TRUE, TRUE, TRUE, L"kw"},
        {TRUE, FALSE, TRUE, L"kw"},
        {FALSE, TRUE, TRUE, L"host"},
        {FALSE, FALSE, FALSE, L""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "meta " << row.meta << " location " << row.location);
        // Each row must start without messages, since the checks below read the first one.
        owner.ClearMessages();
        EXPECT_EQ(row.started, info.StartSearchFromDocument(doc, row.meta, row.location, &owner));
        if (!row.started)
        {
            // Nothing was started, so the queue is pumped for a moment to let a stray result show
            // itself before the count is checked.
            testkit::PumpFor(100);
            EXPECT_EQ(0u, owner.Count(kResult));
            continue;
        }
        // The matched value is read only after the result message has arrived, because the search
        // ends at its own time.
        ASSERT_TRUE(owner.WaitFor(kResult));
        EXPECT_EQ(1u, owner.Messages()[0].wParam);
        EXPECT_EQ(CString(row.result), info.GetMatchedVar());
        EXPECT_EQ(CString(L"http://127.0.0.1/s?q=") + row.result, info.GetURL(info.GetMatchedVar()));
    }
    // A search without an owner would have nowhere to report, so it is refused.
    EXPECT_FALSE(info.StartSearchFromDocument(doc, TRUE, TRUE, NULL));

    owner.ClearMessages();
    ASSERT_TRUE(info.StartSearchFromText(L"APPLE", &owner));
    ASSERT_TRUE(owner.WaitFor(kResult));
    EXPECT_EQ(1u, owner.Messages()[0].wParam);
    owner.ClearMessages();
    ASSERT_TRUE(info.StartSearchFromText(L"plum", &owner));
    ASSERT_TRUE(owner.WaitFor(kResult));
    EXPECT_EQ(0u, owner.Messages()[0].wParam);
    EXPECT_EQ(CString(L"http://127.0.0.1/s?q=none"), info.GetURL(NULL));
    // Stopping succeeds even though the search has already reported its result.
    EXPECT_TRUE(info.StopSearch());
    EXPECT_EQ(E_INVALIDARG, info.LoadCachedIncludes(NULL));
    owner.m_bCacheEnabled = FALSE;
    // With the owner's cache off there is nothing to load, which is S_FALSE and not an error.
    EXPECT_EQ(S_FALSE, info.LoadCachedIncludes(&owner));
}
