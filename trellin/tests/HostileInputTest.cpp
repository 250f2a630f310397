// Pages, replies, feeds and keyword lists of hostile size or kind: the work stays in step with
// the input and within its bounds, stops promptly, and loads nothing a document may not name.
#include <gtest/gtest.h>
#include "AllocationCount.h"
#include "LoweredWalkCap.h"
#include "PageTestSupport.h"
#include "TestOwner.h"
#include <keyword/SendWordInclude.h>
#include <keyword/SendWordList.h>
#include <keyword/URLInfo.h>
#include <page/Category.h>
#include <page/PageInfo.h>
#include <page/RSSInfo.h>
#include <page/XmlSource.h>
#include <FakeHtmlDocument.h>
#include <KeptFile.h>
#include <LoopbackHttpServer.h>
#include <MessagePump.h>
#include <Patience.h>
#include <atlconv.h>
#include <process.h>
#include <set>
#include <string>

using tolmarch::trellin::CCategory;
using tolmarch::trellin::CPageBase;
using tolmarch::trellin::CPageInfo;
using tolmarch::trellin::CRSSInfo;
using tolmarch::trellin::CScene;
using tolmarch::trellin::CURLInfo;
using tolmarch::trellin::CXmlSource;
using tolmarch::trellin::keyword::CSendWord;
using tolmarch::trellin::keyword::CSendWordInclude;
using tolmarch::trellin::keyword::CSendWordList;
using tolmarch::trellin::keyword::MaxKeywordItems;
using tolmarch::trellin::keyword::SplitKeywordList;
using testkit::HttpResponse;
using testkit::LoopbackHttpServer;
using trellintest::CTestOwner;
using trellintest::Element;

namespace {

// The message numbers the tests wait for on the owner's window: kResult comes from a keyword
// search and kRefreshed from a page refresh. They have to equal the numbers the library posts, or
// each wait runs into its time limit.
const UINT kResult = WM_USER + 3;
const UINT kRefreshed = WM_APP + 2;
// A walk's cap on includes where the walk need not be long: far below the many that lists name.
const size_t kLoweredWalkCap = 24;

// "w0,w1,...": distinct words up to about the size given.
std::string ManyWords(size_t cbAbout, const char* prefix = "w")
{
    std::string s;
    s.reserve(cbAbout + 32);
    // The last word may go a little past the size asked for, which the extra 32 reserved bytes
    // take up. Every word ends in a comma, and the empty piece after the last one is no item.
    for (size_t i = 0; s.size() < cbAbout; ++i)
        s += prefix + std::to_string(i) + ",";
    return s;
}

std::string Utf8(const std::wstring& w)
{
    // The converter is a temporary that lives until the end of the statement, so its text is
    // copied into the string before the return.
    return std::string(CW2A(w.c_str(), CP_UTF8));
}

} // namespace

// ------------------------------------------------------------------------------------ keywords

TEST(HostileKeywords, ATwoMegabyteKeywordTextIsSplitAtOnceIntoABoundedList)
{
    // Two megabytes of keywords, every word twice: first-seen order, no duplicates, at most
    // MaxKeywordItems, in time far below what a comparison of every pair would take.
    std::wstring text;
    // The size is counted in characters, and each round adds its word twice. It is reached after
    // about 129,000 rounds, so the list sees that many different words, each followed at once by
    // its duplicate.
    for (int i = 0; text.size() < 2 * 1024 * 1024; ++i)
    {
        const std::wstring word = L"kw" + std::to_wstring(i % 300000);
        text += word + L"," + word + L",";
    }
    const DWORD start = ::GetTickCount();
    std::vector<CString> list;
    const int n = SplitKeywordList(text.c_str(), &list, TRUE, TRUE, TRUE, TRUE, TRUE);
    EXPECT_LT(::GetTickCount() - start, testkit::Patient(5000));
    // The list was empty before the call, so the number added and the length of the list must both
    // equal the limit.
    EXPECT_EQ(MaxKeywordItems, n);
    ASSERT_EQ((size_t)MaxKeywordItems, list.size());
    // Normalised as candidates are, in the order first seen.
    std::vector<CString> first;
    // The two words go through the same switches as the long text, because those change the
    // characters and a comparison with the literal kw0 would fail.
    SplitKeywordList(L"kw0,kw1", &first, TRUE, TRUE, TRUE, TRUE, TRUE);
    ASSERT_EQ(2u, first.size());
    EXPECT_TRUE(first[0] == list[0]);
    EXPECT_TRUE(first[1] == list[1]);

    // Items already in the list count as seen; a word past MaxKeywordLength is no keyword.
    std::vector<CString> seeded = {L"a"};
    const std::wstring longWord(tolmarch::trellin::keyword::MaxKeywordLength + 1, L'x');
    // The text offers five words: "a" is already seeded, "b" is new, "a" comes again, the long
    // word is one character over the limit and the last "b" is a duplicate. One addition remains.
    EXPECT_EQ(1, SplitKeywordList((L"a,b,a," + longWord + L",b").c_str(), &seeded, FALSE, FALSE, FALSE, FALSE, TRUE));
    ASSERT_EQ(2u, seeded.size());
    EXPECT_EQ(CString(L"b"), seeded[1]);
}

