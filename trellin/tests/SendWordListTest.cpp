/*
 * Runs keyword lists through reading, writing, searching, loading of includes and caching. A list
 * holds word rules and includes in document order; a search walks them, loads an include when it
 * comes to it, and gives the variable of the first rule that matches. Search runs on the calling
 * thread, while StartSearch uses a worker that posts its outcome to the owner. The owner also
 * supplies the base address, the cache and the key. Documents come from a loopback server whose
 * request counts show whether the network or the cache was used.
 */
#include <gtest/gtest.h>
#include "TestOwner.h"
#include <keyword/SendWordInclude.h>
#include <keyword/SendWordList.h>
#include <page/XmlSource.h>
#include <Blowfish.h>
#include <LoopbackHttpServer.h>
#include <MessagePump.h>
#include <Patience.h>
#include <atlconv.h>
#include <XmlDate.h>
#include <string>
#include <functional>
#include <time.h>

using tolmarch::CBlowfish;
using tolmarch::trellin::CXmlSource;
using tolmarch::trellin::keyword::CSendWord;
using tolmarch::trellin::keyword::CSendWordInclude;
using tolmarch::trellin::keyword::CSendWordList;
using tolmarch::trellin::keyword::SplitKeywordList;
using testkit::HttpResponse;
using testkit::LoopbackHttpServer;
using trellintest::CTestOwner;

namespace {

// The message with which a list's worker reports to its owner, so it must equal the one the list
// posts. wParam is 1 for a match and 0 for none, and lParam is the id of the search.
const UINT kResult = WM_USER + 3;

IXMLDOMDocumentPtr Document(const std::string& xml)
{
    IXMLDOMDocument* pDoc = NULL;
    EXPECT_EQ(S_OK, CXmlSource::CreateDocument(&pDoc));
    // CreateDocument hands over a reference, and false makes the smart pointer take it without
    // adding another. With true the document would leak.
    IXMLDOMDocumentPtr doc(pDoc, false);
    EXPECT_EQ(S_OK, CXmlSource::LoadBytes(doc, xml, CXmlSource::RefuseDoctype)) << xml;
    return doc;
}

// The pointer to the document is gone when this returns, so callers rely on MSXML keeping a tree
// alive while one of its nodes is referenced.
IXMLDOMElementPtr Element(const std::string& xml)
{
    return Document(xml)->GetdocumentElement();
}

// Gives UTF-8, so characters outside ASCII are compared below as their byte sequences. The
// converter's buffer is copied before it goes away.
std::string Xml(IXMLDOMNode* pNode)
{
    return std::string(CW2A((const wchar_t*)IXMLDOMNodePtr(pNode)->Getxml(), CP_UTF8));
}

// Does no escaping: the path is appended as it stands, backslashes included.
std::wstring FileUrl(const std::wstring& path)
{
    return L"file:///" + path;
}

// Prepares what a server or a cache file would hold for an owner with this key. The output is
// sized by the cipher and not by the text, because Blowfish writes whole 8-byte blocks.
std::string Encipher(const std::string& key, const std::string& plain)
{
    CBlowfish cipher;
    cipher.Initialize((const BYTE*)key.data(), (DWORD)key.size());
    std::string out(CBlowfish::GetOutputLength((DWORD)plain.size()), '\0');
    cipher.Encode((const BYTE*)plain.data(), (BYTE*)&out[0], (DWORD)plain.size());
    return out;
}

// Splits with fixed flags, so the searches below differ only in the text they pass in.
CSendWord::Words Candidates(const wchar_t* text)
{
    CSendWord::Words words;
    SplitKeywordList(text, &words, TRUE, TRUE, TRUE, FALSE, TRUE);
    return words;
}

// A list of one include of the address.
std::string IncludeDoc(const std::wstring& url, const char* stamp = nullptr)
{
    // The stamp and the address go into the markup unescaped, so neither may contain "&", "<" or,
    // for the stamp, an apostrophe.
    std::string s = "<keyword><i";
    if (stamp)
        s += std::string(" lm='") + stamp + "'";
    return s + ">" + std::string(CW2A(url.c_str(), CP_UTF8)) + "</i></keyword>";
}

// Two rules: "abc" leads to "inc" and "zzz" to "other". A loaded include of this document
// therefore has a count of 2, which the tests use as proof of a complete load.
const char kIncluded[] = "<keyword><w v='inc' s='c'>abc</w><w v='other'>zzz</w></keyword>";

} // namespace

