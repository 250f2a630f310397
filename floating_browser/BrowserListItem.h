// What a window of this module offers the list file's readers and writers, beside IBrowserWnd.
#pragma once

#include <windows.h>
#include <msxml2.h>

// {3C9A7E51-6D0B-4F2A-8E47-B15D0C92A6F3}
static const IID IID_IBrowserListItem = { 0x3c9a7e51, 0x6d0b, 0x4f2a, { 0x8e, 0x47, 0xb1, 0x5d, 0x0c, 0x92, 0xa6, 0xf3 } };

struct IBrowserListItem : public IUnknown
{
    // The window's "browser" element, made in the document and not attached; the full form adds
    // the identity, the position and the TopMost and Show params.
    virtual HRESULT STDMETHODCALLTYPE WriteXmlElement(IXMLDOMDocument* pDoc, IXMLDOMElement** ppElement,
                                                      BOOL fFull) = 0;
    // Applies a "browser" element to the window; E_POINTER for NULL, a failure when a value could
    // not be read for want of memory (the window is then not to be kept), else S_OK.
    virtual HRESULT STDMETHODCALLTYPE ReadXmlElement(IXMLDOMElement* pElement) = 0;
    // The full element with new texts in place of the window's own (NULL keeps one), the window
    // left as it is: what a list would hold once the texts were set.
    virtual HRESULT STDMETHODCALLTYPE WriteChangedXmlElement(IXMLDOMDocument* pDoc, IXMLDOMElement** ppElement,
                                                             LPCWSTR pszName, LPCWSTR pszURL, LPCWSTR pszHTML) = 0;
    // Whether the plugin's list, as its stop writes it, stays within the size a list is read with
    // the window's texts changed so (NULL keeps one): S_OK, E_LIST_TOO_LARGE, S_FALSE when the
    // window is in no list the plugin writes, or a failure when it cannot be told.
    virtual HRESULT STDMETHODCALLTYPE CheckListWithTexts(LPCWSTR pszName, LPCWSTR pszURL, LPCWSTR pszHTML) = 0;
};
