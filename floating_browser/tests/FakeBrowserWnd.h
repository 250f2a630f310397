// A floating window as its title bar and property dialog see it: IBrowserWnd with plain stored
// values, the window-thread state they read, and a log of every write, in order. A real top-level
// window stands for the browser window (created by tests that need one).
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <exdisp.h>

#include <string>
#include <vector>

#include "BrowserWndState.h"
#include "PivletTypeLib.h"

// Answers along two routes over the same fields: the COM properties, and the direct
// IBrowserWndState calls. Its lifetime belongs to whoever declares it, not to reference counts, so
// it must outlive every pointer handed out. Methods that return E_NOTIMPL neither change a value
// nor add to the log, so a call to one of them can't be seen through Logged or Count.
class FakeBrowserWnd : public IBrowserWnd, public IOleWindow, public IBrowserWndState
{
public:
    FakeBrowserWnd();
    ~FakeBrowserWnd();

    // A visible top-level window at the rectangle, standing for the browser window; it records the
    // commands and system commands it is sent.
    HWND CreateWindowAt(const RECT& rc);
    // NULL until CreateWindowAt has run.
    HWND Window() const { return hwnd; }
    bool Logged(const std::wstring& entry) const;
    size_t Count(const std::wstring& prefix) const;
    // Empties the text log only; the stored values, commands, sysCommands and recreated keep what
    // they had.
    void ClearLog() { log.clear(); }