TEST(SendWordList, ReadsBothFormsAndWritesThemBack)
{
    CSendWordList list;
    ASSERT_EQ(S_OK, list.LoadFromXml(Element(
                        "<keyword><item>x</item><word var='a' search='prefix'>Ab,cd</word><w v='b' s='h'>10.0.0.0/8,"
                        "example.com</w><word>novar</word><include lastmodify='2009-08-01T21:05:09+02:00'>"
                        "http://127.0.0.1/kw.xml</include><w v='c'>,,</w></keyword>")));
    // Three of the six children stay: rules "a" and "b" and the include. The unknown element, the
    // word without a variable and the rule made of commas alone are skipped without failing the
    // load.
    ASSERT_EQ(3, list.GetCount());

    IXMLDOMDocumentPtr doc = Document("<keyword/>");
    IXMLDOMElementPtr root = doc->GetdocumentElement();
    // TRUE asks for the short form: "w", "v", "s", "i" and "lm", with the root marked
    // optimization="yes".
    ASSERT_EQ(S_OK, list.SaveToXml(root, TRUE));
    const std::string compact = Xml(root);
    EXPECT_NE(std::string::npos, compact.find("optimization=\"yes\"")) << compact;
    // The bytes are the full-width capitals U+FF21 to U+FF24, so "Ab,cd" is stored in a folded
    // form, with a comma after the last word too. The host rule below keeps its plain characters.
    EXPECT_NE(std::string::npos, compact.find("<w v=\"a\" s=\"p\">\xEF\xBC\xA1\xEF\xBC\xA2,\xEF\xBC\xA3\xEF\xBC\xA4,</w>"))
        << compact;
    EXPECT_NE(std::string::npos, compact.find("<w v=\"b\" s=\"h\">10.0.0.0/8,example.com,</w>")) << compact;
    // Compared up to the "T" only; that the instant itself survives is checked after reading the
    // list back.
    EXPECT_NE(std::string::npos, compact.find("<i lm=\"2009-08-01T")) << compact;
    EXPECT_NE(std::string::npos, compact.find("\">http://127.0.0.1/kw.xml</i>")) << compact;

    IXMLDOMDocumentPtr longDoc = Document("<list/>");
    IXMLDOMElementPtr longRoot = longDoc->GetdocumentElement();
    ASSERT_EQ(S_OK, list.SaveToXml(longRoot, FALSE));
    const std::string longForm = Xml(longRoot);
    // The long form spells the same things out: "w" becomes "word", "v" becomes "var", and "p"
    // becomes "prefix".
    EXPECT_NE(std::string::npos, longForm.find("<word var=\"a\" search=\"prefix\">")) << longForm;
    EXPECT_NE(std::string::npos, longForm.find("<include lastmodify=")) << longForm;

    // Read back: the words are kept as written, the stamp is the same instant.
    CSendWordList again;
    ASSERT_EQ(S_OK, again.LoadFromXml(root));
    ASSERT_EQ(3, again.GetCount());
    // The cast is not checked at run time. It relies on document order: the rules come at 0 and 1,
    // and the include at 2.
    const CSendWord* pWord = static_cast<const CSendWord*>(again.GetItems()[0]);
    // The comma written after the last word does not turn into an empty third word.
    ASSERT_EQ(2u, pWord->GetWords().size());
    EXPECT_EQ(CString(L"\xFF21\xFF22"), pWord->GetWords()[0]);
    const CSendWordInclude* pInclude = static_cast<const CSendWordInclude*>(again.GetItems()[2]);
    EXPECT_EQ(static_cast<const CSendWordInclude*>(list.GetItems()[2])->GetLastModify(), pInclude->GetLastModify());
    EXPECT_EQ(E_INVALIDARG, again.LoadFromXml(NULL));
    EXPECT_EQ(E_INVALIDARG, again.SaveToXml(NULL, TRUE));
}

TEST(SendWordList, OptimisedListsKeepTheirWordsAndEmptyRulesAreNotWritten)
{
    CSendWordList plain, optimised;
    plain.LoadFromXml(Element("<k><w v='a'>x,X,x</w></k>"));
    optimised.LoadFromXml(Element("<k optimization='yes'><w v='a'>x,X,x</w></k>"));
    // Without the mark, "x", "X" and "x" are folded and become one word. A list marked as
    // optimised is taken as already folded, so its three words stay as they are.
    EXPECT_EQ(1u, static_cast<CSendWord*>(plain.GetItems()[0])->GetWords().size());
    EXPECT_EQ(3u, static_cast<CSendWord*>(optimised.GetItems()[0])->GetWords().size());
    CSendWordList notYes;
    // The value has to be exactly "yes". "Yes" does not count, so the words are folded as usual.
    notYes.LoadFromXml(Element("<k optimization='Yes'><w v='a'>x,X</w></k>"));
    EXPECT_EQ(1u, static_cast<CSendWord*>(notYes.GetItems()[0])->GetWords().size());

    CSendWordList list;
    CSendWord empty;
    empty.SetVar(L"e");
    list.AddWord(&empty);
    IXMLDOMDocumentPtr doc = Document("<k/>");
    // A rule without words is left out of the output, so just the root and its mark remain.
    list.SaveToXml(doc->GetdocumentElement(), TRUE);
    EXPECT_EQ("<k optimization=\"yes\"/>", Xml(doc->GetdocumentElement()));
}

