#pragma once
// Stand-ins around the feed reader's browser pane: the engine with its plugin manager, the tab
// browser plugin that records the command texts it is sent, the floating browser that records the
// regions handed to it, and the frame that records what the pane tells it.
#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>

#include <map>
#include <string>
#include <vector>

#include "BrowserTabParentFrame.h"
#include "CorvanaEngine.h"
#include "FeedReaderMessages.h"
#include "PivletTypeLib.h"
#include "RecordingPivlet.h"

namespace panefakes {

#define PANEFAKES_DISPATCH_STUBS                                                                        \
    STDMETHOD(GetTypeInfoCount)(UINT* p) override { if (p) *p = 0; return S_OK; }                       \
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }                      \
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }     \
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override   \
    {                                                                                                   \
        return E_NOTIMPL;                                                                               \
    }

// The tab browser plugin: its command target keeps every command text.
class ATL_NO_VTABLE CFakeTabBrowser : public CComObjectRootEx<CComSingleThreadModel>, public IOleCommandTarget
{
public:
    BEGIN_COM_MAP(CFakeTabBrowser)
        COM_INTERFACE_ENTRY(IOleCommandTarget)
    END_COM_MAP()
    STDMETHOD(QueryStatus)(const GUID*, ULONG, OLECMD[], OLECMDTEXT*) override { return E_NOTIMPL; }
    STDMETHOD(Exec)(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn, VARIANT* pvaOut) override;

    struct Call
    {
        GUID group;
        DWORD id;
        DWORD option;
        VARTYPE vt;
        std::wstring text;
        bool hasOut;
    };
    std::vector<Call> calls;
};

using testkit::CRecordingPivlet;

// The engine's plugin manager over a table of plugin objects by class id, each enabled or not.
class ATL_NO_VTABLE CFakePluginManager : public CComObjectRootEx<CComSingleThreadModel>, public PluginManager
{
public:
    BEGIN_COM_MAP(CFakePluginManager)
        COM_INTERFACE_ENTRY(PluginManager)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    PANEFAKES_DISPATCH_STUBS

    struct Entry
    {
        CComPtr<IUnknown> object;
        bool enabled;
    };
    std::map<std::wstring, Entry> plugins;  // by class id text, upper case with braces

    STDMETHOD(Reserved1)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved2)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
    STDMETHOD(GetPlugins)(LONG, LONG, PluginCollection**) override { return E_NOTIMPL; }
    STDMETHOD(SetPluginEnabled)(IUnknown*, VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(IsPluginEnabled)(IUnknown* plugin, VARIANT_BOOL* enabled) override;
    STDMETHOD(GetPlugin)(REFCLSID clsid, IUnknown** plugin) override;
    STDMETHOD(AddPlugin)(BSTR, REFCLSID) override { return E_NOTIMPL; }
    // The boot times of the plugins put in below, by their identity, and how often one was written;
    // a plugin without an entry is unknown to the manager.
    std::map<IUnknown*, DWORD> bootTimes;
    int bootTimeWrites = 0;
    STDMETHOD(get_BootTime)(IUnknown* plugin, DWORD* ms) override;
    STDMETHOD(put_BootTime)(IUnknown* plugin, DWORD ms) override;
    STDMETHOD(GetCount)(DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(GetRecord)(DWORD, PluginRecord*) override { return E_NOTIMPL; }
    STDMETHOD(Reserved14)() override { return E_NOTIMPL; }
    STDMETHOD(SetPluginEnabledByClsid)(REFCLSID, VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(IsRegistered)(REFCLSID, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

class ATL_NO_VTABLE CFakeEngine : public CComObjectRootEx<CComSingleThreadModel>, public EngineApi
{
public:
    BEGIN_COM_MAP(CFakeEngine)
        COM_INTERFACE_ENTRY(EngineApi)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    PANEFAKES_DISPATCH_STUBS

    CComPtr<PluginManager> manager;

    STDMETHOD(Initialize)(BSTR, BSTR) override { return E_NOTIMPL; }
    STDMETHOD(Uninitialize)() override { return E_NOTIMPL; }
    STDMETHOD(GetVersion)(WORD[4]) override { return E_NOTIMPL; }
    STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved5)() override { return E_NOTIMPL; }
    STDMETHOD(GetLocale)(LCID*) override { return E_NOTIMPL; }
    STDMETHOD(SetLocale)(LCID) override { return E_NOTIMPL; }
    STDMETHOD(GetOptions)(EngineOptions**) override { return E_NOTIMPL; }
    STDMETHOD(GetPluginManager)(PluginManager** ppManager) override
    {
        if (ppManager == NULL) return E_POINTER;
        *ppManager = manager;
        if (manager) manager.p->AddRef();
        return manager ? S_OK : E_FAIL;
    }
};

extern const wchar_t kTabBrowserClsid[];
extern const wchar_t kFloatingBrowserClsid[];

// An engine with a plugin manager; the objects are the test's to put in.
struct CEngineSet
{
    CEngineSet();
    void Put(const wchar_t* clsid, IUnknown* object, bool enabled);
    CComObject<CFakeEngine>* engine = nullptr;
    CComObject<CFakePluginManager>* manager = nullptr;
    CComPtr<IUnknown> holdEngine;
};

// The feed reader's frame: a window that records the status texts and progress sent to it, and the
// services the pane asks for.
class CPaneFrameStandIn : public CWindowImpl<CPaneFrameStandIn, CWindow, CFrameWinTraits>, public IBrowserTabParentFrame
{
public:
    DECLARE_WND_CLASS(L"Corvana_BrowserPaneTestFrame")
    BEGIN_MSG_MAP(CPaneFrameStandIn)
        MESSAGE_HANDLER(WM_APP_SETSTATUSTEXT, OnStatus)
        MESSAGE_HANDLER(WM_APP_PROGRESS, OnProgress)
    END_MSG_MAP()
    LRESULT OnStatus(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        statusTexts.push_back(std::wstring(static_cast<LPCWSTR>(*reinterpret_cast<CString*>(lParam))) +
                              (wParam == 0 ? L"" : L" (wParam!)"));
        return 0;
    }
    LRESULT OnProgress(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        progress.push_back({(long)wParam, (long)lParam});
        return 0;
    }

    HWND GetFrameWindow() const override { return m_hWnd; }
    HWND GetFeedTreeWindow() const override { return NULL; }
    void SetFeedIndicator(bool b) override { indicators.push_back(b); }
    CString GetDataFolder() const override { return dataFolder; }
    CString GetTempFolder() const override { return tempFolder; }
    void ShowBrowserPane() override { ++browserPaneShown; }
    void UpdateSecurityPanes() override { ++securityUpdates; }
    BOOL IsFloatingBrowserEnabled() override { return floatingEnabled; }
    HRESULT GetFloatingBrowser(IUnknown** pp) override
    {
        *pp = NULL;
        if (!floatingEnabled || !pivlet) return E_NOINTERFACE;
        return pivlet->QueryInterface(IID_IUnknown, (void**)pp);
    }
    void SetCommandCheck(int nCommand, bool bChecked) override { checks[nCommand] = bChecked; }

    std::vector<std::wstring> statusTexts;
    std::vector<std::pair<long, long>> progress;
    std::vector<bool> indicators;
    std::map<int, bool> checks;
    CString dataFolder;
    CString tempFolder;
    int browserPaneShown = 0;
    int securityUpdates = 0;
    BOOL floatingEnabled = FALSE;
    CComPtr<IUnknown> pivlet;
};

} // namespace panefakes
