// One floating browser window: a COM object on the plugin's thread and a top-level tool window,
// with the web-browser control, on a user-interface thread of its own. What both threads touch
// sits behind one lock; texts are handed out as copies.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>

#include <memory>

#include "PivletModule.h"
#include "PivletShared.h"

// The names of the fade speeds in list files.
BWFADE FadeNameToProcess(LPCWSTR pszName);
CString FadeProcessToName(BWFADE fade);

class ATL_NO_VTABLE CBrowserWnd
    : public IDispatchImpl<IBrowserWnd, &IID_IBrowserWnd, &LIBID_Pivlet, 1, 0>
    , public IOleWindow
    , public CWindowImpl<CBrowserWnd>
    , public IConnectionPointContainerImpl<CBrowserWnd>
    , public IConnectionPointImpl<CBrowserWnd, &IID_IPropertyNotifySink>
    , public IConnectionPointImpl<CBrowserWnd, &DIID_DBrowserWndEvents>
    , public CComObjectRootEx<CComMultiThreadModel>
    , public CComCoClass<CBrowserWnd, &CLSID_CBrowserWnd>
    , public IProvideClassInfo2Impl<&CLSID_CBrowserWnd, &DIID_DBrowserWndEvents, &LIBID_Pivlet, 1, 0>
{
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_BROWSERWND)
    DECLARE_NOT_AGGREGATABLE(CBrowserWnd)
    DECLARE_WND_CLASS_EX(L"PivletBW", CS_DBLCLKS, COLOR_WINDOW)

    BEGIN_COM_MAP(CBrowserWnd)
        COM_INTERFACE_ENTRY(IBrowserWnd)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IOleWindow)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
        COM_INTERFACE_ENTRY(IProvideClassInfo2)
        COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CBrowserWnd)
        CONNECTION_POINT_ENTRY(IID_IPropertyNotifySink)
        CONNECTION_POINT_ENTRY(DIID_DBrowserWndEvents)
    END_CONNECTION_POINT_MAP()

    BEGIN_MSG_MAP(CBrowserWnd)
    END_MSG_MAP()

    CBrowserWnd();
    ~CBrowserWnd();
    HRESULT FinalConstruct();
    void FinalRelease();

    // A new window object, not yet in any list.
    static HRESULT CreateInstance(IBrowserWnd** ppWindow);

    // ---- IBrowserWnd
    STDMETHOD(ChangeBrowserThrough)() override;
    STDMETHOD(get_Option)(BWOPT optindex, VARIANT_BOOL* pVal) override;
    STDMETHOD(put_Option)(BWOPT optindex, VARIANT_BOOL newVal) override;
    STDMETHOD(get_WindowVisible)(VARIANT_BOOL* pVal) override;
    STDMETHOD(Create)() override;
    STDMETHOD(Destroy)() override;
    STDMETHOD(get_BrowserID)(GUID* pVal) override;
    STDMETHOD(put_BrowserID)(GUID newVal) override;
    STDMETHOD(get_Name)(BSTR* pVal) override;
    STDMETHOD(put_Name)(BSTR newVal) override;
    STDMETHOD(get_URL)(BSTR* pVal) override;
    STDMETHOD(put_URL)(BSTR newVal) override;
    STDMETHOD(get_Zoom)(short* pVal) override;
    STDMETHOD(put_Zoom)(short newVal) override;
    STDMETHOD(get_ScrollPos)(POINT* pVal) override;
    STDMETHOD(put_ScrollPos)(POINT newVal) override;
    STDMETHOD(GetScrollIntoTagTree)(BSTR* tagtree) override;
    STDMETHOD(GetPositionTagTree)(POINT ptWnd, BSTR* tagtree) override;
    STDMETHOD(SetScrollIntoTagTree)(BSTR tagtree, VARIANT_BOOL fApply) override;
    STDMETHOD(get_InitWindowRect)(RECT* pVal) override;
    STDMETHOD(put_InitWindowRect)(RECT newVal) override;
    STDMETHOD(get_ReloadElapseSec)(ULONG* pVal) override;
    STDMETHOD(put_ReloadElapseSec)(ULONG newVal) override;
    STDMETHOD(get_LayeredWindowAlpha)(BYTE* pVal) override;
    STDMETHOD(put_LayeredWindowAlpha)(BYTE newVal) override;
    STDMETHOD(SetLayeredWindowAlpha)(BYTE alpha, VARIANT_BOOL temp, VARIANT_BOOL CancelWhenOpaque, VARIANT_BOOL fade,
                                     BWFADE fadeflag) override;
    STDMETHOD(get_LayeredWindowAlphaActive)(BYTE* pVal) override;
    STDMETHOD(put_LayeredWindowAlphaActive)(BYTE newVal) override;
    STDMETHOD(get_NowLayeredWindowAlpha)(BYTE* pVal) override;
    STDMETHOD(get_LayeredWindowAlphaEnable)(VARIANT_BOOL* pVal) override;
    STDMETHOD(put_LayeredWindowAlphaEnable)(VARIANT_BOOL newVal) override;
    STDMETHOD(get_HistoryMaxNum)(ULONG* pVal) override;
    STDMETHOD(put_HistoryMaxNum)(ULONG newVal) override;
    STDMETHOD(get_InternalWidth)(ULONG* pVal) override;
    STDMETHOD(put_InternalWidth)(ULONG newVal) override;
    STDMETHOD(get_FadeInProcess)(BWFADE* pVal) override;
    STDMETHOD(put_FadeInProcess)(BWFADE newVal) override;
    STDMETHOD(GetFadeInProcess)(VARIANT_BOOL SystemReplace, BWFADE* pFade) override;
    STDMETHOD(get_FadeOutProcess)(BWFADE* pVal) override;
    STDMETHOD(put_FadeOutProcess)(BWFADE newVal) override;
    STDMETHOD(GetFadeOutProcess)(VARIANT_BOOL SystemReplace, BWFADE* pFade) override;
    STDMETHOD(get_Property)(BWPROPFLAG flag, VARIANT_BOOL* pVal) override;
    STDMETHOD(put_Property)(BWPROPFLAG flag, VARIANT_BOOL newVal) override;
    STDMETHOD(getHistoryData)(IHistoryDataCollection** ppHistoryColl) override;
    STDMETHOD(createXMLElement)(IDispatch* dom, BSTR tag, VARIANT_BOOL full, IDispatch** ppElement) override;
    STDMETHOD(BrowserQueryControl)(GUID* riid, IUnknown** ppUnk) override;
    STDMETHOD(DeleteData)() override;
    STDMETHOD(DrawWebPage)(HDC hDC, RECT* prc, VARIANT_BOOL stretch, VARIANT_BOOL all) override;
    STDMETHOD(GetLastHistoryFilePath)(BSTR ext, BSTR* pFilePath) override;
    STDMETHOD(Initialize)(IPivlet* pPivlet) override;
    STDMETHOD(ShowPropertyDlg)() override;
    STDMETHOD(QueryPivlet)(IPivlet** ppOutPV) override;
    STDMETHOD(get_HTMLSource)(BSTR* pVal) override;
    STDMETHOD(put_HTMLSource)(BSTR newVal) override;
    STDMETHOD(get_RefreshReason)(BWREFRESH* pVal) override;

    // ---- IOleWindow
    STDMETHOD(GetWindow)(HWND* phwnd) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) override;

    // ---- for the other parts of the plugin
    // The option's byte, or -1 (last error ERROR_INVALID_INDEX) past the last option.
    int GetOption(int index);
    // TRUE/FALSE as get_Property, or -1 (last error ERROR_INVALID_INDEX) past the last flag.
    int GetPropertyFlag(int index);
    // Switches an option with what the change does; FALSE (ERROR_INVALID_INDEX) past the last one.
    BOOL SetOption(int index, BOOL fOn);
    // Opacity below 255 while the plugin's or this window's transparent mode is on.
    BOOL IsThroughActive();
    // The plugin object given to Initialize, without a reference.
    IPivlet* GetPivlet() { return m_spPivlet; }

    enum { kOptionCount = 12, kPropertyFlagCount = 9 };