TEST(SendWordList, RemoveWordTakesRulesOfThatVariableOnly)
{
    CSendWordList list;
    list.LoadFromXml(Element("<k><i>http://127.0.0.1/a.xml</i></k>"));
    // An include has no variable to compare, so a list of nothing but includes has nothing to
    // remove.
    EXPECT_FALSE(list.RemoveWord(L"a"));
    // Loading replaces what the list held. Four items less the two rules of "a" leave 2, whereas
    // adding to the earlier include would have left 3.
    list.LoadFromXml(Element("<k><w v='a'>x</w><i>http://127.0.0.1/a.xml</i><w v='b'>y</w><w v='a'>z</w></k>"));
    // Variables are compared with case, unlike the words themselves.
    EXPECT_FALSE(list.RemoveWord(L"A"));
    EXPECT_TRUE(list.RemoveWord(L"a"));
    EXPECT_EQ(2, list.GetCount());
    EXPECT_FALSE(list.RemoveWord(NULL));
    // The copy has items of its own: clearing the original below leaves its two in place.
    CSendWordList copy(list);
    EXPECT_EQ(2, copy.GetCount());
    EXPECT_TRUE(copy.GetItems()[0]->IsInclude());
    list.Clear();
    EXPECT_EQ(0, list.GetCount());
    EXPECT_EQ(2, copy.GetCount());
}

TEST(SendWordList, IncludeElementsTakeTheStampOfTheirOwnForm)
{
    struct Row
    {
        const char* xml;
        bool stamped;
    };
    // Each element name goes with one attribute: "i" with "lm" and "include" with "lastmodify". In
    // the crossed rows the attribute is ignored, which gives 0, the same as no stamp.
    const Row rows[] = {
        {"<i lm='2009-08-01T21:05:09+02:00'>u</i>", true},
        {"<include lastmodify='2009-08-01T21:05:09+02:00'>u</include>", true},
        {"<include lm='2009-08-01T21:05:09+02:00'>u</include>", false},
        {"<i lastmodify='2009-08-01T21:05:09+02:00'>u</i>", false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.xml);
        CSendWordInclude include;
        ASSERT_EQ(S_OK, include.LoadFromXml(Element(row.xml)));
        EXPECT_EQ(CString(L"u"), include.GetURL());
        if (row.stamped)
            EXPECT_EQ(ParseRFC822Date(L"2009-08-01T21:05:09", FALSE), include.GetLastModify());
        else
            EXPECT_EQ(0, include.GetLastModify());
    }
    CSendWordInclude include;
    EXPECT_EQ(E_INVALIDARG, include.LoadFromXml(Element("<w v='a'>x</w>")));
    ASSERT_EQ(S_OK, include.LoadFromXml(Element("<i lm='soon'>u</i>")));
    // A stamp that can't be read gives -1, which keeps it apart from 0 for one that isn't there,
    // and the load still succeeds.
    EXPECT_EQ(-1, include.GetLastModify());
}

TEST(SendWordList, TheFirstMatchInDocumentOrderWinsAcrossIncludes)
{
    CTestOwner owner;
    owner.m_folder.WriteFile(L"inc.xml", kIncluded);
    const std::wstring url = FileUrl(owner.m_folder / L"inc.xml");
    struct Row
    {
        std::string doc;
        const wchar_t* candidates;
        BOOL found;
        const wchar_t* result;
    };
    const std::string inc = std::string("<i>") + (const char*)CW2A(url.c_str(), CP_UTF8) + "</i>";
    // Position decides, not the better match: "b" wins over a later "abc". A rule without "s"
    // matches inside a candidate, as "ab" in "xaby", but "abc" with s='c' does not match "abcd".
    // Case makes no difference, and an include is searched at its own place in the order.
    const Row rows[] = {
        {"<k>" + inc + "<w v='direct'>abc</w></k>", L"abc", TRUE, L"inc"},
        {"<k><w v='direct'>abc</w>" + inc + "</k>", L"abc", TRUE, L"direct"},
        {"<k><w v='first'>b</w><w v='second'>abc</w></k>", L"abc", TRUE, L"first"},
        {"<k>" + inc + "<w v='direct'>ab</w></k>", L"xaby", TRUE, L"direct"},
        {"<k>" + inc + "</k>", L"ZZZ", TRUE, L"other"},
        {"<k>" + inc + "</k>", L"abcd", FALSE, L""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.doc);
        CSendWordList list;
        ASSERT_EQ(S_OK, list.LoadFromXml(Element(row.doc)));
        // Stays 1 throughout, so nothing calls the search off and it runs to its end on this
        // thread.
        volatile BOOL bRunning = 1;
        CString result;
        const CSendWord::Words candidates = Candidates(row.candidates);
        EXPECT_EQ(row.found, CSendWordList::Search(&bRunning, &owner, list.GetItems(), &candidates, NULL, &result));
        EXPECT_EQ(CString(row.result), result);
    }
}

