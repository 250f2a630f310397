/*
 * Loads Dunsmere.dll and registers it with ATL; the destructor unregisters it before unloading,
 * and after a failed load neither is done.
 */
#include "PluginResources.h"

#include <atlbase.h>

#include "TestProgram.h"

PluginResources::PluginResources()
    : m_hModule(::LoadLibraryW(testkit::BesideProgram(L"Dunsmere.dll").c_str()))
{
    if (m_hModule != NULL)
        ATL::_AtlBaseModule.AddResourceInstance(m_hModule);
}

PluginResources::~PluginResources()
{
    if (m_hModule != NULL) {
        ATL::_AtlBaseModule.RemoveResourceInstance(m_hModule);
        ::FreeLibrary(m_hModule);
    }
}
