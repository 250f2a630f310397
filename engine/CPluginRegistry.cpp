/*
 * Reads and writes the machine-wide plugin list and the per-user enabled flags. List, Find and
 * IsRegistered go through ReadEntry, so they agree on what counts as a plugin. Register gives a
 * plugin the order number that List sorts by. Entries are read afresh on each call; the one thing
 * kept in memory is the process-wide settings key, through which a caller without an engine, such
 * as the registrar, finds the flag to clear.
 */
#include "CPluginRegistry.h"
#include <algorithm>

const wchar_t CPluginRegistry::kPluginListKey[] = L"Software\\Tolmarch\\Corvana\\Plugin";
const wchar_t CPluginRegistry::kDefaultSettingsKey[] = L"Software\\Tolmarch\\Corvana";

namespace {

// Reads a string of unknown length by growing the buffer: on ERROR_MORE_DATA the reported size
// plus one becomes the next capacity. Four attempts bound the loop if the value keeps growing
// between reads. Any other error, a missing value included, gives an empty string.
CString ReadString(CRegKey& key, LPCWSTR name)
{
    ULONG chars = 260;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        CString value;
        ULONG size = chars;
        const LONG result = key.QueryStringValue(name, value.GetBuffer(static_cast<int>(chars)), &size);
        if (result == ERROR_MORE_DATA)
        {
            value.ReleaseBuffer(0);
            chars = size + 1;
            continue;
        }
        value.ReleaseBuffer(result == ERROR_SUCCESS ? -1 : 0);
        return value;
    }
    return CString();
}

CString FileTitleWithoutExtension(const CString& path)
{
    // Without a separator both searches give -1, so the start is 0. In "C:\Plugins\Mail.View.dll"
    // the last backslash is at 10, the name starts at 11 and only the last extension goes, leaving
    // "Mail.View".
    int start = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/')) + 1;
    CString name = path.Mid(start);
    const int dot = name.ReverseFind(L'.');
    if (dot > 0)
        name = name.Left(dot);
    return name;
}

} // namespace

CString CPluginRegistry::ClsidText(REFCLSID clsid)
{
    // A braced GUID takes 38 characters and a terminator, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    return CString(text);
}

bool CPluginRegistry::ReadEntry(HKEY list, LPCWSTR subKey, Entry& entry)
{
    // Only a braced CLSID names a plugin (CLSIDFromString would also look up a ProgID).
    CLSID clsid;
    if (subKey[0] != L'{' || FAILED(CLSIDFromString(const_cast<LPWSTR>(subKey), &clsid)) ||
        IsEqualGUID(clsid, GUID_NULL))
        return false;
    CRegKey key;
    if (key.Open(list, subKey, KEY_READ) != ERROR_SUCCESS)
        return false;
    entry.clsid = clsid;
    entry.name = ReadString(key, L"Name");
    entry.description = ReadString(key, L"Description");
    entry.path = ReadString(key, L"Path");
    // An entry without a readable Order gets MAXDWORD, which sorts last and which Register takes
    // as "no place yet".
    DWORD order = MAXDWORD;
    if (key.QueryDWORDValue(L"Order", order) != ERROR_SUCCESS)
        order = MAXDWORD;
    entry.order = order;
    return true;
}