TEST(SendWordList, TheWorkerPostsItsOutcomeToTheOwner)
{
    CTestOwner owner;
    CSendWordList list;
    ASSERT_EQ(S_OK, list.LoadFromXml(Element("<k><w v='kw'>news</w><w v='local' s='h'>localhost</w></k>")));
    // Returns once the worker is started. The outcome can be read only after the message has come,
    // which is why WaitFor follows.
    ASSERT_TRUE(list.StartSearch(Candidates(L"NEWS"), NULL, &owner));
    ASSERT_TRUE(owner.WaitFor(kResult));
    EXPECT_EQ(1u, owner.Messages()[0].wParam);
    // The result names its search.
    EXPECT_NE(0, owner.Messages()[0].lParam);
    EXPECT_EQ(list.GetSearchId(), owner.Messages()[0].lParam);
    const LPARAM first = owner.Messages()[0].lParam;
    EXPECT_EQ(CString(L"kw"), list.GetResult());

    owner.ClearMessages();
    ASSERT_TRUE(list.StartSearch(Candidates(L"sport"), NULL, &owner));
    ASSERT_TRUE(owner.WaitFor(kResult));
    EXPECT_EQ(0u, owner.Messages()[0].wParam);
    EXPECT_EQ(list.GetSearchId(), owner.Messages()[0].lParam);
    // A new search gets a new id, so an owner can tell a late message of an earlier search from
    // the current one.
    EXPECT_NE(first, owner.Messages()[0].lParam);
    // A search without a match also clears the result that the previous one left.
    EXPECT_EQ(CString(), list.GetResult());

    // A page host that is a name resolves on the worker; "localhost" is the rule's text itself.
    testkit::LoopbackHttpServer server;
    owner.ClearMessages();
    // This form takes the page's host, port and scheme. With no words at all, only the host rule
    // can match.
    ASSERT_TRUE(list.StartSearch({}, L"localhost", server.Port(), L"http", &owner));
    ASSERT_TRUE(owner.WaitFor(kResult));
    EXPECT_EQ(1u, owner.Messages()[0].wParam);
    EXPECT_EQ(CString(L"local"), list.GetResult());
    // Stopping after the end still succeeds, and it sets the id back to 0, so a message already
    // posted no longer matches the list.
    EXPECT_TRUE(list.Stop());
    EXPECT_EQ(0, list.GetSearchId()) << "a stopped search names no result";
    // Pumps a little longer, so that a surplus message would have arrived by the time they are
    // counted.
    testkit::PumpFor(200);
    EXPECT_EQ(1u, owner.Count(kResult));   // exactly one message per search
}

TEST(SendWordList, IncludesLoadFromTheServerByPathKind)
{
    LoopbackHttpServer server;
    // The same document under different endings, with ".xml" in both cases, another extension and
    // none, because the ending decides how it is loaded.
    server.Route("/kw.xml", HttpResponse::Text(200, kIncluded));
    server.Route("/KW2.XML", HttpResponse::Text(200, kIncluded));
    server.Route("/kw.dat", HttpResponse::Text(200, kIncluded));
    server.Route("/kw", HttpResponse::Text(200, kIncluded));
    server.Route("/broken.xml", HttpResponse::Text(200, "<keyword><w v='x'>a</w>"));
    // The body is a good document, so nothing but the status 500 can make this load fail.
    server.Route("/error.dat", HttpResponse::Text(500, kIncluded));
    struct Row
    {
        const char* path;
        bool loaded;
    };
    const Row rows[] = {
        {"/kw.xml", true}, {"/KW2.XML", true}, {"/kw.dat", true}, {"/kw", true},
        {"/missing.xml", false}, {"/missing.dat", false}, {"/broken.xml", false}, {"/error.dat", false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.path);
        // A new owner for each row brings an empty cache, so no row can be served by what an
        // earlier one stored.
        CTestOwner owner;
        CSendWordInclude include;
        include.SetURL(server.Url(row.path).c_str());
        volatile BOOL bRunning = 1;
        // A document that can't be fetched or parsed gives S_FALSE, which is a success code:
        // SUCCEEDED would not tell the two outcomes apart.
        EXPECT_EQ(row.loaded ? S_OK : S_FALSE, include.Load(&owner, &bRunning));
        EXPECT_EQ(row.loaded, !!include.IsLoaded());
        EXPECT_EQ(row.loaded ? 2 : 0, include.GetList().GetCount());
        CString file;
        // A cache entry appears exactly for the documents that loaded, so a failed answer is not
        // served again later.
        EXPECT_EQ(row.loaded, !!owner.m_cache.Find(server.Url(row.path).c_str(), file));
    }
    CTestOwner owner;
    CSendWordInclude include;
    EXPECT_EQ(E_INVALIDARG, include.Load(NULL, NULL));
    EXPECT_EQ(E_INVALIDARG, include.Download(L"", NULL, &owner, NULL));
}

TEST(SendWordList, IncludesResolveAgainstTheOwnersBase)
{
    LoopbackHttpServer server;
    server.Route("/lists/kw.xml", HttpResponse::Text(200, kIncluded));
    CTestOwner owner;
    // The base names a page, and the include replaces its last part: "kw.xml" against
    // /lists/index.html becomes /lists/kw.xml. The request count below shows that this was the
    // address asked for.
    owner.m_strBase = server.Url("/lists/index.html").c_str();
    CSendWordList list;
    ASSERT_EQ(S_OK, list.LoadFromXml(Element("<k><i>kw.xml</i></k>")));
    volatile BOOL bRunning = 1;
    CString result;
    const CSendWord::Words candidates = Candidates(L"abc");
    EXPECT_TRUE(CSendWordList::Search(&bRunning, &owner, list.GetItems(), &candidates, NULL, &result));
    EXPECT_EQ(1u, server.RequestCount("/lists/kw.xml"));
    EXPECT_TRUE(list.AreIncludesLoaded());
}

