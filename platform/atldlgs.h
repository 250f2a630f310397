// Dialogs of the WTL-style layer: the common dialogs (open and save file, browse for folder,
// colour) and property sheets with their pages.
#pragma once

#include <atlapp.h>
#include <atlwin.h>
#include <commctrl.h>
#include <commdlg.h>
#include <prsht.h>
#include <shlobj.h>

#include <vector>

namespace WTL {

/////////////////////////////////////////////////////////////////////////////
// CFileDialogImpl / CFileDialog: the system's open-file or save-file dialog over m_ofn.
//
// The filter is a list of NUL-terminated texts (description, pattern, ...) ending in an empty one,
// passed through as it is. The file name goes to m_szFileName unless the caller points
// m_ofn.lpstrFile/nMaxFile at a buffer of its own; m_ofn.lStructSize may be set to the size of an
// older form of the record. nFilterIndex holds the chosen filter after OK.

template <class T>
class CFileDialogImpl
{
public:
    OPENFILENAME m_ofn;
    BOOL m_bOpenFileDialog;
    TCHAR m_szFileTitle[_MAX_FNAME];
    TCHAR m_szFileName[MAX_PATH];

    CFileDialogImpl(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = NULL, LPCTSTR lpszFileName = NULL,
                    DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = NULL,
                    HWND hWndParent = NULL)
        : m_bOpenFileDialog(bOpenFileDialog)
    {
        ::ZeroMemory(&m_ofn, sizeof(m_ofn));
        m_szFileTitle[0] = 0;
        m_szFileName[0] = 0;
        m_ofn.lStructSize = sizeof(m_ofn);
        m_ofn.hwndOwner = hWndParent;
        m_ofn.hInstance = ModuleHelper::GetResourceInstance();
        m_ofn.lpstrFile = m_szFileName;
        m_ofn.nMaxFile = MAX_PATH;
        m_ofn.lpstrFileTitle = m_szFileTitle;
        m_ofn.nMaxFileTitle = _MAX_FNAME;
        m_ofn.lpstrDefExt = lpszDefExt;
        m_ofn.lpstrFilter = lpszFilter;
        m_ofn.Flags = dwFlags | OFN_EXPLORER;
        if (lpszFileName != NULL)
            ::lstrcpyn(m_szFileName, lpszFileName, MAX_PATH);
    }

    // IDOK with the chosen name in the file buffer, IDCANCEL when the user cancels (or the dialog
    // fails; CommDlgExtendedError tells which).
    INT_PTR DoModal(HWND hWndParent = ::GetActiveWindow())
    {
        if (m_ofn.hwndOwner == NULL)
            m_ofn.hwndOwner = hWndParent;
        BOOL bRet = m_bOpenFileDialog ? ::GetOpenFileName(&m_ofn) : ::GetSaveFileName(&m_ofn);
        return bRet ? IDOK : IDCANCEL;
    }

    LPCTSTR GetFilePath() const { return m_ofn.lpstrFile; }
    LPCTSTR GetFileTitle() const { return m_ofn.lpstrFileTitle; }
};

class CFileDialog : public CFileDialogImpl<CFileDialog>
{
public:
    CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = NULL, LPCTSTR lpszFileName = NULL,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = NULL,
                HWND hWndParent = NULL)
        : CFileDialogImpl<CFileDialog>(bOpenFileDialog, lpszDefExt, lpszFileName, dwFlags, lpszFilter, hWndParent)
    {
    }
};

/////////////////////////////////////////////////////////////////////////////
// CFolderDialogImpl / CFolderDialog: the shell's browse-for-folder dialog over m_bi.

template <class T>
class CFolderDialogImpl
{
public:
    BROWSEINFO m_bi;
    LPCTSTR m_lpstrInitialFolder;
    LPITEMIDLIST m_pidlSelected;
    HWND m_hWnd;   // the dialog while it is shown
    TCHAR m_szFolderDisplayName[MAX_PATH];
    TCHAR m_szFolderPath[MAX_PATH];

