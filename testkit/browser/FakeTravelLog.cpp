/*
 * Plays the travel log over the history that the fake browser itself holds. The addresses, page
 * ids and titles are parallel lists with one current position, so an insertion or removal must
 * touch all three at the same index and keep the position on the same page. Entries handed to
 * callers are snapshots that carry a page id, and the id is looked up again when an entry comes
 * back. Travel from the log and from the window's history object both end in TravelBy.
 */
#include "FakeTravelLog.h"

#include "FakeComObject.h"
#include "FakeHtmlWindow.h"
#include "FakeWebBrowser.h"

namespace testkit {

namespace {
// Pages are told apart across every control of the process, so that an entry of one control
// never stands for a page of another.
int NewTravelId()
{
    // The first id is 1, which leaves 0 free to mean a place without an identity in
    // SyncTravelEntries.
    static volatile LONG s_last = 0;
    return static_cast<int>(::InterlockedIncrement(&s_last));
}

// The copy includes the terminator and belongs to the caller, who frees it with CoTaskMemFree.
HRESULT CopyOut(const std::wstring& text, LPWSTR* pp)
{
    if (pp == NULL) return E_POINTER;
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *pp = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (*pp == NULL) return E_OUTOFMEMORY;
    memcpy(*pp, text.c_str(), bytes);
    return S_OK;
}
} // namespace

// ------------------------------------------------------------------------------------------ control

// Each place of the history gets its page's identity and title as the page arrives; a new load
// puts a new page where an older forward page may have been.
void CFakeWebBrowser::NoteTravelEntry(Kind kind)
{
    if (m_historyPos < 0) return;
    // The lists may still be shorter than the history here; syncing first makes the current index
    // valid in both.
    SyncTravelEntries();
    // Only a new load changes the id, so an entry taken for the page that was here before no
    // longer matches.
    if (kind == NewLoad) m_historyIds[m_historyPos] = NewTravelId();
    CComBSTR title;
    CComQIPtr<IHTMLDocument2> spDoc(m_spDocument);
    if (spDoc != NULL) spDoc->get_title(&title);
    // A page without a document or a title is listed under its address.
    m_historyTitles[m_historyPos] = title.Length() > 0 ? std::wstring(title.m_str) : m_url;
}

// Brings ids and titles to the length of the history. With three addresses and ids 4 and 7, the
// third place starts as 0 and gets a fresh id, while 4 and 7 stay. Matching is by position alone,
// so a change in the middle of the history must be made in all three lists by whoever makes it.
void CFakeWebBrowser::SyncTravelEntries()
{
    m_historyIds.resize(m_history.size(), 0);
    m_historyTitles.resize(m_history.size());
    for (size_t i = 0; i < m_history.size(); i++)
    {
        if (m_historyIds[i] == 0) m_historyIds[i] = NewTravelId();
        if (m_historyTitles[i].empty()) m_historyTitles[i] = m_history[i];
    }
}

STDMETHODIMP CFakeWebBrowser::QueryService(REFGUID guidService, REFIID riid, void** ppv)
{
    Log(L"IServiceProvider.QueryService");
    if (ppv == NULL) return E_POINTER;
    *ppv = NULL;
    // The travel log is the one service answered here; riid then picks the interface on a new log
    // object, and that query gives the caller its reference.
    if (!::InlineIsEqualGUID(guidService, kIidTravelLogStg)) return E_NOINTERFACE;
    CComPtr<ITravelLogStg> spLog = CFakeTravelLog::Of(this);
    return spLog->QueryInterface(riid, ppv);
}

// An offset of 0 reloads the page. A step past either end succeeds without moving: at position 1
// of three pages, an offset of 2 gives index 3 and just returns S_OK.
HRESULT CFakeWebBrowser::TravelBy(int offset)
{
    Log(L"travel by " + std::to_wstring(offset));
    if (offset == 0) return Refresh();
    const int index = m_historyPos + offset;
    if (m_historyPos < 0 || index < 0 || index >= static_cast<int>(m_history.size())) return S_OK;
    Request r;
    r.url = m_history[index];
    r.historyIndex = index;
    return Go(r, History);
}

// ------------------------------------------------------------------------------------------ entries

STDMETHODIMP CFakeTravelLogEntry::GetTitle(LPWSTR* ppszTitle)
{
    Log(L"ITravelLogEntry.GetTitle " + m_title);
    return CopyOut(m_title, ppszTitle);
}

STDMETHODIMP CFakeTravelLogEntry::GetURL(LPWSTR* ppszURL)
{
    Log(L"ITravelLogEntry.GetURL " + m_url);
    return CopyOut(m_url, ppszURL);
}

STDMETHODIMP CFakeTravelLogEnum::Next(ULONG cElt, ITravelLogEntry** rgElt, ULONG* pcEltFetched)
{
    Log(L"IEnumTravelLogEntry.Next " + std::to_wstring(cElt));
    if (pcEltFetched != NULL) *pcEltFetched = 0;
    if (rgElt == NULL) return E_POINTER;
    // Without a count the caller could not tell how many entries a short read gave, so leaving it
    // out is allowed only when asking for one.
    if (cElt != 1 && pcEltFetched == NULL) return E_INVALIDARG;
    ULONG fetched = 0;
    while (fetched < cElt && m_next < m_entries.size())
    {
        rgElt[fetched] = m_entries[m_next++];
        // The reference added here belongs to the caller, apart from the one the list keeps.
        rgElt[fetched]->AddRef();
        fetched++;
    }
    if (pcEltFetched != NULL) *pcEltFetched = fetched;
    // Asking for three with two left hands out two and answers S_FALSE.
    return fetched == cElt ? S_OK : S_FALSE;
}

STDMETHODIMP CFakeTravelLogEnum::Skip(ULONG cElt)
{
    Log(L"IEnumTravelLogEntry.Skip " + std::to_wstring(cElt));
    const size_t left = m_entries.size() - m_next;
    // The step is cut to what is left, so m_next never passes the end and the subtraction above
    // cannot wrap.
    m_next += cElt < left ? cElt : left;
    return cElt <= left ? S_OK : S_FALSE;
}

STDMETHODIMP CFakeTravelLogEnum::Reset()
{
    Log(L"IEnumTravelLogEntry.Reset");
    m_next = 0;
    return S_OK;
}

STDMETHODIMP CFakeTravelLogEnum::Clone(IEnumTravelLogEntry** ppEnum)
{
    Log(L"IEnumTravelLogEntry.Clone");
    if (ppEnum == NULL) return E_POINTER;
    CComPtr<IUnknown> keeper;
    auto* copy = CFakeComObject<CFakeTravelLogEnum>::New(m_log, keeper);
    copy->m_entries = m_entries;
    // The copy goes on from the same position and then moves on its own.
    copy->m_next = m_next;
    *ppEnum = copy;
    copy->AddRef();
    return S_OK;
}

// ------------------------------------------------------------------------------------------ log

CComPtr<ITravelLogStg> CFakeTravelLog::Of(CFakeWebBrowser* browser)
{
    CComPtr<IUnknown> keeper;
    auto* object = CFakeComObject<CFakeTravelLog>::New(browser->m_log, keeper);
    object->m_browser = browser;
    object->m_spBrowser = static_cast<IWebBrowser2*>(browser);
    return CComPtr<ITravelLogStg>(static_cast<ITravelLogStg*>(object));
}

// Places of the history in the order the flags ask for; none while only one page was loaded.
std::vector<int> CFakeTravelLog::Indexes(TLENUMF flags) const
{
    // Only the addresses are counted here, but EntryAt reads ids and titles at the indexes
    // returned, so those lists must be in step first.
    m_browser->SyncTravelEntries();
    std::vector<int> indexes;
    const int count = static_cast<int>(m_browser->m_history.size());
    const int current = m_browser->m_historyPos;
    if (count < 2 || current < 0) return indexes;
    const bool back = (flags & TLEF_RELATIVE_BACK) != 0, fore = (flags & TLEF_RELATIVE_FORE) != 0,
               self = (flags & TLEF_RELATIVE_INCLUDE_CURRENT) != 0;
    // With four pages and position 2, both directions give 0, 1, 3 from oldest to newest, back
    // alone gives 1, 0 with the nearest first, and fore alone gives 3. The current page joins only
    // when its flag is set.
    if (back && fore)
    {
        for (int i = 0; i < count; i++)
            if (i != current || self) indexes.push_back(i);
    }
    else if (back)
    {
        for (int i = self ? current : current - 1; i >= 0; i--) indexes.push_back(i);
    }
    else if (fore)
    {
        for (int i = self ? current : current + 1; i < count; i++) indexes.push_back(i);
    }
    else if (self)
    {
        indexes.push_back(current);
    }
    return indexes;
}

// Copies the place as it is now; later changes to the history do not reach the entry. The index
// must be valid and the lists already synced.
CComPtr<ITravelLogEntry> CFakeTravelLog::EntryAt(int index)
{
    CComPtr<IUnknown> keeper;
    auto* entry = CFakeComObject<CFakeTravelLogEntry>::New(m_log, keeper);
    entry->m_id = m_browser->m_historyIds[index];
    entry->m_url = m_browser->m_history[index];
    entry->m_title = m_browser->m_historyTitles[index];
    return CComPtr<ITravelLogEntry>(static_cast<ITravelLogEntry*>(entry));
}

// The place of an entry of this control's history; -1 for another object or a page no longer held.
int CFakeTravelLog::IndexOf(ITravelLogEntry* ptle) const
{
    // An entry of another implementation, or a null pointer, fails the cast and is treated as not
    // found.
    auto* entry = dynamic_cast<CFakeTravelLogEntry*>(ptle);
    if (entry == nullptr) return -1;
    m_browser->SyncTravelEntries();
    const auto& ids = m_browser->m_historyIds;
    for (size_t i = 0; i < ids.size(); i++)
        if (ids[i] == entry->m_id) return static_cast<int>(i);
    return -1;
}

STDMETHODIMP CFakeTravelLog::CreateEntry(LPCWSTR pszUrl, LPCWSTR pszTitle, ITravelLogEntry* ptleRelativeTo,
                                         WINBOOL fPrepend, ITravelLogEntry** pptle)
{
    Log(std::wstring(L"ITravelLogStg.CreateEntry ") + (pszUrl ? pszUrl : L"") + L" [" + (pszTitle ? pszTitle : L"") +
        L"]" + (ptleRelativeTo ? L" relative" : L"") + (fPrepend ? L" prepend" : L" append"));
    if (pptle != NULL) *pptle = NULL;
    if (pszUrl == NULL) return E_INVALIDARG;
    m_browser->SyncTravelEntries();
    // Without a relative entry the new one is placed next to the current page.
    const int base = ptleRelativeTo != NULL ? IndexOf(ptleRelativeTo) : m_browser->m_historyPos;
    if (base < 0) return ptleRelativeTo != NULL ? E_INVALIDARG : E_FAIL;
    // At position 1, appending inserts at 2 and leaves the position alone; prepending inserts at 1
    // and the position moves to 2, still on the same page.
    const int at = fPrepend ? base : base + 1;
    m_browser->m_history.insert(m_browser->m_history.begin() + at, pszUrl);
    m_browser->m_historyIds.insert(m_browser->m_historyIds.begin() + at, NewTravelId());
    m_browser->m_historyTitles.insert(m_browser->m_historyTitles.begin() + at,
                                      pszTitle != NULL && *pszTitle ? pszTitle : pszUrl);
    if (at <= m_browser->m_historyPos) m_browser->m_historyPos++;
    if (pptle != NULL) *pptle = EntryAt(at).Detach();
    return S_OK;
}

STDMETHODIMP CFakeTravelLog::TravelTo(ITravelLogEntry* ptle)
{
    Log(L"ITravelLogStg.TravelTo");
    if (ptle == NULL) return E_INVALIDARG;
    const int index = IndexOf(ptle);
    // The absolute flags cover both directions and the current page, so an empty result means
    // there are fewer than two pages or no current one.
    if (index < 0 || Indexes(TLEF_ABSOLUTE).empty()) return E_FAIL;
    // Going from position 2 to index 0 becomes an offset of -2; an entry for the current page
    // becomes 0 and so reloads it.
    return m_browser->TravelBy(index - m_browser->m_historyPos);
}

STDMETHODIMP CFakeTravelLog::EnumEntries(TLENUMF flags, IEnumTravelLogEntry** ppenum)
{
    Log(L"ITravelLogStg.EnumEntries " + std::to_wstring(flags));
    if (ppenum == NULL) return E_POINTER;
    CComPtr<IUnknown> keeper;
    auto* list = CFakeComObject<CFakeTravelLogEnum>::New(m_log, keeper);
    // The list is fixed at this moment. When no place fits the flags, the caller still gets an
    // enumerator, an empty one, and S_OK.
    for (int index : Indexes(flags)) list->m_entries.push_back(EntryAt(index));
    *ppenum = list;
    list->AddRef();
    return S_OK;
}

STDMETHODIMP CFakeTravelLog::FindEntries(TLENUMF, LPCWSTR, IEnumTravelLogEntry** ppenum)
{
    if (ppenum != NULL) *ppenum = NULL;
    return Unimplemented(L"ITravelLogStg.FindEntries");
}

STDMETHODIMP CFakeTravelLog::GetCount(TLENUMF flags, DWORD* pcEntries)
{
    Log(L"ITravelLogStg.GetCount " + std::to_wstring(flags));
    if (pcEntries == NULL) return E_POINTER;
    *pcEntries = static_cast<DWORD>(Indexes(flags).size());
    return S_OK;
}

STDMETHODIMP CFakeTravelLog::RemoveEntry(ITravelLogEntry* ptle)
{
    Log(L"ITravelLogStg.RemoveEntry");
    if (ptle == NULL) return E_INVALIDARG;
    const int index = IndexOf(ptle);
    // The page shown stays: only an entry behind or ahead of it goes.
    if (index < 0 || index == m_browser->m_historyPos) return E_FAIL;
    m_browser->m_history.erase(m_browser->m_history.begin() + index);
    m_browser->m_historyIds.erase(m_browser->m_historyIds.begin() + index);
    m_browser->m_historyTitles.erase(m_browser->m_historyTitles.begin() + index);
    // Removing index 0 while position 2 is shown moves the position to 1, where the same page now
    // stands; removing a forward page needs no change.
    if (index < m_browser->m_historyPos) m_browser->m_historyPos--;
    return S_OK;
}

STDMETHODIMP CFakeTravelLog::GetRelativeEntry(int iOffset, ITravelLogEntry** ptle)
{
    Log(L"ITravelLogStg.GetRelativeEntry " + std::to_wstring(iOffset));
    if (ptle == NULL) return E_POINTER;
    *ptle = NULL;
    const int index = m_browser->m_historyPos + iOffset;
    // Indexes runs first on purpose: it syncs the lists that EntryAt reads, and it is empty when
    // there is no current page. Offset 0 gives the current page's own entry.
    if (Indexes(TLEF_ABSOLUTE).empty() || index < 0 || index >= static_cast<int>(m_browser->m_history.size()))
        return E_FAIL;
    *ptle = EntryAt(index).Detach();
    return S_OK;
}

// ------------------------------------------------------------------------------------------ page history

STDMETHODIMP CFakeOmHistory::go(VARIANT* pvargdistance)
{
    // The argument may come as a reference to another VARIANT, even several deep, so it is
    // followed down to the value itself.
    const VARIANT* v = pvargdistance;
    while (v != NULL && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
    LONG offset = 0;
    // A missing or omitted argument leaves the offset at 0, which reloads; text such as "-1" is
    // converted and goes back one page.
    if (v != NULL && v->vt != VT_EMPTY && v->vt != VT_ERROR)
    {
        CComVariant n;
        if (FAILED(n.ChangeType(VT_I4, v)))
        {
            Log(L"IOmHistory.go ?");
            return E_INVALIDARG;
        }
        offset = n.lVal;
    }
    Log(L"IOmHistory.go " + std::to_wstring(offset));
    // The history object keeps no pointer to the browser; the log they share is what leads back to
    // it.
    CFakeWebBrowser* browser = CFakeWebBrowser::OfLog(m_log);
    if (browser == nullptr) return E_FAIL;
    return browser->TravelBy(static_cast<int>(offset));
}

STDMETHODIMP CFakeHtmlWindow::get_history(IOmHistory** p)
{
    Log(L"IHTMLWindow2.get_history");
    if (p == NULL) return E_POINTER;
    CComPtr<IUnknown> keeper;
    // Every read makes a new history object, which needs only the log to work.
    auto* history = CFakeComObject<CFakeOmHistory>::New(m_log, keeper);
    *p = history;
    history->AddRef();
    return S_OK;
}

} // namespace testkit
