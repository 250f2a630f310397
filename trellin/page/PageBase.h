#pragma once

#include "FilterGroup.h"
#include "PageLock.h"
#include "PageXMLException.h"
#include "Scene.h"
#include "TrellinOwner.h"

#include <marquee/MarqueeItem.h>
#include <list>
#include <memory>

namespace tolmarch {
namespace trellin {

class CCategory;

// The common base of the page kinds: the attributes they share, the configured and the shown
// scenes, and the refresh worker that loads the scenes, caches them and turns them into marquee
// items. The worker builds its results aside and swaps them in under the page lock, which the
// window takes too while it reads scenes and items.
class CPageBase
{
public:
    typedef std::list<CScene> SceneList;
    // Posted to the owner when a refresh ends: wParam 1 with items, 0 with the error text.
    enum { WM_PAGE_REFRESHED = WM_APP + 2 };
    enum { MethodPause = 0, MethodFlows = 1, MethodNone = 2 };
    enum { DirectionLeft = 0, DirectionUp = 1 };
    // Page-server replies that refer to further replies are followed this deep at most.
    enum { MaxReplyDepth = 8 };
    // Scenes come from documents and servers: a page shows at most MaxScenes of them, one
    // downloaded document or reply gives at most MaxReplyScenes, and the scene numbers stay
    // well inside the 16 bits a marquee click carries.
    enum { MaxScenes = 1024, MaxReplyScenes = 256 };
    static_assert(MaxScenes <= 0x8000, "scene numbers fit the 16 bits of a marquee click");
    // The longest refresh interval, in seconds (a day): longer values are taken as this.
    enum { MaxRefresh = 86400 };

    CPageBase();
    CPageBase(const CPageBase& source);
    CPageBase& operator=(const CPageBase& source);
    virtual ~CPageBase();
    virtual IXMLDOMElementPtr SaveToXml(IXMLDOMDocument* pDoc) = 0;
    virtual BOOL LoadFromXml(IXMLDOMElement* pElement) = 0;
    virtual int Refresh(const SceneList& sources, SceneList& scenes, int nFirst, CPageXMLException* pError) = 0;

    // The page lock: the worker's swap and the window's reading of scenes and items. Taken for a
    // scope through Guard, so that nothing thrown inside leaves it held.
    void Lock() const { ::EnterCriticalSection(&m_lock); }
    void Unlock() const { ::LeaveCriticalSection(&m_lock); }
    CPageLock Guard() const { return CPageLock(m_lock); }

    CString GetFileName() const { return m_strFileName; }
    BOOL SetFileName(LPCWSTR psz);
    CTrellinOwner* GetOwner() const { return m_pOwner; }
    void SetOwner(CTrellinOwner* pOwner) { m_pOwner = pOwner; }
    CCategory* GetCategory() const { return m_pCategory; }
    void SetCategory(CCategory* pCategory) { m_pCategory = pCategory; }
    int GetRefresh() const { return m_nRefresh; }
    // The refresh interval in milliseconds for the window's timer, worked out in 64 bits: 0 for
    // none, never more than MaxRefresh seconds.
    DWORD GetRefreshDelay() const;
    BOOL SetRefresh(int n);
    int GetMethod() const { return m_nMethod; }
    BOOL SetMethod(int n);
    BOOL SetMethod(LPCWSTR psz);
    int GetDirection() const { return m_nDirection; }
    BOOL SetDirection(int n);
    BOOL SetDirection(LPCWSTR psz);
    int GetSeam() const { return m_nSeam; }
    BOOL SetSeam(int n);
    BOOL SetSeam(LPCWSTR psz);
    CString GetBackground() const { return m_strBackground; }
    BOOL SetBackground(LPCWSTR psz);
    COLORREF GetBgColor() const { return m_crBg; }
    void SetBgColor(COLORREF cr) { m_crBg = cr; }
    COLORREF GetFgColor() const { return m_crFg; }
    void SetFgColor(COLORREF cr) { m_crFg = cr; }
    CString GetBgColorText() const;
    BOOL SetBgColorText(LPCWSTR psz);
    CString GetFgColorText() const;
    BOOL SetFgColorText(LPCWSTR psz);
    CString GetLinkTarget() const { return m_strLinkTarget; }
    BOOL SetLinkTarget(LPCWSTR psz);
    CString GetBaseURL() const { return m_strBaseURL; }
    BOOL SetBaseURL(LPCWSTR psz);
    int GetPauseTime() const { return m_nPauseTime; }
    void SetPauseTime(int n) { m_nPauseTime = n; }
    int GetTitleMinWidth() const { return m_nTitleMinWidth; }
    void SetTitleMinWidth(int n) { m_nTitleMinWidth = n; }
    int GetTitleMaxWidth() const { return m_nTitleMaxWidth; }
    void SetTitleMaxWidth(int n) { m_nTitleMaxWidth = n; }
    int GetTitleMaxChar() const { return m_nTitleMaxChar; }
    void SetTitleMaxChar(int n) { m_nTitleMaxChar = n; }
    CFilterGroup* GetFilterGroup(LPCWSTR pszTarget);
    BOOL SetFilterGroup(LPCWSTR pszTarget, const CFilterGroup& group);
    // Read under the page lock, after the worker's message.
    marqueewnd::CMarqueeItemList& GetMarqueeItems() { return *m_pItems; }
    // The items of the last refresh, shared: the worker hands in a new list rather than changing
    // this one, so that the holder reads it without the page lock.
    std::shared_ptr<const marqueewnd::CMarqueeItemList> ShareMarqueeItems() const;
    int GetInterval() const { return m_nInterval; }
    CString GetErrorText() const;
    BOOL IsRunning() const { return m_bRunning; }
    void SetRunning(BOOL b) { m_bRunning = b; }
    int GetPumpInterval() const { return m_nPumpInterval; }
    void SetPumpInterval(int n) { m_nPumpInterval = n; }
    DWORD GetThreadId() const { return m_dwThreadId; }