TEST(HostileKeywords, ATwoMegabyteMetaTagInThePageGivesBoundedCandidatesAtOnce)
{
    CURLInfo info;
    ASSERT_EQ(S_OK, info.LoadFromXml(Element("<category><var-url>http://kw.test/?q=###</var-url><url>http://kw.test/</url>"
                                             "<keyword><w v='x'>x</w></keyword></category>")));
    std::wstring content;
    // The text reaches its size after about 276,000 words, but the numbers start again at 250,000,
    // so the last 26,000 or so repeat the first ones.
    for (int i = 0; content.size() < 2 * 1024 * 1024; ++i)
        content += L"m" + std::to_wstring(i % 250000) + L",";
    CComPtr<IHTMLDocument2> doc = testkit::CFakeHtmlDocument::FromFixture(
        L"<head><meta name=keywords content='" + content + L"'></head><title>the title</title>", L"http://localhost/");
    ASSERT_TRUE(doc != NULL);
    const DWORD start = ::GetTickCount();
    CSendWord::Words list;
    const int n = info.GetMetaKeywords(doc, &list);
    EXPECT_LT(::GetTickCount() - start, testkit::Patient(5000)) << "the window's thread is not held";
    // GetMetaKeywords returns the length of the list it filled, and the next check holds that to
    // the item limit although the page has a title to add as well.
    EXPECT_EQ((int)list.size(), n);
    EXPECT_EQ((size_t)MaxKeywordItems, list.size());
}

TEST(HostileKeywords, ManyMetaElementsAfterALongOneAreGatheredInStepWithThePage)
{
    // One META of 400 keywords, then 2,000 short ones that repeat a word of it: the gathering
    // does about the work of the same short ones after a short first META, not 2,000 looks over
    // the whole list. The work is counted (the allocations the gathering makes), not timed. The
    // short ones are five times the long one's words: the long one's own work stays well below
    // theirs, and a look over the list for each of them would be many times all of it.
    const int kLongWords = 400;
    // With 400 words this makes 2,000 short elements. A look over the whole list for each would
    // touch 800,000 entries, which the count of allocations would show clearly.
    const int kShortMetas = 5 * kLongWords;
    CURLInfo info;
    ASSERT_EQ(S_OK, info.LoadFromXml(Element("<category><var-url>http://kw.test/?q=###</var-url><url>http://kw.test/</url>"
                                             "<keyword><w v='x'>x</w></keyword></category>")));
    std::wstring shorts;
    // The repeated word m1 is in the first element of both rows, so the short elements add no item
    // and the rows differ only in the length of what is already gathered.
    for (int i = 0; i < kShortMetas; ++i)
        shorts += L"<meta name=keywords content='m1'>";
    std::wstring longContent;
    for (int i = 0; i < kLongWords; ++i)
        longContent += L"m" + std::to_wstring(i) + L",";
    struct Row
    {
        const char* what;
        std::wstring first;
        size_t items;
    };
    // The order of the rows matters: the short one runs first and sets the baseline. The extra
    // item in each count is the title, "t".
    const Row rows[] = {
        {"a short META first", L"m0,m1", 2 + 1},
        {"a long META first", longContent, kLongWords + 1},
    };
    unsigned long long baseline = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        CComPtr<IHTMLDocument2> doc = testkit::CFakeHtmlDocument::FromFixture(
            L"<head><meta name=keywords content='" + row.first + L"'>" + shorts + L"<title>t</title></head>",
            L"http://localhost/");
        ASSERT_TRUE(doc != NULL);
        CSendWord::Words list;
        // The counter covers this thread alone and is read after the document has been built, so
        // the difference holds just what the gathering allocates.
        const unsigned long long before = trellintest::AllocationsOnThisThread();
        const int n = info.GetMetaKeywords(doc, &list);
        const unsigned long long work = trellintest::AllocationsOnThisThread() - before;
        // The META words, then the title whole (its split gives nothing new).
        EXPECT_EQ(row.items, list.size());
        EXPECT_EQ((int)list.size(), n);
        // Each META costs the gathering something: the count sees them.
        EXPECT_GE(work, (unsigned long long)kShortMetas);
        // Zero marks the first row, whose work becomes the measure. The long row may cost less
        // than twice as much, which leaves room for its 400 words but not for a cost that grows
        // with words times elements.
        if (!baseline)
            baseline = work;
        else
            EXPECT_LT(work, baseline * 2) << "the short one made " << baseline << " allocations, this one " << work;
    }
}

TEST(HostileKeywords, ASixteenMegabyteWordListIsReadInBoundedTimeAndAStopEndsItsReading)
{
    // One rule of about fifteen megabytes of distinct words, then a rule that matches.
    const std::string big = "<keyword><w v='big'>" + ManyWords(15 * 1024 * 1024) + "</w><w v='hit'>needle</w></keyword>";
    LoopbackHttpServer server;
    server.Route("/big.xml", HttpResponse::Text(200, big));
    CTestOwner owner;
    // Without the cache the list has to come from the server, and no earlier file can shorten the
    // reading that is measured.
    owner.m_bCacheEnabled = FALSE;
    CSendWordList list;
    ASSERT_EQ(S_OK, list.LoadFromXml(Element("<k><i>" + Utf8(server.Url("/big.xml")) + "</i></k>")));
    CSendWord::Words candidates;
    // The candidates are normalised with width, folding and kana switched on, so that they can
    // equal the words of the rules, which are compared in that form.
    SplitKeywordList(L"needle", &candidates, TRUE, TRUE, TRUE, FALSE, TRUE);
    // StartSearch returns at once and the outcome arrives as a message to the owner, so the test
    // has to pump messages until kResult is there.
    ASSERT_TRUE(list.StartSearch(candidates, NULL, &owner));
    ASSERT_TRUE(owner.WaitFor(kResult, testkit::Patient(60000)));
    // A wParam of 1 reports a match, and the result text is the v attribute of the rule that
    // matched, here the one behind the huge rule.
    EXPECT_EQ(1u, owner.Messages()[0].wParam);
    EXPECT_EQ(CString(L"hit"), list.GetResult());
    EXPECT_FALSE(list.IsSearching()) << "a search that has ended is not running";
    // The casts follow the documents: the first item of the list is the include, and the first
    // item of the list loaded into it is the big rule. Items carry no checked type here, so a
    // change to the documents has to change these lines too.
    const CSendWordInclude* pInclude = static_cast<const CSendWordInclude*>(list.GetItems()[0]);
    const CSendWord* pBig = static_cast<const CSendWord*>(pInclude->GetList().GetItems()[0]);
    // The rule is cut at the item limit instead of being refused, and the reading goes on to the
    // rule after it.
    EXPECT_EQ((size_t)MaxKeywordItems, pBig->GetWords().size());

    // A list of many short rules read while the search is stopped: the stop is answered at once.
    std::string many = "<keyword>";
    // Here the bulk lies in the number of rules and not in one long rule, so the stop has to take
    // effect between many small steps.
    for (int i = 0; many.size() < 8 * 1024 * 1024; ++i)
        many += "<w v='v" + std::to_string(i) + "'>a" + std::to_string(i) + "</w>";
    many += "</keyword>";
    server.Route("/many.xml", HttpResponse::Text(200, many));
    CSendWordList other;
    ASSERT_EQ(S_OK, other.LoadFromXml(Element("<k><i>" + Utf8(server.Url("/many.xml")) + "</i></k>")));
    owner.ClearMessages();
    ASSERT_TRUE(other.StartSearch(candidates, NULL, &owner));
    // Gives the search a moment to get going, so that Stop meets work under way and not a thread
    // that has yet to begin.
    testkit::PumpFor(50);
    const DWORD start = ::GetTickCount();
    EXPECT_TRUE(other.Stop());
    EXPECT_LT(::GetTickCount() - start, testkit::Patient(5000));
}