    CFolderDialogImpl(HWND hWndParent = NULL, LPCTSTR lpstrTitle = NULL, UINT uFlags = BIF_RETURNONLYFSDIRS)
        : m_lpstrInitialFolder(NULL), m_pidlSelected(NULL), m_hWnd(NULL)
    {
        ::ZeroMemory(&m_bi, sizeof(m_bi));
        m_bi.hwndOwner = hWndParent;
        m_bi.pidlRoot = NULL;
        m_bi.pszDisplayName = m_szFolderDisplayName;
        m_bi.lpszTitle = lpstrTitle;
        m_bi.ulFlags = uFlags;
        m_bi.lpfn = BrowseCallbackProc;
        m_bi.lParam = (LPARAM)static_cast<T*>(this);
        m_szFolderPath[0] = 0;
        m_szFolderDisplayName[0] = 0;
    }
    ~CFolderDialogImpl() { ::CoTaskMemFree(m_pidlSelected); }
    CFolderDialogImpl(const CFolderDialogImpl&) = delete;
    CFolderDialogImpl& operator=(const CFolderDialogImpl&) = delete;

    // IDOK with the folder in m_szFolderPath (empty for a folder outside the file system) and its
    // item list in m_pidlSelected; IDCANCEL leaves both as they were.
    INT_PTR DoModal(HWND hWndParent = ::GetActiveWindow())
    {
        if (m_bi.hwndOwner == NULL)
            m_bi.hwndOwner = hWndParent;
        LPITEMIDLIST pidl = ::SHBrowseForFolder(&m_bi);
        if (pidl == NULL)
            return IDCANCEL;
        ::CoTaskMemFree(m_pidlSelected);
        m_pidlSelected = pidl;
        if (!::SHGetPathFromIDList(pidl, m_szFolderPath))
            m_szFolderPath[0] = 0;
        return IDOK;
    }

    // The folder selected when the dialog opens.
    void SetInitialFolder(LPCTSTR lpstrInitialFolder) { m_lpstrInitialFolder = lpstrInitialFolder; }

    LPCTSTR GetFolderPath() const { return m_szFolderPath; }
    LPCTSTR GetFolderDisplayName() const { return m_szFolderDisplayName; }
    LPCITEMIDLIST GetSelectedItem() const { return m_pidlSelected; }

    // Operations while the dialog is shown (from the overridables).
    void SetSelection(LPCTSTR lpstrPath) { ::SendMessage(m_hWnd, BFFM_SETSELECTION, TRUE, (LPARAM)lpstrPath); }
    void SetStatusText(LPCTSTR lpstrText) { ::SendMessage(m_hWnd, BFFM_SETSTATUSTEXT, 0, (LPARAM)lpstrText); }
    void EnableOK(BOOL bEnable = TRUE) { ::SendMessage(m_hWnd, BFFM_ENABLEOK, 0, bEnable); }

    // Overridables
    void OnInitialized()
    {
        if (m_lpstrInitialFolder != NULL)
            SetSelection(m_lpstrInitialFolder);
    }
    void OnSelChanged(LPITEMIDLIST /*pItemIDList*/) {}
    int OnValidateFailed(LPCTSTR /*lpstrFolderPath*/) { return 1; }   // nonzero keeps the dialog open

    static int CALLBACK BrowseCallbackProc(HWND hWnd, UINT uMsg, LPARAM lParam, LPARAM lpData)
    {
        T* pT = (T*)lpData;
        if (pT == NULL)
            return 0;
        pT->m_hWnd = hWnd;
        int nRet = 0;
        switch (uMsg) {
        case BFFM_INITIALIZED:
            pT->OnInitialized();
            break;
        case BFFM_SELCHANGED:
            pT->OnSelChanged((LPITEMIDLIST)lParam);
            break;
        case BFFM_VALIDATEFAILED:
            nRet = pT->OnValidateFailed((LPCTSTR)lParam);
            break;
        default:
            break;
        }
        return nRet;
    }
};

