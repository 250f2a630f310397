// The HTML item list of the right pane: the selected feed's items as a generated page in a
// web-browser control, with a pager, a sort selector and one block per item. The page calls back
// through its window.external, the list's script object, which posts each call to this window.
#pragma once

#include "ItemListBroWindowT.h"

class CItemListBroWindow
    : public CItemListBroWindowT<CItemListBroWindow>
{
public:
    typedef CItemListBroWindowT<CItemListBroWindow> _listBase;
    DECLARE_FRAME_WND_CLASS_EX(L"ItemListBroWindow", 0, 0, COLOR_WINDOW)

    enum { SortDateDescending = 0, SortDateAscending = 1, SortStateDescending = 2, SortStateAscending = 3 };

    static LPCWSTR PageFileName() { return L"listtemp.html"; }

    BEGIN_MSG_MAP(CItemListBroWindow)
        MESSAGE_HANDLER(WM_APP_SORTITEMLIST, OnSortItemList)
        CHAIN_MSG_MAP(_listBase)
    ALT_MSG_MAP(1)
        CHAIN_MSG_MAP_ALT(_listBase, 1)
    ALT_MSG_MAP(2)
        CHAIN_MSG_MAP_ALT(_listBase, 2)
    END_MSG_MAP()

    BEGIN_SINK_MAP(CItemListBroWindow)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_BEFORENAVIGATE2, OnBeforeNavigate2)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_NEWWINDOW2, OnNewWindow2)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_NEWWINDOW3, OnNewWindow3)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_DOCUMENTCOMPLETE, OnDocumentComplete)
    END_SINK_MAP()

    virtual void __stdcall OnBeforeNavigate2(IDispatch* pDisp, VARIANT* pvarURL, VARIANT* pvarFlags,
                                             VARIANT* pvarTargetFrame, VARIANT* pvarPostData, VARIANT* pvarHeaders,
                                             VARIANT_BOOL* pbCancel);
    // The page gets no new window.
    void __stdcall OnNewWindow2(IDispatch** ppDisp, VARIANT_BOOL* pbCancel);
    void __stdcall OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* pbCancel, DWORD dwFlags, BSTR bstrUrlContext,
                                BSTR bstrUrl);
    // Replaces the shown page with its XML data island (the page script's "XMLDocument")
    // rendered by the stylesheet "ITEMLIST.XSL". No event of the control reaches it.
    virtual void __stdcall OnTransformDocument(IDispatch* pDisp, VARIANT* pvarURL);
    // Whether the text is well-formed markup as the content of one element.
    static bool IsWellFormedFragment(LPCWSTR pszText);

    LRESULT OnSortItemList(UINT, WPARAM, LPARAM, BOOL&);

    // Builds the page (clamped) into "listtemp.html"; loading is the caller's.
    void RenderItemList(__int64 nPage);
    // Sorts the copied items by the selected order; equal keys keep the feed's order.
    void OrderList();
    CString BuildSortSelector();
    CString BuildPager(int nPage, int nPages) const;
    CString BuildItemBlock(size_t nIndex) const;

    int GetSortIndex() const { return m_nSortIndex; }

private:
    // Rows and columns of a page as the settings give them, at least 1 each.
    int PageRows() const;
    int PageColumns() const;

    int m_nSortIndex = 0;
    bool m_bTransforming = false;
};