    BOOL AddSource(const CScene& scene);
    BOOL InsertSource(int nIndex, const CScene& scene);
    BOOL RemoveSource(int nIndex);
    BOOL ClearSources();
    int GetSourceCount() const { return (int)m_sources.size(); }
    CScene GetSource(int nIndex) const;
    const SceneList& GetSources() const { return m_sources; }
    int GetSceneCount() const;
    CScene GetScene(int nIndex) const;
    BOOL ClearScenes();

    BOOL LoadCommon(IXMLDOMElement* pElement);
    BOOL SaveCommon(IXMLDOMElement* pElement);
    static BOOL LoadScenes(LPCWSTR pszFileName, SceneList& scenes, CPageBase* pPage);
    static BOOL SaveScenes(LPCWSTR pszFileName, const SceneList& scenes, CPageBase* pPage);
    static BOOL HasCachedScenes(LPCWSTR pszFileName);
    CString CombineURL(LPCWSTR pszRelative) const;
    BOOL RenderScene(CScene* pScene, HBITMAP* phTitle, HBITMAP* phTexts);
    BOOL GetLinkAt(int nScene, BOOL bTitle, int x, int y, CString& strAddress, CString& strTarget);

    BOOL StartRefresh(CTrellinOwner* pOwner);
    BOOL StopRefresh();
    BOOL CreateRefreshThread();
    BOOL ConfigureItem(const CScene* pScene, marqueewnd::CMarqueeItem* pItem) const;

    // Loads the page's scenes into the lists given (the worker's aside copies). May throw
    // CPageXMLException.
    BOOL LoadDocument(SceneList& scenes, marqueewnd::CMarqueeItemList& items);
    // Makes the downloaded page document the page's own: its scenes and settings replace those
    // of the last load.
    void LoadPageDocument(IXMLDOMElement* pRoot);

protected:
    // Waits for a document load as the worker does; the address made absolute by the owner.
    HRESULT LoadAddress(IXMLDOMDocument* pDoc, LPCWSTR pszURL, int nRule);
    // The stop test of the document loops: the worker runs and has been told to stop, or the
    // page this one is read aside for has been.
    BOOL IsStopping() const
    {
        return (m_dwThreadId != 0 && !m_bRunning) || (m_pbWatched && !*m_pbWatched);
    }
    // Whether the source scenes came from a downloaded page document: their addresses are then
    // loaded only when they are web addresses.
    bool AreSourcesDownloaded() const { return m_bSourcesDownloaded; }
    // A page read aside by a worker stops reading when that worker's page is told to stop.
    void WatchStop(volatile BOOL* pbRunning) { m_pbWatched = pbRunning; }
    // Whether a list being filled has all the scenes a page shows.
    static bool IsFull(const SceneList& scenes) { return scenes.size() >= (size_t)MaxScenes; }
    // A page-server reply is read into a page of its own, which starts with this page's settings
    // but none of its filters; AdoptReply then takes the reply's settings, and gathers its filters
    // that the refresh has not gathered yet into a page the refresh keeps aside (each group
    // within MaxFilters). Once the refresh is done, TakeReplyFilters puts the gathered filters in
    // the place of those the last refresh's replies gave: a reply whose filters change at every
    // refresh never makes the page grow.
    void PrepareReply(CPageBase& reply) const;
    void AdoptReply(const CPageBase& reply, CPageBase& gathered);
    void TakeReplyFilters(const CPageBase& gathered);
    volatile BOOL* GetRunningFlag() { return &m_bRunning; }
    // The "refresh-time" and "scrollmethod" child elements of a page file ("pause" or "flows", as
    // written); an element that is not there leaves its setting. Throws _com_error.
    void LoadTimingElements(IXMLDOMElement* pElement);

    SceneList m_sources;
    SceneList m_scenes;

private:
    static unsigned __stdcall RefreshThreadProc(void* pParam);
    void CopyFields(const CPageBase& source);
    // Takes, under the page lock, the settings a page document or a cached scene file gave the
    // fresh page read aside, with its source scenes when bSources is set.
    void AdoptDocument(CPageBase& fresh, bool bSources);
    // The plain settings (no lists, no filters) of one page given to another.
    static void CopySettings(CPageBase& target, const CPageBase& source);

    CString m_strFileName;
    CTrellinOwner* m_pOwner;
    int m_nRefresh;
    int m_nMethod;
    int m_nDirection;
    CString m_strBackground;
    COLORREF m_crBg;
    COLORREF m_crFg;
    CFilterGroup m_defaultGroup;
    CFilterGroup m_outGroup;
    CFilterGroup m_titleGroup;
    // The filters of the three groups above that the last refresh's replies added, in the same
    // order (default, out, title).
    CFilterGroup m_replyGroups[3];
    CString m_strLinkTarget;
    CString m_strBaseURL;
    int m_nSeam;
    int m_nPauseTime;
    int m_nTitleMinWidth;
    int m_nTitleMaxWidth;
    int m_nTitleMaxChar;
    CCategory* m_pCategory;
    std::shared_ptr<marqueewnd::CMarqueeItemList> m_pItems;
    int m_nInterval;
    CString m_strErrorText;
    HANDLE m_hThread;
    volatile DWORD m_dwThreadId;
    volatile BOOL m_bRunning;
    int m_nPumpInterval;
    volatile BOOL* m_pbWatched;
    bool m_bSourcesDownloaded;
    mutable CRITICAL_SECTION m_lock;
};

} // namespace trellin
} // namespace tolmarch