TEST(HostileKeywords, IncludesNamedByDownloadedListsLoadOnlyFromTheWeb)
{
    // The settings' own list may name a file; a list that came from a server may not, also when
    // its address is relative to a file base.
    CTestOwner owner;
    owner.m_bCacheEnabled = FALSE;
    owner.m_folder.WriteFile(L"local.xml", "<keyword><w v='local'>secret</w></keyword>");
    const std::string file = Utf8(trellintest::FileUrl(owner.m_folder / L"local.xml"));
    LoopbackHttpServer server;
    // The file is named before the word "open", so finding "open" also shows that a refused
    // include does not end the reading of the rest of its list.
    server.Route("/web.xml", HttpResponse::Text(200, "<keyword><i>" + file + "</i><w v='web'>open</w></keyword>"));
    server.Route("/other.xml", HttpResponse::Text(200, "<keyword><w v='nested'>deeper</w></keyword>"));
    // Names the second list by a web address, which shows that nesting as such is allowed and that
    // just the kind of address decides.
    server.Route("/chain.xml", HttpResponse::Text(200, "<keyword><i>" + Utf8(server.Url("/other.xml")) + "</i></keyword>"));
    const struct
    {
        std::string doc;
        const wchar_t* word;
        BOOL found;
    } rows[] = {
        {"<k><i>" + file + "</i></k>", L"secret", TRUE},
        {"<k><i>" + Utf8(server.Url("/web.xml")) + "</i></k>", L"open", TRUE},
        {"<k><i>" + Utf8(server.Url("/web.xml")) + "</i></k>", L"secret", FALSE},
        {"<k><i>" + Utf8(server.Url("/chain.xml")) + "</i></k>", L"deeper", TRUE},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.doc);
        CSendWordList list;
        ASSERT_EQ(S_OK, list.LoadFromXml(Element(row.doc)));
        volatile BOOL bRunning = 1;
        CString result;
        CSendWord::Words candidates;
        SplitKeywordList(row.word, &candidates, TRUE, TRUE, TRUE, FALSE, TRUE);
        // The static Search does its work in this call on the test's own thread, so no message is
        // awaited. The flag has to stay nonzero, or the walk would count as stopped.
        EXPECT_EQ(row.found, CSendWordList::Search(&bRunning, &owner, list.GetItems(), &candidates, NULL, &result));
        // Holds in the rows with the refused file too: a refusal does not leave the list waiting
        // to be loaded.
        EXPECT_TRUE(list.AreIncludesLoaded());
    }
    const struct
    {
        const wchar_t* address;
        bool web;
    } addresses[] = {
        {L"http://example.test/a", true}, {L"HTTPS://example.test/", true}, {L"  http://example.test/", true},
        {L"file:///c:/x.xml", false},     {L"\\\\server\\share\\x.xml", false}, {L"http:///x", false},
        {L"http://", false},              {L"ftp://example.test/", false},      {L"javascript:alert(1)", false},
        {L"x.xml", false},
    };
    for (const auto& row : addresses)
        EXPECT_EQ(row.web, CXmlSource::IsWebAddress(row.address)) << CW2A(row.address);
}

TEST(HostileKeywords, ADocumentPastTheListsWordsKeepsTheRulesThatFitAndTheIncludesAfterThem)
{
    // One rule more than the list's words hold, each as long as a rule reads, then an include and
    // a short rule.
    const int kRules = CSendWordList::MaxListWords / MaxKeywordItems + 1;
    std::string doc = "<keyword>";
    // Words carry both the number of their rule and their own, so none is dropped as a duplicate
    // and each rule fills up to MaxKeywordItems.
    for (int r = 0; r < kRules; ++r)
    {
        doc += "<w v='r" + std::to_string(r) + "'>";
        for (int i = 0; i < MaxKeywordItems; ++i)
            doc += "w" + std::to_string(r) + "-" + std::to_string(i) + ",";
        doc += "</w>";
    }
    doc += "<i>http://127.0.0.1:1/after.xml</i><w v='short'>x</w></keyword>";
    CSendWordList read;
    ASSERT_EQ(S_OK, read.LoadFromXml(Element(doc)));
    // The document has kRules full rules, an include and a short rule. If the words of four rules
    // fit, kRules is 5 and seven entries are written; kept are the four rules and the include,
    // again 5. The rule past the limit is dropped, and so is the short one after it.
    ASSERT_EQ(kRules, read.GetCount());
    size_t nWords = 0;
    // Stops before the last item, which is the include and must not be cast to a rule with words.
    for (int r = 0; r + 1 < kRules; ++r)
        nWords += static_cast<const CSendWord*>(read.GetItems()[r])->GetWords().size();
    EXPECT_EQ((size_t)CSendWordList::MaxListWords, nWords);
    EXPECT_TRUE(read.GetItems().back()->IsInclude()) << "the include after the words stays";
}