TEST(SendWordList, StoppingAStalledIncludeDownloadEndsPromptlyWithNoMatch)
{
    LoopbackHttpServer server;
    HttpResponse slow = HttpResponse::Text(200, std::string(kIncluded) + std::string(4000, ' '));
    // The answer stops long before its end, so no complete document can arrive until Release.
    slow.stallAfter = 20;
    server.Route("/slow.dat", slow);
    server.Route("/slow.xml", slow);
    for (const char* path : {"/slow.dat", "/slow.xml"})
    {
        SCOPED_TRACE(path);
        CTestOwner owner;
        CSendWordList list;
        ASSERT_EQ(S_OK, list.LoadFromXml(Element(IncludeDoc(server.Url(path)) + "")));
        ASSERT_TRUE(list.StartSearch(Candidates(L"abc"), NULL, &owner));
        // Makes sure the worker is already inside the download. Stopping earlier would test a
        // search that has not begun to wait.
        ASSERT_TRUE(server.WaitUntilStalled(testkit::Patient(20000)));
        const DWORD start = GetTickCount();
        EXPECT_TRUE(list.Stop());
        // Measures the stop alone, so a Stop that waited for the download itself would exceed the
        // limit.
        EXPECT_LT(GetTickCount() - start, testkit::Patient(3000));
        // A stopped search still posts its message, reporting no match, so an owner that waits for
        // it is not left hanging.
        ASSERT_TRUE(owner.WaitFor(kResult, 2000));
        EXPECT_EQ(0u, owner.Messages()[0].wParam);
        EXPECT_FALSE(list.AreIncludesLoaded());
        CString file;
        // What had arrived before the stop must not become a cache entry.
        EXPECT_FALSE(owner.m_cache.Find(server.Url(path).c_str(), file));
    }
    server.Release();
}

TEST(SendWordList, CacheFilesArePlainWithoutAKeyAndEncipheredWithOne)
{
    LoopbackHttpServer server;
    const std::string key = "0123456789abcdef";
    server.Route("/plain.dat", HttpResponse::Text(200, kIncluded));
    // With a key the server's document is itself enciphered, so the same key has to open the
    // download and then the cache file.
    server.Route("/secret.dat", HttpResponse::Text(200, Encipher(key, kIncluded)));
    for (bool bKey : {false, true})
    {
        SCOPED_TRACE(bKey ? "with key" : "without key");
        const std::string path = bKey ? "/secret.dat" : "/plain.dat";
        const std::wstring url = server.Url(path);
        CTestOwner owner;
        if (bKey)
            owner.m_key = key;
        CSendWordInclude include;
        include.SetURL(url.c_str());
        ASSERT_EQ(S_OK, include.Load(&owner, NULL));
        EXPECT_EQ(2, include.GetList().GetCount());

        CString file;
        __int64 stored = 0, expires = 0;
        ASSERT_TRUE(owner.m_cache.Find(url.c_str(), FALSE, file, stored, expires));
        // 365 days of 86400 seconds are 31536000: an entry lives one year from its stored time.
        EXPECT_EQ(31536000, expires - stored);
        std::string bytes;
        ASSERT_TRUE(testkit::TempFolder::ReadFile((const wchar_t*)file, bytes));
        if (bKey)
        {
            // Enciphered files consist of whole 8-byte blocks, and the element name must not be
            // readable in them.
            EXPECT_EQ(0u, bytes.size() % 8);
            EXPECT_EQ(std::string::npos, bytes.find("keyword"));
        }
        else
        {
            // Without a key the file is ordinary XML in the short form, marked as optimised, so
            // reading it back does not fold the words again.
            EXPECT_EQ(0u, bytes.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << bytes;
            EXPECT_NE(std::string::npos, bytes.find("<keyword optimization=\"yes\"><w v=\"inc\" s=\"c\">")) << bytes;
        }

        // Another include of the address takes the cached copy and asks nobody.
        const size_t requests = server.RequestCount(path);
        // A separate object with no list of its own, so its two rules can only come from the
        // cache; the unchanged request count confirms it.
        CSendWordInclude second;
        second.SetURL(url.c_str());
        ASSERT_EQ(S_OK, second.Load(&owner, NULL));
        EXPECT_EQ(2, second.GetList().GetCount());
        EXPECT_EQ(requests, server.RequestCount(path));

        CSendWordInclude fromCache;
        fromCache.SetURL(url.c_str());
        // The entry still exists, but a disabled cache is not read: S_FALSE says that nothing was
        // loaded. Once it is enabled again, the same call succeeds.
        owner.m_bCacheEnabled = FALSE;
        EXPECT_EQ(S_FALSE, fromCache.LoadFromCache(&owner));
        owner.m_bCacheEnabled = TRUE;
        EXPECT_EQ(S_OK, fromCache.LoadFromCache(&owner));
        EXPECT_TRUE(fromCache.IsFullyLoaded());
    }
}

TEST(SendWordList, StampsDecideWhetherTheCachedCopyServes)
{
    LoopbackHttpServer server;
    server.Route("/kw.dat", HttpResponse::Text(200, kIncluded));
    const std::wstring url = server.Url("/kw.dat");
    CTestOwner owner;
    // Entries live a year from their stamp, so the stamps lie ahead.
    const __int64 stamp = _time64(NULL) + 86400;
    {
        // In a scope of its own, so nothing but the cache entry carries over to the rows below.
        CSendWordInclude include;
        include.SetURL(url.c_str());
        include.SetLastModify(stamp);
        ASSERT_EQ(S_OK, include.Load(&owner, NULL));
    }
    CString file;
    __int64 stored = 0, expires = 0;
    ASSERT_TRUE(owner.m_cache.Find(url.c_str(), FALSE, file, stored, expires));
    // The entry's stored time is the include's stamp, not the time of the download. This is what
    // later loads compare their own stamp with.
    EXPECT_EQ(stamp, stored);
    EXPECT_EQ(1u, server.RequestCount("/kw.dat"));

    struct Row
    {
        __int64 stamp;
        size_t requests;
        __int64 stored;
    };
    // The rows share one cache and must run in this order. The third finds the entry stored under
    // the first stamp and replaces it, so the request count goes from 1 to 2, and the fourth is
    // then served from the new entry.
    const Row rows[] = {
        {0, 1, stamp},             // no stamp: any cached copy serves
        {stamp, 1, stamp},
        {stamp + 60, 2, stamp + 60},   // another stamp: downloaded again, entry rewritten
        {stamp + 60, 2, stamp + 60},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.stamp);
        CSendWordInclude include;
        include.SetURL(url.c_str());
        include.SetLastModify(row.stamp);
        ASSERT_EQ(S_OK, include.Load(&owner, NULL));
        EXPECT_EQ(row.requests, server.RequestCount("/kw.dat"));
        ASSERT_TRUE(owner.m_cache.Find(url.c_str(), FALSE, file, stored, expires));
        EXPECT_EQ(row.stored, stored);
    }

    // Clearing with mode 0 keeps a stamped entry, mode 1 drops it; both empty the list.
    CSendWordInclude include;
    include.SetURL(url.c_str());
    include.SetLastModify(stamp + 60);
    // Served from the entry the last row left, so clearing starts with a loaded list and a stamped
    // entry.
    ASSERT_EQ(S_OK, include.Load(&owner, NULL));
    EXPECT_EQ(0, include.ClearCache(&owner, 0));
    EXPECT_FALSE(include.IsLoaded());
    EXPECT_TRUE(owner.m_cache.Find(url.c_str(), FALSE, file, stored, expires));
    EXPECT_EQ(1, include.ClearCache(&owner, 1));
    EXPECT_FALSE(owner.m_cache.Find(url.c_str(), file));
    // Without an owner there is no cache to clear, so the count is 0.
    EXPECT_EQ(0, include.ClearCache(NULL, 1));
}

