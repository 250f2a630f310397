// What the floating browser's tests share: the library, its objects made without the registry,
// the shell's main frame and the engine's registrar as a plugin sees them, dispatch calls by name.
#pragma once

#include <atlbase.h>
#include <atlcom.h>

#include <string>
#include <vector>

#include "CorvanaContract.h"
#include "CorvanaEngine.h"
#include "PivletTypeLib.h"
#include "PluginLibrary.h"

namespace pivlettest {

using testkit::CallExport;
using testkit::CreateObject;
using testkit::KeyExists;
using testkit::MenuTexts;
using testkit::ReadString;
using testkit::RegisterEngine;
// Pivlet.dll beside the program, loaded (once more).
HMODULE Library();

// Writes a saved list without windows to the path, through the plugin's own list writer: a start
// from it is a later start (no windows of a first start) and nothing in it is damaged.
bool WriteEmptyList(const std::wstring& path);

// Switches an option of the open property dialog's Advanced page, as a Space on its item does.
void ToggleOption(HWND dialog, LPARAM option);

// A floating window object's window, or NULL.
HWND WindowOf(IBrowserWnd* window);
// How many top-level windows of the class this process has now, shown or hidden.
int WindowsOfClass(const wchar_t* cls);
// How many floating windows ("PivletBW") this process has now.
int FloatingWindows();
// The window object's scroll position; (-1, -1) when it gives none.
POINT ScrollPos(IBrowserWnd* window);
RECT WindowRect(HWND hwnd);

// Calls a member by name through IDispatch; the arguments in their natural order.
HRESULT CallByName(IDispatch* p, const wchar_t* name, WORD flags, std::vector<CComVariant> args,
                   VARIANT* result = nullptr);

// The shell's main frame as a plugin sees it through its site: it records what it is told.
class FakeMainFrame : public ICorvanaMainFrame
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(GetTitle)(BSTR* title) override;
    STDMETHOD(SetTitle)(IUnknown*, BSTR) override { return S_OK; }
    STDMETHOD(SetPluginMenu)(IUnknown* plugin, HMENU menu) override;
    STDMETHOD(ShowMainWindow)(VARIANT_BOOL) override { return S_OK; }

    ULONG refs = 1;
    std::vector<IUnknown*> menuPlugins;
    std::vector<HMENU> menus;   // kept, so that two handed-over menus are seen to differ
    std::vector<std::vector<std::wstring>> texts;
};

// The engine's registrar, answering with chosen results.
class FakeRegistrar : public IPluginRegistrar, public IPluginUnregistrar, public IClassFactory
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    STDMETHOD(Reserved1)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved2)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
    STDMETHOD(RegisterPlugin)(REFCLSID, LPCWSTR name, LPCWSTR description, DWORD, LPCWSTR) override;
    STDMETHOD(UnregisterPlugin)(REFCLSID) override;
    STDMETHOD(CreateInstance)(IUnknown*, REFIID riid, void** ppv) override { return QueryInterface(riid, ppv); }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }

    HRESULT registerResult = S_OK;
    HRESULT unregisterResult = S_OK;
    std::vector<std::wstring> names;
    int unregisterCalls = 0;
};

} // namespace pivlettest