class CFolderDialog : public CFolderDialogImpl<CFolderDialog>
{
public:
    CFolderDialog(HWND hWndParent = NULL, LPCTSTR lpstrTitle = NULL, UINT uFlags = BIF_RETURNONLYFSDIRS)
        : CFolderDialogImpl<CFolderDialog>(hWndParent, lpstrTitle, uFlags)
    {
    }
};

/////////////////////////////////////////////////////////////////////////////
// CColorDialogImpl / CColorDialog: the system's colour dialog over m_cc. The sixteen custom
// colours are shared by every colour dialog of the module.

template <class T>
class CColorDialogImpl
{
public:
    CHOOSECOLOR m_cc;

    CColorDialogImpl(COLORREF clrInit = 0, DWORD dwFlags = 0, HWND hWndParent = NULL)
    {
        ::ZeroMemory(&m_cc, sizeof(m_cc));
        m_cc.lStructSize = sizeof(m_cc);
        m_cc.hwndOwner = hWndParent;
        m_cc.lpCustColors = GetCustomColors();
        m_cc.Flags = dwFlags;
        if (clrInit != 0) {
            m_cc.rgbResult = clrInit;
            m_cc.Flags |= CC_RGBINIT;
        }
    }

    // IDOK with the chosen colour in m_cc.rgbResult; IDCANCEL leaves it as it was.
    INT_PTR DoModal(HWND hWndParent = ::GetActiveWindow())
    {
        if (m_cc.hwndOwner == NULL)
            m_cc.hwndOwner = hWndParent;
        COLORREF clrBefore = m_cc.rgbResult;
        if (!::ChooseColor(&m_cc)) {
            m_cc.rgbResult = clrBefore;
            return IDCANCEL;
        }
        return IDOK;
    }

    COLORREF GetColor() const { return m_cc.rgbResult; }
    void SetColor(COLORREF clr)
    {
        m_cc.rgbResult = clr;
        m_cc.Flags |= CC_RGBINIT;
    }

    static COLORREF* GetCustomColors()
    {
        static COLORREF rgbCustomColors[16] = {
            RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
            RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
            RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
            RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
        };
        return rgbCustomColors;
    }
};

class CColorDialog : public CColorDialogImpl<CColorDialog>
{
public:
    CColorDialog(COLORREF clrInit = 0, DWORD dwFlags = 0, HWND hWndParent = NULL)
        : CColorDialogImpl<CColorDialog>(clrInit, dwFlags, hWndParent)
    {
    }
};

/////////////////////////////////////////////////////////////////////////////
// CPropertySheetWindow: a property sheet's messages.

class CPropertySheetWindow : public ATL::CWindow
{
public:
    CPropertySheetWindow(HWND hWnd = NULL) : ATL::CWindow(hWnd) {}
    CPropertySheetWindow& operator=(HWND hWnd)
    {
        m_hWnd = hWnd;
        return *this;
    }