TEST(SendWordList, ADocumentTypeFetchesNothingAndFailsTheLoad)
{
    LoopbackHttpServer server;
    // Lies on the same server, so any attempt to follow the reference would show up in its request
    // count.
    const std::string secret = std::string(CW2A(server.Url("/secret").c_str()));
    server.Route("/secret", HttpResponse::Text(200, "<w v='leak'>abc</w>"));
    // An external entity used inside the list. If it were resolved, a "leak" rule for "abc" would
    // enter the document.
    server.Route("/entity.xml", HttpResponse::Text(200, "<!DOCTYPE keyword [<!ENTITY x SYSTEM '" + secret +
                                                            "'>]><keyword>&x;<w v='a'>b</w></keyword>"));
    // An external document type and the other path kind, so both ways of loading are covered.
    server.Route("/dtd.dat", HttpResponse::Text(200, "<!DOCTYPE keyword SYSTEM '" + secret +
                                                         "'><keyword><w v='a'>b</w></keyword>"));
    // The counterpart: a comment and a processing instruction ahead of the root are accepted, so
    // it is the document type that makes the others fail.
    server.Route("/plain.xml", HttpResponse::Text(200, "<!-- x --><?pi?><keyword><w v='a'>b</w></keyword>"));
    struct Row
    {
        const char* path;
        bool loaded;
    };
    const Row rows[] = {{"/entity.xml", false}, {"/dtd.dat", false}, {"/plain.xml", true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.path);
        CTestOwner owner;
        CSendWordInclude include;
        include.SetURL(server.Url(row.path).c_str());
        include.Load(&owner, NULL);
        EXPECT_EQ(row.loaded, !!include.IsLoaded());
    }
    EXPECT_EQ(0u, server.RequestCount("/secret"));
}

