// The floating browser plugin: the COM object the engine creates and initialises, owner of the
// floating browser windows and of the plugin-wide settings they read.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>
#include <docobj.h>
#include <ocidl.h>
#include <shobjidl.h>

#include <memory>
#include <vector>

#include "CorvanaContract.h"
#include "CorvanaEngine.h"
#include "ItemMngrFrame.h"
#include "PivletModule.h"
#include "PivletShared.h"

class CBrowserWndCollection;

// IPivlet2's dispatch side. Late-bound callers hand AppendBrowserWindow's rectangle and point as
// records (VT_RECORD), which are read here; every other call goes through the type information.
template <class T>
class ATL_NO_VTABLE CPivletDispatch : public IDispatchImpl<IPivlet2, &IID_IPivlet2, &LIBID_Pivlet, 1, 0>
{
public:
    typedef IDispatchImpl<IPivlet2, &IID_IPivlet2, &LIBID_Pivlet, 1, 0> Dispatch;
    STDMETHOD(Invoke)(DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pdispparams,
                      VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) override
    {
        HRESULT hr = E_FAIL;
        if (static_cast<T*>(this)->InvokeWithRecords(dispidMember, riid, wFlags, pdispparams, pvarResult, puArgErr, &hr))
            return hr;
        return Dispatch::Invoke(dispidMember, riid, lcid, wFlags, pdispparams, pvarResult, pexcepinfo, puArgErr);
    }
};

