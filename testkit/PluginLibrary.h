// What the tests of a plugin library share: its exports called by name, its objects made through
// its class factory without the registry, the registry read back after it registered, and the
// engine registered beside it as its installation does it.
#pragma once

#include <atlbase.h>

#include <string>
#include <vector>

namespace testkit {

// An export taking nothing and answering an HRESULT; E_NOTIMPL when the library has none by that name.
HRESULT CallExport(HMODULE module, const char* name);
bool KeyExists(HKEY root, const std::wstring& key);
// A string value, or "<none>" when the key or the value is missing or is no string.
std::wstring ReadString(HKEY root, const std::wstring& key, const wchar_t* value);
// An object of the library made through its DllGetClassObject; NULL when it makes none.
CComPtr<IUnknown> CreateObject(HMODULE module, REFCLSID clsid);
// Corvana.dll beside the program: its classes and type library registered.
void RegisterEngine();
// The texts of a menu's items, in order, as a plugin hands its menu to the shell.
std::vector<std::wstring> MenuTexts(HMENU menu);
// How many views of a file whose name ends in the given name this process maps: a library the
// plugin let go of is mapped no more.
unsigned MappedViewsOf(const wchar_t* fileName);

} // namespace testkit
