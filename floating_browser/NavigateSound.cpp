/*
 * Blanks the navigation sound by rewriting the default value of its registry key, and keeps the
 * real text in one string of the module until it is put back. A restore writes only what an
 * earlier call saved.
 */
#include "NavigateSound.h"

#include <atlbase.h>
#include <atlstr.h>

#include <vector>

namespace {

const wchar_t kSoundKey[] = L"AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current";

CComAutoCriticalSection& SoundLock()
{
    static CComAutoCriticalSection cs;
    return cs;
}

CString& SavedSound()
{
    static CString str;
    return str;
}

} // namespace

BOOL CNavigateSound::Suppress(BOOL fRestore)
{
    CComCritSecLock<CComAutoCriticalSection> lock(SoundLock());
    HKEY hKey = NULL;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kSoundKey, 0, KEY_READ | KEY_WRITE, &hKey) != ERROR_SUCCESS)
        return FALSE;
    CString& saved = SavedSound();
    if (!fRestore) {
        DWORD type = 0;
        DWORD cb = 0;
        // cb counts bytes with the terminator: 2 is an empty text, 4 a text of one character.
        if (::RegQueryValueExW(hKey, NULL, NULL, &type, NULL, &cb) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ) && cb > sizeof(WCHAR)) {
            // The extra zero element ends the text even when the registry holds it without a
            // terminator.
            std::vector<WCHAR> text(cb / sizeof(WCHAR) + 1, 0);
            DWORD got = cb;
            if (::RegQueryValueExW(hKey, NULL, NULL, &type, (BYTE*)text.data(), &got) == ERROR_SUCCESS) {
                // An already blank sound is left alone: the first saved text stays.
                saved = text.data();
                const WCHAR empty[1] = { 0 };
                ::RegSetValueExW(hKey, NULL, 0, REG_EXPAND_SZ, (const BYTE*)empty, sizeof empty);
            }
        }
    } else if (!saved.IsEmpty()) {
        ::RegSetValueExW(hKey, NULL, 0, REG_EXPAND_SZ, (const BYTE*)saved.GetString(),
                         (saved.GetLength() + 1) * sizeof(WCHAR));
        // Emptied so that a second restore in a row writes nothing.
        saved.Empty();
    }
    ::RegCloseKey(hKey);
    return TRUE;
}
