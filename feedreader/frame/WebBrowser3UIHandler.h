// The document-host UI handler of the HTML item list: the feed reader's flat page with themed
// parts and form completion, and the list's script object as the page's window.external.
#pragma once

#include <atlbase.h>

#include "WebBrowserUIHandler.h"

class CWebBrowser3UIHandler : public CWebBrowserUIHandler
{
public:
    // themed, IME reconversion, form completion, flat scroll bars, no border
    enum { kItemListHostInfoFlags = 0x64084 };

    ~CWebBrowser3UIHandler() override {}

    void SetExternal(IDispatch* pExternal) { m_spExternal = pExternal; }
    IDispatch* GetExternalObject() const { return m_spExternal; }

    STDMETHOD(GetHostInfo)(DWORD* pdwFlags, DWORD* /*pdwDoubleClick*/) override
    {
        if (pdwFlags != NULL)
            *pdwFlags = kItemListHostInfoFlags;
        return S_OK;
    }
    STDMETHOD(GetExternal)(IDispatch** ppDispatch) override
    {
        if (ppDispatch == NULL)
            return E_ABORT;
        *ppDispatch = NULL;
        if (m_spExternal == NULL)
            return S_FALSE;
        return m_spExternal->QueryInterface(IID_IDispatch, (void**)ppDispatch);
    }

private:
    CComPtr<IDispatch> m_spExternal;
};
