// A tab plugin double for the frame tests: one COM object with the plugin
// interfaces the frame uses. Every call the frame makes is appended to a log
// shared by all plugins of a test ("A:ShowDW(1)"), so the order across plugins
// can be checked; chosen calls can be made to fail. Its tab window records the
// messages the frame forwards to it.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <docobj.h>
#include <shobjidl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CorvanaContract.h"

namespace frametest {

using CallLog = std::vector<std::wstring>;

// Each COM base brings its own IUnknown part, so one object has several addresses. The single
// AddRef and Release serve them all, and QueryInterface settles which address stands for the
// object. ShowDW and CloseDW do not touch the window's visibility, so what a test sees shown or
// hidden is the frame's doing.
class Plugin :
    public ICorvanaPlugin,
    public ICorvanaTabFrame,
    public IObjectWithSite,
    public IOleInPlaceActiveObject,
    public IDispatch,
    public IPersist,
    public IOleCommandTarget
{
public:
    // The log is borrowed and must outlive the plugin; with a null log nothing is recorded.
    Plugin(const std::wstring& name, CallLog* log) : m_name(name), m_log(log) {}
    // Covers a plugin released while its window or site is still set. Destroying the window sends
    // messages back to WindowProc, which still finds the members alive in this body.
    virtual ~Plugin()
    {
        if (m_hwnd && ::IsWindow(m_hwnd))
            ::DestroyWindow(m_hwnd);
        if (m_site)
            m_site->Release();
    }

    // What the test can set.
    bool failGetTabInfo = false;
    // Counts down per call: with 1 the creation alongside the frame fails and the retry on
    // activation succeeds, while 5 outlasts both.
    int failCreateTabWindow = 0;           // number of calls to fail
    // S_FALSE means the message was not used, S_OK that the plugin consumed it.
    HRESULT translateResult = S_FALSE;     // answer of TranslateAccelerator
    // Called at each show while a site is set, so it can build a fresh menu every time. When
    // empty, SetPluginMenu is not called.
    std::function<HMENU()> menuOnShow;     // the menu to hand to SetPluginMenu in ShowDW(TRUE)
    std::wstring titleOnShow;              // set through SetTitle in ShowDW(TRUE) when not empty
    std::function<void()> duringShow;      // runs inside ShowDW(TRUE) before the merge (messages served there)
    // Borrowed: the plugin does not destroy it, so a test that made the icon destroys it. Null
    // means a tab without an icon.
    HICON icon = nullptr;
    // When empty, the plugin's name serves as the tab text.
    std::wstring caption;
    CLSID clsid = CLSID_NULL;

    // What the test can read.
    HRESULT lastSetPluginMenu = E_PENDING;
    // Stored before SetPluginMenu is called, so it is known even if that call fails.
    HMENU lastMenuHanded = nullptr;
    std::vector<UINT> windowMessages;      // messages the tab window received (filtered)
    // These commands also appear in windowMessages, which shows their order among the other
    // messages.
    std::vector<WPARAM> commands;          // wParam of each WM_COMMAND the tab window received
    std::vector<UINT> translated;          // messages offered to TranslateAccelerator
    // Adds no reference, so the result is for comparing and not for keeping.
    IUnknown* Site() const { return m_site; }
    HWND Window() const { return m_hwnd; }
    ICorvanaPlugin* AsPlugin() { return static_cast<ICorvanaPlugin*>(this); }
    // Goes through the same base as QueryInterface does for IUnknown, so the pointer equals the
    // object's COM identity. Tests rely on this when they use it as a key in bootTimes.
    IUnknown* AsUnknown() { return static_cast<ICorvanaPlugin*>(this); }
    // A different address from AsUnknown although it is the same object, so compare the two
    // through QueryInterface.
    IDispatch* AsDispatch() { return static_cast<IDispatch*>(this); }
    LONG RefCount() const { return m_ref; }

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // IUnknown must give one fixed pointer. Both ICorvanaTabFrame and IOleInPlaceActiveObject
        // contain an IOleWindow, so a direct cast to that would be ambiguous; the tab frame's is
        // chosen.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICorvanaPlugin))
            *ppv = static_cast<ICorvanaPlugin*>(this);
        else if (IsEqualIID(riid, IID_ICorvanaTabFrame) || IsEqualIID(riid, IID_IDockingWindow) ||
                 IsEqualIID(riid, IID_IOleWindow))
            *ppv = static_cast<ICorvanaTabFrame*>(this);
        else if (IsEqualIID(riid, IID_IObjectWithSite))
            *ppv = static_cast<IObjectWithSite*>(this);
        else if (IsEqualIID(riid, IID_IOleInPlaceActiveObject))
            *ppv = static_cast<IOleInPlaceActiveObject*>(this);
        else if (IsEqualIID(riid, IID_IDispatch))
            *ppv = static_cast<IDispatch*>(this);
        else if (IsEqualIID(riid, IID_IPersist))
            *ppv = static_cast<IPersist*>(this);
        else if (IsEqualIID(riid, IID_IOleCommandTarget))
            *ppv = static_cast<IOleCommandTarget*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(InterlockedIncrement(&m_ref)); }
    STDMETHOD_(ULONG, Release)() override
    {
        // The count is kept in a local because m_ref is gone once the object has deleted itself.
        const LONG r = InterlockedDecrement(&m_ref);
        if (r == 0)
            delete this;
        return static_cast<ULONG>(r);
    }