TEST(HostileKeywords, ManyIncludesAreReadAndWalkedWithinTheirBounds)
{
    // A document naming thousands of includes keeps so many of them.
    std::string many = "<keyword>";
    for (int i = 0; i < 5000; ++i)
        many += "<i>http://127.0.0.1:1/i" + std::to_string(i) + ".xml</i>";
    many += "<w v='last'>word</w></keyword>";
    CSendWordList read;
    ASSERT_EQ(S_OK, read.LoadFromXml(Element(many)));
    // The extra one is the rule "last": includes beyond the limit are skipped one by one, and the
    // reading does not end at the first of them.
    EXPECT_EQ(CSendWordList::MaxListIncludes + 1, read.GetCount());
    EXPECT_FALSE(read.GetItems().back()->IsInclude()) << "the rules after them stay";

    // Eight lists that name 64 further lists each, all different: one walk asks for so many in all.
    // The cap is lowered so that the walk past it stays short; the lists still name many times more.
    const LoweredWalkCap lowered(kLoweredWalkCap);
    LoopbackHttpServer server;
    std::string top = "<k>";
    for (int i = 0; i < 8; ++i)
    {
        const std::string path = "/level" + std::to_string(i);
        top += "<i>" + Utf8(server.Url(path)) + "</i>";
        std::string level = "<keyword>";
        // Each leaf has its own query, so its address counts as new although one route answers
        // them all. With 64 names in each of eight lists the walk meets 520 different addresses,
        // far more than the lowered cap of 24.
        for (int j = 0; j < CSendWordList::MaxListIncludes; ++j)
            level += "<i>" + Utf8(server.Url("/leaf?n=" + std::to_string(i) + "-" + std::to_string(j))) + "</i>";
        server.Route(path, HttpResponse::Text(200, level + "</keyword>"));
    }
    top += "</k>";
    server.Route("/leaf", HttpResponse::Text(200, "<keyword><w v='leaf'>leafword</w></keyword>"));
    CTestOwner owner;
    owner.m_bCacheEnabled = FALSE;
    CSendWordList list;
    ASSERT_EQ(S_OK, list.LoadFromXml(Element(top)));
    volatile BOOL bRunning = 1;
    CString result;
    CSendWord::Words candidates;
    // The word is in no rule, so the search cannot end early at a match and has to walk on until
    // the cap stops it.
    SplitKeywordList(L"nothing", &candidates, TRUE, TRUE, TRUE, FALSE, TRUE);
    EXPECT_FALSE(CSendWordList::Search(&bRunning, &owner, list.GetItems(), &candidates, NULL, &result));
    // The cap counts the includes of the whole walk, over all lists and depths; a cap for each
    // list would let far more requests through.
    EXPECT_LE(server.RequestCount(), kLoweredWalkCap);
    // The eight top lists account for eight requests, so the ninth must be for a leaf named by one
    // of them.
    EXPECT_GE(server.RequestCount(), (size_t)9) << "the first lists are still walked";
}

TEST(HostileKeywords, AWalkExpandsTheShippedNumberOfIncludesUnlessATestLowersIt)
{
    // What the walks ask before each include: distinct addresses up to the cap are entered, the
    // next is not, and an address met before never is.
    const struct
    {
        const char* what;
        size_t lowered;
        size_t cap;
    } rows[] = {
        {"the shipped cap", 0, (size_t)CSendWordList::MaxWalkIncludes},
        {"a lowered cap", kLoweredWalkCap, kLoweredWalkCap},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        // A lowered value of 0 stands for the shipped cap, so one loop can test both rows.
        const LoweredWalkCap lowered(row.lowered);
        // The set belongs to one walk. A fresh one for each row keeps the addresses of the first
        // row from using up the cap of the second.
        CSendWordList::Visited visited;
        EXPECT_TRUE(CSendWordList::EnterInclude(visited, 1, L"http://kw.test/0"));
        EXPECT_FALSE(CSendWordList::EnterInclude(visited, 1, L"http://kw.test/0")) << "met before";
        // Starts at 1 because address 0 has been entered above. For a cap of 24 the loop adds 23
        // more and fills the set exactly.
        for (size_t i = 1; i < row.cap; ++i)
        {
            const CString strAddress = CString(L"http://kw.test/") + std::to_wstring(i).c_str();
            ASSERT_TRUE(CSendWordList::EnterInclude(visited, 1, strAddress)) << i;
        }
        EXPECT_FALSE(CSendWordList::EnterInclude(visited, 1, L"http://kw.test/past"));
        // Neither the repeated address nor the one past the cap was added, so a refused include
        // takes no place in the set.
        EXPECT_EQ(row.cap, visited.size());
    }
}

