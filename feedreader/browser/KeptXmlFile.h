// A small XML file the reader keeps for the user (the search words, the colour themes) read as
// every kept file is: a file that is there but cannot be opened or read for the moment, or a
// parser that cannot be made, says nothing about the file, which stays where it is and is not
// written over in this session; only bytes that were read and do not load make a damaged file,
// set aside under a dated name before the reader starts without it.
#pragma once

#include <atlbase.h>
#include <msxml2.h>

class CKeptXmlFile
{
public:
    virtual ~CKeptXmlFile() {}

    enum Result {
        Missing,     // no such file: start empty; a save writes a new one
        Loaded,      // the document holds the file
        SetAside,    // read, did not load, and moved aside: start empty; a save writes a new one
        Unreadable,  // there but not read (held, refused, no parser) or not movable: start empty and
                     // write nothing over it
    };

    // Reads the file into a new document whose root element must have the given name.
    static Result Read(LPCWSTR pszPath, LPCWSTR pszRootName, CComPtr<IXMLDOMDocument>& spDoc);
    // Whether the file may be written after a read with this result.
    static bool MayWrite(Result result) { return result != Unreadable; }

    // Files larger than this are no file the reader wrote.
    static const DWORD MaxBytes = 4 * 1024 * 1024;
};