    // ICorvanaPlugin
    STDMETHOD(GetPluginInfo)(PluginInfo* info) override
    {
        if (!info)
            return E_POINTER;
        info->structVersion = 1;
        // Copies at most 255 characters and ends the text with a null.
        lstrcpynW(info->name, m_name.c_str(), 256);
        return S_OK;
    }
    STDMETHOD(Initialize)(IUnknown*, BSTR, BSTR) override { return S_OK; }
    STDMETHOD(Reserved)(DWORD) override { return S_OK; }
    STDMETHOD(Uninitialize)(VARIANT_BOOL) override { return S_OK; }

    // IOleWindow (of the tab frame and the active object)
    STDMETHOD(GetWindow)(HWND* phwnd) override
    {
        // Logged before the null check, as a refused call is a call too.
        Log(L"GetWindow");
        if (!phwnd)
            return E_POINTER;
        *phwnd = m_hwnd;
        return S_OK;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }

    // IDockingWindow
    STDMETHOD(ShowDW)(BOOL show) override
    {
        // The call is recorded before duringShow, the menu and the title run, so whatever they
        // cause follows it in the log.
        Log(show ? L"ShowDW(1)" : L"ShowDW(0)");
        if (show && duringShow)
        {
            // Runs a copy, so the callback may replace or clear duringShow while it is executing.
            const std::function<void()> during = duringShow;
            during();
        }
        // Looked at after duringShow, whose messages may have changed the site. Hiding, or showing
        // without a site, ends here with success.
        if (!show || !m_site)
            return S_OK;
        ICorvanaMainFrame* frame = nullptr;
        // The query's reference is held across the menu and title calls and released at the end. A
        // site without this interface is no error.
        if (FAILED(m_site->QueryInterface(IID_ICorvanaMainFrame, reinterpret_cast<void**>(&frame))))
            return S_OK;
        if (menuOnShow)
        {
            lastMenuHanded = menuOnShow();
            // The answer is kept for the test and does not alter what ShowDW returns.
            lastSetPluginMenu = frame->SetPluginMenu(AsPlugin(), lastMenuHanded);
        }
        if (!titleOnShow.empty())
        {
            // The string stays the caller's, so it is freed once SetTitle has returned.
            BSTR title = ::SysAllocString(titleOnShow.c_str());
            frame->SetTitle(AsPlugin(), title);
            ::SysFreeString(title);
        }
        frame->Release();
        return S_OK;
    }
    STDMETHOD(CloseDW)(DWORD reserved) override
    {
        Log(L"CloseDW(" + std::to_wstring(reserved) + L")");
        return S_OK;
    }
    STDMETHOD(ResizeBorderDW)(LPCRECT, IUnknown*, BOOL) override { return E_NOTIMPL; }

    // ICorvanaTabFrame
    STDMETHOD(CreateTabWindow)(HWND parent, const RECT* rect) override
    {
        // Failed attempts are logged as well, so a retry appears as a second CreateTabWindow.
        Log(L"CreateTabWindow");
        if (failCreateTabWindow > 0)
        {
            --failCreateTabWindow;
            return E_FAIL;
        }
        RegisterWindowClass();
        // Without WS_VISIBLE the page starts hidden. Width and height come from the edges: left 10
        // and right 110 give 100. The last argument carries this to WindowProc.
        m_hwnd = ::CreateWindowExW(0, L"FrameTestTab", m_name.c_str(), WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                   rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, parent,
                                   nullptr, ::GetModuleHandleW(nullptr), this);
        return m_hwnd ? S_OK : E_FAIL;
    }
    STDMETHOD(DestroyTabWindow)() override
    {
        Log(L"DestroyTabWindow");
        // Does nothing to a window that never came into being or has already gone, and still
        // returns S_OK.
        if (m_hwnd)
            ::DestroyWindow(m_hwnd);
        m_hwnd = nullptr;
        return S_OK;
    }
    STDMETHOD(GetTabInfo)(TabInfo* info) override
    {
        Log(L"GetTabInfo");
        // A refused call leaves info unwritten; the frame then gives this plugin no tab.
        if (failGetTabInfo || !info)
            return E_INVALIDARG;
        info->icon = icon;
        lstrcpynW(info->caption, (caption.empty() ? m_name : caption).c_str(), 256);
        return S_OK;
    }

