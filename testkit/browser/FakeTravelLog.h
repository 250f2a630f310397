#pragma once
// The travel log of a fake browser control (its service SID_STravelLogCursor), its entries and
// their enumerations, and the page window's history object, all over the control's own history:
// the pages it loaded, in order, with the current one among them. The first load makes no entry:
// while the control has shown one page only, the log is empty; from the second page on, every
// page it went through is an entry, the current one too.
#include <atlbase.h>
#include <atlcom.h>

#include <mshtml.h>
#include <tlogstg.h>

#include <string>
#include <vector>

#include "FakeGuids.h"
#include "FakeObjectBase.h"
#include "FakeTravelGuids.h"

namespace testkit {

class CFakeWebBrowser;

// One page of the history; it stays the same page while entries are added around it.
class ATL_NO_VTABLE CFakeTravelLogEntry
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public ITravelLogEntry
{
public:
    BEGIN_COM_MAP(CFakeTravelLogEntry)
        COM_INTERFACE_ENTRY_IID(kIidTravelLogEntry, ITravelLogEntry)
    END_COM_MAP()

    // Strings for the caller to free with CoTaskMemFree.
    STDMETHOD(GetTitle)(LPWSTR* ppszTitle) override;
    STDMETHOD(GetURL)(LPWSTR* ppszURL) override;

    int m_id = 0;  // which page of the control's history
    std::wstring m_url, m_title;
};

class ATL_NO_VTABLE CFakeTravelLogEnum
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public IEnumTravelLogEntry
{
public:
    BEGIN_COM_MAP(CFakeTravelLogEnum)
        COM_INTERFACE_ENTRY_IID(kIidEnumTravelLogEntry, IEnumTravelLogEntry)
    END_COM_MAP()

    STDMETHOD(Next)(ULONG cElt, ITravelLogEntry** rgElt, ULONG* pcEltFetched) override;
    STDMETHOD(Skip)(ULONG cElt) override;
    STDMETHOD(Reset)() override;
    STDMETHOD(Clone)(IEnumTravelLogEntry** ppEnum) override;

    std::vector<CComPtr<ITravelLogEntry>> m_entries;
    size_t m_next = 0;
};

class ATL_NO_VTABLE CFakeTravelLog
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public ITravelLogStg
{
public:
    BEGIN_COM_MAP(CFakeTravelLog)
        COM_INTERFACE_ENTRY_IID(kIidTravelLogStg, ITravelLogStg)
    END_COM_MAP()

    static CComPtr<ITravelLogStg> Of(CFakeWebBrowser* browser);

    // An entry next to the given one (none: the current page), before it when prepending; the
    // control's history grows by that page, which a trip back or forward then reaches.
    STDMETHOD(CreateEntry)(LPCWSTR pszUrl, LPCWSTR pszTitle, ITravelLogEntry* ptleRelativeTo, WINBOOL fPrepend,
                           ITravelLogEntry** pptle) override;
    // Navigates the control to the entry's page as GoBack and GoForward do.
    STDMETHOD(TravelTo)(ITravelLogEntry* ptle) override;
    // TLEF_RELATIVE_BACK gives the nearest page first, TLEF_RELATIVE_FORE likewise; both
    // directions together (TLEF_ABSOLUTE) give the oldest page first.
    STDMETHOD(EnumEntries)(TLENUMF flags, IEnumTravelLogEntry** ppenum) override;
    STDMETHOD(FindEntries)(TLENUMF flags, LPCWSTR pszUrl, IEnumTravelLogEntry** ppenum) override;
    STDMETHOD(GetCount)(TLENUMF flags, DWORD* pcEntries) override;
    STDMETHOD(RemoveEntry)(ITravelLogEntry* ptle) override;
    // The entry that many pages away from the current one (negative: back); E_FAIL past either end.
    STDMETHOD(GetRelativeEntry)(int iOffset, ITravelLogEntry** ptle) override;

private:
    std::vector<int> Indexes(TLENUMF flags) const;
    CComPtr<ITravelLogEntry> EntryAt(int index);
    int IndexOf(ITravelLogEntry* ptle) const;

    CComPtr<IUnknown> m_spBrowser;  // keeps the control while the log is held
    CFakeWebBrowser* m_browser = nullptr;
};

// The page window's history: go travels the control that loaded the page by an offset.
class ATL_NO_VTABLE CFakeOmHistory
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public IDispatchImpl<IOmHistory, &kIidOmHistory, &kLibidMshtml, 4, 0>
{
public:
    BEGIN_COM_MAP(CFakeOmHistory)
        COM_INTERFACE_ENTRY_IID(kIidOmHistory, IOmHistory)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    STDMETHOD(get_length)(short*) override { return Unimplemented(L"IOmHistory.get_length"); }
    STDMETHOD(back)(VARIANT*) override { return Unimplemented(L"IOmHistory.back"); }
    STDMETHOD(forward)(VARIANT*) override { return Unimplemented(L"IOmHistory.forward"); }
    // The offset as a number (none: 0, a reload); an offset past either end does nothing. E_FAIL
    // when the page is in no control (a document made alone, or its control is gone).
    STDMETHOD(go)(VARIANT* pvargdistance) override;
};

} // namespace testkit
