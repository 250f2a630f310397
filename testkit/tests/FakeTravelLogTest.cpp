// The fake control's travel log (through its service provider) and the page window's history:
// the first load makes no entry; counts, relative entries and enumerations in each direction;
// travelling to an entry and history.go; entries created around the current page.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>

#include <exdisp.h>
#include <mshtml.h>
#include <tlogstg.h>

#include <string>
#include <vector>

#include "FakeFixtures.h"
#include "FakeHtmlDocument.h"
#include "FakeTravelGuids.h"
#include "FakeWebBrowser.h"
#include "MessagePump.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace fake_travel_log_tests {

using testkit::CFakeWebBrowser;

namespace {

// SetUp registers a fixture for each of these, and the tests load them in alphabetical order. Page
// C alone has no title.
const wchar_t kA[] = L"http://travel.test/a.html";
const wchar_t kB[] = L"http://travel.test/b.html";
const wchar_t kC[] = L"http://travel.test/c.html";
const wchar_t kD[] = L"http://travel.test/d.html";
const wchar_t kE[] = L"http://travel.test/e.html";

// Takes over the string: the text is copied first, then the buffer is freed with the COM task
// allocator. A null gives "?", and freeing a null does nothing.
std::wstring Take(LPWSTR text)
{
    std::wstring s = text != NULL ? text : L"?";
    ::CoTaskMemFree(text);
    return s;
}

// A null entry or a failed call becomes a marker, so a test reports a mismatch instead of
// crashing.
std::wstring UrlOf(ITravelLogEntry* entry)
{
    LPWSTR url = NULL;
    if (entry == NULL || FAILED(entry->GetURL(&url))) return L"(none)";
    return Take(url);
}

std::wstring TitleOf(ITravelLogEntry* entry)
{
    LPWSTR title = NULL;
    if (entry == NULL || FAILED(entry->GetTitle(&title))) return L"(none)";
    return Take(title);
}

// The addresses an enumeration gives, in its order, read one entry at a time.
std::vector<std::wstring> Enumerate(ITravelLogStg* log, TLENUMF flags)
{
    std::vector<std::wstring> urls;
    CComPtr<IEnumTravelLogEntry> spEnum;
    // A failed enumeration gives one marker string and not an empty list, so it cannot pass where
    // a test expects no entries.
    if (FAILED(log->EnumEntries(flags, &spEnum)) || spEnum == NULL) return {L"(no enumeration)"};
    spEnum->Reset();
    for (;;)
    {
        // The entry is new on each pass because CComPtr expects to be null when its address is
        // taken. Anything but S_OK with one entry fetched ends the loop.
        CComPtr<ITravelLogEntry> entry;
        ULONG fetched = 0;
        if (spEnum->Next(1, &entry, &fetched) != S_OK || fetched != 1) break;
        urls.push_back(UrlOf(entry));
    }
    return urls;
}

DWORD Count(ITravelLogStg* log, TLENUMF flags)
{
    // The odd start value shows up in a comparison if the call reports success but stores no
    // count.
    DWORD n = 12345;
    EXPECT_EQ(S_OK, log->GetCount(flags, &n));
    return n;
}

// Each test gets its own control, with the fixtures registered anew. The tests drive it through
// m_browser, as a program would, and use m_fake for what only the fake offers: its log and its
// pending work.
class FakeTravelLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testkit::CFakeFixtures::Register(kA, L"<title>Page A</title><p>a");
        testkit::CFakeFixtures::Register(kB, L"<title>Page B</title><p>b");
        testkit::CFakeFixtures::Register(kC, L"<p>no title");
        testkit::CFakeFixtures::Register(kD, L"<title>Page D</title><p>d");
        testkit::CFakeFixtures::Register(kE, L"<title>Page E</title><p>e");
        m_browser = CFakeWebBrowser::Create(&m_fake);
    }
    void TearDown() override
    {
        // The control goes before the pages it loads from. m_fake is not used after this.
        m_browser.Release();
        testkit::CFakeFixtures::Clear();
    }

    // Waits until every event of the load has run and the page is complete.
    bool Settled()
    {
        return testkit::PumpUntil(
            [&] {
                READYSTATE state = READYSTATE_UNINITIALIZED;
                m_browser->get_ReadyState(&state);
                // Both parts are needed: the ready state alone does not show that the queued
                // events have run. A failed read leaves the state uninitialized, which counts as
                // not settled.
                return m_fake->Pending() == 0 && state == READYSTATE_COMPLETE;
            },
            10000);
    }
    bool Load(const wchar_t* url)
    {
        CComVariant u(url);
        // Navigate2 only starts the load and Settled waits for its end. If the start is refused,
        // the wait is skipped and the result is false.
        return SUCCEEDED(m_browser->Navigate2(&u, NULL, NULL, NULL, NULL)) && Settled();
    }
    std::wstring Location()
    {
        CComBSTR url;
        m_browser->get_LocationURL(&url);
        // A null address becomes an empty string, since a std::wstring must not be built from a
        // null pointer.
        return url.m_str != NULL ? url.m_str : L"";
    }
    // The travel-log service (SID_STravelLogCursor) has the log's own interface identifier.
    CComPtr<ITravelLogStg> TravelLog()
    {
        CComQIPtr<IServiceProvider> spProvider(m_browser);
        CComPtr<ITravelLogStg> spLog;
        if (spProvider != NULL)
        {
            // An ASSERT macro cannot be used in a function that returns a value, so this is an
            // EXPECT and callers check the returned pointer themselves.
            EXPECT_EQ(S_OK, spProvider->QueryService(testkit::kIidTravelLogStg, testkit::kIidTravelLogStg,
                                                     reinterpret_cast<void**>(&spLog)));
        }
        return spLog;
    }
    // Goes through the document shown at the time of the call, so tests ask again after each
    // navigation instead of keeping the pointer.
    CComPtr<IOmHistory> History()
    {
        CComPtr<IDispatch> spDisp;
        m_browser->get_Document(&spDisp);
        CComQIPtr<IHTMLDocument2> spDoc(spDisp);
        CComPtr<IHTMLWindow2> spWindow;
        CComPtr<IOmHistory> spHistory;
        if (spDoc != NULL && SUCCEEDED(spDoc->get_parentWindow(&spWindow)) && spWindow != NULL)
        {
            EXPECT_EQ(S_OK, spWindow->get_history(&spHistory));
        }
        return spHistory;
    }

    CComPtr<IWebBrowser2> m_browser;
    // Points at the same control as m_browser but holds no reference of its own; m_browser keeps
    // the control alive.
    CFakeWebBrowser* m_fake = nullptr;
};