    int GetPageCount() const
    {
        HWND hWndTabCtrl = GetTabControl();
        return hWndTabCtrl != NULL ? (int)::SendMessage(hWndTabCtrl, TCM_GETITEMCOUNT, 0, 0) : 0;
    }
    HWND GetActivePage() const { return (HWND)::SendMessage(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0); }
    int GetActiveIndex() const
    {
        HWND hWndTabCtrl = GetTabControl();
        return hWndTabCtrl != NULL ? (int)::SendMessage(hWndTabCtrl, TCM_GETCURSEL, 0, 0) : -1;
    }
    BOOL SetActivePage(int nPageIndex) { return (BOOL)::SendMessage(m_hWnd, PSM_SETCURSEL, nPageIndex, 0); }
    BOOL SetActivePage(HPROPSHEETPAGE hPage) { return (BOOL)::SendMessage(m_hWnd, PSM_SETCURSEL, 0, (LPARAM)hPage); }
    BOOL SetActivePageByID(int nPageID) { return (BOOL)::SendMessage(m_hWnd, PSM_SETCURSELID, 0, nPageID); }
    void SetTitle(LPCTSTR lpszText, UINT nStyle = 0) { ::SendMessage(m_hWnd, PSM_SETTITLE, nStyle, (LPARAM)lpszText); }
    HWND GetTabControl() const { return (HWND)::SendMessage(m_hWnd, PSM_GETTABCONTROL, 0, 0); }
    void SetFinishText(LPCTSTR lpszText) { ::SendMessage(m_hWnd, PSM_SETFINISHTEXT, 0, (LPARAM)lpszText); }
    void SetWizardButtons(DWORD dwFlags) { ::PostMessage(m_hWnd, PSM_SETWIZBUTTONS, 0, dwFlags); }
    BOOL AddPage(HPROPSHEETPAGE hPage) { return (BOOL)::SendMessage(m_hWnd, PSM_ADDPAGE, 0, (LPARAM)hPage); }
    BOOL AddPage(LPCPROPSHEETPAGE pPage)
    {
        HPROPSHEETPAGE hPage = ::CreatePropertySheetPage(pPage);
        if (hPage == NULL)
            return FALSE;
        BOOL bRet = AddPage(hPage);
        if (!bRet)
            ::DestroyPropertySheetPage(hPage);
        return bRet;
    }
    void RemovePage(int nPageIndex) { ::SendMessage(m_hWnd, PSM_REMOVEPAGE, nPageIndex, 0); }
    void RemovePage(HPROPSHEETPAGE hPage) { ::SendMessage(m_hWnd, PSM_REMOVEPAGE, 0, (LPARAM)hPage); }
    BOOL PressButton(int nButton) { return (BOOL)::SendMessage(m_hWnd, PSM_PRESSBUTTON, nButton, 0); }
    BOOL Apply() { return (BOOL)::SendMessage(m_hWnd, PSM_APPLY, 0, 0); }
    void CancelToClose() { ::SendMessage(m_hWnd, PSM_CANCELTOCLOSE, 0, 0); }
    void SetModified(HWND hWndPage, BOOL bChanged = TRUE)
    {
        ::SendMessage(m_hWnd, bChanged ? PSM_CHANGED : PSM_UNCHANGED, (WPARAM)hWndPage, 0);
    }
    LRESULT QuerySiblings(WPARAM wParam, LPARAM lParam) { return ::SendMessage(m_hWnd, PSM_QUERYSIBLINGS, wParam, lParam); }
    BOOL IsDialogMessage(LPMSG lpMsg) { return (BOOL)::SendMessage(m_hWnd, PSM_ISDIALOGMESSAGE, 0, (LPARAM)lpMsg); }
    int HwndToIndex(HWND hWnd) const { return (int)::SendMessage(m_hWnd, PSM_HWNDTOINDEX, (WPARAM)hWnd, 0); }
    HWND IndexToHwnd(int nIndex) const { return (HWND)::SendMessage(m_hWnd, PSM_INDEXTOHWND, nIndex, 0); }
    int PageToIndex(HPROPSHEETPAGE hPage) const { return (int)::SendMessage(m_hWnd, PSM_PAGETOINDEX, 0, (LPARAM)hPage); }
    HPROPSHEETPAGE IndexToPage(int nIndex) const
    {
        return (HPROPSHEETPAGE)::SendMessage(m_hWnd, PSM_INDEXTOPAGE, nIndex, 0);
    }
};

// The sheet object that PropertySheet is about to create, for its callback (which carries none).
inline void*& _AtlPendingPropertySheet() throw()
{
    static thread_local void* p = NULL;
    return p;
}

/////////////////////////////////////////////////////////////////////////////
// CPropertySheetImpl: a property sheet whose window messages go to T's message map. Pages are
// added before DoModal (or Create); the sheet creates a page's window only when the page is first
// shown, so only those pages take part in OK and Cancel.

