/*
 * Implements a COM data object that offers one text in three clipboard formats. GetFormats is the
 * single list of what is offered: QueryGetData checks requests against it and EnumFormatEtc
 * enumerates it. GetData lets QueryGetData judge the request, asks the derived class for the text
 * through GetText, and copies it into a new global block as ANSI or Unicode.
 */
#include "UrlDataObjectBase.h"

#include <string.h>

#include "EnumFORMATETC.h"

// The count starts at 1, which is the creator's own reference: it is given up with Release, not
// with delete.
CUrlDataObjectBase::CUrlDataObjectBase() : m_refs(1)
{
}

CLIPFORMAT CUrlDataObjectBase::UrlFormat()
{
    // Registering a name again yields the same number within a session, so this can be called for
    // each comparison.
    return (CLIPFORMAT)::RegisterClipboardFormatW(L"UniformResourceLocator");
}

void CUrlDataObjectBase::GetFormats(FORMATETC* pFormats) const
{
    const CLIPFORMAT formats[FormatCount] = { CF_TEXT, CF_UNICODETEXT, UrlFormat() };
    for (int i = 0; i < FormatCount; ++i) {
        FORMATETC format = { formats[i], NULL, DVASPECT_CONTENT, -1, TYMED_HGLOBAL };
        pFormats[i] = format;
    }
}

STDMETHODIMP CUrlDataObjectBase::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDataObject) {
        *ppv = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUrlDataObjectBase::AddRef()
{
    return (ULONG)::InterlockedIncrement(&m_refs);
}

STDMETHODIMP_(ULONG) CUrlDataObjectBase::Release()
{
    // The result is kept in a local because m_refs is gone once the object has deleted itself.
    const LONG refs = ::InterlockedDecrement(&m_refs);
    if (refs == 0)
        delete this;
    return (ULONG)refs;
}

STDMETHODIMP CUrlDataObjectBase::QueryGetData(FORMATETC* pformatetc)
{
    if (pformatetc == NULL)
        return E_INVALIDARG;
    FORMATETC formats[FormatCount];
    GetFormats(formats);
    // The clipboard format picks the entry, and the first other field that differs picks the
    // error: a CF_TEXT request with lindex 0 gets DV_E_LINDEX, since -1 is offered.
    for (const FORMATETC& offered : formats) {
        if (offered.cfFormat != pformatetc->cfFormat)
            continue;
        if (offered.lindex != pformatetc->lindex)
            return DV_E_LINDEX;
        if (offered.tymed != pformatetc->tymed)
            return DV_E_TYMED;
        if (offered.dwAspect != pformatetc->dwAspect)
            return DV_E_DVASPECT;
        return S_OK;
    }
    return DV_E_FORMATETC;
}

STDMETHODIMP CUrlDataObjectBase::GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium)
{
    if (pmedium == NULL)
        return E_INVALIDARG;
    // Also turns away a null pformatetcIn, which the lines below read without a check.
    HRESULT hr = QueryGetData(pformatetcIn);
    if (FAILED(hr))
        return hr;
    std::wstring text;
    // An empty text counts as a failure, so a receiver does not get a block holding just a
    // terminator. The medium is left untouched on this and every other error.
    if (!GetText(pformatetcIn->cfFormat, &text) || text.empty())
        return E_UNEXPECTED;
    HGLOBAL hGlobal = NULL;
    if (pformatetcIn->cfFormat == CF_UNICODETEXT)
        hGlobal = UnicodeTextToGlobal(text);
    else if (pformatetcIn->cfFormat == CF_TEXT || pformatetcIn->cfFormat == UrlFormat())
        hGlobal = AnsiTextToGlobal(text);
    else
        return E_UNEXPECTED;
    if (hGlobal == NULL)
        return E_OUTOFMEMORY;
    pmedium->tymed = TYMED_HGLOBAL;
    pmedium->hGlobal = hGlobal;
    // With no release object, the block passes to the receiver, who frees it through
    // ReleaseStgMedium.
    pmedium->pUnkForRelease = NULL;
    return S_OK;
}

STDMETHODIMP CUrlDataObjectBase::EnumFormatEtc(DWORD, IEnumFORMATETC** ppenumFormatEtc)
{
    if (ppenumFormatEtc == NULL)
        return E_POINTER;
    CEnumFORMATETC* pEnum = new CEnumFORMATETC;
    FORMATETC formats[FormatCount];
    GetFormats(formats);
    for (const FORMATETC& format : formats)
        pEnum->Add(format);
    *ppenumFormatEtc = pEnum;
    return S_OK;
}

HGLOBAL AnsiTextToGlobal(const std::wstring& text)
{
    // The length is given without the terminator, so the count leaves it out too: "abc" gives 3,
    // and 4 bytes are allocated. An empty text gives 0 and skips the second conversion.
    const int bytes = ::WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), (int)text.size(), NULL, 0, NULL, NULL);
    HGLOBAL hGlobal = ::GlobalAlloc(GMEM_FIXED, (SIZE_T)bytes + 1);
    if (hGlobal == NULL)
        return NULL;
    char* p = static_cast<char*>(::GlobalLock(hGlobal));
    if (bytes > 0)
        ::WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), (int)text.size(), p, bytes, NULL, NULL);
    p[bytes] = '\0';
    ::GlobalUnlock(hGlobal);
    return hGlobal;
}

HGLOBAL UnicodeTextToGlobal(const std::wstring& text)
{
    // The size is in bytes and includes the terminator, which c_str() supplies to the copy: "abc"
    // takes 4 characters, 8 bytes.
    const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL hGlobal = ::GlobalAlloc(GMEM_FIXED, bytes);
    if (hGlobal == NULL)
        return NULL;
    void* p = ::GlobalLock(hGlobal);
    memcpy(p, text.c_str(), bytes);
    ::GlobalUnlock(hGlobal);
    return hGlobal;
}