protected:
    // The plugin's settings as this window reads them (defaults without a plugin).
    std::shared_ptr<CPivletShared> Shared();
    BWFADE ResolvedFade(bool fIn);
    HWND WindowHandle() { return m_hWnd; }

    CComAutoCriticalSection m_cs;           // what both threads touch
    CComPtr<IPivlet> m_spPivlet;
    std::shared_ptr<CPivletShared> m_spShared;
    DWORD m_dwGitCookie;                    // the plugin object for other threads
    DWORD m_dwHomeThreadId;
    LONG m_mouseOver;
    VARIANT_BOOL m_layeredWindowAlphaEnable;
    BWREFRESH m_refreshReason;
    HANDLE m_hThread;
    DWORD m_dwThreadId;
    GUID m_browserId;
    CString m_strName;
    CString m_strURL;
    CString m_strHTMLSource;
    CString m_strScrollIntoTagTree;
    short m_zoom;
    POINT m_scrollPos;
    RECT m_initWindowRect;
    ULONG m_reloadElapseSec;
    BYTE m_layeredWindowAlpha;
    BYTE m_layeredWindowAlphaActive;
    ULONG m_historyMaxNum;
    BYTE m_options[kOptionCount];
    BYTE m_propertyFlags[kPropertyFlagCount];
    ULONG m_internalWidth;
    BWFADE m_fadeInProcess;
    BWFADE m_fadeOutProcess;
    BYTE m_nowLayeredWindowAlpha;
    BYTE m_targetAlpha;
    BWFADE m_currentFade;
};