TEST(SendWordList, DamagedCacheFilesFailSafely)
{
    testkit::TempFolder folder;
    const std::string key = "k3y";
    const std::string whole = Encipher(key, kIncluded);
    struct Row
    {
        std::string bytes;
        HRESULT hr;
    };
    // Three bytes short is no longer a multiple of 8, five bytes are less than one block, and an
    // empty file has none. The last row deciphers properly, and it is the document type inside
    // that gets it refused.
    const Row rows[] = {
        {whole, S_OK},
        {whole.substr(0, whole.size() - 3), S_FALSE},
        {whole.substr(0, 5), S_FALSE},
        {"", S_FALSE},
        {Encipher(key, "<!DOCTYPE keyword SYSTEM 'http://127.0.0.1:1/x'><keyword/>"), S_FALSE},
    };
    int i = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(i);
        // The number goes up after use, so each row gets a file of its own and the trace above
        // shows the same number.
        const std::wstring name = L"c" + std::to_wstring(i++) + L".dat";
        folder.WriteFile(name, row.bytes);
        IXMLDOMDocument* pDoc = NULL;
        ASSERT_EQ(S_OK, CXmlSource::CreateDocument(&pDoc));
        IXMLDOMDocumentPtr doc(pDoc, false);
        EXPECT_EQ(row.hr, CSendWordInclude::ReadCacheFile((folder / name).c_str(), doc, (const BYTE*)key.data(),
                                                          (DWORD)key.size()));
    }
    IXMLDOMDocument* pDoc = NULL;
    ASSERT_EQ(S_OK, CXmlSource::CreateDocument(&pDoc));
    IXMLDOMDocumentPtr doc(pDoc, false);
    // The results tell the cases apart: E_HANDLE for a file that can't be opened, S_FALSE for one
    // that was read but gave no document, and E_INVALIDARG for a missing path.
    EXPECT_EQ(E_HANDLE, CSendWordInclude::ReadCacheFile((folder / L"none.dat").c_str(), doc,
                                                        (const BYTE*)key.data(), 3));
    EXPECT_EQ(E_INVALIDARG, CSendWordInclude::ReadCacheFile(NULL, doc, NULL, 0));
    // A cache file that cannot be written leaves no index entry and no file.
    EXPECT_NE(S_OK, CSendWordInclude::WriteCacheFile((folder / L"no\\such\\dir\\x.dat").c_str(), doc, FALSE,
                                                     NULL, 0));
}

TEST(SendWordList, IncludeListOperationsWorkOnEveryInclude)
{
    CTestOwner owner;
    owner.m_folder.WriteFile(L"inc.xml", kIncluded);
    const std::wstring url = FileUrl(owner.m_folder / L"inc.xml");
    CSendWordList list;
    ASSERT_EQ(S_OK, list.LoadFromXml(Element("<k><w v='a'>qqq</w><i>" + std::string(CW2A(url.c_str(), CP_UTF8)) + "</i></k>")));
    ASSERT_EQ(2, list.GetCount());
    EXPECT_FALSE(list.AreIncludesLoaded());
    // S_OK does not mean that the includes are there. AreIncludesLoaded has to be asked for that,
    // as the next line does.
    EXPECT_EQ(S_OK, list.LoadCachedIncludes(&owner));   // nothing cached yet
    EXPECT_FALSE(list.AreIncludesLoaded());
    EXPECT_EQ(E_INVALIDARG, list.LoadCachedIncludes(NULL));

    volatile BOOL bRunning = 1;
    CString result;
    const CSendWord::Words candidates = Candidates(L"abc");
    // Searching loads the include on the way and also stores it in the cache, which is what
    // LoadCachedIncludes finds further down. A file address is cached like any other.
    EXPECT_TRUE(CSendWordList::Search(&bRunning, &owner, list.GetItems(), &candidates, NULL, &result));
    EXPECT_TRUE(list.AreIncludesLoaded());
    // Drops the loaded lists but leaves the cache entries, so they can be read back without going
    // to the source.
    EXPECT_TRUE(list.UnloadIncludes());
    EXPECT_FALSE(list.AreIncludesLoaded());
    EXPECT_EQ(S_OK, list.LoadCachedIncludes(&owner));
    EXPECT_TRUE(list.AreIncludesLoaded());
    owner.m_bCacheEnabled = FALSE;
    EXPECT_EQ(S_FALSE, list.LoadCachedIncludes(&owner));
    // The returned count is the number of includes cleared. Clearing works although the cache is
    // disabled for reading, and it unloads the lists as well.
    EXPECT_EQ(1, list.ClearIncludeCaches(&owner, 0));   // unstamped includes go in mode 0
    EXPECT_FALSE(list.AreIncludesLoaded());
}

TEST(SendWordList, ChangingIncludesStopsARunningSearchFirst)
{
    LoopbackHttpServer server;
    HttpResponse slow = HttpResponse::Text(200, std::string(kIncluded) + std::string(4000, ' '));
    slow.stallAfter = 20;
    server.Route("/slow.dat", slow);
    CTestOwner owner;
    CSendWordList list;
    ASSERT_EQ(S_OK, list.LoadFromXml(Element(IncludeDoc(server.Url("/slow.dat")))));
    struct Step
    {
        const char* name;
        std::function<void()> change;
    };
    // Each step changes the includes while the worker is using them. None calls Stop first: the
    // list's own methods have to end the search before they touch anything.
    const Step steps[] = {
        {"unload", [&] { list.UnloadIncludes(); }},
        {"load cached", [&] { list.LoadCachedIncludes(&owner); }},
        {"clear caches", [&] { list.ClearIncludeCaches(&owner, 1); }},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        owner.ClearMessages();
        ASSERT_TRUE(list.StartSearch(Candidates(L"abc"), NULL, &owner));
        // The change has to hit a worker in the middle of its download, so the step waits until
        // the answer has stalled.
        ASSERT_TRUE(server.WaitUntilStalled(testkit::Patient(20000)));
        step.change();
        EXPECT_FALSE(list.IsSearching());
        // The interrupted search reports no match, and its message is awaited before the next step
        // clears the messages.
        ASSERT_TRUE(owner.WaitFor(kResult, 2000));
        EXPECT_EQ(0u, owner.Messages()[0].wParam);
    }
    server.Release();
}

