/*
 * Extracts a plugin's CLSID, name and description from XML held in memory or in a module's
 * resource. The module reader only locates the bytes; the memory reader creates a restricted
 * parser, loads the bytes into it and picks out the child elements. Loading and validity are
 * separate: a document that loads but lacks a field still fills the fields it has, and the result
 * is then false. COM pointers, BSTRs and the byte array are released by hand on each path.
 */
#include "PluginDescription.h"
#include <msxml2.h>
#include <oleauto.h>
#include <string.h>

namespace {

// IXMLDOMDocument2, for setProperty.
const IID kIID_IXMLDOMDocument2 = { 0x2933bf95, 0x7b36, 0x11d2, { 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60 } };

// Takes the pointer by reference and clears it, so a null or already released pointer is skipped.
template <class T>
void SafeRelease(T*& p)
{
    if (p)
    {
        p->Release();
        p = nullptr;
    }
}

// Text of the first child element of that name, empty when there is none.
std::wstring ChildText(IXMLDOMNode* parent, LPCWSTR name)
{
    std::wstring result;
    BSTR query = SysAllocString(name);
    IXMLDOMNode* node = nullptr;
    // The query returns S_FALSE when nothing matches, which SUCCEEDED would accept; hence the
    // comparison with S_OK.
    if (query && parent->selectSingleNode(query, &node) == S_OK && node)
    {
        BSTR text = nullptr;
        // The parser trims surrounding white space by default, so an element holding only blanks
        // reads as empty.
        if (SUCCEEDED(node->get_text(&text)) && text)
            result.assign(text, SysStringLen(text));
        SysFreeString(text);
    }
    SafeRelease(node);
    SysFreeString(query);
    return result;
}

// Returns a parser that the caller must release, or null when its class is not registered or
// cannot be created. Loading is made synchronous because LoadBytes uses the document as soon as
// load returns.
IXMLDOMDocument* CreateDocument()
{
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(L"Msxml2.DOMDocument.3.0", &clsid)))
        return nullptr;
    IXMLDOMDocument* document = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                reinterpret_cast<void**>(&document))))
        return nullptr;
    // The description comes from a library made elsewhere: no DTD, no external entities.
    document->put_async(VARIANT_FALSE);
    document->put_validateOnParse(VARIANT_FALSE);
    document->put_resolveExternals(VARIANT_FALSE);
    IXMLDOMDocument2* document2 = nullptr;
    if (SUCCEEDED(document->QueryInterface(kIID_IXMLDOMDocument2, reinterpret_cast<void**>(&document2))))
    {
        BSTR name = SysAllocString(L"ProhibitDTD");
        VARIANT on;
        VariantInit(&on);
        V_VT(&on) = VT_BOOL;
        V_BOOL(&on) = VARIANT_TRUE;
        if (name)
            document2->setProperty(name, on);   // not every parser version knows it
        SysFreeString(name);
        SafeRelease(document2);
    }
    return document;
}

// The parser gets a byte array, not a string, so that it decodes the text itself by the XML
// declaration, with UTF-8 as the default.
bool LoadBytes(IXMLDOMDocument* document, const void* data, size_t size)
{
    // Keeps the cast to ULONG below from cutting the size.
    if (size > 0x7fffffff)
        return false;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
    if (!array)
        return false;
    void* target = nullptr;
    if (FAILED(SafeArrayAccessData(array, &target)))
    {
        SafeArrayDestroy(array);
        return false;
    }
    if (size)
        memcpy(target, data, size);
    SafeArrayUnaccessData(array);

    VARIANT source;
    VariantInit(&source);
    // From here the VARIANT owns the array, and VariantClear frees it whether or not the load
    // succeeds.
    V_VT(&source) = VT_ARRAY | VT_UI1;
    V_ARRAY(&source) = array;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    const HRESULT hr = document->load(source, &loaded);
    VariantClear(&source);
    if (hr != S_OK || loaded != VARIANT_TRUE)
        return false;

    // A document type declaration is refused even where the parser does not know ProhibitDTD.
    IXMLDOMDocumentType* doctype = nullptr;
    // Without a declaration the call can still succeed and leave the pointer null, so the pointer
    // has to be tested too.
    const bool hasDoctype = SUCCEEDED(document->get_doctype(&doctype)) && doctype;
    SafeRelease(doctype);
    return !hasDoctype;
}

} // namespace

bool ReadPluginDescription(const void* data, size_t size, PluginDescription& description)
{
    description = PluginDescription();
    // Null data with size 0 goes on and fails later as an empty document.
    if (!data && size)
        return false;
    IXMLDOMDocument* document = CreateDocument();
    if (!document)
        return false;
    bool valid = false;
    if (LoadBytes(document, data, size))
    {
        // The path starts at the document, so "plugin" must be a direct child of the root
        // "corvana"; one nested deeper is not found.
        BSTR query = SysAllocString(L"corvana/plugin");
        IXMLDOMNode* plugin = nullptr;
        if (query && document->selectSingleNode(query, &plugin) == S_OK && plugin)
        {
            const std::wstring clsidText = ChildText(plugin, L"clsid");
            description.name = ChildText(plugin, L"name");
            description.description = ChildText(plugin, L"discription");
            // Only a braced CLSID counts: CLSIDFromString would also look a ProgID up.
            CLSID clsid;
            // Parsing into a local leaves the field at GUID_NULL when the text is no CLSID, and
            // the validity test below depends on that.
            if (!clsidText.empty() && clsidText[0] == L'{' && SUCCEEDED(CLSIDFromString(clsidText.c_str(), &clsid)))
                description.clsid = clsid;
            valid = !IsEqualGUID(description.clsid, GUID_NULL) && !description.name.empty() &&
                    !description.description.empty();
        }
        SafeRelease(plugin);
        SysFreeString(query);
    }
    SafeRelease(document);
    return valid;
}

bool ReadPluginDescriptionFromModule(HMODULE module, PluginDescription& description)
{
    description = PluginDescription();
    // Both type and name are strings here, not numeric identifiers.
    HRSRC resource = FindResourceW(module, L"PLUGIN.XML", L"CORVANA");
    if (!resource)
        return false;
    HGLOBAL loaded = LoadResource(module, resource);
    const DWORD size = SizeofResource(module, resource);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return false;
    return ReadPluginDescription(data, size, description);
}