TEST_F(FakeTravelLogTest, TheFirstLoadMakesNoEntryAndLaterLoadsListEveryPageInItsDirection)
{
    // The log is taken before any page is loaded, and the same pointer is used through all the
    // loads below, so it has to follow the control as it changes.
    CComPtr<ITravelLogStg> spLog = TravelLog();
    ASSERT_NE(nullptr, spLog.p);
    CComPtr<IUnknown> spOther;
    CComQIPtr<IServiceProvider> spProvider(m_browser);
    EXPECT_EQ(E_NOINTERFACE, spProvider->QueryService(IID_IWebBrowserApp, IID_IUnknown, reinterpret_cast<void**>(&spOther)));

    ASSERT_TRUE(Load(kA));
    for (TLENUMF flags : {TLEF_RELATIVE_BACK, TLEF_RELATIVE_FORE, TLEF_ABSOLUTE})
    {
        SCOPED_TRACE(flags);
        // With just one page loaded even the absolute count is 0, and the entry at offset 0 fails
        // too. The second load brings the absolute count to 2 at once: the page left and the page
        // shown.
        EXPECT_EQ(0u, Count(spLog, flags));
        EXPECT_TRUE(Enumerate(spLog, flags).empty());
    }
    CComPtr<ITravelLogEntry> spNone;
    EXPECT_EQ(E_FAIL, spLog->GetRelativeEntry(0, &spNone));
    EXPECT_EQ(nullptr, spNone.p);

    ASSERT_TRUE(Load(kB));
    EXPECT_EQ(1u, Count(spLog, TLEF_RELATIVE_BACK));
    EXPECT_EQ(0u, Count(spLog, TLEF_RELATIVE_FORE));
    EXPECT_EQ(2u, Count(spLog, TLEF_ABSOLUTE));
    CComPtr<ITravelLogEntry> spBack;
    ASSERT_EQ(S_OK, spLog->GetRelativeEntry(-1, &spBack));
    EXPECT_EQ(kA, UrlOf(spBack));
    EXPECT_EQ(L"Page A", TitleOf(spBack));

    // A, B, C, D, then one back: C is current.
    ASSERT_TRUE(Load(kC));
    ASSERT_TRUE(Load(kD));
    ASSERT_EQ(S_OK, m_browser->GoBack());
    ASSERT_TRUE(Settled());
    ASSERT_EQ(kC, Location());

    struct Case
    {
        TLENUMF flags;
        std::vector<std::wstring> urls;
    };
    // The relative lists start next to the current page and move away from it, so back from C is
    // B, A. Including the current page puts C at the front in either direction. The absolute list
    // runs from oldest to newest and holds C without being asked.
    const Case cases[] = {
        {TLEF_RELATIVE_BACK, {kB, kA}},
        {TLEF_RELATIVE_BACK | TLEF_RELATIVE_INCLUDE_CURRENT, {kC, kB, kA}},
        {TLEF_RELATIVE_FORE, {kD}},
        {TLEF_RELATIVE_FORE | TLEF_RELATIVE_INCLUDE_CURRENT, {kC, kD}},
        {TLEF_RELATIVE_INCLUDE_CURRENT, {kC}},
        {TLEF_ABSOLUTE, {kA, kB, kC, kD}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(c.urls, Enumerate(spLog, c.flags));
        // The count must agree with the enumeration for the same flags.
        EXPECT_EQ(c.urls.size(), Count(spLog, c.flags));
    }

    // C is third of the four pages, so the offsets -2 to 1 cover the whole log, and -3 and 2 below
    // are the first ones past each end.
    const struct
    {
        int offset;
        std::wstring url, title;
    } relative[] = {{-2, kA, L"Page A"}, {-1, kB, L"Page B"}, {0, kC, kC}, {1, kD, L"Page D"}};
    for (const auto& r : relative)
    {
        SCOPED_TRACE(r.offset);
        CComPtr<ITravelLogEntry> spEntry;
        ASSERT_EQ(S_OK, spLog->GetRelativeEntry(r.offset, &spEntry));
        EXPECT_EQ(r.url, UrlOf(spEntry));
        EXPECT_EQ(r.title, TitleOf(spEntry)) << "a page without a title is named by its address";
    }
    for (int offset : {-3, 2})
    {
        CComPtr<ITravelLogEntry> spEntry;
        EXPECT_EQ(E_FAIL, spLog->GetRelativeEntry(offset, &spEntry)) << offset;
    }

    // An enumeration skips, restarts and copies where it stands.
    CComPtr<IEnumTravelLogEntry> spEnum;
    ASSERT_EQ(S_OK, spLog->EnumEntries(TLEF_ABSOLUTE, &spEnum));
    // Three of the four entries are skipped, so the copy starts at D. Asking it for two gives
    // S_FALSE with one fetched.
    EXPECT_EQ(S_OK, spEnum->Skip(3));
    CComPtr<IEnumTravelLogEntry> spCopy;
    ASSERT_EQ(S_OK, spEnum->Clone(&spCopy));
    ITravelLogEntry* two[2] = {NULL, NULL};
    ULONG fetched = 0;
    EXPECT_EQ(S_FALSE, spCopy->Next(2, two, &fetched));
    ASSERT_EQ(1u, fetched);
    EXPECT_EQ(kD, UrlOf(two[0]));
    // Next fills a plain array, so the reference has to be released by hand. The second slot was
    // never filled.
    two[0]->Release();
    EXPECT_EQ(S_FALSE, spEnum->Skip(5));
}

TEST_F(FakeTravelLogTest, TravellingToAnEntryOrThroughThePageHistoryNavigatesLikeGoBack)
{
    for (const wchar_t* url : {kA, kB, kC, kD}) ASSERT_TRUE(Load(url));
    CComPtr<ITravelLogStg> spLog = TravelLog();
    ASSERT_NE(nullptr, spLog.p);
    CComPtr<ITravelLogEntry> spB, spD;
    // D is current, so offset -2 is B. The entry for D is kept until a later load has cut it from
    // the log.
    ASSERT_EQ(S_OK, spLog->GetRelativeEntry(-2, &spB));
    ASSERT_EQ(S_OK, spLog->GetRelativeEntry(0, &spD));

    // Emptied so that a BeforeNavigate2 found afterwards can only come from the trip.
    m_fake->m_log->Clear();
    ASSERT_EQ(S_OK, spLog->TravelTo(spB));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(kB, Location());
    EXPECT_TRUE(m_fake->m_log->Contains(std::wstring(L"event:BeforeNavigate2")));
    EXPECT_EQ(2u, Count(spLog, TLEF_RELATIVE_FORE)) << "a trip keeps the pages ahead";

    // history.go by an offset, as a number or as text.
    const struct
    {
        // Each step starts where the one before ended: from B, 1 leads to C, "-2" to A, 3 to D and
        // -1 back to C.
        CComVariant offset;
        std::wstring expected;
    } goes[] = {{CComVariant(1), kC}, {CComVariant(L"-2"), kA}, {CComVariant(3), kD}, {CComVariant(-1), kC}};
    for (const auto& g : goes)
    {
        SCOPED_TRACE(&g - goes);
        CComPtr<IOmHistory> spHistory = History();
        ASSERT_NE(nullptr, spHistory.p);
        // go takes a pointer to a variant that is not const, so the table's value is copied first.
        CComVariant offset(g.offset);
        ASSERT_EQ(S_OK, spHistory->go(&offset));
        ASSERT_TRUE(Settled());
        EXPECT_EQ(g.expected, Location());
    }
    // Offsets past either end start no navigation at all.
    for (int offset : {5, -9})
    {
        CComVariant v(offset);
        m_fake->m_log->Clear();
        ASSERT_EQ(S_OK, History()->go(&v));
        // No page is going to load, so the queued work is run to its end instead. Only then does
        // the missing event prove that nothing started.
        ASSERT_TRUE(m_fake->RunUntilStill());
        EXPECT_FALSE(m_fake->m_log->Contains(L"event:BeforeNavigate2")) << offset;
    }
    CComVariant word(L"back");
    // Text is accepted only when it reads as a number: "-2" worked above, a word does not.
    EXPECT_EQ(E_INVALIDARG, History()->go(&word));

    // A new load cuts the pages ahead: their entries no longer travel.
    ASSERT_TRUE(Load(kE));
    // The load of E was made from C, so D is gone from the log. The entry object is still held,
    // but travelling to it fails; a null entry gets a different error.
    EXPECT_EQ(E_FAIL, spLog->TravelTo(spD));
    EXPECT_EQ(kE, Location());
    EXPECT_EQ((std::vector<std::wstring>{kA, kB, kC, kE}), Enumerate(spLog, TLEF_ABSOLUTE));
    EXPECT_EQ(E_INVALIDARG, spLog->TravelTo(NULL));

    // A page made alone belongs to no control.
    CComPtr<IHTMLDocument2> spAlone = testkit::CFakeHtmlDocument::FromFixture(L"<p>alone");
    CComPtr<IHTMLWindow2> spWindow;
    ASSERT_EQ(S_OK, spAlone->get_parentWindow(&spWindow));
    CComPtr<IOmHistory> spAloneHistory;
    // The lone page still has a window and a history object, so the failure comes only when go is
    // called.
    ASSERT_EQ(S_OK, spWindow->get_history(&spAloneHistory));
    CComVariant back(-1);
    EXPECT_EQ(E_FAIL, spAloneHistory->go(&back));
}

TEST_F(FakeTravelLogTest, CreatedEntriesRebuildThePagesBehindAndAheadOfTheCurrentOne)
{
    CComPtr<ITravelLogStg> spLog = TravelLog();
    ASSERT_NE(nullptr, spLog.p);
    CComPtr<ITravelLogEntry> spEarly;
    // New entries are placed around the current page, and before the first load there is none.
    EXPECT_EQ(E_FAIL, spLog->CreateEntry(kA, L"Page A", NULL, TRUE, &spEarly)) << "no page yet";
    EXPECT_EQ(nullptr, spEarly.p);

    ASSERT_TRUE(Load(kC));
    // Backward from the nearest to the oldest, forward from the nearest to the newest.
    CComPtr<ITravelLogEntry> spB, spA, spD, spE;
    // TRUE places the entry behind and FALSE ahead. A null neighbour means next to the current
    // page; otherwise the new entry goes beyond the one given. B is put next to C and A beyond B,
    // then D and E likewise on the other side, which gives A, B, C, D, E.
    ASSERT_EQ(S_OK, spLog->CreateEntry(kB, L"Page B", NULL, TRUE, &spB));
    ASSERT_EQ(S_OK, spLog->CreateEntry(kA, L"Page A", spB, TRUE, &spA));
    ASSERT_EQ(S_OK, spLog->CreateEntry(kD, L"Page D", NULL, FALSE, &spD));
    ASSERT_EQ(S_OK, spLog->CreateEntry(kE, L"Page E", spD, FALSE, &spE));
    EXPECT_EQ(L"Page A", TitleOf(spA));
    EXPECT_EQ(kE, UrlOf(spE));

    EXPECT_EQ(kC, Location()) << "creating entries navigates nowhere";
    EXPECT_EQ((std::vector<std::wstring>{kB, kA}), Enumerate(spLog, TLEF_RELATIVE_BACK));
    EXPECT_EQ((std::vector<std::wstring>{kD, kE}), Enumerate(spLog, TLEF_RELATIVE_FORE));
    EXPECT_EQ(5u, Count(spLog, TLEF_ABSOLUTE));

    // The created pages are the control's history: going back reaches them.
    ASSERT_EQ(S_OK, m_browser->GoBack());
    ASSERT_TRUE(Settled());
    EXPECT_EQ(kB, Location());
    // From B this passes over C and D, so a trip can cross both the loaded page and a created one.
    ASSERT_EQ(S_OK, spLog->TravelTo(spE));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(kE, Location());

    // An entry of another control is none of this one's.
    CFakeWebBrowser* otherFake = nullptr;
    CComPtr<IWebBrowser2> spOtherBrowser = CFakeWebBrowser::Create(&otherFake);
    CComPtr<IServiceProvider> spOtherProvider;
    // Asked for step by step because the TravelLog helper serves only the fixture's own control.
    ASSERT_EQ(S_OK, spOtherBrowser->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&spOtherProvider)));
    CComPtr<ITravelLogStg> spOtherLog;
    ASSERT_EQ(S_OK, spOtherProvider->QueryService(testkit::kIidTravelLogStg, testkit::kIidTravelLogStg,
                                                  reinterpret_cast<void**>(&spOtherLog)));
    CComPtr<ITravelLogEntry> spForeign;
    // The same foreign entry gives two errors: as a neighbour it is an invalid argument, as a
    // destination it fails. spForeign stays null through both refused calls, so its address can be
    // passed again.
    EXPECT_EQ(E_INVALIDARG, spOtherLog->CreateEntry(kA, L"Page A", spB, TRUE, &spForeign));
    EXPECT_EQ(E_FAIL, spOtherLog->TravelTo(spB));
    EXPECT_EQ(E_INVALIDARG, spLog->CreateEntry(NULL, L"none", NULL, TRUE, &spForeign));
}

