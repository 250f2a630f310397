// What the item list and right pane tests share: windows that log the feed reader's messages, a
// frame that saves and reloads the selected site's real item store, and stores made in a temporary
// folder.
#pragma once

#include <atlbase.h>
#include <atlwin.h>
#include <atlstr.h>

#include <functional>
#include <string>
#include <vector>

#include "FeedItem.h"
#include "FeedReaderFrameLogic.h"
#include "FeedReaderMessages.h"
#include "FeedSite.h"
#include "FeedSiteItem.h"
#include "ItemListFrame.h"

namespace itemlists {

struct Logged
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::wstring text;   // WM_APP_OPENITEM: the item's title
};

// A hidden top-level window that logs private messages and WM_COMMAND and answers them through
// an optional handler.
class SpyWindow : public ATL::CWindowImpl<SpyWindow, ATL::CWindow, ATL::CFrameWinTraits>
{
public:
    DECLARE_WND_CLASS_EX(L"ItemListTestSpy", 0, COLOR_WINDOW)

    BEGIN_MSG_MAP(SpyWindow)
        if ((uMsg > WM_APP && uMsg <= WM_APP + 40) || uMsg == WM_COMMAND || uMsg == WM_MOUSEWHEEL) {
            Logged entry = { uMsg, wParam, lParam, std::wstring() };
            if (uMsg == WM_APP_OPENITEM && lParam != 0)
                entry.text = (LPCWSTR)reinterpret_cast<CFeedSiteItem*>(lParam)->m_item.GetTitle();
            log.push_back(entry);
            lResult = handler ? handler(uMsg, wParam, lParam) : 0;
            return TRUE;
        }
    END_MSG_MAP()

    SpyWindow() { Create(NULL, rcDefault, L"spy", WS_POPUP); }
    ~SpyWindow()
    {
        if (IsWindow())
            DestroyWindow();
    }
    size_t Count(UINT message) const
    {
        size_t n = 0;
        for (const Logged& e : log)
            n += e.message == message ? 1 : 0;
        return n;
    }
    const Logged* Last(UINT message) const
    {
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->message == message)
                return &*it;
        return nullptr;
    }

    std::vector<Logged> log;
    std::function<LRESULT(UINT, WPARAM, LPARAM)> handler;
};

// The frame as the lists see it, with the real selected-site bookkeeping behind its window: save
// writes the store, reload reads it and sends the new items to the lists it knows.
class TestListFrame : public CItemListFrame
{
public:
    explicit TestListFrame(const std::wstring& folder);
    HWND GetFrameHwnd() const override { return frame.m_hWnd; }
    BOOL IsUpdating() const override { return updating; }
    BOOL GetShowDescription() const override { return desc; }
    HWND GetBrowserViewWindow() const override { return browser.m_hWnd; }
    HWND GetFeedTreeWindow() const override { return tree.m_hWnd; }
    HWND GetInfoWindow() const override { return info.m_hWnd; }
    void OpenUrl(LPCWSTR pszUrl) override { opened.push_back(pszUrl); }
    void NavigateCurrentTab(LPCWSTR pszUrl) override { navigated.push_back(pszUrl); }
    void ShowItemMiniList(bool bShow) override { miniList.push_back(bShow); }
    void SetFeedIndicator(bool bHasFeed) override { indicator.push_back(bHasFeed); }
    CString GetTempFolder() const override { return CString(tempFolder.c_str()); }

    // Selects the site as the frame does and sends its items to every list.
    void Select(CFeedSite* pSite);
    // Counts the views' guarded reads of a record.
    CFeedSite CopySite(const CFeedSite* pSite) const override
    {
        ++copies;
        return *pSite;
    }
    mutable int copies = 0;

    SpyWindow frame, tree, info, browser;
    CSelectedSiteItems selected;
    std::vector<HWND> lists;
    BOOL updating = FALSE;
    BOOL desc = FALSE;
    std::wstring tempFolder;
    std::vector<std::wstring> opened, navigated;
    std::vector<bool> miniList, indicator;
};

struct ItemRow
{
    const wchar_t* title;
    const wchar_t* link;
    int state;
    int label;
    __time64_t release;
    const wchar_t* author;
};

CFeedSite MakeSite(const wchar_t* id, const wchar_t* title);
// Writes the site's item store in the folder.
bool WriteStore(const std::wstring& folder, CFeedSite& site, const std::vector<ItemRow>& items);
// The items of the store as the reader reads them back.
std::vector<CFeedItem> ReadStore(const std::wstring& folder, CFeedSite& site);

// The plugin registers the lists' script object's class with COM; here the test program does it
// from the library's class factory. The cookie is for CoRevokeClassObject.
HRESULT RegisterScriptObject(HMODULE module, DWORD* cookie);
// A page file's text after its UTF-8 byte-order mark; "<no byte-order mark>" when it has none.
std::wstring PageText(const std::string& bytes);
// How many times the part stands in the text, not overlapping.
size_t CountOf(const std::wstring& text, const std::wstring& part);

} // namespace itemlists