    // IObjectWithSite
    STDMETHOD(SetSite)(IUnknown* site) override
    {
        Log(site ? L"SetSite(frame)" : L"SetSite(null)");
        // The new site is referenced before the old one is released, so setting the same site
        // again cannot drop its last reference in between.
        if (site)
            site->AddRef();
        if (m_site)
            m_site->Release();
        m_site = site;
        return S_OK;
    }
    STDMETHOD(GetSite)(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // The query itself adds the reference that the caller then owns.
        return m_site ? m_site->QueryInterface(riid, ppv) : E_FAIL;
    }

    // IOleInPlaceActiveObject
    STDMETHOD(TranslateAccelerator)(LPMSG msg) override
    {
        // A null message is recorded as 0, so the number of entries equals the number of calls.
        translated.push_back(msg ? msg->message : 0);
        return translateResult;
    }
    STDMETHOD(OnFrameWindowActivate)(BOOL) override { return S_OK; }
    STDMETHOD(OnDocWindowActivate)(BOOL) override { return S_OK; }
    STDMETHOD(ResizeBorder)(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    STDMETHOD(EnableModeless)(BOOL) override { return S_OK; }

    // IDispatch
    STDMETHOD(GetTypeInfoCount)(UINT* n) override { if (n) *n = 0; return S_OK; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // IPersist
    STDMETHOD(GetClassID)(CLSID* id) override
    {
        if (!id)
            return E_POINTER;
        *id = clsid;
        return S_OK;
    }

    // IOleCommandTarget
    STDMETHOD(QueryStatus)(const GUID*, ULONG, OLECMD[], OLECMDTEXT*) override { return OLECMDERR_E_UNKNOWNGROUP; }
    STDMETHOD(Exec)(const GUID*, DWORD, DWORD, VARIANT*, VARIANT*) override { return OLECMDERR_E_NOTSUPPORTED; }

private:
    void Log(const std::wstring& call)
    {
        if (m_log)
            m_log->push_back(m_name + L":" + call);
    }

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
    {
        // The plugin pointer is stored at WM_NCCREATE, before WM_CREATE and the rest of the
        // window's messages.
        if (msg == WM_NCCREATE)
        {
            const CREATESTRUCTW* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        }
        // Null again after WM_NCDESTROY, so late messages get default handling without reaching
        // the plugin.
        Plugin* self = reinterpret_cast<Plugin*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self)
        {
            switch (msg)
            {
            case WM_COMMAND:
                // Goes on into the next cases, so a command is noted in both lists.
                self->commands.push_back(wp);
                // fall through
            case WM_MENUSELECT:
            case WM_INITMENUPOPUP:
            case WM_KEYDOWN:
            case WM_CHAR:
                self->windowMessages.push_back(msg);
                // Recording does not consume the message; it continues to DefWindowProcW.
                break;
            case WM_PAINT:
            {
                PAINTSTRUCT ps;
                // BeginPaint validates the update region; without it WM_PAINT would keep coming.
                HDC dc = ::BeginPaint(hwnd, &ps);
                RECT rc;
                ::GetClientRect(hwnd, &rc);
                ::FillRect(dc, &rc, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
                ::DrawTextW(dc, self->m_name.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                ::EndPaint(hwnd, &ps);
                return 0;
            }
            // Also reached when the parent's destruction takes this child along without
            // DestroyTabWindow being called.
            case WM_NCDESTROY:
                ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
                // Clears the handle only if it names this window, so the end of another window of
                // the plugin leaves the current one alone.
                if (self->m_hwnd == hwnd)
                    self->m_hwnd = nullptr;
                break;
            default:
                break;
            }
        }
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    }

    static void RegisterWindowClass()
    {
        // All plugins share one window class, registered on the first need; the stored pointer
        // tells their windows apart.
        static ATOM atom = 0;
        if (atom)
            return;
        WNDCLASSW wc = {};
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"FrameTestTab";
        atom = ::RegisterClassW(&wc);
    }

    std::wstring m_name;
    CallLog* m_log;
    // The first reference is the creator's, so RefCount is 1 when nobody else holds the plugin.
    LONG m_ref = 1;
    // Holds a counted reference, which SetSite swaps and the destructor drops.
    IUnknown* m_site = nullptr;
    HWND m_hwnd = nullptr;
};

} // namespace frametest
