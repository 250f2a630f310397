// The command target that a module's ActiveX host windows add to their COM map, so that a script
// error on a hosted page raises no dialog: the error is read, dropped, and reported as handled.
// No state of its own; the floating and tab browsers compile it into their hosts as well.
//
//   class CMyHostWindow : public CAxHostWindow, public IScriptErrorCommandTargetImpl<CMyHostWindow>
//   { BEGIN_COM_MAP(CMyHostWindow) COM_INTERFACE_ENTRY(IOleCommandTarget)
//     COM_INTERFACE_ENTRY_CHAIN(CAxHostWindow) END_COM_MAP() };
#pragma once

#include <atlbase.h>

#include <docobj.h>
#include <mshtml.h>

// The document host's command group, in which the control asks whether to show a script error.
inline const GUID CGID_DocHostCommandHandler = {
    0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};

#ifndef OLECMDID_SHOWSCRIPTERROR
#define OLECMDID_SHOWSCRIPTERROR 40
#endif

template <class T>
class ATL_NO_VTABLE IScriptErrorCommandTargetImpl : public IOleCommandTarget
{
public:
    STDMETHOD(QueryStatus)(const GUID* /*pguidCmdGroup*/, ULONG /*cCmds*/, OLECMD* /*prgCmds*/,
                           OLECMDTEXT* /*pCmdText*/) override
    {
        return E_FAIL;
    }

    STDMETHOD(Exec)(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD /*nCmdexecopt*/, VARIANT* pvaIn,
                    VARIANT* pvaOut) override
    {
        if (pguidCmdGroup == NULL || !IsEqualGUID(*pguidCmdGroup, CGID_DocHostCommandHandler))
            return OLECMDERR_E_UNKNOWNGROUP;
        if (nCmdID == OLECMDID_SHOWSCRIPTERROR) return OnShowScriptError(pvaIn, pvaOut);
        return OLECMDERR_E_NOTSUPPORTED;
    }

    // Reads the error's details from the page's current event and lets the page's scripts go on.
    HRESULT OnShowScriptError(VARIANT* pvaIn, VARIANT* pvaOut)
    {
        if (pvaIn != NULL && (pvaIn->vt == VT_UNKNOWN || pvaIn->vt == VT_DISPATCH))
        {
            CComQIPtr<IHTMLDocument2> spDoc(pvaIn->punkVal);
            CComPtr<IHTMLWindow2> spWindow;
            CComPtr<IHTMLEventObj> spEvent;
            if (spDoc != NULL && SUCCEEDED(spDoc->get_parentWindow(&spWindow)) && spWindow != NULL &&
                SUCCEEDED(spWindow->get_event(&spEvent)) && spEvent != NULL)
            {
                static const LPCWSTR names[] = {L"errorLine", L"errorCharacter", L"errorCode", L"errorMessage",
                                                L"errorUrl"};
                for (LPCWSTR name : names)
                {
                    DISPID dispid = DISPID_UNKNOWN;
                    LPOLESTR pName = const_cast<LPOLESTR>(name);
                    if (FAILED(spEvent->GetIDsOfNames(IID_NULL, &pName, 1, LOCALE_SYSTEM_DEFAULT, &dispid))) continue;
                    DISPPARAMS noArgs = {NULL, NULL, 0, 0};
                    CComVariant value;
                    spEvent->Invoke(dispid, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET, &noArgs, &value,
                                    NULL, NULL);
                    value.Clear();
                }
            }
        }
        if (pvaOut != NULL)
        {
            ::VariantClear(pvaOut);
            pvaOut->vt = VT_BOOL;
            pvaOut->boolVal = VARIANT_TRUE;
        }
        return S_OK;
    }
};