template <class T, class TBase = CPropertySheetWindow>
class CPropertySheetImpl : public ATL::CWindowImplBaseT<TBase>
{
public:
    PROPSHEETHEADER m_psh;
    std::vector<HPROPSHEETPAGE> m_arrPages;

    CPropertySheetImpl(ATL::_U_STRINGorID title = (LPCTSTR)NULL, UINT uStartPage = 0, HWND hWndParent = NULL)
    {
        ::ZeroMemory(&m_psh, sizeof(m_psh));
        m_psh.dwSize = sizeof(m_psh);
        m_psh.dwFlags = PSH_USECALLBACK;
        m_psh.hInstance = ModuleHelper::GetResourceInstance();
        m_psh.phpage = NULL;
        m_psh.nPages = 0;
        m_psh.pszCaption = title.m_lpstr;
        m_psh.nStartPage = uStartPage;
        m_psh.hwndParent = hWndParent;
        m_psh.pfnCallback = T::PropSheetCallback;
    }
    ~CPropertySheetImpl()
    {
        // Pages never handed to a sheet are still ours.
        for (HPROPSHEETPAGE hPage : m_arrPages)
            ::DestroyPropertySheetPage(hPage);
    }

    static int CALLBACK PropSheetCallback(HWND hWnd, UINT uMsg, LPARAM /*lParam*/)
    {
        if (uMsg == PSCB_INITIALIZED) {
            void*& pending = _AtlPendingPropertySheet();
            T* pT = static_cast<T*>(pending);
            pending = NULL;
            if (pT != NULL) {
                pT->SubclassWindow(hWnd);
                pT->OnSheetInitialized();
            }
        }
        return 0;
    }

    // Runs the sheet modally: the value of PropertySheet (IDOK after OK, 0 after Cancel, -1 when
    // the sheet could not be made). The sheet destroys the pages it was given.
    INT_PTR DoModal(HWND hWndParent = ::GetActiveWindow())
    {
        if (this->m_hWnd != NULL)
            return -1;
        if (m_psh.hwndParent == NULL)
            m_psh.hwndParent = hWndParent;
        m_psh.dwFlags &= ~PSH_MODELESS;
        m_psh.phpage = m_arrPages.empty() ? NULL : &m_arrPages[0];
        m_psh.nPages = (UINT)m_arrPages.size();
        _AtlPendingPropertySheet() = static_cast<T*>(this);
        INT_PTR nRet = ::PropertySheet(&m_psh);
        _AtlPendingPropertySheet() = NULL;
        m_arrPages.clear();
        m_psh.phpage = NULL;
        m_psh.nPages = 0;
        return nRet;
    }

    // A modeless sheet; its pages belong to the window from here on.
    HWND Create(HWND hWndParent = NULL)
    {
        if (this->m_hWnd != NULL)
            return NULL;
        m_psh.dwFlags |= PSH_MODELESS;
        if (m_psh.hwndParent == NULL)
            m_psh.hwndParent = hWndParent;
        m_psh.phpage = m_arrPages.empty() ? NULL : &m_arrPages[0];
        m_psh.nPages = (UINT)m_arrPages.size();
        _AtlPendingPropertySheet() = static_cast<T*>(this);
        HWND hWnd = (HWND)::PropertySheet(&m_psh);
        _AtlPendingPropertySheet() = NULL;
        m_arrPages.clear();
        m_psh.phpage = NULL;
        m_psh.nPages = 0;
        return hWnd;
    }

    // Overridable: the sheet window exists and is ours.
    void OnSheetInitialized() {}

    UINT SetStartPage(UINT uStartPage)
    {
        UINT uOld = m_psh.nStartPage;
        m_psh.nStartPage = uStartPage;
        return uOld;
    }
    void SetTitle(LPCTSTR lpszText, UINT nStyle = 0)
    {
        if (this->m_hWnd == NULL) {
            m_psh.pszCaption = lpszText;
            m_psh.dwFlags = (m_psh.dwFlags & ~PSH_PROPTITLE) | (nStyle & PSH_PROPTITLE);
        } else {
            TBase::SetTitle(lpszText, nStyle);
        }
    }
    int GetPageCount() const
    {
        return this->m_hWnd == NULL ? (int)m_arrPages.size() : TBase::GetPageCount();
    }

