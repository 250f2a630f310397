/*
 * Records the commands sent to a tab browser, and answers plugin lookups, enabled states and boot
 * times from tables the test fills. The engine set links one engine to one manager, whose tables
 * the calls then read. Plugins are found by class id text and boot times by object identity, so
 * putting a plugin in gives it no boot time.
 */
#include "BrowserPaneFakes.h"

#include <cwctype>

namespace panefakes {

const wchar_t kTabBrowserClsid[] = L"{D3FA4D1C-BA3E-4144-BFC6-ABA33072BDA9}";
const wchar_t kFloatingBrowserClsid[] = L"{0D851A9C-65E5-4D28-BDDF-F771D63C849C}";

namespace {

std::wstring Upper(const wchar_t* text)
{
    std::wstring s(text);
    for (auto& c : s) c = (wchar_t)std::towupper(c);
    return s;
}

} // namespace

STDMETHODIMP CFakeTabBrowser::Exec(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn,
                                   VARIANT* pvaOut)
{
    Call call = {};
    call.group = pguidCmdGroup != NULL ? *pguidCmdGroup : GUID_NULL;
    call.id = nCmdID;
    call.option = nCmdexecopt;
    call.vt = pvaIn != NULL ? pvaIn->vt : (VARTYPE)VT_EMPTY;
    // Copied because the caller's string need only live for the call; other variant types leave
    // just their vt.
    if (pvaIn != NULL && pvaIn->vt == VT_BSTR && pvaIn->bstrVal != NULL) call.text = pvaIn->bstrVal;
    call.hasOut = pvaOut != NULL;
    calls.push_back(call);
    return S_OK;
}

STDMETHODIMP CFakePluginManager::IsPluginEnabled(IUnknown* plugin, VARIANT_BOOL* enabled)
{
    if (enabled == NULL) return E_POINTER;
    for (auto& entry : plugins)
    {
        // Compares COM identity, so any interface of the plugin matches.
        if (entry.second.object.IsEqualObject(plugin))
        {
            *enabled = entry.second.enabled ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
    }
    *enabled = VARIANT_FALSE;
    return E_INVALIDARG;
}

STDMETHODIMP CFakePluginManager::GetPlugin(REFCLSID clsid, IUnknown** plugin)
{
    if (plugin == NULL) return E_POINTER;
    *plugin = NULL;
    wchar_t text[64] = {};
    ::StringFromGUID2(clsid, text, 64);
    auto it = plugins.find(Upper(text));
    if (it == plugins.end()) return E_FAIL;
    return it->second.object.CopyTo(plugin);
}

namespace {

// QueryInterface for IID_IUnknown gives the same pointer for an object whichever interface is
// passed, so it can serve as a map key; null stays null.
CComPtr<IUnknown> Identity(IUnknown* object)
{
    CComPtr<IUnknown> identity;
    if (object != NULL)
        object->QueryInterface(IID_IUnknown, (void**)&identity);
    return identity;
}

} // namespace

STDMETHODIMP CFakePluginManager::get_BootTime(IUnknown* plugin, DWORD* ms)
{
    if (ms == NULL)
        return E_POINTER;
    const auto found = bootTimes.find(Identity(plugin));
    if (found == bootTimes.end())
        return E_INVALIDARG;
    *ms = found->second;
    return S_OK;
}

STDMETHODIMP CFakePluginManager::put_BootTime(IUnknown* plugin, DWORD ms)
{
    const auto found = bootTimes.find(Identity(plugin));
    if (found == bootTimes.end())
        return E_INVALIDARG;
    found->second = ms;
    ++bootTimeWrites;
    return S_OK;
}

CEngineSet::CEngineSet()
{
    CComObject<CFakeEngine>::CreateInstance(&engine);
    // CreateInstance leaves the reference count at zero. This reference keeps the engine alive and
    // the engine keeps the manager, so both raw pointers rely on it.
    holdEngine = static_cast<EngineApi*>(engine);
    CComObject<CFakePluginManager>::CreateInstance(&manager);
    engine->manager = manager;
}

void CEngineSet::Put(const wchar_t* clsid, IUnknown* object, bool enabled)
{
    // A second Put for a class id replaces its entry.
    manager->plugins[Upper(clsid)] = {object, enabled};
}

} // namespace panefakes
