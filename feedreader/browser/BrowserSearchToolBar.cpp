/*
 * Runs a web search from a tool bar that carries an editable drop-down box and a search button.
 * Enter in the box, a pick from its list and the button all lead to DoSearch, which encodes the
 * text for the selected site, appends it to that site's address and navigates the attached
 * browser. The selected site is an index into m_sites that is kept in the plugin options, not
 * here. The box's list is itself the search history: it is read from the log during creation and
 * written back after a search or a clearing. The frame must therefore be set before the window is
 * created, or no history is loaded.
 */
#include "BrowserSearchToolBar.h"

#include <atluser.h>
#include <msxmlptr.h>
#include <shlwapi.h>
#include <windowsx.h>

#include "BrowserPaneFrame.h"
#include "BrowserToolBar.h"
#include "Charset.h"
#include "PluginOption.h"
#include "SearchSiteHosts.h"
#include "XmlText.h"
#include "KeptFile.h"
#include "KeptXmlFile.h"

namespace {

const wchar_t kSearchLogFile[] = L"searchlog.xml";
// The MSXML DOM document, by its class id.
const CLSID kClsidDomDocument = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// Reads the text from the edit control inside the extended combo box, or from the box itself if it
// reports none. An empty box gives an empty string.
CString BoxText(HWND hComboEx)
{
    HWND hEdit = (HWND)::SendMessage(hComboEx, CBEM_GETEDITCONTROL, 0, 0);
    HWND hSource = hEdit != NULL ? hEdit : hComboEx;
    CString text;
    int len = ::GetWindowTextLengthW(hSource);
    if (len > 0)
    {
        ::GetWindowTextW(hSource, text.GetBuffer(len + 1), len + 1);
        // Takes the string's length from the terminator, as GetWindowTextLengthW may report more
        // than is copied.
        text.ReleaseBuffer();
    }
    return text;
}

} // namespace

CBrowserSearchToolBar::~CBrowserSearchToolBar()
{
    // Usable even when the window is already gone, since SetBrowser checks for it before enabling
    // or disabling.
    SetBrowser(NULL);
    m_pOption = nullptr;
}

// ------------------------------------------------------------------------------------ creation