TEST_F(FakeTravelLogTest, AnEntryBehindOrAheadIsRemovedButNeverThePageShown)
{
    ASSERT_TRUE(Load(kA));
    ASSERT_TRUE(Load(kB));
    ASSERT_TRUE(Load(kC));
    CComPtr<ITravelLogStg> log = TravelLog();
    ASSERT_TRUE(log != NULL);
    CComPtr<ITravelLogEntry> current, first;
    // Both entries are taken before anything is removed. Offsets count from the current page, here
    // C, so -2 is A.
    ASSERT_EQ(S_OK, log->GetRelativeEntry(0, &current));
    ASSERT_EQ(S_OK, log->GetRelativeEntry(-2, &first));
    EXPECT_EQ(E_FAIL, log->RemoveEntry(current));
    EXPECT_EQ(E_INVALIDARG, log->RemoveEntry(NULL));
    EXPECT_EQ(S_OK, log->RemoveEntry(first));
    // The entry object outlives its place in the log, so removing it a second time fails.
    EXPECT_EQ(E_FAIL, log->RemoveEntry(first));
    EXPECT_EQ(std::vector<std::wstring>({kB}), Enumerate(log, TLEF_RELATIVE_BACK));
    EXPECT_EQ(kC, Location());
    // Back goes to the page that was next to the removed one.
    ASSERT_EQ(S_OK, m_browser->GoBack());
    ASSERT_TRUE(Settled());
    EXPECT_EQ(kB, Location());
    // With A removed, B is the oldest page and there is nothing further back.
    EXPECT_EQ(E_FAIL, m_browser->GoBack());
}

} // namespace

} // namespace fake_travel_log_tests
