// The plugin's own resources (dialogs, menus, strings, bitmaps) for code under test that looks
// them up through the resource-instance list: Dunsmere.dll beside the test program is added to the
// list for the lifetime of the object.
#pragma once

#include <windows.h>

class PluginResources
{
public:
    PluginResources();
    ~PluginResources();
    PluginResources(const PluginResources&) = delete;
    PluginResources& operator=(const PluginResources&) = delete;

    HMODULE Module() const { return m_hModule; }

private:
    HMODULE m_hModule;
};
