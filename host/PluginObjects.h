// The objects of a plugin collection handed out by the engine. Kept apart from Helpers.h, which
// the browser plugins compile too and so may not depend on the engine's interfaces.
#pragma once

#include <windows.h>
#include <atlbase.h>

#include <vector>

#include "CorvanaEngine.h"

// The object at the position of the collection (an item of VT_DISPATCH or VT_UNKNOWN); NULL when
// the item cannot be read or holds no object.
ATL::CComPtr<IUnknown> PluginObjectAt(PluginCollection* pPlugins, long index);

// The objects of the collection in order, skipping the items PluginObjectAt gives NULL for; empty
// when there is no collection or its length cannot be read.
std::vector<ATL::CComPtr<IUnknown>> PluginObjects(PluginCollection* pPlugins);
