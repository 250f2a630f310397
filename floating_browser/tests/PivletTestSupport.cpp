/*
 * Helpers shared by the plugin tests: they load the library under test, drive its COM objects and
 * dialogs, and stand in for the host that the plugin talks to. The fake host objects record what
 * they are told and return results a test can set, so a test acts first and reads the records
 * afterwards. The window helpers query live windows, so their answers hold only for the moment of
 * the call.
 */
#include "PivletTestSupport.h"

#include <commctrl.h>

#include "TestProgram.h"
#include "resource.h"

namespace pivlettest {

HMODULE Library()
{
    // Each successful call adds a reference to the module, which the caller gives back with
    // FreeLibrary.
    return LoadLibraryW(testkit::BesideProgram(L"Pivlet.dll").c_str());
}

bool WriteEmptyList(const std::wstring& path)
{
    const HMODULE module = Library();
    bool written = false;
    {
        // The inner scope releases both objects before FreeLibrary, because their Release code
        // lives in the module.
        CComQIPtr<IPivlet2> pivlet(CreateObject(module, CLSID_CPivlet));
        CComQIPtr<IBrowserWndCollection> empty(CreateObject(module, CLSID_CBrowserWndCollection));
        written = pivlet && empty && pivlet->WriteBrowserList(CComBSTR(path.c_str()), empty) == S_OK;
    }
    FreeLibrary(module);
    return written;
}

void ToggleOption(HWND dialog, LPARAM option)
{
    const HWND page = GetDlgItem(dialog, ID_PROPPAGE_DETAIL);
    const HWND tree = GetDlgItem(page, IDC_PROP_OPTIONS);
    // Walks top-level items only; if none carries the option, nothing is changed or reported.
    for (HTREEITEM h = TreeView_GetRoot(tree); h != NULL; h = TreeView_GetNextSibling(tree, h)) {
        TVITEMW item = {};
        item.mask = TVIF_PARAM | TVIF_STATE | TVIF_HANDLE;
        item.hItem = h;
        item.stateMask = TVIS_STATEIMAGEMASK;
        SendMessageW(tree, TVM_GETITEMW, 0, (LPARAM)&item);
        if (item.lParam != option)
            continue;
        // The key notification below names no item, so the selection has to be moved first.
        SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)h);
        item.mask = TVIF_STATE | TVIF_HANDLE;
        // The state image index sits from bit 12 up: 0x2000 gives 2 and becomes 1, anything else
        // becomes 2. The stateMask set above still limits the write to those bits.
        item.state = INDEXTOSTATEIMAGEMASK((item.state >> 12) == 2 ? 1 : 2);
        SendMessageW(tree, TVM_SETITEMW, 0, (LPARAM)&item);
        NMTVKEYDOWN kd = {};
        kd.hdr.hwndFrom = tree;
        kd.hdr.idFrom = IDC_PROP_OPTIONS;
        kd.hdr.code = TVN_KEYDOWN;
        kd.wVKey = VK_SPACE;
        SendMessageW(page, WM_NOTIFY, IDC_PROP_OPTIONS, (LPARAM)&kd);
        return;
    }
}

HRESULT CallByName(IDispatch* p, const wchar_t* name, WORD flags, std::vector<CComVariant> args, VARIANT* result)
{
    DISPID id = 0;
    LPOLESTR names[] = { const_cast<LPOLESTR>(name) };
    HRESULT hr = p->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        return hr;
    // Invoke expects arguments last to first, so {a, b} is passed as {b, a}. These are shallow
    // copies still owned by args and must not be cleared here. For a property put, the new value
    // comes last in args and so lands at index 0, the one the named argument labels.
    std::vector<VARIANTARG> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params = { reversed.empty() ? NULL : reversed.data(), NULL, (UINT)reversed.size(), 0 };
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    EXCEPINFO info;
    memset(&info, 0, sizeof info);
    hr = p->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &info, NULL);
    // A member's own failure comes back as an exception carrying its code.
    if (hr == DISP_E_EXCEPTION && FAILED(info.scode))
        hr = info.scode;
    // The caller of Invoke owns these strings; those left NULL by the memset are harmless to free.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return hr;
}

STDMETHODIMP FakeMainFrame::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = NULL;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ICorvanaMainFrame))
        return E_NOINTERFACE;
    *ppv = static_cast<ICorvanaMainFrame*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP FakeMainFrame::GetTitle(BSTR* title)
{
    *title = SysAllocString(L"");
    return S_OK;
}

STDMETHODIMP FakeMainFrame::SetPluginMenu(IUnknown* plugin, HMENU menu)
{
    menuPlugins.push_back(plugin);
    menus.push_back(menu);
    // The texts are copied now, since the menu may change or be destroyed later; the same index in
    // all three lists belongs to one call.
    texts.push_back(MenuTexts(menu));
    return S_OK;
}

STDMETHODIMP FakeRegistrar::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = NULL;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPluginRegistrar) || IsEqualIID(riid, IID_IDispatch))
        *ppv = static_cast<IPluginRegistrar*>(this);
    else if (IsEqualIID(riid, IID_IPluginUnregistrar))
        *ppv = static_cast<IPluginUnregistrar*>(this);
    else if (IsEqualIID(riid, IID_IClassFactory))
        *ppv = static_cast<IClassFactory*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

STDMETHODIMP FakeRegistrar::RegisterPlugin(REFCLSID, LPCWSTR name, LPCWSTR description, DWORD, LPCWSTR)
{
    names.push_back(std::wstring(name) + L"|" + description);
    return registerResult;
}

STDMETHODIMP FakeRegistrar::UnregisterPlugin(REFCLSID)
{
    ++unregisterCalls;
    return unregisterResult;
}

HWND WindowOf(IBrowserWnd* window)
{
    CComQIPtr<IOleWindow> ole(window);
    HWND hwnd = NULL;
    if (ole)
        ole->GetWindow(&hwnd);
    return hwnd;
}

namespace {

struct ClassCount
{
    const wchar_t* cls;
    int count;
};

BOOL CALLBACK CountOfClass(HWND hwnd, LPARAM p)
{
    ClassCount* search = reinterpret_cast<ClassCount*>(p);
    WCHAR cls[64];
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == GetCurrentProcessId() && GetClassNameW(hwnd, cls, 64) && wcscmp(cls, search->cls) == 0)
        ++search->count;
    // Returning FALSE would end the enumeration at the first window.
    return TRUE;
}

} // namespace

int WindowsOfClass(const wchar_t* cls)
{
    ClassCount search = { cls, 0 };
    EnumWindows(CountOfClass, (LPARAM)&search);
    return search.count;
}

int FloatingWindows()
{
    return WindowsOfClass(L"PivletBW");
}

POINT ScrollPos(IBrowserWnd* window)
{
    // Stays at -1, -1 if the call fails without writing a position.
    POINT pt = { -1, -1 };
    window->get_ScrollPos(&pt);
    return pt;
}

RECT WindowRect(HWND hwnd)
{
    RECT rc = {};
    GetWindowRect(hwnd, &rc);
    return rc;
}

} // namespace pivlettest