class ATL_NO_VTABLE CPivlet
    : public CPivletDispatch<CPivlet>   // first: the primary table
    , public ICorvanaPlugin
    , public ICorvanaTabFrame
    , public ICorvanaPluginNotifyMenu
    , public IPersistStreamInit
    , public IOleInPlaceActiveObject
    , public IObjectWithSiteImpl<CPivlet>
    , public IOleCommandTarget
    , public IDispEventImpl<1, CPivlet, &DIID_DCorvanaEvents, &LIBID_CorvanaEngine, 1, 0>
    , public CItemMngrFrame
    , public IConnectionPointContainerImpl<CPivlet>
    , public IConnectionPointImpl<CPivlet, &DIID_DPivletEvents>
    // The count is atomic: a window may hand its reference back from another thread.
    , public CComObjectRootEx<CComMultiThreadModelNoCS>
    , public CComCoClass<CPivlet, &CLSID_CPivlet>
    , public IPivletInternal
{
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_PIVLETOBJECT)
    DECLARE_NOT_AGGREGATABLE(CPivlet)

    CPivlet();

    typedef IDispEventImpl<1, CPivlet, &DIID_DCorvanaEvents, &LIBID_CorvanaEngine, 1, 0> EngineEvents;

    BEGIN_COM_MAP(CPivlet)
        COM_INTERFACE_ENTRY(IPivlet2)
        COM_INTERFACE_ENTRY(IPivlet)
        COM_INTERFACE_ENTRY2(IDispatch, IPivlet2)
        COM_INTERFACE_ENTRY(ICorvanaPlugin)
        COM_INTERFACE_ENTRY(ICorvanaTabFrame)
        COM_INTERFACE_ENTRY2(IDockingWindow, ICorvanaTabFrame)
        COM_INTERFACE_ENTRY2(IOleWindow, ICorvanaTabFrame)
        COM_INTERFACE_ENTRY(ICorvanaPluginNotifyMenu)
        COM_INTERFACE_ENTRY(IPersistStreamInit)
        COM_INTERFACE_ENTRY2(IPersist, IPersistStreamInit)
        COM_INTERFACE_ENTRY(IOleInPlaceActiveObject)
        COM_INTERFACE_ENTRY(IObjectWithSite)
        COM_INTERFACE_ENTRY(IOleCommandTarget)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
        COM_INTERFACE_ENTRY(IDropTarget)
        COM_INTERFACE_ENTRY_IID(IID_IPivletInternal, IPivletInternal)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CPivlet)
        CONNECTION_POINT_ENTRY(DIID_DPivletEvents)
    END_CONNECTION_POINT_MAP()

    BEGIN_SINK_MAP(CPivlet)
        SINK_ENTRY_EX(1, DIID_DCorvanaEvents, 0x300, OnLocaleChanged)
    END_SINK_MAP()

    // Behind IPivlet2's members in the primary table: the engine's language change.
    virtual HRESULT STDMETHODCALLTYPE OnLocaleChanged(LCID lcid);

    HRESULT FinalConstruct();
    void FinalRelease();

    // AppendBrowserWindow called late-bound with records; false for any other call.
    bool InvokeWithRecords(DISPID dispidMember, REFIID riid, WORD wFlags, DISPPARAMS* pdispparams,
                           VARIANT* pvarResult, UINT* puArgErr, HRESULT* phr);

    // ---- IPivlet
    STDMETHOD(AppendBrowserWindow)(BSTR URL, ULONG elapseSec, RECT* prcClip, POINT* pptLeftTop, LONG internalCX) override;
    STDMETHOD(get_CanAppendBrowserWindow)(VARIANT_BOOL* pVal) override;
    STDMETHOD(ShowBrowserWindow)(ULONG index, VARIANT_BOOL fShow) override;
    STDMETHOD(MoveBrowserWindowIndex)(ULONG index, LONG move) override;
    STDMETHOD(get_BrowserThrough)(VARIANT_BOOL* pVal) override;
    STDMETHOD(put_BrowserThrough)(VARIANT_BOOL newVal) override;
    STDMETHOD(get_BrowserWindowVisible)(ULONG index, VARIANT_BOOL* pVal) override;
    STDMETHOD(HasBrowserWindowIndex)(ULONG index) override;
    STDMETHOD(get_CanRegisteredNum)(ULONG* pVal) override;
    STDMETHOD(get_BrowserCount)(ULONG* pVal) override;
    STDMETHOD(get_BrowserDisplayedCount)(ULONG* pVal) override;
    STDMETHOD(LoadBrowserList)(BSTR FilePath, VARIANT_BOOL fClear) override;
    STDMETHOD(SaveBrowserList)(BSTR FilePath) override;
    STDMETHOD(BrowserIDToIndex)(GUID id, ULONG* pIndex) override;
    STDMETHOD(UpdateInternetConnect)() override;
    STDMETHOD(ClearBrowserWindow)() override;
    STDMETHOD(DeleteBrowserWindow)(GUID* id) override;
    STDMETHOD(get_DataDirectory)(BSTR* pVal) override;
    STDMETHOD(put_DataDirectory)(BSTR newVal) override;
    STDMETHOD(get_Suspend)(VARIANT_BOOL* pVal) override;
    STDMETHOD(put_Suspend)(VARIANT_BOOL newVal) override;
    STDMETHOD(get_FeedProcess)(VARIANT_BOOL FadeIn, BWFADE* pVal) override;
    STDMETHOD(put_FeedProcess)(VARIANT_BOOL FadeIn, BWFADE newVal) override;
    STDMETHOD(get_FadeInProcess)(BWFADE* pVal) override;
    STDMETHOD(put_FadeInProcess)(BWFADE newVal) override;
    STDMETHOD(get_FadeOutProcess)(BWFADE* pVal) override;
    STDMETHOD(put_FadeOutProcess)(BWFADE newVal) override;
    STDMETHOD(get_ClingWindowAvail)(VARIANT_BOOL* pVal) override;
    STDMETHOD(put_ClingWindowAvail)(VARIANT_BOOL newVal) override;
    STDMETHOD(get_ClingSyncMoveKey)(USHORT* pVal) override;
    STDMETHOD(put_ClingSyncMoveKey)(USHORT newVal) override;
    STDMETHOD(get_TransparentHotKey)(USHORT* pVal) override;
    STDMETHOD(put_TransparentHotKey)(USHORT newVal) override;
    STDMETHOD(GetTransparentRegisterHotKey)(UINT* pfsModifiers, UINT* pvk) override;

    // ---- IPivlet2
    STDMETHOD(QueryBrowserWindow)(ULONG index, IBrowserWnd** ppOutBW) override;
    STDMETHOD(AppendBrowserWindow2)(IBrowserWnd* pBrowserWnd) override;
    STDMETHOD(CreateBrowserWindow)(BSTR Name, BSTR URL, IBrowserWnd** ppBrowserWnd) override;
    STDMETHOD(ReadBrowserList)(BSTR FilePath, IBrowserWndCollection** ppCollection) override;
    STDMETHOD(QueryBrowserWindow2)(GUID BrowserID, IBrowserWnd** ppOutBW) override;
    STDMETHOD(WriteBrowserList)(BSTR FilePath, IBrowserWndCollection* pCollection) override;

    // ---- ICorvanaPlugin
    STDMETHOD(GetPluginInfo)(PluginInfo* info) override;
    STDMETHOD(Initialize)(IUnknown* engine, BSTR dataDirectory, BSTR registryKey) override;
    STDMETHOD(Reserved)(DWORD value) override;
    STDMETHOD(Uninitialize)(VARIANT_BOOL flag) override;

    // ---- IOleWindow, through ICorvanaTabFrame and IOleInPlaceActiveObject alike
    STDMETHOD(GetWindow)(HWND* phwnd) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) override;
    // ---- IDockingWindow, ICorvanaTabFrame
    STDMETHOD(ShowDW)(BOOL fShow) override;
    STDMETHOD(CloseDW)(DWORD dwReserved) override;
    STDMETHOD(ResizeBorderDW)(LPCRECT prcBorder, IUnknown* punkToolbarSite, BOOL fReserved) override;
    STDMETHOD(CreateTabWindow)(HWND parent, const RECT* rect) override;
    STDMETHOD(DestroyTabWindow)() override;
    STDMETHOD(GetTabInfo)(TabInfo* info) override;

    // ---- ICorvanaPluginNotifyMenu
    STDMETHOD(GetNotifyMenu)(BSTR* title, HMENU* menu) override;
    STDMETHOD(InvokeNotifyCommand)(UINT id) override;
    STDMETHOD(HandleNotifyMenuMsg)(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // ---- IPersist, IPersistStreamInit
    STDMETHOD(GetClassID)(CLSID* pClassID) override;
    STDMETHOD(IsDirty)() override;
    STDMETHOD(Load)(LPSTREAM pStm) override;
    STDMETHOD(Save)(LPSTREAM pStm, BOOL fClearDirty) override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pCbSize) override;
    STDMETHOD(InitNew)() override;

    // ---- IOleInPlaceActiveObject
    STDMETHOD(TranslateAccelerator)(LPMSG lpmsg) override;
    STDMETHOD(OnFrameWindowActivate)(BOOL fActivate) override;
    STDMETHOD(OnDocWindowActivate)(BOOL fActivate) override;
    STDMETHOD(ResizeBorder)(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow, BOOL fFrameWindow) override;
    STDMETHOD(EnableModeless)(BOOL fEnable) override;

    // ---- IOleCommandTarget
    STDMETHOD(QueryStatus)(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[], OLECMDTEXT* pCmdText) override;
    STDMETHOD(Exec)(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn,
                    VARIANT* pvaOut) override;

    // ---- IPivletInternal
    std::shared_ptr<CPivletShared> STDMETHODCALLTYPE GetShared() override { return m_spShared; }
    HRESULT STDMETHODCALLTYPE RelayEvent(DISPID dispid, IBrowserWnd* pWindow, BSTR bstrTitle) override;

    // Adds the window to the list (shown when asked) and tells the sinks. E_FAIL at the limit (the
    // user is told) or without a window; the list's own failure (no memory) when it could not hold it.
    HRESULT AddBrowserWindow(IBrowserWnd* pWindow, BOOL fShow);
    // Opens (starting its thread when it has no window) or closes a window of the list.
    void ShowBrowser(IBrowserWnd* pWindow, BOOL fShow);

    // Raising DPivletEvents to every sink; the result is S_OK or the last sink's failure.
    HRESULT Fire_Show(IBrowserWnd* pWindow) { return FireWindowEvent(0x300, pWindow, NULL); }
    HRESULT Fire_DocumentComplete(IBrowserWnd* pWindow) { return FireWindowEvent(0x302, pWindow, NULL); }
    HRESULT Fire_TitleChange(IBrowserWnd* pWindow, BSTR title) { return FireWindowEvent(0x304, pWindow, title); }
    HRESULT Fire_OnAppendBrowserWindow(IBrowserWnd* pWindow) { return FireWindowEvent(0x305, pWindow, NULL); }

    // The addresses of the two windows of a first start, settings under the plugin's key.
    static const wchar_t kFirstWindowUrlValue[];
    static const wchar_t kSecondWindowUrlValue[];

    // The item manager's window is this object's tab window.
    IUnknown* GetContentOwner() override { return GetUnknown(); }
    // ReadBrowserList, telling how many windows the list holds: a chosen list brings no more than
    // the plugin takes (S_LIST_PARTLY_READ when it held more).
    HRESULT ReadChosenList(LPCWSTR pszPath, IBrowserWndCollection** ppCollection, long* pInList) override;
    HRESULT CheckListWithAdded(const std::vector<CComPtr<IBrowserWnd>>& windows, size_t count) override;

