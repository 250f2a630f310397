// The compact HTML item list: the selected feed's items as a generated page of ten blocks in a
// web-browser control, with a pager above and below and no sorting. Like the HTML item list, its
// page calls back through the list's script object, which posts each call to this window.
#pragma once

#include "ItemListBroWindowT.h"

class CItemListBroMiniWindow : public CItemListBroWindowT<CItemListBroMiniWindow>
{
public:
    DECLARE_FRAME_WND_CLASS_EX(L"ItemListBroMiniWindow", 0, 0, COLOR_WINDOW)

    enum { kPerPage = 10 };

    static LPCWSTR PageFileName() { return L"listminitemp.html"; }

    BEGIN_SINK_MAP(CItemListBroMiniWindow)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_BEFORENAVIGATE2, OnBeforeNavigate2)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_DOCUMENTCOMPLETE, OnDocumentComplete)
    END_SINK_MAP()

    virtual void __stdcall OnBeforeNavigate2(IDispatch* pDisp, VARIANT* pvarURL, VARIANT* pvarFlags,
                                             VARIANT* pvarTargetFrame, VARIANT* pvarPostData, VARIANT* pvarHeaders,
                                             VARIANT_BOOL* pbCancel);

    // Builds the page (clamped) into "listminitemp.html"; loading is the caller's.
    void RenderItemList(__int64 nPage);
    CString BuildPager(int nPage, int nPages) const;
    CString BuildItemBlock(size_t nIndex) const;
};
