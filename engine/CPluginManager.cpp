#include "CPluginManager.h"
#include <shlobj.h>
#include <string.h>
#include "CPluginCollection.h"
#include "FileVersion.h"
#include "PluginDescription.h"

namespace {

CString JoinPath(const CString& folder, const CString& name, wchar_t separator)
{
    CString joined = folder;
    const wchar_t last = joined[joined.GetLength() - 1];
    if (last != L'\\' && last != L'/')
        joined += separator;
    return joined + name;
}

} // namespace

LPCWSTR CPluginManager::SettingsKey() const
{
    return m_registryKey.IsEmpty() ? CPluginRegistry::kDefaultSettingsKey : static_cast<LPCWSTR>(m_registryKey);
}

CPluginManager::Plugin* CPluginManager::Find(IUnknown* object)
{
    if (!object)
        return nullptr;
    CComPtr<IUnknown> identity;
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))))
        return nullptr;
    for (Plugin& plugin : m_plugins)
        if (plugin.identity == identity)
            return &plugin;
    return nullptr;
}

CPluginManager::Plugin* CPluginManager::Find(REFCLSID clsid)
{
    for (Plugin& plugin : m_plugins)
        if (IsEqualGUID(plugin.clsid, clsid))
            return &plugin;
    return nullptr;
}

HRESULT CPluginManager::CreatePlugins(LPCWSTR dataDirectory, LPCWSTR registryKey)
{
    if (m_initialized)
        return E_UNEXPECTED;
    m_dataDirectory = dataDirectory ? dataDirectory : L"";
    m_registryKey = registryKey ? registryKey : L"";
    m_initialized = true;
    CPluginRegistry::RememberSettingsKey(SettingsKey());
    for (const CPluginRegistry::Entry& entry : CPluginRegistry::List())
        if (CPluginRegistry::IsEnabled(SettingsKey(), entry.clsid))
            CreatePlugin(entry);
    return S_OK;
}

bool CPluginManager::CreatePlugin(const CPluginRegistry::Entry& entry)
{
    if (Find(entry.clsid))
        return true;
    CComPtr<ICorvanaPlugin> object;
    if (FAILED(object.CoCreateInstance(entry.clsid, nullptr, CLSCTX_INPROC_SERVER)) || !object)
        return false;

    // Each plugin keeps its files and settings apart, named after its library.
    const CString module = CPluginRegistry::ModuleName(entry);
    // Without a folder or key of the shell's there is nothing to put them under.
    const CString folder = m_dataDirectory.IsEmpty() ? CString() : JoinPath(m_dataDirectory, module, L'\\');
    const CString key = m_registryKey.IsEmpty() ? CString() : JoinPath(m_registryKey, module, L'\\');
    // A folder that cannot be made is the plugin's concern: one that needs it fails
    // its Initialize, one that keeps its settings elsewhere still runs.
    if (!m_dataDirectory.IsEmpty())
        SHCreateDirectoryExW(nullptr, folder, nullptr);
    if (!m_registryKey.IsEmpty())
    {
        CRegKey settings;
        settings.Create(HKEY_CURRENT_USER, key);
    }

    CComBSTR folderText(folder), keyText(key);
    if (FAILED(object->Initialize(m_engine, folderText, keyText)))
        return false;

    Plugin plugin;
    plugin.clsid = entry.clsid;
    plugin.order = entry.order;
    plugin.object = object;
    object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&plugin.identity));
    plugin.bootTime = 0;
    auto place = m_plugins.begin();
    while (place != m_plugins.end() && place->order <= plugin.order)
        ++place;
    m_plugins.insert(place, plugin);
    return true;
}

void CPluginManager::ReleasePlugins()
{
    // A plugin may call back into the engine while it uninitialises: work on a list
    // that no call can change.
    std::list<Plugin> plugins;
    plugins.swap(m_plugins);
    for (Plugin& plugin : plugins)
        plugin.object->Uninitialize(VARIANT_FALSE);
    plugins.clear();
    m_initialized = false;
}