LRESULT CBrowserSearchToolBar::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), 0x40F};
    ::InitCommonControlsEx(&icc);
    // The underlying control has to finish its own creation before it can take the tool bar
    // messages below.
    LRESULT lRet = DefWindowProc(uMsg, wParam, lParam);
    if (lRet == -1) return -1;
    // Must come before buttons are added: the control learns from it which TBBUTTON layout the
    // caller uses.
    SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);

    // Cleared first so that creating the window again does not double the list. The order matters:
    // index 0 belongs to ID_SEARCH_ENGINE1 and index 1 to ID_SEARCH_ENGINE2, and the options store
    // that index.
    m_sites.clear();
    CSearchSite site1;
    site1.SetName(L"Google(ja)");
    // Each address ends in an open query parameter, because DoSearch simply appends the encoded
    // text.
    site1.SetUrl(CString(L"http://") + SEARCH_SITE1_HOST + L"/search?ie=utf-8&oe=utf-8&q=");
    site1.SetCharset(L"utf-8");
    site1.SetIconId(250);
    m_sites.push_back(site1);
    CSearchSite site2;
    site2.SetName(L"Yahoo! Japan");
    site2.SetUrl(CString(L"http://") + SEARCH_SITE2_HOST + L"/search?ei=UTF-8&fr=" + SEARCH_SITE2_PARTNER + L"&p=");
    site2.SetCharset(L"utf-8");
    site2.SetIconId(249);
    m_sites.push_back(site2);

    HWND hBox = ::CreateWindowExW(0, WC_COMBOBOXEXW, NULL,
                                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CBS_DROPDOWN |
                                      CBS_AUTOHSCROLL | CBS_NOINTEGRALHEIGHT,
                                  0, 0, kBoxInitialWidth, kBoxDropHeight, m_hWnd, (HMENU)(UINT_PTR)IDC_SEARCH_BOX,
                                  ATL::_AtlBaseModule.GetModuleInstance(), NULL);
    m_box.Attach(hBox);
    if (m_box.IsWindow())
    {
        // The extended box wraps a plain combo box, which is the one that takes this setting. With
        // it the Down key opens the list instead of stepping through the entries.
        HWND hCombo = (HWND)m_box.SendMessage(CBEM_GETCOMBOCONTROL, 0, 0);
        if (hCombo != NULL) ::SendMessage(hCombo, CB_SETEXTENDEDUI, TRUE, 0);
        m_box.SendMessage(CBEM_SETEXTENDEDSTYLE, 0, CBES_EX_NOEDITIMAGE | CBES_EX_NOEDITIMAGEINDENT);
        m_box.SendMessage(WM_SETFONT, (WPARAM)::GetStockObject(DEFAULT_GUI_FONT), TRUE);
    }
    // Has to follow the creation of the box, as the words go straight into its list.
    LoadSearchLog(kSearchLogFile);

    m_hImageList = ::ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 1);
    // Image 0 is the search button's picture. UpdateSiteIcon later swaps it in place, so the
    // button's image index never changes.
    HICON hIcon = WTL::AtlLoadIconImage(250, LR_SHARED, 0, 0);
    if (hIcon != NULL) ::ImageList_AddIcon(m_hImageList, hIcon);
    SendMessage(TB_SETIMAGELIST, 0, (LPARAM)m_hImageList);
    // The first button is a disabled placeholder that only reserves room; the box is a separate
    // child window that OnSize lays over it.
    TBBUTTON buttons[] = {
        {I_IMAGECALLBACK, IDC_SEARCH_BOX, 0, BTNS_BUTTON, {0}, 0, 0},
        {0, ID_SEARCH_BUTTON, TBSTATE_ENABLED, BTNS_DROPDOWN, {0}, 0, 0},
    };
    SendMessage(TB_ADDBUTTONSW, _countof(buttons), (LPARAM)buttons);
    TBBUTTONINFOW info = {};
    info.cbSize = sizeof(info);
    info.dwMask = TBIF_SIZE;
    info.cx = kBoxInitialWidth;
    SendMessage(TB_SETBUTTONINFOW, IDC_SEARCH_BOX, (LPARAM)&info);
    SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(16, 16));
    // Disabled until it has a browser to drive.
    EnableWindow(m_spBrowser != NULL);
    return lRet;
}

// The image list is detached from the control before it is destroyed, so the control is not left
// with a dead handle. The message stays unhandled so that default processing still runs.
LRESULT CBrowserSearchToolBar::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (m_box.IsWindow()) m_box.DestroyWindow();
    m_box.m_hWnd = NULL;
    SendMessage(TB_SETIMAGELIST, 0, 0);
    if (m_hImageList != NULL) ::ImageList_Destroy(m_hImageList);
    m_hImageList = NULL;
    bHandled = FALSE;
    return 0;
}