    BOOL AddPage(HPROPSHEETPAGE hPage)
    {
        if (hPage == NULL)
            return FALSE;
        if (this->m_hWnd != NULL)
            return TBase::AddPage(hPage);
        m_arrPages.push_back(hPage);
        return TRUE;
    }
    BOOL AddPage(LPCPROPSHEETPAGE pPage)
    {
        HPROPSHEETPAGE hPage = ::CreatePropertySheetPage(pPage);
        if (hPage == NULL)
            return FALSE;
        if (!AddPage(hPage)) {
            ::DestroyPropertySheetPage(hPage);
            return FALSE;
        }
        return TRUE;
    }

    BEGIN_MSG_MAP(CPropertySheetImpl)
    END_MSG_MAP()
};

class CPropertySheet : public CPropertySheetImpl<CPropertySheet>
{
public:
    CPropertySheet(ATL::_U_STRINGorID title = (LPCTSTR)NULL, UINT uStartPage = 0, HWND hWndParent = NULL)
        : CPropertySheetImpl<CPropertySheet>(title, uStartPage, hWndParent)
    {
    }
};

/////////////////////////////////////////////////////////////////////////////
// CPropertyPageWindow: a page's messages to its sheet.

class CPropertyPageWindow : public ATL::CWindow
{
public:
    CPropertyPageWindow(HWND hWnd = NULL) : ATL::CWindow(hWnd) {}
    CPropertyPageWindow& operator=(HWND hWnd)
    {
        m_hWnd = hWnd;
        return *this;
    }

    CPropertySheetWindow GetPropertySheet() const { return CPropertySheetWindow(GetParent()); }
    BOOL Apply() { return GetPropertySheet().Apply(); }
    void CancelToClose() { GetPropertySheet().CancelToClose(); }
    void SetModified(BOOL bChanged = TRUE) { GetPropertySheet().SetModified(m_hWnd, bChanged); }
    LRESULT QuerySiblings(WPARAM wParam, LPARAM lParam) { return GetPropertySheet().QuerySiblings(wParam, lParam); }
    void SetWizardButtons(DWORD dwFlags) { GetPropertySheet().SetWizardButtons(dwFlags); }
};

/////////////////////////////////////////////////////////////////////////////
// CPropertyPageImpl: a page on dialog template T::IDD whose messages go to T's message map. The
// sheet's notifications become calls of T's overridables: OnSetActive (FALSE refuses the page),
// OnKillActive (FALSE keeps the page), OnApply (FALSE keeps the sheet open on this page),
// OnReset, OnQueryCancel (FALSE keeps the sheet open), and the wizard steps.

template <class T, class TBase = CPropertyPageWindow>
class CPropertyPageImpl : public ATL::CDialogImplBaseT<TBase>
{
public:
    PROPSHEETPAGE m_psp;

    operator PROPSHEETPAGE*() { return &m_psp; }

    CPropertyPageImpl(ATL::_U_STRINGorID title = (LPCTSTR)NULL)
    {
        ::ZeroMemory(&m_psp, sizeof(m_psp));
        m_psp.dwSize = sizeof(m_psp);
        m_psp.dwFlags = PSP_USECALLBACK;
        m_psp.hInstance = ATL::_AtlDialogInstance(MAKEINTRESOURCE(T::IDD));
        m_psp.pszTemplate = MAKEINTRESOURCE(T::IDD);
        m_psp.pfnDlgProc = T::StartPageProc;
        m_psp.pfnCallback = T::PropPageCallback;
        m_psp.lParam = (LPARAM)static_cast<T*>(this);
        if (title.m_lpstr != NULL)
            SetTitle(title);
    }

