// Mix-in for windows that build pages: reads the module's HTML templates as text and writes
// generated pages as UTF-8 files.
#pragma once

#include <atlbase.h>
#include <atlstr.h>

class CUseHTMLResource
{
public:
    virtual ~CUseHTMLResource() {}

    // The template's text, from the language library or else the module itself; empty when it
    // cannot be found, loaded or read.
    void LoadHTMLResource(CString& strText, LPCWSTR lpszName);
    // UTF-8 with a byte-order mark, replacing the file; FALSE when the file cannot be made or
    // nothing was written (an empty text writes nothing).
    BOOL WriteTextFile(LPCWSTR lpszPath, LPCWSTR lpszText);
};