    // ---- IUnknown, IDispatch
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    // Fixed counts: Release never reaches zero and never deletes, so a fake declared as a local or
    // a member can be held in smart pointers.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // ---- IBrowserWnd
    STDMETHOD(ChangeBrowserThrough)() override { return Log(L"ChangeBrowserThrough"); }
    STDMETHOD(get_Option)(BWOPT optindex, VARIANT_BOOL* pVal) override;
    STDMETHOD(put_Option)(BWOPT optindex, VARIANT_BOOL newVal) override;
    STDMETHOD(get_WindowVisible)(VARIANT_BOOL* pVal) override;
    // Makes no window; a test that needs one calls CreateWindowAt.
    STDMETHOD(Create)() override { return E_NOTIMPL; }
    STDMETHOD(Destroy)() override { return E_NOTIMPL; }
    STDMETHOD(get_BrowserID)(GUID*) override { return E_NOTIMPL; }
    STDMETHOD(put_BrowserID)(GUID) override { return E_NOTIMPL; }
    STDMETHOD(get_Name)(BSTR* pVal) override;
    STDMETHOD(put_Name)(BSTR newVal) override;
    STDMETHOD(get_URL)(BSTR* pVal) override;
    STDMETHOD(put_URL)(BSTR newVal) override;
    STDMETHOD(get_Zoom)(short* pVal) override;
    STDMETHOD(put_Zoom)(short newVal) override;
    STDMETHOD(get_ScrollPos)(POINT*) override { return E_NOTIMPL; }
    STDMETHOD(put_ScrollPos)(POINT) override { return E_NOTIMPL; }
    STDMETHOD(GetScrollIntoTagTree)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(GetPositionTagTree)(POINT, BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(SetScrollIntoTagTree)(BSTR, VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_InitWindowRect)(RECT*) override { return E_NOTIMPL; }
    STDMETHOD(put_InitWindowRect)(RECT) override { return E_NOTIMPL; }
    STDMETHOD(get_ReloadElapseSec)(ULONG* pVal) override;
    STDMETHOD(put_ReloadElapseSec)(ULONG newVal) override;
    STDMETHOD(get_LayeredWindowAlpha)(BYTE* pVal) override;
    STDMETHOD(put_LayeredWindowAlpha)(BYTE newVal) override;
    STDMETHOD(SetLayeredWindowAlpha)(BYTE alpha, VARIANT_BOOL temp, VARIANT_BOOL CancelWhenOpaque, VARIANT_BOOL fade,
                                     BWFADE fadeflag) override;
    STDMETHOD(get_LayeredWindowAlphaActive)(BYTE* pVal) override;
    STDMETHOD(put_LayeredWindowAlphaActive)(BYTE newVal) override;
    // Reads nowAlpha, which SetLayeredWindowAlpha changes when it is called without fade.
    // put_LayeredWindowAlpha changes alpha alone, so the two can differ.
    STDMETHOD(get_NowLayeredWindowAlpha)(BYTE* pVal) override;
    STDMETHOD(get_LayeredWindowAlphaEnable)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_LayeredWindowAlphaEnable)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_HistoryMaxNum)(ULONG* pVal) override;
    STDMETHOD(put_HistoryMaxNum)(ULONG newVal) override;
    STDMETHOD(get_InternalWidth)(ULONG* pVal) override;
    STDMETHOD(put_InternalWidth)(ULONG newVal) override;
    STDMETHOD(get_FadeInProcess)(BWFADE* pVal) override;
    STDMETHOD(put_FadeInProcess)(BWFADE newVal) override;
    // The flag argument is ignored: the stored value is returned either way, exactly as the plain
    // property returns it.
    STDMETHOD(GetFadeInProcess)(VARIANT_BOOL, BWFADE* pFade) override { return get_FadeInProcess(pFade); }
    STDMETHOD(get_FadeOutProcess)(BWFADE* pVal) override;
    STDMETHOD(put_FadeOutProcess)(BWFADE newVal) override;
    STDMETHOD(GetFadeOutProcess)(VARIANT_BOOL, BWFADE* pFade) override { return get_FadeOutProcess(pFade); }
    STDMETHOD(get_Property)(BWPROPFLAG flag, VARIANT_BOOL* pVal) override;
    // Properties can't be changed through COM here; a test writes the flags array directly.
    STDMETHOD(put_Property)(BWPROPFLAG, VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(getHistoryData)(IHistoryDataCollection**) override { return E_NOTIMPL; }
    STDMETHOD(createXMLElement)(IDispatch*, BSTR, VARIANT_BOOL, IDispatch**) override { return E_NOTIMPL; }
    STDMETHOD(BrowserQueryControl)(GUID* riid, IUnknown** ppUnk) override;
    // Leaves only a log entry; the stored values stay as they are.
    STDMETHOD(DeleteData)() override { return Log(L"DeleteData"); }
    STDMETHOD(DrawWebPage)(HDC, RECT*, VARIANT_BOOL, VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(GetLastHistoryFilePath)(BSTR, BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(Initialize)(IPivlet*) override { return E_NOTIMPL; }
    STDMETHOD(ShowPropertyDlg)() override { return E_NOTIMPL; }
    STDMETHOD(QueryPivlet)(IPivlet** ppOutPV) override;
    STDMETHOD(get_HTMLSource)(BSTR* pVal) override;
    STDMETHOD(put_HTMLSource)(BSTR newVal) override;
    STDMETHOD(get_RefreshReason)(BWREFRESH*) override { return E_NOTIMPL; }

    // ---- IOleWindow
    STDMETHOD(GetWindow)(HWND* phwnd) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }

    // ---- IBrowserWndState
    IBrowserWnd* GetBrowserObject() override { return this; }
    // Returns the stored byte itself, where get_Option turns it into VARIANT_TRUE or
    // VARIANT_FALSE. -1 marks an index out of range, which no stored byte can produce.
    int GetOption(int index) override { return index >= 0 && index < 12 ? options[index] : -1; }
    // Applies the same gate as get_Property: with flags[0] at 0, any valid index gives 0. The &&
    // makes the result 0 or 1 even if a test stores another nonzero byte.
    int GetPropertyFlag(int index) override { return index >= 0 && index < 9 ? (flags[0] && flags[index]) : -1; }
    BOOL CanGoBack() const override { return canGoBack; }
    BOOL CanGoForward() const override { return canGoForward; }
    BOOL IsClipCapable() const override { return clipCapable; }
    LONG GetSecureLockIcon() const override { return secure; }
    BOOL IsThroughActive() override { return through; }

    // The stored values (public: tests set them before the dialog or bar reads them).
    BYTE options[12];
    // flags[0] is the master switch for the rest. The length is repeated as a literal 9 in
    // get_Property and GetPropertyFlag, as the 12 of options is in its own accessors, so a change
    // of size must be made in all of them.
    BYTE flags[9];
    short zoom = 100;
    // Any failure code here makes get_Zoom return it instead of the zoom; put_Zoom is not
    // affected.
    HRESULT zoomResult = S_OK;
    ULONG width = 1024;
    ULONG reloadSec = 0;
    ULONG historyMaxNum = 0;
    BYTE alpha = 255;
    // Differs from alpha's default of 255, so a reader that takes the wrong one of the two shows
    // up even with untouched defaults.
    BYTE alphaActive = 254;
    // The opacity in effect now, as opposed to the configured alpha; a temporary change without
    // fade moves only this one.
    BYTE nowAlpha = 255;
    BWFADE fadeIn = BWFADE_SYSTEM;
    BWFADE fadeOut = BWFADE_SYSTEM;
    std::wstring name = L"Window";
    std::wstring url = L"http://fixture.test/";
    std::wstring html;
    // Independent of the real window: CreateWindowAt shows a window without touching this, and
    // clearing it does not hide that window.
    bool visible = true;
    BOOL canGoBack = FALSE;
    BOOL canGoForward = FALSE;
    BOOL clipCapable = TRUE;
    LONG secure = 0;
    // Set by tests alone: ChangeBrowserThrough is logged but does not toggle it.
    BOOL through = FALSE;
    CComPtr<IWebBrowser2> control;      // what BrowserQueryControl hands out; none: it fails
    // Holds a reference while set. Left empty, QueryPivlet fails and hands out NULL.
    CComPtr<IPivlet> pivlet;
    std::vector<std::wstring> log;       // "put_Zoom 120", "SetLayeredWindowAlpha 255 temp cancel", ...
    std::vector<UINT> commands;          // WM_COMMAND ids the window was sent
    std::vector<WPARAM> sysCommands;     // WM_SYSCOMMAND codes the window was sent
    int recreated = 0;                   // WM_BW_RECREATECONTROL messages

private:
    // Returns S_OK so that a put can store its value and end with a single return of this call.
    HRESULT Log(const std::wstring& entry)
    {
        log.push_back(entry);
        return S_OK;
    }
    // A property put: kept, and logged as "<member> <value>".
    template <class T>
    HRESULT Keep(T& field, T value, const wchar_t* member)
    {
        field = value;
        // The cast gives BYTE, short, ULONG and enum values one numeric form, so put_Zoom(120)
        // logs "put_Zoom 120". long long is wider than ULONG, so 4294967295 is not logged as -1.
        return Log(std::wstring(member) + L" " + std::to_wstring(static_cast<long long>(value)));
    }
    // Static because Windows calls it without an object; it recovers the instance from the
    // window's user data.
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // Remembers one window, the one the destructor destroys, so call CreateWindowAt once per
    // object.
    HWND hwnd = NULL;
};
