#include "CCorvanaEngine.h"
#include "FileVersion.h"

HRESULT CCorvanaEngine::FinalConstruct()
{
    m_lcid = GetUserDefaultLCID();
    HRESULT hr = CComObject<CEngineOptions>::CreateInstance(&m_options);
    if (FAILED(hr))
        return hr;
    m_options->AddRef();

    hr = CComObject<CPluginManager>::CreateInstance(&m_manager);
    if (FAILED(hr))
        return hr;
    m_manager->AddRef();
    m_manager->SetEngine(GetUnknown());
    return S_OK;
}

void CCorvanaEngine::FinalRelease()
{
    if (m_manager)
    {
        // Plugins normally went with Uninitialize; any left must not outlive the engine they were given.
        m_manager->ReleasePlugins();
        m_manager->SetEngine(nullptr);
        m_manager->Release();
        m_manager = nullptr;
    }
    if (m_options)
    {
        m_options->Release();
        m_options = nullptr;
    }
}

STDMETHODIMP CCorvanaEngine::Initialize(BSTR dataDirectory, BSTR registryKey)
{
    if (m_manager->IsInitialized())
        return E_UNEXPECTED;
    // The options are read under the shell's key unless the shell used them before
    // (then they were read from the default key, and what it changed stays).
    if (registryKey && *registryKey)
    {
        CString optionKey(registryKey);
        optionKey += L"\\Option";
        m_options->LoadOnce(optionKey);
    }
    return m_manager->CreatePlugins(dataDirectory, registryKey);
}

STDMETHODIMP CCorvanaEngine::Uninitialize()
{
    m_manager->ReleasePlugins();
    return S_OK;
}

STDMETHODIMP CCorvanaEngine::GetVersion(WORD version[4])
{
    if (!version)
        return E_POINTER;
    ReadModuleFileVersion(_AtlBaseModule.GetModuleInstance(), version);
    return S_OK;
}

STDMETHODIMP CCorvanaEngine::GetLocale(LCID* lcid)
{
    if (!lcid)
        return E_POINTER;
    *lcid = m_lcid;
    return S_OK;
}

STDMETHODIMP CCorvanaEngine::SetLocale(LCID lcid)
{
    m_lcid = lcid;
    Fire_OnLocaleChanged(lcid);
    return S_OK;
}

STDMETHODIMP CCorvanaEngine::GetOptions(EngineOptions** options)
{
    if (!options)
        return E_POINTER;
    *options = m_options;
    (*options)->AddRef();
    return S_OK;
}

STDMETHODIMP CCorvanaEngine::GetPluginManager(PluginManager** manager)
{
    if (!manager)
        return E_POINTER;
    *manager = m_manager;
    (*manager)->AddRef();
    return S_OK;
}
