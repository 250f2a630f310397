#include "AboutDlg.h"

#include "FileVersion.h"
#include "Helpers.h"
#include "PluginObjects.h"

#include <shellapi.h>
#include <cwchar>
#include <vector>

namespace
{
    // A null engine, a failed call or a null result ends in an empty vector, so the caller's loop
    // adds no rows and needs no check of its own.
    std::vector<ATL::CComPtr<IUnknown>> AllPlugins(EngineApi* pEngine)
    {
        ATL::CComPtr<PluginManager> spManager;
        ATL::CComPtr<PluginCollection> spPlugins;
        if (!pEngine || FAILED(pEngine->GetPluginManager(&spManager)) || !spManager ||
            FAILED(spManager->GetPlugins(0, 0, &spPlugins)) || !spPlugins)
            return std::vector<ATL::CComPtr<IUnknown>>();
        return PluginObjects(spPlugins);
    }
}

CAboutDlg::CAboutDlg(EngineApi* pEngine) : m_spEngine(pEngine), m_hHand(nullptr), m_hLinkFont(nullptr)
{
}

CAboutDlg::~CAboutDlg()
{
    if (m_hLinkFont)
        ::DeleteObject(m_hLinkFont);
}

void CAboutDlg::InsertPluginColumns(HWND hwndList)
{
    // The position in this table is the column index, and OnInitDialog writes its cells by the
    // same numbers: 0 name, 1 description, 2 version, 3 boot time. Reordering rows here means
    // changing those numbers too, and the loop bound must match the row count.
    static const struct { UINT text; int width; int format; } columns[] = {
        { IDS_COLUMN_NAME, 90, LVCFMT_LEFT }, { IDS_COLUMN_DESCRIPTION, 180, LVCFMT_LEFT },
        { IDS_COLUMN_VERSION, 60, LVCFMT_LEFT }, { IDS_COLUMN_BOOT, 60, LVCFMT_RIGHT },
    };
    for (int i = 0; i < 4; ++i)
    {
        std::wstring text = LoadResourceText(columns[i].text);
        LVCOLUMNW column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = columns[i].format;
        column.cx = columns[i].width;
        column.pszText = const_cast<LPWSTR>(text.c_str());
        column.iSubItem = i;
        ::SendMessageW(hwndList, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
}

std::wstring CAboutDlg::ReadDescription(REFCLSID clsid)
{
    // OnInitDialog passes whatever GetClassID reported; a null class id names no plugin, so the
    // registry isn't searched for it.
    if (IsEqualCLSID(clsid, CLSID_NULL))
        return std::wstring();
    ATL::CRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, L"Software\\Tolmarch\\Corvana\\Plugin", KEY_READ) != ERROR_SUCCESS)
        return std::wstring();
    // A GUID in braces takes 38 characters plus the terminator, 39 in all, so 40 is enough. The
    // braced text is the name of the subkey.
    wchar_t name[40] = {};
    if (!::StringFromGUID2(clsid, name, 40))
        return std::wstring();
    ATL::CRegKey sub;
    if (sub.Open(key, name, KEY_READ) != ERROR_SUCCESS)
        return std::wstring();
    std::vector<wchar_t> text(1025, L'\0');
    // The size goes in as characters, not bytes, and includes the terminator. A description over
    // 1024 characters makes the query fail and reads as empty rather than being cut short.
    ULONG chars = 1025;
    if (sub.QueryStringValue(L"Description", text.data(), &chars) != ERROR_SUCCESS)
        return std::wstring();
    text[1024] = L'\0';
    return std::wstring(text.data());
}

std::wstring CAboutDlg::FormatVersion(const WORD version[4])
{
    wchar_t text[64];
    std::swprintf(text, 64, L"%d.%d.%d.%d", version[0], version[1], version[2], version[3]);
    return text;
}

std::wstring CAboutDlg::FormatBootTime(DWORD ms)
{
    wchar_t text[32];
    std::swprintf(text, 32, L"%dms", static_cast<int>(ms));
    return text;
}

std::wstring CAboutDlg::VersionLine(const WORD program[4], const WORD engine[4])
{
    const std::wstring format = LoadResourceText(IDS_VERSION_FORMAT);
    // The format comes from a resource and may consume at most eight integers, program first and
    // engine second. Eight WORDs print at most 40 digits, so 128 spare characters hold them.
    std::vector<wchar_t> text(format.size() + 128, L'\0');
    std::swprintf(text.data(), text.size(), format.c_str(), program[0], program[1], program[2], program[3],
                  engine[0], engine[1], engine[2], engine[3]);
    return std::wstring(text.data());
}

std::wstring CAboutDlg::LegalNotice(LPCWSTR modulePath)
{
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(modulePath, &handle);
    if (size == 0)
        return std::wstring();
    std::vector<BYTE> data(size);
    if (!::GetFileVersionInfoW(modulePath, 0, size, data.data()))
        return std::wstring();
    // With language 0x0409 and code page 1252 (0x04e4) the query becomes
    // \StringFileInfo\040904e4\LegalCopyright.
    wchar_t block[80];
    std::swprintf(block, 80, L"\\StringFileInfo\\%04x%04x\\LegalCopyright",
                  static_cast<unsigned>(::GetUserDefaultLangID()), static_cast<unsigned>(::GetACP()));
    const wchar_t* const queries[] = { block, L"\\StringFileInfo\\000004b0\\LegalCopyright" };
    for (const wchar_t* query : queries)
    {
        // On success the value points into the data buffer, so it is copied into a string before
        // that buffer goes away.
        LPVOID value = nullptr;
        UINT len = 0;
        if (::VerQueryValueW(data.data(), query, &value, &len) && value && len > 0)
            return std::wstring(static_cast<LPCWSTR>(value));
    }
    return std::wstring();
}

