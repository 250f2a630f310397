// The option sheet's "Detailed Item List " page: how many items the HTML item list shows per
// page; the social bookmark texts pass through it unchanged.
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlwin.h>
#include <atldlgs.h>
#include <atlframe.h>

#include "DrawButton.h"
#include "resource.h"

class CPropItemDetailListPage
    : public CPropertyPageImpl<CPropItemDetailListPage>
    , public COwnerDraw<CPropItemDetailListPage>
    , public CDrawButton
{
public:
    enum { IDD = IDD_PROP_ITEMDETAILLIST };

    CPropItemDetailListPage() : m_nRows(5), m_nColumns(1) {}

    CString GetSbName() const { return m_strSbName; }
    void SetSbName(LPCWSTR psz) { m_strSbName = psz; }
    CString GetSbUrl() const { return m_strSbUrl; }
    void SetSbUrl(LPCWSTR psz) { m_strSbUrl = psz; }
    CString GetSbUrlParamName() const { return m_strSbUrlParamName; }
    void SetSbUrlParamName(LPCWSTR psz) { m_strSbUrlParamName = psz; }
    CString GetSbTitleParamName() const { return m_strSbTitleParamName; }
    void SetSbTitleParamName(LPCWSTR psz) { m_strSbTitleParamName = psz; }
    int GetPageRows() const { return m_nRows; }
    void SetPageRows(int n) { m_nRows = n; }
    int GetPageColumns() const { return m_nColumns; }
    void SetPageColumns(int n) { m_nColumns = n; }

    BEGIN_MSG_MAP(CPropItemDetailListPage)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        CHAIN_MSG_MAP(CPropertyPageImpl<CPropItemDetailListPage>)
        CHAIN_MSG_MAP(COwnerDraw<CPropItemDetailListPage>)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    BOOL OnApply();
    // The page has no owner-drawn control of its own.
    void DrawItem(LPDRAWITEMSTRUCT) {}

private:
    CString m_strSbName;
    CString m_strSbUrl;
    CString m_strSbUrlParamName;
    CString m_strSbTitleParamName;
    int m_nRows;
    int m_nColumns;
};