TEST(SendWordList, IncludesThatComeBackAroundAreWalkedOnce)
{
    // a.xml includes b.xml and itself, b.xml includes a.xml: searches, loads and cache loads end,
    // and each document's rules are tried.
    CTestOwner owner;
    LoopbackHttpServer server;
    const std::string a = std::string(CW2A(server.Url("/a.xml").c_str(), CP_UTF8));
    const std::string b = std::string(CW2A(server.Url("/b.xml").c_str(), CP_UTF8));
    // The circle has two forms: a.xml names itself, and it names b.xml, which leads back to it.
    server.Route("/a.xml", HttpResponse::Text(200, "<keyword><w v='in-a'>aaa</w><i>" + b + "</i><i>" + a + "</i></keyword>"));
    server.Route("/b.xml", HttpResponse::Text(200, "<keyword><i>" + a + "</i><w v='in-b'>bbb</w></keyword>"));
    CSendWordList list;
    ASSERT_EQ(S_OK, list.LoadFromXml(Element("<k><i>" + a + "</i></k>")));

    // The row without a match comes first because it has to visit everything, so it would not end
    // if the circle were followed. "bbb" is reached through a.xml, since the list names only that
    // one.
    const struct { const wchar_t* words; BOOL found; const wchar_t* result; } rows[] = {
        { L"nothing here", FALSE, L"" },
        { L"bbb", TRUE, L"in-b" },
        { L"aaa", TRUE, L"in-a" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(CW2A(row.words)));
        volatile BOOL bRunning = 1;
        CString result;
        const CSendWord::Words candidates = Candidates(row.words);
        EXPECT_EQ(row.found, CSendWordList::Search(&bRunning, &owner, list.GetItems(), &candidates, NULL, &result));
        EXPECT_EQ(CString(row.result), result);
    }
    EXPECT_TRUE(list.AreIncludesLoaded());

    // From the cache the searches wrote: the same circle, read without end.
    EXPECT_TRUE(list.UnloadIncludes());
    EXPECT_EQ(S_OK, list.LoadCachedIncludes(&owner));
    EXPECT_TRUE(list.AreIncludesLoaded());
    volatile BOOL bRunning = 1;
    CString result;
    const CSendWord::Words candidates = Candidates(L"bbb");
    EXPECT_TRUE(CSendWordList::Search(&bRunning, &owner, list.GetItems(), &candidates, NULL, &result));
    EXPECT_EQ(CString(L"in-b"), result);
    // At least one: how often a document met along several paths is counted is left open.
    EXPECT_GE(list.ClearIncludeCaches(&owner, 1), 1);

    // The worker's search of the same list ends and reports.
    owner.ClearMessages();
    // The caches have just been cleared, so the worker has to load a.xml again and meets the
    // circle on its own thread.
    ASSERT_TRUE(list.StartSearch(Candidates(L"nothing"), NULL, &owner));
    ASSERT_TRUE(owner.WaitFor(kResult));
    EXPECT_EQ(0u, owner.Messages()[0].wParam);
}

TEST(SendWordList, AChainOfIncludesIsFollowedOnlySoDeep)
{
    // c0 includes c1 includes c2 ... each with a word of its own: words near the top are found,
    // those past the depth bound are not looked for.
    CTestOwner owner;
    LoopbackHttpServer server;
    // Four documents more than the bound, so there are real ones past it: a failed search there is
    // due to the depth and not to a missing document.
    const int length = CSendWordList::MaxIncludeDepth + 4;
    for (int i = 0; i < length; ++i)
    {
        // The last document names one that has no route. It lies beyond the bound and so plays no
        // part.
        const std::wstring next = server.Url("/c" + std::to_string(i + 1) + ".xml");
        server.Route("/c" + std::to_string(i) + ".xml",
                     HttpResponse::Text(200, "<keyword><w v='v" + std::to_string(i) + "'>lvl" + std::to_string(i) +
                                                 "end</w><i>" + std::string(CW2A(next.c_str(), CP_UTF8)) +
                                                 "</i></keyword>"));
    }
    CSendWordList list;
    const std::wstring first = server.Url("/c0.xml");
    ASSERT_EQ(S_OK, list.LoadFromXml(Element("<k><i>" + std::string(CW2A(first.c_str(), CP_UTF8)) + "</i></k>")));
    // c0 is level 0, so the last level searched is MaxIncludeDepth - 1, and a word at
    // MaxIncludeDepth itself is already out of reach.
    const struct { int level; BOOL found; } rows[] = {
        { 0, TRUE }, { 3, TRUE }, { CSendWordList::MaxIncludeDepth - 1, TRUE }, { CSendWordList::MaxIncludeDepth, FALSE },
        { length - 1, FALSE },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.level);
        volatile BOOL bRunning = 1;
        CString result;
        // "end" closes off the number. Rules match inside a candidate, so without it the rule
        // "lvl1" would also match a search for "lvl10".
        const CSendWord::Words candidates = Candidates((L"lvl" + std::to_wstring(row.level) + L"end").c_str());
        EXPECT_EQ(row.found, CSendWordList::Search(&bRunning, &owner, list.GetItems(), &candidates, NULL, &result));
    }
    // Includes past the bound are not counted as missing, or a chain this long would always be
    // reported as not loaded.
    EXPECT_TRUE(list.AreIncludesLoaded());
}