    // Called by the sheet just before it creates the page's window, which the dialog procedure
    // then binds to this object.
    static UINT CALLBACK PropPageCallback(HWND /*hWnd*/, UINT uMsg, LPPROPSHEETPAGE ppsp)
    {
        if (uMsg == PSPCB_CREATE) {
            T* pT = (T*)ppsp->lParam;
            if (pT == NULL || pT->m_hWnd != NULL)
                return 0;
            pT->SetPending();
        }
        return 1;
    }

    // The page's first dialog procedure: binds the window to the object that the callback left
    // pending, or, when the sheet made no callback, to the object its creation record names.
    static INT_PTR CALLBACK StartPageProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        if (ATL::_AtlPendingDialog().m_pThis == NULL) {
            if (uMsg != WM_INITDIALOG || lParam == 0)
                return FALSE;
            T* pT = (T*)((LPPROPSHEETPAGE)lParam)->lParam;
            if (pT == NULL || pT->m_hWnd != NULL)
                return FALSE;
            pT->SetPending();
        }
        return ATL::_AtlStartDialogProc(hWnd, uMsg, wParam, lParam);
    }

    HPROPSHEETPAGE Create() { return ::CreatePropertySheetPage(&m_psp); }

    void SetTitle(ATL::_U_STRINGorID title)
    {
        m_psp.pszTitle = title.m_lpstr;
        m_psp.dwFlags |= PSP_USETITLE;
    }

    BEGIN_MSG_MAP(CPropertyPageImpl)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    END_MSG_MAP()

    LRESULT OnNotify(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& bHandled)
    {
        NMHDR* pNMHDR = (NMHDR*)lParam;
        // Only the sheet's notifications; a control's go on through the map.
        if (pNMHDR->hwndFrom != this->GetParent()) {
            bHandled = FALSE;
            return 0;
        }
        T* pT = static_cast<T*>(this);
        LRESULT lResult = 0;
        switch (pNMHDR->code) {
        case PSN_SETACTIVE:
            lResult = pT->OnSetActive() ? 0 : -1;
            break;
        case PSN_KILLACTIVE:
            lResult = !pT->OnKillActive();
            break;
        case PSN_APPLY:
            lResult = pT->OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
            break;
        case PSN_RESET:
            pT->OnReset();
            break;
        case PSN_QUERYCANCEL:
            lResult = !pT->OnQueryCancel();
            break;
        case PSN_WIZNEXT:
            lResult = pT->OnWizardNext();
            break;
        case PSN_WIZBACK:
            lResult = pT->OnWizardBack();
            break;
        case PSN_WIZFINISH:
            lResult = !pT->OnWizardFinish();
            break;
        case PSN_HELP:
            pT->OnHelp();
            break;
        default:
            bHandled = FALSE;
            break;
        }
        return lResult;
    }

    // Overridables
    BOOL OnSetActive() { return TRUE; }
    BOOL OnKillActive() { return TRUE; }
    BOOL OnApply() { return TRUE; }
    void OnReset() {}
    BOOL OnQueryCancel() { return TRUE; }
    int OnWizardBack() { return 0; }   // 0 goes to the previous page, -1 stays, else a page's dialog id
    int OnWizardNext() { return 0; }
    BOOL OnWizardFinish() { return TRUE; }
    void OnHelp() {}
};

// A page whose template is given at run time.
template <WORD t_wDlgTemplateID>
class CPropertyPage : public CPropertyPageImpl<CPropertyPage<t_wDlgTemplateID> >
{
public:
    enum { IDD = t_wDlgTemplateID };

    CPropertyPage(ATL::_U_STRINGorID title = (LPCTSTR)NULL)
        : CPropertyPageImpl<CPropertyPage<t_wDlgTemplateID> >(title)
    {
    }

    BEGIN_MSG_MAP(CPropertyPage)
        CHAIN_MSG_MAP(CPropertyPageImpl<CPropertyPage<t_wDlgTemplateID> >)
    END_MSG_MAP()
};

} // namespace WTL
