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
    // A new document object (synchronous loading, white space preserved) that reads no DTD and
    // resolves no external entity.
    static HRESULT Create(IXMLDOMDocument** ppDoc);

    // Applies the document type rule to the bytes of a document: a declaration that only names an
    // external DTD is removed (the DTD is never read); a declaration with an internal subset, or
    // a prolog that cannot be read up to the root element, is refused (false).
    static bool RemoveDoctype(std::string& bytes);

    // Parses the bytes into the document after the document type rule; S_OK when parsed,
    // S_FALSE when refused or not well-formed.
    static HRESULT LoadBytes(IXMLDOMDocument* pDoc, const std::string& bytes);
    // Reads a file into the document the same way.
    static HRESULT LoadFile(IXMLDOMDocument* pDoc, LPCWSTR pszPath);
    // Downloads the address synchronously and parses what came; S_FALSE when the download fails,
    // the server answers with an error status, or the bytes do not parse.
    static HRESULT LoadUrl(IXMLDOMDocument* pDoc, LPCWSTR pszUrl);

    // The body of a successful (2xx) answer, redirects followed; false otherwise.
    static bool Download(LPCWSTR pszUrl, std::string& bytes);
};
