/*
 * Calls a plugin DLL through its exports and looks at what it leaves in the registry, in menus and
 * in the address space. The caller loads the module and passes its handle; exports are looked up
 * by name on each call, so no import library is needed. The helpers keep no state between calls,
 * so they can be used in any order.
 */
#include "PluginLibrary.h"

#include "TestProgram.h"

namespace testkit {

HRESULT CallExport(HMODULE module, const char* name)
{
    typedef HRESULT(STDAPICALLTYPE * Function)();
    Function f = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return f ? f() : E_NOTIMPL;
}

bool KeyExists(HKEY root, const std::wstring& key)
{
    HKEY h = NULL;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

std::wstring ReadString(HKEY root, const std::wstring& key, const wchar_t* value)
{
    CRegKey k;
    if (k.Open(root, key.c_str(), KEY_READ) != ERROR_SUCCESS)
        return L"<none>";
    WCHAR buf[1024];
    ULONG n = 1024;
    if (k.QueryStringValue(value, buf, &n) != ERROR_SUCCESS)
        return L"<none>";
    return buf;
}

CComPtr<IUnknown> CreateObject(HMODULE module, REFCLSID clsid)
{
    typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
    GetClassObject f = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    CComPtr<IClassFactory> factory;
    CComPtr<IUnknown> object;
    if (f && SUCCEEDED(f(clsid, IID_IClassFactory, (void**)&factory)))
        factory->CreateInstance(NULL, IID_IUnknown, (void**)&object);
    return object;
}

void RegisterEngine()
{
    HMODULE engine = LoadLibraryW(BesideProgram(L"Corvana.dll").c_str());
    if (engine != NULL) {
        CallExport(engine, "DllRegisterServer");
        // What was registered stays in the registry, so the library need not remain loaded.
        FreeLibrary(engine);
    }
}

std::vector<std::wstring> MenuTexts(HMENU menu)
{
    std::vector<std::wstring> texts;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        WCHAR buf[256] = L"";
        GetMenuStringW(menu, i, buf, 256, MF_BYPOSITION);
        texts.push_back(buf);
    }
    return texts;
}

unsigned MappedViewsOf(const wchar_t* fileName)
{
    typedef DWORD(WINAPI * GetMappedFileName)(HANDLE, LPVOID, LPWSTR, DWORD);
    const GetMappedFileName getName = reinterpret_cast<GetMappedFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "K32GetMappedFileNameW")));
    if (getName == NULL)
        return 0;
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const size_t tail = wcslen(fileName);
    unsigned views = 0;
    MEMORY_BASIC_INFORMATION mbi;
    for (BYTE* p = (BYTE*)si.lpMinimumApplicationAddress; p < (BYTE*)si.lpMaximumApplicationAddress;
         p = (BYTE*)mbi.BaseAddress + mbi.RegionSize) {
        if (VirtualQuery(p, &mbi, sizeof mbi) != sizeof mbi || mbi.RegionSize == 0)
            break;
        // VirtualQuery answers per run of pages with equal attributes, so one mapped DLL comes
        // back as several regions. Only the region at the allocation base is counted, which makes
        // it one per view.
        if (mbi.State != MEM_COMMIT || mbi.BaseAddress != mbi.AllocationBase ||
            (mbi.Type != MEM_MAPPED && mbi.Type != MEM_IMAGE))
            continue;
        WCHAR name[1024];
        const DWORD n = getName(GetCurrentProcess(), mbi.BaseAddress, name, 1024);
        // The mapped name is a full device path, so its end is compared, without case: with n = 40
        // and a tail of 11 the comparison starts at character 29.
        if (n >= tail && n < 1024 && lstrcmpiW(name + n - tail, fileName) == 0)
            ++views;
    }
    return views;
}

} // namespace testkit
