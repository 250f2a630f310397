/*
 * Gives scripts and plugins indexed access to the collected objects, counting from zero.
 */
#include "CPluginCollection.h"

STDMETHODIMP CPluginCollection::length(long* count)
{
    if (!count)
        return E_POINTER;
    *count = static_cast<long>(m_plugins.size());
    return S_OK;
}

STDMETHODIMP CPluginCollection::item(VARIANT index, VARIANT* plugin)
{
    if (!plugin)
        return E_POINTER;
    // Leaves the result empty if the index is refused.
    VariantInit(plugin);
    CComVariant position;
    // Converts other index types, so the string "2" selects the third plugin.
    if (FAILED(position.ChangeType(VT_I4, &index)))
        return E_INVALIDARG;
    if (V_I4(&position) < 0 || static_cast<size_t>(V_I4(&position)) >= m_plugins.size())
        return E_INVALIDARG;
    V_VT(plugin) = VT_DISPATCH;
    V_DISPATCH(plugin) = m_plugins[V_I4(&position)];
    V_DISPATCH(plugin)->AddRef();
    return S_OK;
}
