// What the tab browser's tests share: the library and its object made without the registry, the
// shell's site and the engine as a plugin sees them, and the engine's registrar.
#pragma once

#include <atlbase.h>
#include <atlcom.h>

#include <string>
#include <vector>

#include "BrowserTypeLib.h"
#include "CorvanaContract.h"
#include "CorvanaEngine.h"
#include "PluginLibrary.h"

namespace browsertest {

using testkit::CallExport;
using testkit::KeyExists;
using testkit::ReadString;
using testkit::RegisterEngine;
// Browser.dll beside the program, loaded (once more).
HMODULE Library();
// The plugin object made through the library's class factory.
CComPtr<IUnknown> CreateObject(HMODULE module);

// The shell's main frame as the plugin's site: it records what it is told.
class FakeSite : public ICorvanaMainFrame, public IOleInPlaceFrame, public IOleCommandTarget, public IOleControlSite
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    // ICorvanaMainFrame
    STDMETHOD(GetTitle)(BSTR* title) override;
    STDMETHOD(SetTitle)(IUnknown* plugin, BSTR title) override;
    STDMETHOD(SetPluginMenu)(IUnknown* plugin, HMENU menu) override;
    STDMETHOD(ShowMainWindow)(VARIANT_BOOL) override { return S_OK; }
    // IOleInPlaceFrame: only its presence matters.
    STDMETHOD(GetWindow)(HWND*) override { return E_NOTIMPL; }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(GetBorder)(LPRECT) override { return E_NOTIMPL; }
    STDMETHOD(RequestBorderSpace)(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    STDMETHOD(SetBorderSpace)(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    STDMETHOD(SetActiveObject)(IOleInPlaceActiveObject*, LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHOD(InsertMenus)(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    STDMETHOD(SetMenu)(HMENU, HOLEMENU, HWND) override { return E_NOTIMPL; }
    STDMETHOD(RemoveMenus)(HMENU) override { return E_NOTIMPL; }
    STDMETHOD(SetStatusText)(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHOD(EnableModeless)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(TranslateAccelerator)(LPMSG, WORD) override { return E_NOTIMPL; }
    // IOleCommandTarget
    STDMETHOD(QueryStatus)(const GUID*, ULONG, OLECMD[], OLECMDTEXT*) override { return E_NOTIMPL; }
    STDMETHOD(Exec)(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override;
    // IOleControlSite
    STDMETHOD(OnControlInfoChanged)() override { return E_NOTIMPL; }
    STDMETHOD(LockInPlaceActive)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(GetExtendedControl)(IDispatch**) override { return E_NOTIMPL; }
    STDMETHOD(TransformCoords)(POINTL*, POINTF*, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(TranslateAccelerator)(MSG* msg, DWORD modifiers) override;
    STDMETHOD(OnFocus)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(ShowPropertyFrame)() override { return E_NOTIMPL; }

    ULONG refs = 1;
    bool inPlaceFrame = true;   // whether QueryInterface answers IOleInPlaceFrame
    bool controlSite = true;    // whether QueryInterface answers IOleControlSite
    HRESULT translateResult = S_OK;
    std::vector<DWORD> translateModifiers;
    std::vector<std::wstring> titles;
    std::vector<HMENU> menus;
    struct ExecCall {
        GUID group;
        DWORD id;
        DWORD option;
        VARTYPE vt;
        IUnknown* argument;   // identity of a VT_DISPATCH argument
    };
    std::vector<ExecCall> execs;
};

// The engine as its plugins see it: one connection point of DCorvanaEvents.
class FakeEngine : public IConnectionPointContainer, public IConnectionPoint
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** pp) override;
    STDMETHOD(GetConnectionInterface)(IID* iid) override;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** pp) override;
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) override;
    STDMETHOD(Unadvise)(DWORD cookie) override;
    STDMETHOD(EnumConnections)(IEnumConnections**) override { return E_NOTIMPL; }

    ULONG refs = 1;
    int advises = 0;
    int unadvises = 0;
    CComPtr<IUnknown> sink;
};

// The engine's registrar, answering with chosen results and recording every argument.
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
    STDMETHOD(RegisterPlugin)(REFCLSID clsid, LPCWSTR name, LPCWSTR description, DWORD flags, LPCWSTR path) override;
    STDMETHOD(UnregisterPlugin)(REFCLSID clsid) override;
    STDMETHOD(CreateInstance)(IUnknown*, REFIID riid, void** ppv) override;
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }

    HRESULT createResult = S_OK;   // anything else: the registrar cannot be made
    HRESULT registerResult = S_OK;
    HRESULT unregisterResult = S_OK;
    std::vector<std::wstring> registrations;   // "clsid|name|description|flags|path"
    std::vector<std::wstring> unregistrations; // clsid
};

std::wstring GuidText(REFGUID guid);

} // namespace browsertest
