// The ordered list of floating browser windows: the plugin's own, and the ones a list file is
// read into.
#pragma once

#include <atlbase.h>
#include <atlcom.h>

#include <memory>

#include "DispCollection.h"
#include "PivletShared.h"
#include "PivletModule.h"

class ATL_NO_VTABLE CBrowserWndCollection
    : public CComObjectRootEx<CComSingleThreadModel>
    , public CComCoClass<CBrowserWndCollection, &CLSID_CBrowserWndCollection>
    , public CDispCollection<IDispatchImpl<IBrowserWndCollection, &IID_IBrowserWndCollection, &LIBID_Pivlet, 1, 0>,
                             IBrowserWnd>
{
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_BROWSERWNDCOLLECTION)
    DECLARE_NOT_AGGREGATABLE(CBrowserWndCollection)

    BEGIN_COM_MAP(CBrowserWndCollection)
        COM_INTERFACE_ENTRY(IBrowserWndCollection)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    STDMETHOD(ChangeBrowserThrough)() override;
    STDMETHOD(BrowserIDToIndex)(GUID id, ULONG* pIndex) override;
    STDMETHOD(clear)() override;
    STDMETHOD(remove)(GUID* id) override;
    STDMETHOD(closeAll)() override;
    STDMETHOD(clearWithClose)() override;

    typedef CDispCollection<IDispatchImpl<IBrowserWndCollection, &IID_IBrowserWndCollection, &LIBID_Pivlet, 1, 0>,
                            IBrowserWnd>
        CollectionBase;
    STDMETHOD(add)(IBrowserWnd* pElement) override;

    // Moves the element at index to index + move, the others closing the gap.
    bool MoveElement(ULONG index, LONG move);
    // The plugin's own collection: every change is told to the record its windows read.
    void PublishTo(std::shared_ptr<CPivletShared> spShared);
    void FinalRelease();

private:
    void Publish();

    std::shared_ptr<CPivletShared> m_spShared;
};