TEST(HostileKeywords, CachedIncludesNamedByDownloadedListsAreTakenOnlyForTheWeb)
{
    // The settings' list names a server's list and a local file; the server's list names the same
    // file. From the cache, the file is taken where the settings name it, never below the list
    // that came from the server.
    CTestOwner owner;
    owner.m_folder.WriteFile(L"local.xml", "<keyword><w v='local'>secret</w></keyword>");
    const std::string file = Utf8(trellintest::FileUrl(owner.m_folder / L"local.xml"));
    LoopbackHttpServer server;
    server.Route("/web.xml", HttpResponse::Text(200, "<keyword><i>" + file + "</i><w v='web'>open</w></keyword>"));
    CSendWordList list;
    // The cache stays switched on in this test, unlike in its neighbours, because the second half
    // reads the includes back from it.
    ASSERT_EQ(S_OK, list.LoadFromXml(Element("<k><i>" + Utf8(server.Url("/web.xml")) + "</i><i>" + file + "</i></k>")));
    volatile BOOL bRunning = 1;
    CString result;
    CSendWord::Words candidates;
    // The word stands only in the local file, which is the second include. The search therefore
    // has to load the server's list first and then the file, and both are at hand for the cached
    // load.
    SplitKeywordList(L"secret", &candidates, TRUE, TRUE, TRUE, FALSE, TRUE);
    ASSERT_TRUE(CSendWordList::Search(&bRunning, &owner, list.GetItems(), &candidates, NULL, &result));
    EXPECT_EQ(CString(L"local"), result);

    // Drops what the search has loaded, so that the counts below can come only from
    // LoadCachedIncludes.
    ASSERT_TRUE(list.UnloadIncludes());
    ASSERT_EQ(S_OK, list.LoadCachedIncludes(&owner));
    const CSendWordInclude* pWeb = static_cast<const CSendWordInclude*>(list.GetItems()[0]);
    const CSendWordInclude* pFile = static_cast<const CSendWordInclude*>(list.GetItems()[1]);
    // The two items are the nested include and the word rule. The include itself is kept as an
    // item, and what is refused is filling its list.
    ASSERT_EQ(2, pWeb->GetList().GetCount());
    const CSendWordInclude* pNamed = static_cast<const CSendWordInclude*>(pWeb->GetList().GetItems()[0]);
    // The nested include names the very file that the settings' own include takes successfully, so
    // the difference lies in who names it and not in the file being absent.
    EXPECT_EQ(0, pNamed->GetList().GetCount()) << "the server's list does not reach the file";
    EXPECT_EQ(1, pFile->GetList().GetCount()) << "the settings' own include is taken";
}

