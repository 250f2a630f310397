// A data object with the texts of a drag: the URL format and/or CF_TEXT, each as ANSI text in
// global memory.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstring>
#include <string>

class CTextDataObject : public IDataObject
{
public:
    // A null pointer means the format is not offered at all, while "" offers it with an empty
    // text. The flags keep the two apart, as the strings alone could not.
    CTextDataObject(const char* url, const char* text) : m_url(url ? url : ""), m_text(text ? text : ""),
        m_hasUrl(url != nullptr), m_hasText(text != nullptr) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        *ppv = (riid == IID_IUnknown || riid == IID_IDataObject) ? static_cast<IDataObject*>(this) : NULL;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    // The counts are constants and Release never deletes, so the owner decides the lifetime and
    // the object must outlive every holder of a pointer to it. QueryInterface can skip AddRef for
    // the same reason.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetData)(FORMATETC* fmt, STGMEDIUM* medium) override
    {
        const std::string* text = Find(fmt->cfFormat);
        if (text == nullptr)
            return DV_E_FORMATETC;
        // The extra byte holds the terminating zero: "abc" takes four bytes.
        HGLOBAL h = ::GlobalAlloc(GMEM_MOVEABLE, text->size() + 1);
        memcpy(::GlobalLock(h), text->c_str(), text->size() + 1);
        ::GlobalUnlock(h);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = h;
        // With no release object named, the block belongs to the receiver, who frees it with
        // ReleaseStgMedium. Each call allocates a new one.
        medium->pUnkForRelease = NULL;
        return S_OK;
    }
    STDMETHOD(GetDataHere)(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHOD(QueryGetData)(FORMATETC* fmt) override { return Find(fmt->cfFormat) ? S_OK : DV_E_FORMATETC; }
    STDMETHOD(GetCanonicalFormatEtc)(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    STDMETHOD(SetData)(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(EnumFormatEtc)(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    STDMETHOD(DAdvise)(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(DUnadvise)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(EnumDAdvise)(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    const std::string* Find(CLIPFORMAT format) const
    {
        // Registering a name again returns the same number, so this matches the format a drop
        // target registered under that name.
        if (m_hasUrl && format == (CLIPFORMAT)::RegisterClipboardFormatW(L"UniformResourceLocator"))
            return &m_url;
        if (m_hasText && format == CF_TEXT)
            return &m_text;
        return nullptr;
    }
    std::string m_url, m_text;
    bool m_hasUrl, m_hasText;
};