STDMETHODIMP CPluginManager::GetPlugins(long kind, long filter, PluginCollection** plugins)
{
    if (!plugins)
        return E_POINTER;
    *plugins = nullptr;
    if ((kind != 0 && kind != 1) || (filter != 0 && filter != -1))
        return E_INVALIDARG;

    CComObject<CPluginCollection>* collection = nullptr;
    HRESULT hr = CComObject<CPluginCollection>::CreateInstance(&collection);
    if (FAILED(hr))
        return hr;
    CComPtr<PluginCollection> holder(collection);
    // Every running plugin was enabled when it started and counts as enabled for
    // this run, so the two filters give the same objects.
    for (Plugin& plugin : m_plugins)
    {
        if (kind == 1)
        {
            CComPtr<ICorvanaTabFrame> tab;
            if (FAILED(plugin.object->QueryInterface(IID_ICorvanaTabFrame, reinterpret_cast<void**>(&tab))) || !tab)
                continue;
        }
        CComPtr<IDispatch> dispatch;
        if (SUCCEEDED(plugin.object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) && dispatch)
            collection->Add(dispatch);
    }
    *plugins = holder.Detach();
    return S_OK;
}

STDMETHODIMP CPluginManager::SetPluginEnabled(IUnknown* object, VARIANT_BOOL enabled)
{
    Plugin* plugin = Find(object);
    if (!plugin)
        return E_INVALIDARG;
    // For the next start; the plugin keeps its work in this run.
    return CPluginRegistry::SetEnabled(SettingsKey(), plugin->clsid, enabled != VARIANT_FALSE);
}