namespace {

// The replace step is a plain function pointer without any context argument, so what it sees has
// to be kept in globals. The test resets them before use.
std::string g_replaced;
int g_replaces = 0;

// Takes the place of the step that moves a finished temporary file over its target. It counts the
// call, keeps a copy of the bytes that were on the disk and then makes the move for real, so that
// the caller goes on as usual.
BOOL NotingReplace(LPCWSTR pszTemp, LPCWSTR pszTarget)
{
    ++g_replaces;
    HANDLE hFile = ::CreateFileW(pszTemp, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (hFile != INVALID_HANDLE_VALUE)
    {
        char buffer[65536];
        DWORD cb = 0;
        // Appends block by block, since the file may be longer than the buffer. A read of zero
        // bytes marks the end of the file.
        while (::ReadFile(hFile, buffer, sizeof buffer, &cb, NULL) && cb)
            g_replaced.append(buffer, cb);
        ::CloseHandle(hFile);
    }
    // The move comes after the handle is closed: the file was opened without delete sharing, and
    // an open handle would make the move fail. The result goes back to the caller as the outcome
    // of the step.
    return ::MoveFileExW(pszTemp, pszTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

} // namespace

TEST(HostileKeywords, AnEncipheredCacheFileIsWrittenOnceAndNeverInPlainText)
{
    testkit::TempFolder folder;
    const std::wstring path = folder / L"Trl1.dat";
    IXMLDOMDocumentPtr doc = trellintest::Document("<keyword optimization='yes'><w v='x'>plainword</w></keyword>");
    const std::string key = "a key";
    g_replaced.clear();
    g_replaces = 0;
    // The step is set for the whole process, so the former one is kept and put back directly after
    // the write.
    tolmarch::KeptFileReplaceStep previous = tolmarch::SetKeptFileReplaceStep(&NotingReplace);
    const HRESULT hr = CSendWordInclude::WriteCacheFile(path.c_str(), doc, TRUE, (const BYTE*)key.data(),
                                                       (DWORD)key.size());
    // Comes before the first ASSERT, which would leave the function on failure and let later tests
    // run with the noting step.
    tolmarch::SetKeptFileReplaceStep(previous);
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ(1, g_replaces) << "one write of the whole file";
    EXPECT_EQ(std::string::npos, g_replaced.find("plainword")) << "no plain text on the disk";
    // It reads back with the key.
    IXMLDOMDocument* pDoc = NULL;
    ASSERT_EQ(S_OK, CXmlSource::CreateDocument(&pDoc));
    // The false takes over the reference that CreateDocument returned without adding another, so
    // the smart pointer's release is the last one.
    IXMLDOMDocumentPtr back(pDoc, false);
    ASSERT_EQ(S_OK, CSendWordInclude::ReadCacheFile(path.c_str(), back, (const BYTE*)key.data(), (DWORD)key.size()));
    // Finding the word after the reading shows that its absence from the noted bytes is due to the
    // enciphering and not to a document that lost its content.
    EXPECT_NE(std::string::npos, trellintest::Xml(back).find("plainword"));
}

// -------------------------------------------------------------------------------------- encodings

TEST(HostileDocuments, OnlyEncodingsTheCheckReadsArePassedToTheParser)
{
    // CheckDoctype looks for a document type in the bytes before the parser sees them. If the
    // parser decoded them by rules the check does not know, the two could see different documents,
    // so an unknown name is refused. Names match without regard to case, as the two spellings of
    // utf-8 show.
    const struct
    {
        const char* encoding;
        bool passed;
    } rows[] = {
        {"utf-8", true},          {"UTF-8", true},          {"iso-8859-1", true},    {"windows-1252", true},
        {"Shift_JIS", true},      {"euc-jp", true},         {"us-ascii", true},      {"utf-7", false},
        {"unicode-2-0-utf-7", false}, {"x-unicode-1-1-utf-7", false}, {"csUnicode11UTF7", false},
        {"ibm037", false},        {"ebcdic-cp-us", false},  {"cp037", false},        {"utf-32", false},
        {"x-made-up", false},     {"utf-8\xC3\xA9", false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.encoding);
        std::string bytes = std::string("<?xml version='1.0' encoding='") + row.encoding + "'?><a/>";
        EXPECT_EQ(row.passed, CXmlSource::CheckDoctype(bytes, CXmlSource::RefuseDoctype));
    }
    // Without a declared name the bytes decide, as before.
    std::string plain = "<a/>";
    EXPECT_TRUE(CXmlSource::CheckDoctype(plain, CXmlSource::RefuseDoctype));
    // Through the loader: a refused name fails the parse with nothing read.
    IXMLDOMDocument* pDoc = NULL;
    ASSERT_EQ(S_OK, CXmlSource::CreateDocument(&pDoc));
    IXMLDOMDocumentPtr doc(pDoc, false);
    // S_FALSE is a success code to the SUCCEEDED macro, so callers have to compare with S_OK or
    // ask IsParsed, as the next line does.
    EXPECT_EQ(S_FALSE, CXmlSource::LoadBytes(doc, "<?xml version='1.0' encoding='x-unicode-1-1-utf-7'?><a/>",
                                             CXmlSource::RefuseDoctype));
    EXPECT_FALSE(CXmlSource::IsParsed(doc));
}

// -------------------------------------------------------------------------------------- pages

TEST(HostilePages, AMillionFeedItemsGiveABoundedPageAtOnce)
{
    std::string feed = "<rss version='2.0'><channel><title>c</title><link>http://127.0.0.1/</link>"
                       "<description>d</description><copyright>c</copyright>";
    // A million items of seven bytes make 7,000,000 bytes, which fit with the channel's header
    // into the 8,388,608 reserved, so the text is not moved while it grows.
    feed.reserve(8 * 1024 * 1024);
    for (int i = 0; i < 1000000; ++i)
        feed += "<item/>";
    feed += "</channel></rss>";
    LoopbackHttpServer server;
    server.Route("/feed.xml", HttpResponse::Text(200, feed));
    CTestOwner owner;
    owner.m_bCacheEnabled = FALSE;
    CRSSInfo page;
    CRSSInfo::CSite site;
    site.SetURL(server.Url("/feed.xml").c_str());
    page.AddSite(site);
    const DWORD start = ::GetTickCount();
    ASSERT_TRUE(page.StartRefresh(&owner));
    // The refresh works in the background and reports by message. The time measured from before
    // its start thus includes the download, the parsing and the making of scenes.
    ASSERT_TRUE(owner.WaitFor(kRefreshed, testkit::Patient(60000)));
    EXPECT_EQ(1u, owner.Messages()[0].wParam);
    // An item without title or text still gives a scene, so it is the limit and not the lack of
    // content that sets this number.
    EXPECT_EQ(CPageBase::MaxReplyScenes, page.GetSceneCount());
    EXPECT_LT(::GetTickCount() - start, testkit::Patient(30000));
    EXPECT_TRUE(page.StopRefresh());
}

TEST(HostilePages, ServerRepliesAndPageDocumentsGiveBoundedScenes)
{
    // A reply of many scenes gives MaxReplyScenes; a page document with more sources than a page
    // shows is read up to MaxScenes; scene numbers stay within the sixteen bits of a click.
    std::string reply = "<scenes>";
    // Three thousand is meant to exceed both limits, the one for a reply and the one for a page
    // document, so the same size serves both halves.
    for (int i = 0; i < 3000; ++i)
        reply += "<scene><title>t</title><text>x</text></scene>";
    reply += "</scenes>";
    LoopbackHttpServer server;
    server.Route("/reply", HttpResponse::Text(200, reply));
    std::string doc = "<page>";
    for (int i = 0; i < 3000; ++i)
        doc += "<scene><title>t</title><text>y</text></scene>";
    doc += "</page>";
    server.Route("/page.xml", HttpResponse::Text(200, doc));
    CTestOwner owner;
    owner.m_bCacheEnabled = FALSE;

    CPageInfo inline_;
    CScene source;
    source.SetSourceURL(server.Url("/reply").c_str());
    inline_.AddSource(source);
    ASSERT_TRUE(inline_.StartRefresh(&owner));
    ASSERT_TRUE(owner.WaitFor(kRefreshed, testkit::Patient(30000)));
    EXPECT_EQ(CPageBase::MaxReplyScenes, inline_.GetSceneCount());

    // The message of the first refresh is still recorded, and without this the next WaitFor would
    // be satisfied by it before the second refresh has ended.
    owner.ClearMessages();
    CCategory category;
    category.SetPageXml(server.Url("/page.xml").c_str());
    CPageInfo fresh;
    category.SetPage(&fresh);
    // The page is started and read through the category, which also supplies the address of the
    // page document; fresh just provides an empty page to begin with.
    ASSERT_TRUE(category.GetPage()->StartRefresh(&owner));
    ASSERT_TRUE(owner.WaitFor(kRefreshed, testkit::Patient(30000)));
    EXPECT_EQ(CPageBase::MaxScenes, category.GetPage()->GetSceneCount());
    // Numbers run from 0, so the last scene carries MaxScenes - 1. This would differ if the scenes
    // cut off had still used up numbers.
    EXPECT_EQ(CPageBase::MaxScenes - 1, category.GetPage()->GetScene(CPageBase::MaxScenes - 1).GetNumber());
}

TEST(HostilePages, AFeedOfManyOneItemChannelsGivesTheScenesOfOneFeed)
{
    // Twenty thousand channels of one item each: the feed gives MaxReplyScenes scenes, as a feed
    // of one channel with as many items does, and the channels past them are not read.
    std::string feed = "<rss version='2.0'>";
    feed.reserve(3 * 1024 * 1024);
    // One channel takes fewer than 70 bytes, so all 20,000 stay below 1.4 million bytes, well
    // inside the 3 MB reserved.
    for (int i = 0; i < 20000; ++i)
        feed += "<channel><title>c</title><item><title>t" + std::to_string(i) + "</title></item></channel>";
    feed += "</rss>";
    LoopbackHttpServer server;
    server.Route("/feed.xml", HttpResponse::Text(200, feed));
    CTestOwner owner;
    owner.m_bCacheEnabled = FALSE;
    CRSSInfo page;
    CRSSInfo::CSite site;
    site.SetURL(server.Url("/feed.xml").c_str());
    page.AddSite(site);
    const DWORD start = ::GetTickCount();
    ASSERT_TRUE(page.StartRefresh(&owner));
    ASSERT_TRUE(owner.WaitFor(kRefreshed, testkit::Patient(60000)));
    EXPECT_EQ(1u, owner.Messages()[0].wParam);
    // A limit counted anew for each channel would never be reached by channels of one item and
    // would let 20,000 scenes through.
    EXPECT_EQ(CPageBase::MaxReplyScenes, page.GetSceneCount());
    EXPECT_LT(::GetTickCount() - start, testkit::Patient(30000));
    EXPECT_TRUE(page.StopRefresh());
}

TEST(HostilePages, RepliesThatNameEachOtherAreAskedOnceAndBoundedPerRefresh)
{
    // Each reply names a hundred addresses, each of which answers the same: the refresh asks each
    // address once and so many in all, and ends.
    LoopbackHttpServer server;
    std::string fan = "<scenes><scene><title>t</title><text>x</text></scene>";
    // The query makes a hundred different addresses out of one route. With the plain /fan of the
    // source there are 101 in all, and each reply names the hundred again.
    for (int i = 0; i < 100; ++i)
        fan += "<scene><scene-xml>" + Utf8(server.Url("/fan?n=" + std::to_string(i))) + "</scene-xml></scene>";
    fan += "</scenes>";
    server.Route("/fan", HttpResponse::Text(200, fan));
    CTestOwner owner;
    owner.m_bCacheEnabled = FALSE;
    CPageInfo page;
    CScene source;
    source.SetSourceURL(server.Url("/fan").c_str());
    page.AddSource(source);
    ASSERT_TRUE(page.StartRefresh(&owner));
    // The outcome is kept and asserted only after StopRefresh, so that a refresh that failed to
    // end in time is stopped before the test returns.
    const bool bEnded = owner.WaitFor(kRefreshed, testkit::Patient(20000));
    EXPECT_TRUE(page.StopRefresh());
    ASSERT_TRUE(bEnded);
    EXPECT_LE(server.RequestCount("/fan"), (size_t)CPageInfo::MaxReplyRequests);
    std::set<std::string> asked;
    size_t nAgain = 0;
    // insert reports in second whether the target was new, so nAgain counts the requests whose
    // address had been asked before.
    for (const auto& request : server.Requests())
        nAgain += asked.insert(request.target).second ? 0 : 1;
    EXPECT_EQ(0u, nAgain) << "addresses asked again";
    // One reply has a single scene with text of its own, so more than one scene means that at
    // least one named address was followed.
    EXPECT_GT(page.GetSceneCount(), 1);
}

TEST(HostilePages, AReplyWhoseFiltersChangeAtEveryRefreshReplacesThemAndStaysBounded)
{
    LoopbackHttpServer server;
    CTestOwner owner;
    owner.m_bCacheEnabled = FALSE;
    CPageInfo page;
    // The page's own filter stays in front of whatever the replies give.
    tolmarch::trellin::CFilterGroup own(L"title");
    ASSERT_TRUE(own.LoadFromXml(Element("<filter target='title'><dropshadow color='#000000'/></filter>")));
    // The group is set on the page itself and not by a reply, which is why no refresh may remove
    // it.
    page.SetFilterGroup(L"title", own);
    CScene source;
    source.SetSourceURL(server.Url("/reply").c_str());
    page.AddSource(source);
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        // Giving the same path a new answer makes each round's filter differ from the last, so it
        // cannot pass for a duplicate of the one already held.
        server.Route("/reply", HttpResponse::Text(200, "<scenes><filter target='title'><alpha startX='" +
                                                           std::to_string(round) + "'/></filter><scene><title>t"
                                                           "</title><text>x</text></scene></scenes>"));
        owner.ClearMessages();
        ASSERT_TRUE(page.StartRefresh(&owner));
        ASSERT_TRUE(owner.WaitFor(kRefreshed, testkit::Patient(20000)));
        const tolmarch::trellin::CFilterGroup* pTitle = page.GetFilterGroup(L"title");
        // The two are the page's own filter and the one of this round. If replies only added to
        // the group, round 1 would have three and round 3 five.
        ASSERT_EQ(2, pTitle->GetCount());
        // The expression lists filters in the order of the group. Round 2 gives
        // dropshadow(color=#000000)alpha(startX=2), with the page's own filter in front.
        EXPECT_EQ(CString(L"dropshadow(color=#000000)alpha(startX=") + std::to_wstring(round).c_str() + L")",
                  pTitle->GetExpression());
    }

    // Two replies of MaxFilters filters each, all different: the group holds MaxFilters.
    auto filters = [](int from) {
        std::string text = "<scenes><filter>";
        // The values count up from the given start, so the filters of one reply differ from each
        // other and, with starts of 0 and 1000, from those of the other reply.
        for (int i = 0; i < tolmarch::trellin::CFilterGroup::MaxFilters; ++i)
            text += "<alpha startX='" + std::to_string(from + i) + "'/>";
        return text + "</filter><scene><title>t</title><text>x</text></scene></scenes>";
    };
    server.Route("/a", HttpResponse::Text(200, filters(0)));
    server.Route("/b", HttpResponse::Text(200, filters(1000)));
    CPageInfo two;
    CScene a, b;
    a.SetSourceURL(server.Url("/a").c_str());
    b.SetSourceURL(server.Url("/b").c_str());
    two.AddSource(a);
    two.AddSource(b);
    // The second round asks for the same replies again and finds the group at its limit, which
    // must neither grow nor shrink.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        owner.ClearMessages();
        ASSERT_TRUE(two.StartRefresh(&owner));
        ASSERT_TRUE(owner.WaitFor(kRefreshed, testkit::Patient(20000)));
        // The replies' filter element names no target, so its filters are found under the empty
        // name.
        EXPECT_EQ(tolmarch::trellin::CFilterGroup::MaxFilters, two.GetFilterGroup(L"")->GetCount());
    }
}

TEST(HostilePages, AScenesRunsAreBounded)
{
    std::string scene = "<scene><title>t</title>";
    for (int i = 0; i < 5000; ++i)
        scene += "<text>r</text>";
    scene += "</scene>";
    CScene read;
    ASSERT_TRUE(read.LoadFromXml(Element(scene)));
    EXPECT_EQ(CScene::MaxRuns, read.GetTextCount());

    std::wstring markup;
    // Every repetition has a letter and opens another bold tag that is never closed, so the limit
    // has to hold for runs made by the markup reader as well as for text elements.
    for (int i = 0; i < 5000; ++i)
        markup += L"a<b>";
    CScene parsed;
    parsed.AddText(markup.c_str(), NULL, NULL, NULL, NULL, TRUE);
    EXPECT_EQ(CScene::MaxRuns, parsed.GetTextCount());
    // A full scene answers false and leaves the run out, so a caller can tell that nothing was
    // added.
    EXPECT_FALSE(parsed.AddText(tolmarch::trellin::CText(L"more", NULL, NULL, NULL, NULL)));
}

TEST(HostilePages, RefreshIntervalsAreWorkedOutWithoutWrapping)
{
    const struct
    {
        const char* refresh;
        DWORD delay;
    } rows[] = {
        {"0", 0},          {"1", 1000},          {"600", 600000},          {"86400", 86400000},
        {"86401", 86400000}, {"536870912", 86400000}, {"2147483647", 86400000}, {"4294967295", 86400000},
        {"-1", 0},         {"-5", 86400000},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.refresh);
        CPageInfo page;
        ASSERT_TRUE(page.LoadFromXml(Element(std::string("<page refresh='") + row.refresh + "'/>")));
        EXPECT_EQ(row.delay, page.GetRefreshDelay());
    }
}

