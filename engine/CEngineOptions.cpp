/*
 * Holds the options in memory between one registry read and each explicit Save. Property methods
 * call EnsureLoaded first, so a later LoadOnce cannot overwrite a value that was set. Setters pass
 * through Change, which raises the modified flag, and a complete Save clears it.
 */
#include "CEngineOptions.h"

namespace {

const wchar_t kAutoVersionCheck[] = L"AutoVersionCheck";
const wchar_t kMinimizeToTray[] = L"MinimizeToTray";
const wchar_t kShowMainHotKey[] = L"ShowMainHotKey";
const wchar_t kLangFile[] = L"LangFile";
const wchar_t kDefaultKey[] = L"Software\\Tolmarch\\Corvana\\Option";

} // namespace

void CEngineOptions::SetDefaults()
{
    m_autoVersionCheck = true;
    m_minimizeToTray = false;
    m_showMainHotKey = 0;
    m_langFile.Empty();
    m_langFileSet = false;
}

// Does nothing once LoadOnce has run with the shell's key.
void CEngineOptions::EnsureLoaded()
{
    LoadOnce(kDefaultKey);
}

void CEngineOptions::LoadOnce(LPCWSTR key)
{
    if (m_loaded)
        return;
    // Set before the key is opened, so a missing key also counts as read: the defaults stay and
    // later keys are ignored.
    m_loaded = true;
    SetDefaults();
    m_modified = false;
    CRegKey options;
    if (!key || options.Open(HKEY_CURRENT_USER, key, KEY_READ) != ERROR_SUCCESS)
        return;
    DWORD value = 0;
    // A missing value or one of another type fails the query and leaves the default; any nonzero
    // number means true.
    if (options.QueryDWORDValue(kAutoVersionCheck, value) == ERROR_SUCCESS)
        m_autoVersionCheck = value != 0;
    if (options.QueryDWORDValue(kMinimizeToTray, value) == ERROR_SUCCESS)
        m_minimizeToTray = value != 0;
    if (options.QueryDWORDValue(kShowMainHotKey, value) == ERROR_SUCCESS)
        m_showMainHotKey = value;
    WCHAR name[MAX_PATH + 1];
    // The count is in characters and includes the terminator, so a name of up to 260 characters
    // fits; a longer one fails the query and stays unset.
    ULONG chars = MAX_PATH + 1;
    if (options.QueryStringValue(kLangFile, name, &chars) == ERROR_SUCCESS)
    {
        m_langFile = name;
        // An empty stored name counts as set too, so Save writes it back.
        m_langFileSet = true;
    }
}

HRESULT CEngineOptions::GetFlag(bool flag, VARIANT_BOOL* value)
{
    if (!value)
        return E_POINTER;
    *value = flag ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CEngineOptions::IsModified(VARIANT_BOOL* modified)
{
    EnsureLoaded();
    return GetFlag(m_modified, modified);
}

STDMETHODIMP CEngineOptions::Save(BSTR key)
{
    EnsureLoaded();
    // There is no fallback to the default key here.
    if (!key || !*key)
        return E_INVALIDARG;
    CRegKey options;
    LONG result = options.Create(HKEY_CURRENT_USER, key);
    // Each write runs only if the one before succeeded. After an error the earlier values stay
    // written, and the modified flag is kept so that the shell can save again.
    if (result == ERROR_SUCCESS)
        result = options.SetDWORDValue(kAutoVersionCheck, m_autoVersionCheck ? 1 : 0);
    if (result == ERROR_SUCCESS)
        result = options.SetDWORDValue(kMinimizeToTray, m_minimizeToTray ? 1 : 0);
    if (result == ERROR_SUCCESS)
        result = options.SetDWORDValue(kShowMainHotKey, m_showMainHotKey);
    if (result == ERROR_SUCCESS && m_langFileSet)
        result = options.SetStringValue(kLangFile, m_langFile);
    if (result != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(result);
    m_modified = false;
    return S_OK;
}

STDMETHODIMP CEngineOptions::get_AutoVersionCheck(VARIANT_BOOL* value)
{
    EnsureLoaded();
    return GetFlag(m_autoVersionCheck, value);
}

STDMETHODIMP CEngineOptions::put_AutoVersionCheck(VARIANT_BOOL value)
{
    EnsureLoaded();
    // Compared with VARIANT_FALSE so that 1 counts as true just like VARIANT_TRUE, which is -1.
    Change(m_autoVersionCheck, value != VARIANT_FALSE);
    return S_OK;
}

STDMETHODIMP CEngineOptions::get_MinimizeToTray(VARIANT_BOOL* value)
{
    EnsureLoaded();
    return GetFlag(m_minimizeToTray, value);
}

STDMETHODIMP CEngineOptions::put_MinimizeToTray(VARIANT_BOOL value)
{
    EnsureLoaded();
    Change(m_minimizeToTray, value != VARIANT_FALSE);
    return S_OK;
}

STDMETHODIMP CEngineOptions::get_LangFile(BSTR* value)
{
    EnsureLoaded();
    if (!value)
        return E_POINTER;
    *value = m_langFile.AllocSysString();
    return *value ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CEngineOptions::put_LangFile(BSTR value)
{
    EnsureLoaded();
    // A null string is stored as an empty name.
    Change(m_langFile, CString(value ? value : L""));
    // Set even for an empty or unchanged name.
    m_langFileSet = true;
    return S_OK;
}

STDMETHODIMP CEngineOptions::get_ShowMainHotKey(DWORD* value)
{
    EnsureLoaded();
    if (!value)
        return E_POINTER;
    *value = m_showMainHotKey;
    return S_OK;
}

STDMETHODIMP CEngineOptions::put_ShowMainHotKey(DWORD value)
{
    EnsureLoaded();
    Change(m_showMainHotKey, value);
    return S_OK;
}
