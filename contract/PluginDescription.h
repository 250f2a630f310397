#pragma once
// The "PLUGIN.XML" description that every plugin library carries as a resource of
// type "CORVANA": root "corvana", element "plugin" with "clsid", "name" and
// "discription".
#include <string>
#include "CorvanaContract.h"

struct PluginDescription
{
    CLSID clsid = GUID_NULL;
    std::wstring name;
    std::wstring description;   // text of the first "discription" element
};

// Parses a UTF-8 description with the XML DOM document (COM must be initialised on
// the calling thread). DTDs and external entities are never processed.
// Returns whether the description is valid: the document loads, the CLSID parses
// and is not GUID_NULL, and name and description are both non-empty. The fields
// read are filled in either case.
bool ReadPluginDescription(const void* data, size_t size, PluginDescription& description);

// Finds the "PLUGIN.XML" resource of type "CORVANA" (any language) in a module,
// which may be loaded as a data file, and reads it as above.
bool ReadPluginDescriptionFromModule(HMODULE module, PluginDescription& description);