TEST(HostilePages, AReplyAddsItsFiltersOnceHoweverOftenThePageRefreshes)
{
    LoopbackHttpServer server;
    server.Route("/reply", HttpResponse::Text(200, "<scenes bgcolor='#102030'><filter target='title'>"
                                                   "<alpha startX='95'/></filter><scene><title>t</title>"
                                                   "<text>x</text></scene></scenes>"));
    CTestOwner owner;
    owner.m_bCacheEnabled = FALSE;
    CPageInfo page;
    // The reply sets a colour and a filter but no method, so this value shows whether a refresh
    // resets what the reply leaves out.
    page.SetMethod(CPageBase::MethodPause);
    CScene source;
    source.SetSourceURL(server.Url("/reply").c_str());
    page.AddSource(source);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        owner.ClearMessages();
        ASSERT_TRUE(page.StartRefresh(&owner));
        ASSERT_TRUE(owner.WaitFor(kRefreshed, testkit::Patient(20000)));
        // The count stays 1 in all three rounds; a refresh that added to the former result would
        // give 2 and then 3.
        EXPECT_EQ(1, page.GetFilterGroup(L"title")->GetCount());
        // A COLORREF holds red in its lowest byte, so #102030 with red 0x10, green 0x20 and blue
        // 0x30 becomes 0x00302010.
        EXPECT_EQ(0x00302010u, page.GetBgColor());
        EXPECT_EQ(CPageBase::MethodPause, page.GetMethod()) << "what the reply does not say stays";
    }
}

