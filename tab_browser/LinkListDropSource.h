// The drop source of a drag of a link of the link list: the left button's release drops, and so does the
// right button; escape cancels. OLE is held for the object's life.
#pragma once

#include <windows.h>
#include <ole2.h>

class CLinkListDropSource : public IDropSource
{
public:
    CLinkListDropSource();
    virtual ~CLinkListDropSource();

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(QueryContinueDrag)(BOOL fEscapePressed, DWORD grfKeyState) override;
    STDMETHOD(GiveFeedback)(DWORD dwEffect) override;

private:
    LONG m_refs;
    HRESULT m_hrOle;
};
