#include "LanguageResourceDll.h"

#include <shlwapi.h>
#include <stdio.h>

#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

struct LanguageLibraries
{
    std::mutex lock;
    std::wstring current;   // the path of the library in force; empty for the module itself
    std::vector<std::pair<std::wstring, HINSTANCE>> retired;
};

LanguageLibraries& Libraries()
{
    static LanguageLibraries libraries;
    return libraries;
}

// The path of the locale's library beside the module; empty when the locale has no names.
std::wstring LibraryPath(HINSTANCE hModule, LCID lcid)
{
    WCHAR szLanguage[16] = L"";
    WCHAR szCountry[16] = L"";
    if (!::GetLocaleInfoW(lcid, LOCALE_SISO639LANGNAME | LOCALE_NOUSEROVERRIDE, szLanguage, 16) ||
        !::GetLocaleInfoW(lcid, LOCALE_SISO3166CTRYNAME | LOCALE_NOUSEROVERRIDE, szCountry, 16))
        return std::wstring();
    WCHAR szName[33];
    _snwprintf(szName, 33, L"%s-%s.dll", szLanguage, szCountry);
    szName[32] = 0;
    WCHAR szPath[520];
    const DWORD n = ::GetModuleFileNameW(hModule, szPath, 520);
    if (n == 0 || n >= 520)
        return std::wstring();
    ::PathRemoveFileSpecW(szPath);
    if (wcslen(szPath) + 1 + wcslen(szName) >= 520 || !::PathAppendW(szPath, szName))
        return std::wstring();
    return szPath;
}

} // namespace

void LoadLanguageResourceDll(LCID lcid)
{
    const HINSTANCE hModule = _AtlBaseModule.GetModuleInstance();
    const std::wstring path = LibraryPath(hModule, lcid);
    LanguageLibraries& libraries = Libraries();
    std::lock_guard<std::mutex> guard(libraries.lock);
    const HINSTANCE hOld = _AtlBaseModule.GetResourceInstance();
    // The library in force already: nothing changes.
    if (!path.empty() && hOld != NULL && hOld != hModule && lstrcmpiW(path.c_str(), libraries.current.c_str()) == 0)
        return;
    HINSTANCE hNew = NULL;
    std::wstring newPath;
    try {
        if (!path.empty()) {
            for (auto it = libraries.retired.begin(); it != libraries.retired.end(); ++it) {
                if (lstrcmpiW(it->first.c_str(), path.c_str()) == 0) {
                    hNew = it->second;
                    libraries.retired.erase(it);
                    break;
                }
            }
            if (hNew == NULL)
                hNew = ::LoadLibraryExW(path.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
            if (hNew != NULL)
                newPath = path;
        }
        if (hNew == NULL)
            hNew = hModule;
        // The library going out of force stays for the window threads that may be reading it.
        if (hOld != NULL && hOld != hModule && hOld != hNew)
            libraries.retired.emplace_back(libraries.current, hOld);
    } catch (const std::bad_alloc&) {
        // Without room to keep it in the list, the old library is not freed: it stays loaded.
        if (hNew == NULL)
            hNew = hModule;
    }
    _AtlBaseModule.SetResourceInstance(hNew);
    _AtlBaseModule.RemoveResourceInstance(hOld);
    _AtlBaseModule.AddResourceInstance(hNew);
    try {
        libraries.current = newPath;
    } catch (const std::bad_alloc&) {
        libraries.current.clear();
    }
}

void FreeRetiredLanguageResourceDlls()
{
    std::vector<std::pair<std::wstring, HINSTANCE>> retired;
    {
        LanguageLibraries& libraries = Libraries();
        std::lock_guard<std::mutex> guard(libraries.lock);
        retired.swap(libraries.retired);
    }
    for (const auto& library : retired)
        ::FreeLibrary(library.second);
}
