/*
 * Turns a locale into a file name such as en-US.dll, loads that file as data from the module's own
 * folder and makes it ATL's resource module.
 */
#include "LanguageResourceDll.h"

#include <shlwapi.h>
#include <stdio.h>

void LoadLanguageResourceDll(LCID lcid)
{
    const HINSTANCE hModule = _AtlBaseModule.GetModuleInstance();
    HINSTANCE hNew = NULL;
    WCHAR szLanguage[16] = L"";
    WCHAR szCountry[16] = L"";
    if (::GetLocaleInfoW(lcid, LOCALE_SISO639LANGNAME | LOCALE_NOUSEROVERRIDE, szLanguage, 16) &&
        ::GetLocaleInfoW(lcid, LOCALE_SISO3166CTRYNAME | LOCALE_NOUSEROVERRIDE, szCountry, 16)) {
        WCHAR szName[33];
        _snwprintf(szName, 33, L"%s-%s.dll", szLanguage, szCountry);
        // _snwprintf writes no terminator when the text fills the buffer.
        szName[32] = 0;
        WCHAR szPath[520];
        const DWORD n = ::GetModuleFileNameW(hModule, szPath, 520);
        // A result equal to the buffer size means that the path was cut.
        if (n != 0 && n < 520) {
            ::PathRemoveFileSpecW(szPath);
            if (wcslen(szPath) + 1 + wcslen(szName) < 520 && ::PathAppendW(szPath, szName))
                hNew = ::LoadLibraryExW(szPath, NULL, LOAD_LIBRARY_AS_DATAFILE);
        }
    }
    if (hNew == NULL)
        hNew = hModule;
    const HINSTANCE hOld = _AtlBaseModule.SetResourceInstance(hNew);
    _AtlBaseModule.RemoveResourceInstance(hOld);
    _AtlBaseModule.AddResourceInstance(hNew);
    // The module itself is never freed here, since no load of this function brought it in.
    if (hOld != NULL && hOld != hModule && hOld != hNew)
        ::FreeLibrary(hOld);
    else if (hOld == hNew && hNew != hModule)
        ::FreeLibrary(hNew);   // the same library again: one load is enough
}
