// The feed reader's XML documents. Every document that reads data from the network or from a
// file made elsewhere comes from here: DTDs and external entities are off, and nothing a document
// names is ever fetched.
#pragma once

#include <windows.h>
#include <msxml2.h>
#include <atlbase.h>

#include <string>

class CFeedDocument
{
public:
    // No feed body or feed file larger than this is read: a 32-bit process has too little room
    // for more, and no real feed comes near it.
    static const DWORD MaxFeedBytes = 16 * 1024 * 1024;
    // No document is read whose elements nest deeper than this: the parser's own bound where it
    // knows the setting, and a walk after the parse where it does not.
    static const int MaxElementDepth = 256;
    // How long the subscription probe waits for an address before it gives up.
    static const DWORD DefaultProbeTimeoutMs = 30000;

    // A new document object (synchronous loading, white space preserved) that reads no DTD and
    // resolves no external entity.
    static HRESULT Create(IXMLDOMDocument** ppDoc);

    // Whether the elements under pRoot (counted as depth 1) nest deeper than nLimit; walks without
    // recursion, so any nesting is looked at safely.
    static bool IsNestedTooDeep(IXMLDOMNode* pRoot, int nLimit = MaxElementDepth);

    // Applies the document type rule to the bytes of a document, in place: a declaration that only
    // names an external DTD is overwritten with white space (the DTD is never read; nothing moves,
    // so a buffer of many megabytes is not copied); a declaration with an internal subset, or a
    // prolog that cannot be read up to the root element, is refused (false). Four-byte text
    // (UTF-32) is refused: the rule cannot read it.
    static bool BlankDoctype(BYTE* pData, size_t cbData);

    // How deep the elements of a document may nest: documents from elsewhere are refused past
    // MaxElementDepth; a file this program wrote is read whole, and its readers skip what lies
    // deeper than they go.
    enum Nesting { BoundedNesting, AnyNesting };

    // Parses the bytes into the document after the document type rule; S_OK when parsed,
    // S_FALSE when refused, not well-formed or nested deeper than MaxElementDepth, E_OUTOFMEMORY
    // when there was no room to parse them (which says nothing about the bytes).
    static HRESULT LoadBytes(IXMLDOMDocument* pDoc, const std::string& bytes);
    // The same for a buffer the caller owns, which the rule may change in place; the parser
    // reads it without a copy.
    static HRESULT LoadBuffer(IXMLDOMDocument* pDoc, BYTE* pData, size_t cbData, Nesting nesting = BoundedNesting);
    // Reads a file into the document the same way. S_FALSE when its bytes were read and do not
    // load (or the file is over cbMax bytes, 0: no bound): the file is damaged. A failure code when
    // the bytes could not be read or parsed at all: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) or
    // HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) when there is no such file, another code (held open
    // by another program, no right, E_OUTOFMEMORY when the memory ran out while it was read or
    // parsed) when the file may be fine and must be left alone.
    static HRESULT LoadFile(IXMLDOMDocument* pDoc, LPCWSTR pszPath, DWORD cbMax = 0, Nesting nesting = BoundedNesting);
    // Downloads the address and parses what came; S_FALSE when the download fails, the server
    // answers with an error status, the body is larger than MaxFeedBytes, the time runs out, or
    // the bytes do not parse. The calling thread's messages are dispatched meanwhile, so a window
    // that waits here stays responsive; no dialog is ever shown.
    static HRESULT LoadUrl(IXMLDOMDocument* pDoc, LPCWSTR pszUrl, DWORD dwTimeoutMs = DefaultProbeTimeoutMs);
};
