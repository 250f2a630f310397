/*
 * Lists the engine's plugins with a check box each and passes changed boxes to the plugin manager
 * on OK. OnInitDialog adds a row for each record it can read and keeps the class ids in
 * m_rowClsids, in row order. OnOK reads the records afresh and uses that vector to find the row of
 * each, so the vector and the list must stay in step. Cancelling changes nothing.
 */
#include "PluginMngrDlg.h"

#include "AboutDlg.h"
#include "Helpers.h"

#include <string>

namespace
{
    bool IsChecked(HWND hwndList, int row)
    {
        // The list view keeps the state image index in bits 12 to 15. For check boxes, index 1 is
        // the clear box and 2 the ticked one, so a ticked row yields 0x2000, and 0x2000 >> 12 is
        // 2.
        const UINT state = static_cast<UINT>(::SendMessageW(hwndList, LVM_GETITEMSTATE, static_cast<WPARAM>(row),
                                                            LVIS_STATEIMAGEMASK));
        return (state >> 12) == 2;
    }

    void SetChecked(HWND hwndList, int row, bool checked)
    {
        LVITEMW item = {};
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
        ::SendMessageW(hwndList, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
}

CPluginMngrDlg::CPluginMngrDlg(EngineApi* pEngine) : m_spEngine(pEngine)
{
}

int CPluginMngrDlg::FindRow(REFCLSID clsid) const
{
    for (size_t i = 0; i < m_rowClsids.size(); ++i)
    {
        if (IsEqualCLSID(m_rowClsids[i], clsid))
            return static_cast<int>(i);
    }
    return -1;
}

LRESULT CPluginMngrDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HWND hwndList = GetDlgItem(IDC_PLUGINLIST);
    ::SendMessageW(hwndList, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    CAboutDlg::InsertPluginColumns(hwndList);
    m_rowClsids.clear();

    ATL::CComPtr<PluginManager> spManager;
    DWORD count = 0;
    if (!m_spEngine || FAILED(m_spEngine->GetPluginManager(&spManager)) || !spManager ||
        FAILED(spManager->GetCount(&count)))
        return TRUE;

    for (DWORD i = 0; i < count; ++i)
    {
        PluginRecord record = {};
        if (FAILED(spManager->GetRecord(i, &record)))
            continue;
        // Guarantees a terminator before the name is used as a C string; a longer name is cut to
        // 255 characters.
        record.info.name[255] = L'\0';
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(m_rowClsids.size());
        item.pszText = record.info.name;
        const int row = static_cast<int>(::SendMessageW(hwndList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (row < 0)
            continue;
        // The class id goes in at the row the list reports, not simply at the end, so the two stay
        // aligned even if the list places the item elsewhere.
        m_rowClsids.insert(m_rowClsids.begin() + row, record.clsid);
        SetListViewCellText(hwndList, row, 1, CAboutDlg::ReadDescription(record.clsid).c_str());
        SetListViewCellText(hwndList, row, 2, CAboutDlg::FormatVersion(record.info.fileVersion).c_str());
        SetListViewCellText(hwndList, row, 3, CAboutDlg::FormatBootTime(record.bootTime).c_str());
        SetChecked(hwndList, row, record.enabled != 0);
    }
    return TRUE;
}

LRESULT CPluginMngrDlg::OnOK(WORD, WORD, HWND, BOOL&)
{
    HWND hwndList = GetDlgItem(IDC_PLUGINLIST);
    bool changed = false;
    ATL::CComPtr<PluginManager> spManager;
    DWORD count = 0;
    if (m_spEngine && SUCCEEDED(m_spEngine->GetPluginManager(&spManager)) && spManager &&
        SUCCEEDED(spManager->GetCount(&count)))
    {
        for (DWORD i = 0; i < count; ++i)
        {
            PluginRecord record = {};
            if (FAILED(spManager->GetRecord(i, &record)))
                continue;
            // Matching is by class id because a record skipped in OnInitDialog makes manager
            // indexes and rows differ. A plugin without a row keeps its setting.
            const int row = FindRow(record.clsid);
            if (row < 0)
                continue;
            const bool checked = IsChecked(hwndList, row);
            // Any non-zero enabled value counts as ticked. Only real differences reach the
            // manager, and without one the dialog closes with no message.
            if (checked == (record.enabled != 0))
                continue;
            spManager->SetPluginEnabledByClsid(record.clsid, checked ? VARIANT_TRUE : VARIANT_FALSE);
            changed = true;
        }
    }
    if (changed)
        ::MessageBoxW(m_hWnd, LoadResourceText(IDS_PLUGIN_RESTART).c_str(), LoadResourceText(IDS_PLUGIN_MANAGER).c_str(),
                      MB_ICONINFORMATION);
    EndDialog(IDOK);
    return 0;
}

LRESULT CPluginMngrDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    EndDialog(IDCANCEL);
    return 0;
}
