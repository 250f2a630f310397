#pragma once

#include <windows.h>
#include <msxmlptr.h>
#include <string>

namespace tolmarch {
namespace trellin {

// Every XML document of the engine that holds outside data comes through here: the parser never
// resolves externals, validates or reads a DTD, and the bytes are looked at before it sees them.
class CXmlSource
{
public:
    enum DoctypeRule
    {
        RefuseDoctype,      // any document type declaration fails the parse
        AllowExternalDtd,   // feeds: one that only names an outside DTD is dropped unread
    };

    // The deepest nesting of elements a document may have.
    enum { MaxElementDepth = 256 };
    // The largest document loaded from an address.
    enum : DWORD { MaxDocumentBytes = 16 * 1024 * 1024 };

    // A synchronous document with externals, validation and DTDs off, white space not kept, and
    // elements nested at most MaxElementDepth deep.
    static HRESULT CreateDocument(IXMLDOMDocument** ppDoc);
    // S_OK when the bytes parsed; S_FALSE when not, the document then holding a parse error.
    // Elements nested deeper than MaxElementDepth are refused before the parser sees them.
    // E_OUTOFMEMORY (here and in the other loads) when memory ran out on the way: that says
    // nothing of the bytes, which may well load another time.
    static HRESULT LoadBytes(IXMLDOMDocument* pDoc, const std::string& bytes, DoctypeRule rule);
    static HRESULT LoadFile(IXMLDOMDocument* pDoc, LPCWSTR pszPath, DoctypeRule rule);
    // Loads an http, https or file address on the calling thread (callers check addresses from
    // downloaded documents with IsWebAddress first). E_ABORT when *pbRunning was
    // cleared; S_FALSE (document holding a parse error) when nothing usable came.
    static HRESULT LoadAddress(IXMLDOMDocument* pDoc, LPCWSTR pszURL, volatile BOOL* pbRunning, DoctypeRule rule);
    // The bytes with an allowed declaration removed; false when the rule refuses the text, and
    // for text in an encoding this check cannot read: four-byte or seven-bit text by its marks,
    // text that does not start with blanks or markup after its mark (EBCDIC among it), and a
    // declared encoding that is not one of those it reads (ASCII-based sets and UTF-16). In a
    // double-byte set the second bytes of its characters are never taken for markup.
    static bool CheckDoctype(std::string& bytes, DoctypeRule rule);
    // Whether the address is an http or https one. An address that a downloaded document names
    // is loaded only then: a file, share or pipe address is for the application's own settings.
    static bool IsWebAddress(LPCWSTR pszURL);
    // Whether the document parsed (its parse error code is 0).
    static bool IsParsed(IXMLDOMDocument* pDoc);
};

} // namespace trellin
} // namespace tolmarch
