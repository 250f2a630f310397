#pragma once
// The engine's plugin list in the registry: one sub-key per plugin CLSID under
// HKEY_LOCAL_MACHINE "Software\Tolmarch\Corvana\Plugin" with the values "Name",
// "Description", "Path", "Flags" and "Order" (position in registration order),
// and each plugin's enabled flag under the user's settings key.
#include <atlbase.h>
#include <atlstr.h>
#include <vector>

class CPluginRegistry
{
public:
    struct Entry
    {
        CLSID clsid;
        CString name;
        CString description;
        CString path;
        DWORD order;
    };

    static const wchar_t kPluginListKey[];
    static const wchar_t kDefaultSettingsKey[];

    // Registered plugins, in registration order.
    static std::vector<Entry> List();
    static bool Find(REFCLSID clsid, Entry& entry);
    static bool IsRegistered(REFCLSID clsid);

    // Records a plugin; a plugin registered again keeps its place in the order.
    static HRESULT Register(REFCLSID clsid, LPCWSTR name, LPCWSTR description, DWORD flags, LPCWSTR path);
    // S_FALSE when the plugin was not registered.
    static HRESULT Unregister(REFCLSID clsid);

    // The enabled flag lives under HKEY_CURRENT_USER "<settings key>\Plugin\{clsid}"
    // as the DWORD "Enabled"; a plugin without one is enabled.
    static bool IsEnabled(LPCWSTR settingsKey, REFCLSID clsid);
    static HRESULT SetEnabled(LPCWSTR settingsKey, REFCLSID clsid, bool enabled);
    static void ForgetEnabled(LPCWSTR settingsKey, REFCLSID clsid);

    // The settings key the last engine of this process was started with (empty while
    // none was): a plugin that unregisters loses its enabled flag there.
    static void RememberSettingsKey(LPCWSTR settingsKey);
    static CString LastSettingsKey();

    // The file name of the plugin's library without folder and extension: from the
    // recorded path, else from its COM registration, else the braced CLSID.
    static CString ModuleName(const Entry& entry);

    static CString ClsidText(REFCLSID clsid);

private:
    static CString EnabledKey(LPCWSTR settingsKey, REFCLSID clsid);
    static bool ReadEntry(HKEY list, LPCWSTR subKey, Entry& entry);
};