STDMETHODIMP CPluginManager::IsPluginEnabled(IUnknown* object, VARIANT_BOOL* enabled)
{
    if (!enabled)
        return E_POINTER;
    *enabled = VARIANT_FALSE;
    // The answer of the start: a plugin switched off since then still shows its
    // tab and serves the other plugins until the next start.
    if (!Find(object))
        return E_INVALIDARG;
    *enabled = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP CPluginManager::GetPlugin(REFCLSID clsid, IUnknown** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    Plugin* plugin = Find(clsid);
    if (!plugin)
        return S_FALSE;
    *object = plugin->identity;
    (*object)->AddRef();
    return S_OK;
}

STDMETHODIMP CPluginManager::AddPlugin(BSTR path, REFCLSID clsid)
{
    if (!path || !*path || IsEqualGUID(clsid, GUID_NULL))
        return E_INVALIDARG;
    const bool wasRegistered = CPluginRegistry::IsRegistered(clsid);

    HMODULE library = LoadLibraryW(path);
    if (!library)
    {
        const DWORD error = GetLastError();
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    typedef HRESULT(STDAPICALLTYPE * RegisterFunction)();
    RegisterFunction registerServer =
        reinterpret_cast<RegisterFunction>(reinterpret_cast<void*>(GetProcAddress(library, "DllRegisterServer")));
    HRESULT hr = registerServer ? registerServer() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    if (FAILED(hr))
    {
        // Whatever the library managed to record before it failed does not count.
        if (!wasRegistered)
            CPluginRegistry::Unregister(clsid);
        FreeLibrary(library);
        return hr;
    }

    // A library that did not record itself is recorded from its own description, and
    // only when that names this class with a name and a text to show; anything else
    // would leave a blank row for a class the library may not even offer.
    CPluginRegistry::Entry entry;
    const bool recordedItself = CPluginRegistry::Find(clsid, entry);
    if (!recordedItself || entry.path.IsEmpty())
    {
        PluginDescription description;
        const bool described =
            ReadPluginDescriptionFromModule(library, description) && IsEqualGUID(description.clsid, clsid);
        if (recordedItself || described)
        {
            const CString name = !entry.name.IsEmpty() ? entry.name
                                 : described        ? CString(description.name.c_str())
                                                    : CString();
            const CString text = !entry.description.IsEmpty() ? entry.description
                                 : described               ? CString(description.description.c_str())
                                                           : CString();
            WCHAR fullPath[MAX_PATH];
            const DWORD length = GetModuleFileNameW(library, fullPath, MAX_PATH);
            hr = CPluginRegistry::Register(clsid, name, text, 0, length && length < MAX_PATH ? fullPath : path);
        }
        else
        {
            hr = CLASS_E_CLASSNOTAVAILABLE;
        }
    }
    if (FAILED(hr))
    {
        FreeLibrary(library);
        return hr;
    }

    // A plugin added while the engine runs is started at once. The library stays loaded until
    // then, so that starting it does not unload and load it (and what it depends on) again.
    if (m_initialized && CPluginRegistry::Find(clsid, entry) && CPluginRegistry::IsEnabled(SettingsKey(), clsid))
        CreatePlugin(entry);
    FreeLibrary(library);
    return S_OK;
}

STDMETHODIMP CPluginManager::get_BootTime(IUnknown* object, DWORD* ms)
{
    if (!ms)
        return E_POINTER;
    *ms = 0;
    Plugin* plugin = Find(object);
    if (!plugin)
        return E_INVALIDARG;
    *ms = plugin->bootTime;
    return S_OK;
}

STDMETHODIMP CPluginManager::put_BootTime(IUnknown* object, DWORD ms)
{
    Plugin* plugin = Find(object);
    if (!plugin)
        return E_INVALIDARG;
    plugin->bootTime = ms;
    return S_OK;
}

STDMETHODIMP CPluginManager::GetCount(DWORD* count)
{
    if (!count)
        return E_POINTER;
    *count = static_cast<DWORD>(CPluginRegistry::List().size());
    return S_OK;
}

STDMETHODIMP CPluginManager::GetRecord(DWORD index, PluginRecord* record)
{
    if (!record)
        return E_POINTER;
    const std::vector<CPluginRegistry::Entry> entries = CPluginRegistry::List();
    if (index >= entries.size())
        return E_INVALIDARG;
    const CPluginRegistry::Entry& entry = entries[index];

    memset(record, 0, sizeof(*record));
    Plugin* plugin = Find(entry.clsid);
    if (!plugin || FAILED(plugin->object->GetPluginInfo(&record->info)))
    {
        // Not running: what the registration and the library's version tell.
        memset(&record->info, 0, sizeof(record->info));
        record->info.structVersion = 1;
        lstrcpynW(record->info.name, entry.name, 256);
        ReadFileVersion(entry.path, record->info.fileVersion);
    }
    record->info.name[255] = L'\0';
    record->clsid = entry.clsid;
    // The stored flag, which the next start follows: the plugin manager shows and
    // compares against it, so a change made there is seen when it opens again,
    // even while the plugin still runs.
    record->enabled = CPluginRegistry::IsEnabled(SettingsKey(), entry.clsid);
    record->bootTime = plugin ? plugin->bootTime : 0;
    return S_OK;
}

STDMETHODIMP CPluginManager::SetPluginEnabledByClsid(REFCLSID clsid, VARIANT_BOOL enabled)
{
    if (!CPluginRegistry::IsRegistered(clsid))
        return E_INVALIDARG;
    // For the next start only, as SetPluginEnabled.
    return CPluginRegistry::SetEnabled(SettingsKey(), clsid, enabled != VARIANT_FALSE);
}

STDMETHODIMP CPluginManager::IsRegistered(REFCLSID clsid, VARIANT_BOOL* registered)
{
    if (!registered)
        return E_POINTER;
    const bool known = CPluginRegistry::IsRegistered(clsid);
    *registered = known ? VARIANT_TRUE : VARIANT_FALSE;
    return known ? S_OK : S_FALSE;
}