private:
    HRESULT FireWindowEvent(DISPID dispid, IBrowserWnd* pWindow, BSTR bstrTitle);
    HRESULT NewBrowserWindow(IBrowserWnd** ppWindow);
    bool ReadCount(ULONG* pCount);
    CString ReadSetting(LPCWSTR pszValue, LPCWSTR pszDefault) const;
    // What loading a list file gave.
    enum ListLoad {
        ListLoaded,    // its windows are in the collection
        ListDamaged,   // its bytes were read and are no list
        ListNotRead,   // missing, not to be opened for now, or no parser: nothing is known of it
        ListTooLarge,  // larger than a list is read: one an earlier build wrote, not to be read now
    };
    // The windows of a list file: LoadBrowserList's work, telling what became of the file. The
    // plugin's own list (fOwnList) comes whole; any other brings windows up to the limit.
    HRESULT LoadList(LPCWSTR pszPath, VARIANT_BOOL fClear, ListLoad* pLoad, bool fOwnList);
    // Reads a list file's windows, the first maxWindows of them (-1: all). *pState: 0 the file cannot be opened or
    // held in memory, 1 it is no list of this kind (short or without the signature), 2 it was read (*pParsed: the
    // text was a list document, of *pInList windows, those past maxWindows too), 3 it is larger than a list is
    // read. With fLoadFailures a chosen list that gives no list fails with the reason. Memory running out on the
    // way is a failure: the list was not read.
    HRESULT ReadListWindows(LPCWSTR pszPath, std::vector<CComPtr<IBrowserWnd>>& windows, int* pState,
                            bool* pParsed, bool fLoadFailures, long maxWindows, long* pInList);
    HRESULT ReadListWindowsOf(LPCWSTR pszPath, std::vector<CComPtr<IBrowserWnd>>& windows, int* pState,
                              bool* pParsed, bool fLoadFailures, long maxWindows, long* pInList);
    // The box that tells the user the plugin takes no more windows.
    void ShowLimitBox();
    // WriteBrowserList's work; memory running out on the way throws.
    HRESULT WriteListFile(LPCWSTR FilePath, IBrowserWndCollection* pCollection);

    CComPtr<IUnknown> m_spEngine;
    CComPtr<IBrowserWndCollection> m_spBrowsers;
    CBrowserWndCollection* m_pBrowsers;   // the same object as m_spBrowsers
    ULONG_PTR m_gdiplusToken;
    CString m_strDataDirectory;
    CString m_strRegistryKey;
    std::shared_ptr<CPivletShared> m_spShared;   // BrowserThrough, Suspend, fade speeds, cling
    USHORT m_transparentHotKey;
    bool m_bAdvised;
    bool m_bUninitialized;
    CStringA m_strListKey;   // the key of enciphered lists, a setting
    bool m_bKeepListFile;    // the default list could not be read, nor set aside: it is not written over
    HWND m_hListNotice;      // the notice of a default list set aside, until it has come up
    HWND m_hRestoreNotice;   // the notice of a list put back from its last complete copy, likewise
};
