/*
 * Selects the module that the program's resources are read from and keeps its language library
 * loaded. A file name comes from the registry option or, failing that, from the user's locale;
 * when it names an existing file in the Lang folder, that file is loaded as data and becomes ATL's
 * resource instance. Each load replaces g_hLanguageModule, so the choice can be made again while
 * the program runs.
 */
#include "LanguageResource.h"

#include <stdlib.h>

#include "CorvanaModule.h"
#include "resource.h"

namespace {

HMODULE g_hLanguageModule = NULL;

// A file name only: the option may not lead outside the "Lang" folder.
bool IsPlainFileName(const CString& name)
{
    return name.FindOneOf(L"\\/:") < 0 && name != L"." && name != L"..";
}

} // namespace

HMODULE GetLanguageModule()
{
    return g_hLanguageModule;
}

CString GetSelectedLanguageFile()
{
    HKEY hKey = NULL;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Tolmarch\\Corvana\\Option", 0, KEY_READ, &hKey) ==
        ERROR_SUCCESS) {
        WCHAR szName[521] = {};
        DWORD type = 0;
        // One character is held back: at most 520 of the 521 are filled, so a value stored without
        // a terminator still ends in a zero.
        DWORD cb = sizeof(szName) - sizeof(WCHAR);
        const LONG rc = ::RegQueryValueExW(hKey, L"LangFile", NULL, &type, reinterpret_cast<BYTE*>(szName), &cb);
        ::RegCloseKey(hKey);
        if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
            szName[_countof(szName) - 1] = L'\0';
            return CString(szName);
        }
        // The value is there but holds no usable name: that is an empty name, the built-in language.
        if (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA)
            return CString();
    }
    WCHAR szLanguage[16] = {};
    WCHAR szCountry[16] = {};
    ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, szLanguage, _countof(szLanguage));
    ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME, szCountry, _countof(szCountry));
    CString name;
    // A user locale of "de" and "AT" gives "de-AT.dll".
    name.Format(L"%s-%s.dll", szLanguage, szCountry);
    return name;
}

void LoadLanguageResource()
{
    LoadLanguageResource(_AtlModule.GetEngine());
}

void LoadLanguageResource(EngineApi* pEngine)
{
    const HINSTANCE hProgram = ATL::_AtlBaseModule.GetModuleInstance();
    ATL::_AtlBaseModule.SetResourceInstance(hProgram);

    HMODULE hLanguage = NULL;
    const CString name = GetSelectedLanguageFile();
    if (!name.IsEmpty() && IsPlainFileName(name)) {
        const CString path = CCorvanaModule::GetProgramFolderPath(L"Lang\\" + name);
        const DWORD attributes = ::GetFileAttributesW(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            hLanguage = ::LoadLibraryExW(path, NULL, LOAD_LIBRARY_AS_DATAFILE);
    }

    // The program's own module stays the fallback behind the resource instance.
    ATL::_AtlBaseModule.SetResourceInstance(hLanguage != NULL ? hLanguage : hProgram);
    // The old library is freed only now, when ATL's resource instance no longer points to it.
    if (g_hLanguageModule != NULL)
        ::FreeLibrary(g_hLanguageModule);
    g_hLanguageModule = hLanguage;

    WCHAR szLcid[32] = {};
    const HINSTANCE hCurrent = hLanguage != NULL ? hLanguage : hProgram;
    // The text is a decimal number, such as "1031". A missing string, or one that converts to 0,
    // leaves the thread's and the engine's locale unchanged.
    if (::LoadStringW(hCurrent, IDS_LANGUAGE_LCID, szLcid, _countof(szLcid)) > 0) {
        const LCID lcid = static_cast<LCID>(wcstoul(szLcid, NULL, 10));
        if (lcid != 0) {
            ::SetThreadLocale(lcid);
            if (pEngine != NULL)
                pEngine->SetLocale(lcid);
        }
    }
}