// Keeps the box over its placeholder button: the button's rectangle gives position and width, and
// the height is trimmed to centre the box.
LRESULT CBrowserSearchToolBar::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    if (!m_box.IsWindow()) return 0;
    TBBUTTONINFOW info = {};
    info.cbSize = sizeof(info);
    info.dwMask = TBIF_SIZE;
    SendMessage(TB_GETBUTTONINFOW, IDC_SEARCH_BOX, (LPARAM)&info);
    // Widened before the rectangle is read, so the box gets the corrected width.
    if (info.cx < kBoxMinWidth)
    {
        info.cx = kBoxMinWidth;
        SendMessage(TB_SETBUTTONINFOW, IDC_SEARCH_BOX, (LPARAM)&info);
    }
    RECT rc = {};
    SendMessage(TB_GETRECT, IDC_SEARCH_BOX, (LPARAM)&rc);
    RECT rcBox = {};
    m_box.GetClientRect(&rcBox);
    // A button 30 high and a box 22 high give 4, taken off both top and bottom. A box taller than
    // the button would give a negative value, which is set to 0 so the rectangle does not grow.
    int shrink = ((rc.bottom - rc.top) - (rcBox.bottom - rcBox.top)) / 2;
    if (shrink < 0) shrink = 0;
    ::InflateRect(&rc, 0, -shrink);
    m_box.SetWindowPos(NULL, &rc, SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

// ------------------------------------------------------------------------------------ sites

void CBrowserSearchToolBar::SetBrowser(IWebBrowser2* pBrowser)
{
    // May be called before the window exists: the pointer is stored, and OnCreate sets the enabled
    // state from it.
    m_spBrowser = pBrowser;
    if (IsWindow()) EnableWindow(pBrowser != NULL);
}

// The stored index is returned without a range check, so callers that index m_sites must test it
// first. Without options the first site is used.
int CBrowserSearchToolBar::GetSelectedSite() const
{
    return m_pOption != nullptr ? m_pOption->GetSearchSite() : 0;
}

void CBrowserSearchToolBar::UpdateSiteIcon()
{
    if (m_hImageList == NULL || m_sites.empty()) return;
    int nSite = GetSelectedSite();
    // An index outside the list falls back to the first site's icon.
    if (nSite < 0 || nSite >= (int)m_sites.size()) nSite = 0;
    HINSTANCE hInst = ATL::AtlFindResourceInstance(m_sites[nSite].GetIconId(), RT_GROUP_ICON);
    HICON hIcon = ::LoadIconW(hInst, MAKEINTRESOURCEW(m_sites[nSite].GetIconId()));
    if (hIcon == NULL) return;
    // Replacing keeps the icon at index 0, where the button looks for it. Adding is for the case
    // that OnCreate could load no icon and the list is still empty.
    if (::ImageList_GetImageCount(m_hImageList) > 0)
        ::ImageList_ReplaceIcon(m_hImageList, 0, hIcon);
    else
        ::ImageList_AddIcon(m_hImageList, hIcon);
    // The icon is the module's shared one: nothing to free.
    RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// Takes a point in the bar's client coordinates, which becomes the menu's right edge. The choice
// is not returned here: it arrives at this window as a command message.
void CBrowserSearchToolBar::ShowSiteMenu(int x, int y)
{
    HMENU hMenu = WTL::AtlLoadMenu(IDR_SEARCH_SITE_MENU);
    if (hMenu == NULL) return;
    // The site menu is the second submenu of the resource. It belongs to hMenu and is destroyed
    // with it.
    HMENU hPopup = ::GetSubMenu(hMenu, 1);
    if (hPopup != NULL)
    {
        ::CheckMenuItem(hPopup, GetSelectedSite() == 1 ? ID_SEARCH_ENGINE2 : ID_SEARCH_ENGINE1,
                        MF_BYCOMMAND | MF_CHECKED);
        // The point is in the bar's own client area (its button's corner), not the box's.
        POINT pt = {x, y};
        ::ClientToScreen(m_hWnd, &pt);
        ::TrackPopupMenu(hPopup, TPM_RIGHTALIGN, pt.x, pt.y, 0, m_hWnd, NULL);
    }
    ::DestroyMenu(hMenu);
}

// An invalid index is refused before it is stored, so the options keep their last choice.
void CBrowserSearchToolBar::SelectSite(int nIndex)
{
    if (m_pOption == nullptr || nIndex < 0 || nIndex >= (int)m_sites.size()) return;
    m_pOption->SetSearchSite(nIndex);
    UpdateSiteIcon();
}

// ------------------------------------------------------------------------------------ searching

void CBrowserSearchToolBar::DoSearch()
{
    if (m_spBrowser == NULL || m_pOption == nullptr || !m_box.IsWindow()) return;
    int nSite = GetSelectedSite();
    if (nSite < 0 || nSite >= (int)m_sites.size()) return;
    CString text = BoxText(m_box);
    if (text.IsEmpty()) return;

    // The query goes out in the site's own character set; a text it cannot hold searches nothing.
    BYTE* pBytes = NULL;
    UINT cchText = (UINT)text.GetLength();
    UINT cbBytes = 0;
    // cchText goes in as the text's length without a terminator; pBytes receives a buffer that
    // this method must free.
    HRESULT hr = ConvertFromUnicode(text, &cchText, &pBytes, &cbBytes, m_sites[nSite].GetCharset());
    CString encoded;
    // The last byte of the count is kept out of the query: a count of 6 encodes 5 bytes.
    if (SUCCEEDED(hr) && pBytes != NULL && cbBytes > 0) encoded = UrlFormEncode(pBytes, cbBytes - 1);
    // Freed before the result is tested, so the failure path releases the buffer too; deleting a
    // null pointer does nothing.
    delete[] pBytes;
    if (FAILED(hr)) return;
    CString url;
    url.Format(L"%s%s", (LPCWSTR)m_sites[nSite].GetUrl(), (LPCWSTR)encoded);
    // Stands for the optional flags, target frame, post data and headers, none of which is given.
    CComVariant empty;
    m_spBrowser->Navigate(CComBSTR(url), &empty, &empty, &empty, &empty);

    // A word already in the list keeps its place; only a new one goes to the top, with
    // kHistoryLimit as the bound.
    if (!CBrowserToolBar::ListHolds(m_box, text, NULL)) CBrowserToolBar::InsertAtTop(m_box, text, -1, kHistoryLimit);
    SaveSearchLog(kSearchLogFile);
}

// Fails without a frame or when the combined path does not fit in MAX_PATH; strPath is then left
// as it was.
bool CBrowserSearchToolBar::MakePath(LPCWSTR pszFileName, CString& strPath) const
{
    if (m_pFrame == nullptr) return false;
    wchar_t path[MAX_PATH] = {};
    if (::PathCombineW(path, m_pFrame->GetDataFolder(), pszFileName) == NULL) return false;
    strPath = path;
    return true;
}

HRESULT CBrowserSearchToolBar::LoadSearchLog(LPCWSTR pszFileName)
{
    CString strPath;
    if (!MakePath(pszFileName, strPath)) return S_FALSE;
    CComPtr<IXMLDOMDocument> spDoc;
    const CKeptXmlFile::Result result = CKeptXmlFile::Read(strPath, L"searchwords", spDoc);
    // Remembers whether the file found may be overwritten. While it is held, SaveSearchLog leaves
    // it alone, so a log that could not be read is not replaced by a shorter one.
    m_bLogHeld = !CKeptXmlFile::MayWrite(result);
    if (result != CKeptXmlFile::Loaded) return S_FALSE;
    CComPtr<IXMLDOMNodeList> spNodes;
    if (FAILED(spDoc->selectNodes(CComBSTR(L"searchwords/keyword"), &spNodes)) || spNodes == NULL) return S_FALSE;
    long count = 0;
    spNodes->get_length(&count);
    for (long i = 0; i < count; ++i)
    {
        CComPtr<IXMLDOMNode> spNode;
        if (FAILED(spNodes->get_item(i, &spNode)) || spNode == NULL) continue;
        CComQIPtr<IXMLDOMElement> spElement(spNode);
        if (spElement == NULL) continue;
        CComVariant word;
        // A missing attribute yields S_FALSE, which FAILED lets through, so the type test is what
        // skips such an element.
        if (FAILED(spElement->getAttribute(CComBSTR(L"word"), &word)) || word.vt != VT_BSTR) continue;
        COMBOBOXEXITEMW item = {};
        item.mask = CBEIF_TEXT;
        // -1 appends at the end, so the list takes the order of the file. SaveSearchLog writes
        // from index 0, which keeps that order over restarts.
        item.iItem = -1;
        item.pszText = word.bstrVal;
        m_box.SendMessage(CBEM_INSERTITEMW, 0, (LPARAM)&item);
    }
    return S_OK;
}

// Rebuilds the whole document from the box's current list. Returns S_FALSE when nothing may or can
// be written, and a failure code when the document cannot be built.
HRESULT CBrowserSearchToolBar::SaveSearchLog(LPCWSTR pszFileName)
{
    CString strPath;
    if (m_bLogHeld || !MakePath(pszFileName, strPath)) return S_FALSE;
    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hr = spDoc.CoCreateInstance(kClsidDomDocument, NULL, CLSCTX_INPROC_SERVER);
    if (FAILED(hr)) return hr;
    CComPtr<IXMLDOMProcessingInstruction> spDecl;
    if (FAILED(hr = spDoc->createProcessingInstruction(CComBSTR(L"xml"),
                                                        CComBSTR(L"version=\"1.0\" encoding=\"utf-8\""), &spDecl)))
        return hr;
    CComPtr<IXMLDOMNode> spOut;
    if (FAILED(hr = spDoc->appendChild(spDecl, &spOut))) return hr;
    CComPtr<IXMLDOMElement> spRoot;
    if (FAILED(hr = spDoc->createElement(CComBSTR(L"searchwords"), &spRoot))) return hr;
    int count = m_box.IsWindow() ? (int)m_box.SendMessage(CB_GETCOUNT, 0, 0) : 0;
    std::vector<wchar_t> buffer(4096);
    for (int i = 0; i < count; ++i)
    {
        COMBOBOXEXITEMW item = {};
        item.mask = CBEIF_TEXT;
        item.iItem = i;
        item.pszText = buffer.data();
        item.cchTextMax = (int)buffer.size();
        // The buffer is shared by all the items; clearing it keeps a failed read from repeating
        // the previous word.
        buffer[0] = 0;
        m_box.SendMessage(CBEM_GETITEMW, 0, (LPARAM)&item);
        CComPtr<IXMLDOMElement> spKeyword;
        if (FAILED(spDoc->createElement(CComBSTR(L"keyword"), &spKeyword)) || spKeyword == NULL) continue;
        // Typed or dropped words: what XML cannot hold would make the log unreadable.
        spKeyword->setAttribute(CComBSTR(L"word"), CComVariant(tolmarch::XmlWritableText(buffer.data()).GetString()));
        CComPtr<IXMLDOMNode> spAdded;
        spRoot->appendChild(spKeyword, &spAdded);
    }
    // Emptied before reuse, because CComPtr asserts in debug builds when the address of a non-null
    // pointer is taken.
    spOut.Release();
    if (FAILED(hr = spDoc->appendChild(spRoot, &spOut))) return hr;
    // The reader takes no file past its cap: a longer log would lose every word at the next start.
    return tolmarch::SaveKeptDocument(spDoc, strPath, CKeptXmlFile::MaxBytes);
}

// ------------------------------------------------------------------------------------ messages

LRESULT CBrowserSearchToolBar::OnBoxSelChange(WORD, WORD, HWND, BOOL&)
{
    if (m_spBrowser != NULL) DoSearch();
    return 0;
}

LRESULT CBrowserSearchToolBar::OnSelectSite(WORD, WORD wID, HWND, BOOL&)
{
    SelectSite(wID == ID_SEARCH_ENGINE2 ? 1 : 0);
    return 0;
}

LRESULT CBrowserSearchToolBar::OnDeleteHistory(WORD, WORD, HWND, BOOL&)
{
    // The list is the log's only source, so saving the emptied box writes a root without keywords.
    if (m_box.IsWindow()) m_box.SendMessage(CB_RESETCONTENT, 0, 0);
    SaveSearchLog(kSearchLogFile);
    return 0;
}

LRESULT CBrowserSearchToolBar::OnBoxEndEdit(int, LPNMHDR pnmh, BOOL&)
{
    const NMCBEENDEDITW* p = reinterpret_cast<const NMCBEENDEDITW*>(pnmh);
    // Editing also ends when the box loses focus, on Escape or when the list drops down; only
    // Enter starts a search.
    if (m_spBrowser != NULL && p->iWhy == CBENF_RETURN)
    {
        DoSearch();
        return TRUE;
    }
    return FALSE;
}

LRESULT CBrowserSearchToolBar::OnToolTipText(int, LPNMHDR pnmh, BOOL& bHandled)
{
    NMTTDISPINFOW* p = reinterpret_cast<NMTTDISPINFOW*>(pnmh);
    // Other tools' tips are passed on for default handling.
    if (p->hdr.idFrom != ID_SEARCH_BUTTON)
    {
        bHandled = FALSE;
        return 0;
    }
    // The sites' names are string resources under the same numbers as their menu commands, so one
    // identifier serves both.
    ATL::AtlLoadString(GetSelectedSite() == 1 ? ID_SEARCH_ENGINE2 : ID_SEARCH_ENGINE1, p->szText, _countof(p->szText));
    p->lpszText = p->szText;
    // A null instance tells the control that lpszText is text and not a resource identifier.
    p->hinst = NULL;
    return 0;
}

LRESULT CBrowserSearchToolBar::OnReflectedCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (LOWORD(wParam) == ID_SEARCH_BUTTON)
    {
        if (m_spBrowser != NULL) DoSearch();
        return 0;
    }
    // A high word of 0 marks a menu or button command; notifications from controls carry a code
    // there and are not forwarded to the page.
    if (HIWORD(wParam) == 0) CBrowserToolBar::ForwardToDocument(m_spBrowser, wParam, lParam);
    return 0;
}