TEST(HostilePages, SceneAddressesInPageDocumentsLoadOnlyFromTheWeb)
{
    CTestOwner owner;
    owner.m_bCacheEnabled = FALSE;
    owner.m_folder.WriteFile(L"local.xml", "<scene><title>local</title><text>secret</text></scene>");
    const std::string file = Utf8(trellintest::FileUrl(owner.m_folder / L"local.xml"));
    LoopbackHttpServer server;
    server.Route("/web", HttpResponse::Text(200, "<scene><title>web</title><text>open</text></scene>"));
    // Both documents name the file first and the web address second, so the one scene that arrives
    // also shows that a refused address does not stop the one after it.
    server.Route("/reply", HttpResponse::Text(200, "<scenes><scene><scene-xml>" + file +
                                                       "</scene-xml></scene><scene><scene-xml>" +
                                                       Utf8(server.Url("/web")) + "</scene-xml></scene></scenes>"));
    server.Route("/page.xml", HttpResponse::Text(200, "<page><scene><scene-xml>" + file +
                                                          "</scene-xml></scene><scene><scene-xml>" +
                                                          Utf8(server.Url("/web")) + "</scene-xml></scene></page>"));
    // A page document from a server, and a reply naming further addresses: the web ones only.
    CCategory category;
    category.SetPageXml(server.Url("/page.xml").c_str());
    CPageInfo fresh;
    category.SetPage(&fresh);
    ASSERT_TRUE(category.GetPage()->StartRefresh(&owner));
    ASSERT_TRUE(owner.WaitFor(kRefreshed, testkit::Patient(20000)));
    // An ASSERT, because GetScene(0) below needs a scene to be there. The count of 1 also shows
    // that the refused address leaves no empty scene behind.
    ASSERT_EQ(1, category.GetPage()->GetSceneCount());
    EXPECT_EQ(CString(L"web"), category.GetPage()->GetScene(0).GetTitle()->GetText());

    owner.ClearMessages();
    CPageInfo inline_;
    CScene source;
    source.SetSourceURL(server.Url("/reply").c_str());
    inline_.AddSource(source);
    ASSERT_TRUE(inline_.StartRefresh(&owner));
    ASSERT_TRUE(owner.WaitFor(kRefreshed, testkit::Patient(20000)));
    // Here the addresses come from a reply to the page's own source and not from a page document,
    // so the same rule is tested on the second way in.
    ASSERT_EQ(1, inline_.GetSceneCount());
    EXPECT_EQ(CString(L"web"), inline_.GetScene(0).GetTitle()->GetText());

}
