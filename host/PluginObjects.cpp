/*
 * Turns the engine's plugin collection into COM pointers that hold their own references, for one
 * position or the whole collection.
 */
#include "PluginObjects.h"

ATL::CComPtr<IUnknown> PluginObjectAt(PluginCollection* pPlugins, long index)
{
    ATL::CComPtr<IUnknown> spObject;
    if (!pPlugins)
        return spObject;
    VARIANT position;
    ::VariantInit(&position);
    position.vt = VT_I4;
    position.lVal = index;
    VARIANT item;
    ::VariantInit(&item);
    // punkVal serves both types, since IDispatch derives from IUnknown. The smart pointer takes
    // its own reference here, before VariantClear gives up the item's.
    if (SUCCEEDED(pPlugins->item(position, &item)) && (item.vt == VT_DISPATCH || item.vt == VT_UNKNOWN) &&
        item.punkVal)
        spObject = item.punkVal;
    ::VariantClear(&item);
    return spObject;
}

std::vector<ATL::CComPtr<IUnknown>> PluginObjects(PluginCollection* pPlugins)
{
    std::vector<ATL::CComPtr<IUnknown>> objects;
    long count = 0;
    if (!pPlugins || FAILED(pPlugins->length(&count)))
        return objects;
    for (long i = 0; i < count; ++i)
    {
        if (ATL::CComPtr<IUnknown> spObject = PluginObjectAt(pPlugins, i))
            objects.push_back(spObject);
    }
    return objects;
}
