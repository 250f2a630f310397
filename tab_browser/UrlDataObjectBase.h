// What the data objects of URL drags share: the three formats they offer (ANSI text, Unicode text
// and "UniformResourceLocator", each in global memory), their checks and their enumerator. Each
// data object says only which texts it carries.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <string>

class CUrlDataObjectBase : public IDataObject
{
public:
    CUrlDataObjectBase();
    virtual ~CUrlDataObjectBase() {}

    // The registered "UniformResourceLocator" format.
    static CLIPFORMAT UrlFormat();

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetData)(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) override;
    STDMETHOD(GetDataHere)(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHOD(QueryGetData)(FORMATETC* pformatetc) override;
    STDMETHOD(GetCanonicalFormatEtc)(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    STDMETHOD(SetData)(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(EnumFormatEtc)(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) override;
    STDMETHOD(DAdvise)(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHOD(DUnadvise)(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHOD(EnumDAdvise)(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

protected:
    // The text of a format (CF_TEXT, CF_UNICODETEXT or the URL format); false when there is none.
    virtual bool GetText(CLIPFORMAT format, std::wstring* pText) const = 0;

private:
    enum { FormatCount = 3 };
    void GetFormats(FORMATETC* pFormats) const;

    LONG m_refs;
};

// A text in the thread's ANSI code page, zero-terminated, in a fixed global block; NULL when it
// cannot be allocated.
HGLOBAL AnsiTextToGlobal(const std::wstring& text);
HGLOBAL UnicodeTextToGlobal(const std::wstring& text);
