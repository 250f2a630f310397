// The floating browser as the other plugins reach it: AppendBrowserWindow keeps its arguments; the
// rest is not used by them. Header only: the type library's header comes from the test program
// that includes it.
#pragma once

#include <atlbase.h>
#include <atlcom.h>

#include <string>
#include <vector>

#include "PivletTypeLib.h"

namespace testkit {

// Abstract until ATL completes it: create it through CComObject, which supplies the reference
// counting and QueryInterface over the map below. The single-threaded model counts references
// without interlocking, and the recorded calls have no lock either, so the object and the test
// that reads it belong on one thread.
class ATL_NO_VTABLE CRecordingPivlet : public CComObjectRootEx<CComSingleThreadModel>, public IPivlet
{
public:
    // IPivlet derives from IDispatch, so both entries lead to the same object pointer.
    BEGIN_COM_MAP(CRecordingPivlet)
        COM_INTERFACE_ENTRY(IPivlet)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    STDMETHOD(GetTypeInfoCount)(UINT* p) override
    {
        // Zero says that there is no type information, in keeping with the refusal of GetTypeInfo.
        if (p)
            *p = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Late-bound calls are refused, so a call is recorded only when it comes through the IPivlet
    // vtable.
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // One call of AppendBrowserWindow, copied by value, so it stays readable after the caller has
    // freed its string and rectangle.
    struct Append
    {
        std::wstring url;
        ULONG seconds;
        RECT clip;
        POINT leftTop;
        LONG pageWidth;
    };
    // In the order of the calls; a repeated URL adds a further entry.
    std::vector<Append> appended;

    STDMETHOD(AppendBrowserWindow)(BSTR URL, ULONG elapseSec, struct tagRECT* prcClip, struct tagPOINT* pptLeftTop,
                                   LONG internalCX) override
    {
        // Zeroes the rectangle and the point, which keep those values when the caller passes NULL
        // for them.
        Append a = {};
        // A NULL BSTR stands for the empty string by COM convention, and std::wstring cannot be
        // built from a null pointer.
        a.url = URL != NULL ? URL : L"";
        a.seconds = elapseSec;
        if (prcClip != NULL)
            a.clip = *prcClip;
        if (pptLeftTop != NULL)
            a.leftTop = *pptLeftTop;
        a.pageWidth = internalCX;
        appended.push_back(a);
        return S_OK;
    }
    // From here on every method answers E_NOTIMPL and leaves its output arguments untouched, so a
    // caller has to look at the result before it reads them.
    STDMETHOD(get_CanAppendBrowserWindow)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(ShowBrowserWindow)(ULONG, VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(MoveBrowserWindowIndex)(ULONG, LONG) override { return E_NOTIMPL; }
    STDMETHOD(get_BrowserThrough)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_BrowserThrough)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_BrowserWindowVisible)(ULONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(HasBrowserWindowIndex)(ULONG) override { return E_NOTIMPL; }
    STDMETHOD(get_CanRegisteredNum)(ULONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_BrowserCount)(ULONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_BrowserDisplayedCount)(ULONG*) override { return E_NOTIMPL; }
    STDMETHOD(LoadBrowserList)(BSTR, VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(SaveBrowserList)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(BrowserIDToIndex)(GUID, ULONG*) override { return E_NOTIMPL; }
    STDMETHOD(UpdateInternetConnect)() override { return E_NOTIMPL; }
    STDMETHOD(ClearBrowserWindow)() override { return E_NOTIMPL; }
    STDMETHOD(DeleteBrowserWindow)(GUID*) override { return E_NOTIMPL; }
    STDMETHOD(get_DataDirectory)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(put_DataDirectory)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(get_Suspend)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_Suspend)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_FeedProcess)(VARIANT_BOOL, BWFADE*) override { return E_NOTIMPL; }
    STDMETHOD(put_FeedProcess)(VARIANT_BOOL, BWFADE) override { return E_NOTIMPL; }
    STDMETHOD(get_FadeInProcess)(BWFADE*) override { return E_NOTIMPL; }
    STDMETHOD(put_FadeInProcess)(BWFADE) override { return E_NOTIMPL; }
    STDMETHOD(get_FadeOutProcess)(BWFADE*) override { return E_NOTIMPL; }
    STDMETHOD(put_FadeOutProcess)(BWFADE) override { return E_NOTIMPL; }
    STDMETHOD(get_ClingWindowAvail)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_ClingWindowAvail)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_ClingSyncMoveKey)(unsigned short*) override { return E_NOTIMPL; }
    STDMETHOD(put_ClingSyncMoveKey)(unsigned short) override { return E_NOTIMPL; }
    STDMETHOD(get_TransparentHotKey)(unsigned short*) override { return E_NOTIMPL; }
    STDMETHOD(put_TransparentHotKey)(unsigned short) override { return E_NOTIMPL; }
    STDMETHOD(GetTransparentRegisterHotKey)(unsigned int*, unsigned int*) override { return E_NOTIMPL; }
};

} // namespace testkit