LRESULT CAboutDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    m_hHand = ::LoadCursorW(nullptr, IDC_HAND);

    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // Both versions start at zero, so without an engine its part shows as 0.0.0.0.
    WORD program[4] = {};
    ReadFileVersion(path, program);
    WORD engine[4] = {};
    if (m_spEngine)
        m_spEngine->GetVersion(engine);
    SetDlgItemText(IDC_VERSION, VersionLine(program, engine).c_str());
    SetDlgItemText(IDC_LEGAL, LegalNotice(path).c_str());

    HWND hwndLink = GetDlgItem(IDC_LINK1);
    // A control that uses the system font answers null here; the default GUI font then supplies
    // the face and size to underline.
    HFONT hFont = reinterpret_cast<HFONT>(::SendMessageW(hwndLink, WM_GETFONT, 0, 0));
    LOGFONTW lf = {};
    if (!hFont || !::GetObjectW(hFont, sizeof(lf), &lf))
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    lf.lfUnderline = TRUE;
    m_hLinkFont = ::CreateFontIndirectW(&lf);
    if (m_hLinkFont)
    {
        ::SendMessageW(GetDlgItem(IDC_LINK1), WM_SETFONT, reinterpret_cast<WPARAM>(m_hLinkFont), FALSE);
        ::SendMessageW(GetDlgItem(IDC_LINK2), WM_SETFONT, reinterpret_cast<WPARAM>(m_hLinkFont), FALSE);
    }

    HWND hwndList = GetDlgItem(IDC_PLUGINLIST);
    InsertPluginColumns(hwndList);

    ATL::CComPtr<PluginManager> spManager;
    if (m_spEngine)
        m_spEngine->GetPluginManager(&spManager);
    // Advances only after a successful insert, so skipped plugins leave no gaps.
    int row = 0;
    for (const ATL::CComPtr<IUnknown>& spObject : AllPlugins(m_spEngine))
    {
        ATL::CComPtr<ICorvanaPlugin> spPlugin;
        if (FAILED(spObject->QueryInterface(IID_ICorvanaPlugin, reinterpret_cast<void**>(&spPlugin))) || !spPlugin)
            continue;
        PluginInfo info = {};
        spPlugin->GetPluginInfo(&info);
        info.name[255] = L'\0';

        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = info.name;
        // The cells below use the returned index, since the list itself decides where a row lands.
        const int index = static_cast<int>(::SendMessageW(hwndList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (index < 0)
            continue;
        ++row;

        ATL::CComPtr<IPersist> spPersist;
        // A plugin without IPersist keeps its row but gets no description text.
        CLSID clsid = CLSID_NULL;
        if (SUCCEEDED(spObject->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&spPersist))) && spPersist &&
            SUCCEEDED(spPersist->GetClassID(&clsid)))
            SetListViewCellText(hwndList, index, 1, ReadDescription(clsid).c_str());
        SetListViewCellText(hwndList, index, 2, FormatVersion(info.fileVersion).c_str());
        DWORD boot = 0;
        if (spManager)
            spManager->get_BootTime(spPlugin, &boot);
        SetListViewCellText(hwndList, index, 3, FormatBootTime(boot).c_str());
    }
    return TRUE;
}

LRESULT CAboutDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (m_hLinkFont)
    {
        ::DeleteObject(m_hLinkFont);
        // Cleared so that the destructor doesn't delete the same font again.
        m_hLinkFont = nullptr;
    }
    // Leaves the message to default processing as well.
    bHandled = FALSE;
    return 0;
}

bool CAboutDlg::IsLink(HWND hwnd) const
{
    return hwnd && (hwnd == ::GetDlgItem(m_hWnd, IDC_LINK1) || hwnd == ::GetDlgItem(m_hWnd, IDC_LINK2));
}

LRESULT CAboutDlg::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (!IsLink(reinterpret_cast<HWND>(lParam)))
    {
        bHandled = FALSE;
        return 0;
    }
    HDC hdc = reinterpret_cast<HDC>(wParam);
    ::SetTextColor(hdc, RGB(0, 0, 255));
    ::SetBkMode(hdc, TRANSPARENT);
    // A stock brush needs no deletion, and the null one paints nothing behind the link text.
    return reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
}

LRESULT CAboutDlg::OnSetCursor(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (IsLink(reinterpret_cast<HWND>(wParam)) && m_hHand)
    {
        ::SetCursor(m_hHand);
        // TRUE ends the processing, so the default handling doesn't put another cursor back.
        return TRUE;
    }
    bHandled = FALSE;
    return 0;
}

LRESULT CAboutDlg::OnCloseCmd(WORD, WORD wID, HWND, BOOL&)
{
    // The button's id becomes the dialog's result, IDOK or IDCANCEL.
    EndDialog(wID);
    return 0;
}

LRESULT CAboutDlg::OnLinkClicked(WORD, WORD, HWND hWndCtl, BOOL&)
{
    // The control's visible text is itself the target to open, so changing the label changes where
    // the link leads. An empty label opens nothing.
    const int len = ::GetWindowTextLengthW(hWndCtl);
    std::vector<wchar_t> text(static_cast<size_t>(len) + 1, L'\0');
    ::GetWindowTextW(hWndCtl, text.data(), len + 1);
    if (text[0])
        ::ShellExecuteW(m_hWnd, L"open", text.data(), nullptr, nullptr, SW_SHOWNORMAL);
    return 0;
}