std::vector<CPluginRegistry::Entry> CPluginRegistry::List()
{
    std::vector<Entry> entries;
    CRegKey list;
    if (list.Open(HKEY_LOCAL_MACHINE, kPluginListKey, KEY_READ) != ERROR_SUCCESS)
        return entries;
    for (DWORD index = 0;; ++index)
    {
        wchar_t name[64];
        DWORD length = 64;
        const LONG result = RegEnumKeyExW(list, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        // A name too long for the buffer cannot be a braced CLSID, so skipping it loses no plugin.
        if (result != ERROR_SUCCESS)
            continue;
        Entry entry;
        if (ReadEntry(list, name, entry))
            entries.push_back(entry);
    }
    // Registry enumeration does not follow registration order, so Order decides; the stable sort
    // leaves entries with equal numbers as they were enumerated.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.order < b.order; });
    return entries;
}

bool CPluginRegistry::Find(REFCLSID clsid, Entry& entry)
{
    CRegKey list;
    if (list.Open(HKEY_LOCAL_MACHINE, kPluginListKey, KEY_READ) != ERROR_SUCCESS)
        return false;
    return ReadEntry(list, ClsidText(clsid), entry);
}

bool CPluginRegistry::IsRegistered(REFCLSID clsid)
{
    Entry entry;
    return Find(clsid, entry);
}

HRESULT CPluginRegistry::Register(REFCLSID clsid, LPCWSTR name, LPCWSTR description, DWORD flags, LPCWSTR path)
{
    if (IsEqualGUID(clsid, GUID_NULL))
        return E_INVALIDARG;
    DWORD order = 0;
    Entry existing;
    // A known place is reused; otherwise the plugin goes one past the highest. With 0, 3 and
    // MAXDWORD on record, order moves from 0 to 1, then to 4, and the MAXDWORD entry is ignored.
    if (Find(clsid, existing) && existing.order != MAXDWORD)
        order = existing.order;
    else
    {
        for (const Entry& entry : List())
            if (entry.order != MAXDWORD && entry.order >= order)
                order = entry.order + 1;
    }

    CRegKey key;
    LONG result = key.Create(HKEY_LOCAL_MACHINE, CString(kPluginListKey) + L"\\" + ClsidText(clsid));
    if (result != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(result);
    // Each write runs only while the ones before it succeeded. A failure is returned, but the key
    // and the values already written stay.
    if (result == ERROR_SUCCESS)
        result = key.SetStringValue(L"Name", name ? name : L"");
    if (result == ERROR_SUCCESS)
        result = key.SetStringValue(L"Description", description ? description : L"");
    if (result == ERROR_SUCCESS)
        result = key.SetStringValue(L"Path", path ? path : L"");
    if (result == ERROR_SUCCESS)
        result = key.SetDWORDValue(L"Flags", flags);
    if (result == ERROR_SUCCESS)
        result = key.SetDWORDValue(L"Order", order);
    return result == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(result);
}

HRESULT CPluginRegistry::Unregister(REFCLSID clsid)
{
    CRegKey list;
    LONG result = list.Open(HKEY_LOCAL_MACHINE, kPluginListKey, KEY_READ | KEY_WRITE);
    if (result == ERROR_FILE_NOT_FOUND)
        return S_FALSE;
    if (result != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(result);
    result = list.RecurseDeleteKey(ClsidText(clsid));
    if (result == ERROR_FILE_NOT_FOUND)
        return S_FALSE;
    return result == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(result);
}

CString CPluginRegistry::EnabledKey(LPCWSTR settingsKey, REFCLSID clsid)
{
    CString key = settingsKey && *settingsKey ? settingsKey : kDefaultSettingsKey;
    return key + L"\\Plugin\\" + ClsidText(clsid);
}

bool CPluginRegistry::IsEnabled(LPCWSTR settingsKey, REFCLSID clsid)
{
    CRegKey key;
    if (key.Open(HKEY_CURRENT_USER, EnabledKey(settingsKey, clsid), KEY_READ) != ERROR_SUCCESS)
        return true;
    DWORD enabled = 1;
    if (key.QueryDWORDValue(L"Enabled", enabled) != ERROR_SUCCESS)
        return true;
    return enabled != 0;
}

HRESULT CPluginRegistry::SetEnabled(LPCWSTR settingsKey, REFCLSID clsid, bool enabled)
{
    CRegKey key;
    LONG result = key.Create(HKEY_CURRENT_USER, EnabledKey(settingsKey, clsid));
    if (result == ERROR_SUCCESS)
        result = key.SetDWORDValue(L"Enabled", enabled ? 1 : 0);
    return result == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(result);
}

void CPluginRegistry::ForgetEnabled(LPCWSTR settingsKey, REFCLSID clsid)
{
    CString key = settingsKey && *settingsKey ? settingsKey : kDefaultSettingsKey;
    CRegKey plugins;
    // The plugin's whole sub-key goes, not just its Enabled value, and the outcome is not
    // reported.
    if (plugins.Open(HKEY_CURRENT_USER, key + L"\\Plugin", KEY_READ | KEY_WRITE) == ERROR_SUCCESS)
        plugins.RecurseDeleteKey(ClsidText(clsid));
}

namespace {

// As a function-local static the string is built on first use, so it exists whenever either
// accessor is called.
CString& LastSettingsKeyStore()
{
    static CString key;
    return key;
}

} // namespace

void CPluginRegistry::RememberSettingsKey(LPCWSTR settingsKey)
{
    LastSettingsKeyStore() = settingsKey ? settingsKey : L"";
}

CString CPluginRegistry::LastSettingsKey()
{
    return LastSettingsKeyStore();
}

CString CPluginRegistry::ModuleName(const Entry& entry)
{
    CString name = FileTitleWithoutExtension(entry.path);
    if (name.IsEmpty())
    {
        CRegKey server;
        // A null value name reads the key's default value, where COM keeps the path of the
        // in-process library.
        if (server.Open(HKEY_CLASSES_ROOT, L"CLSID\\" + ClsidText(entry.clsid) + L"\\InprocServer32", KEY_READ) ==
            ERROR_SUCCESS)
            name = FileTitleWithoutExtension(ReadString(server, nullptr));
    }
    if (name.IsEmpty())
        name = ClsidText(entry.clsid);
    return name;
}
