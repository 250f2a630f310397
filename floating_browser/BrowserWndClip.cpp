// The clip of a floating window: where the page lies under the window, how the control is sized
// to the page, the tag tree that finds the clip again after a reload, and the page zoom. The
// control is touched only on the window's thread; the object's members send their work there.
#include "BrowserWnd.h"

#include "BrowserListFile.h"
#include "DocumentGeometry.h"

namespace {

// The scroll position of the document's scroll element; (0, 0) when it has none.
POINT DocumentScrollPos(IHTMLDocument2* pDoc)
{
    POINT pt = { 0, 0 };
    if (pDoc != NULL && FAILED(GetDocumentScroll(pDoc, &pt, NULL)))
        pt.x = pt.y = 0;
    return pt;
}

// The element's component of a tag tree: "%s,%d,%s" with an id, "%s,%d" without. A page may give
// an element an id of any length, and the tree goes into the list file: the id is cut to a few
// characters (the path finds elements by tag and place, never by id), and at a "/", which would
// split the component in two.
CString TagTreeComponent(IHTMLElement* pElement)
{
    CComBSTR tag;
    CComBSTR id;
    pElement->get_tagName(&tag);
    pElement->get_id(&id);
    CString str;
    int cchId = 0;
    while (cchId < (int)id.Length() && cchId < kMaxTagTreeIdChars && id.m_str[cchId] != L'/')
        ++cchId;
    // A surrogate pair is kept whole or not at all.
    if (cchId > 0 && cchId < (int)id.Length() && id.m_str[cchId - 1] >= 0xD800 && id.m_str[cchId - 1] <= 0xDBFF)
        --cchId;
    if (cchId > 0)
        str.Format(L"%s,%d,%.*s", tag.m_str != NULL ? tag.m_str : L"", GetSiblingIndex(pElement), cchId, id.m_str);
    else
        str.Format(L"%s,%d", tag.m_str != NULL ? tag.m_str : L"", GetSiblingIndex(pElement));
    return str;
}

// Truncated toward zero, as C's integer division is.
LONG Scale(LONG value, LONG mul, LONG div)
{
    return div == 0 ? value : (LONG)((LONGLONG)value * mul / div);
}

} // namespace

CComPtr<IHTMLDocument2> CBrowserWnd::GetHTMLDocument()
{
    CComPtr<IHTMLDocument2> spDoc;
    CComPtr<IDispatch> spDispatch;
    if (m_spBrowser && SUCCEEDED(m_spBrowser->get_Document(&spDispatch)) && spDispatch)
        spDispatch.QueryInterface(&spDoc);
    return spDoc;
}

BOOL CBrowserWnd::CanZoomCurrentDocument()
{
    CComPtr<IHTMLDocument2> spDoc = GetHTMLDocument();
    return spDoc ? CanZoomDocument(spDoc) : FALSE;
}

// ---- the object's members

STDMETHODIMP CBrowserWnd::put_ScrollPos(POINT newVal)
{
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_scrollPos = newVal;
    }
    const HWND hwnd = WindowHandle();
    if (hwnd != NULL && ::IsWindow(hwnd))
        ::SendMessageW(hwnd, WM_BW_SCROLLPAGE, (WPARAM)-newVal.x, (LPARAM)-newVal.y);
    return S_OK;
}

STDMETHODIMP CBrowserWnd::SetScrollIntoTagTree(BSTR tagtree, VARIANT_BOOL fApply)
{
    if (tagtree == NULL)
        return E_INVALIDARG;
    CString str(tagtree);
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_strScrollIntoTagTree = str;
    }
    const HWND hwnd = WindowHandle();
    if (fApply != 0 && !str.IsEmpty() && hwnd != NULL && ::IsWindow(hwnd))
        ::SendMessageW(hwnd, WM_BW_SCROLLTAGTREE, 0, (LPARAM)str.GetString());
    return S_OK;
}

STDMETHODIMP CBrowserWnd::GetPositionTagTree(POINT ptWnd, BSTR* tagtree)
{
    if (tagtree == NULL)
        return E_POINTER;
    *tagtree = NULL;
    const HWND hwnd = WindowHandle();
    if (hwnd == NULL || !::IsWindow(hwnd))
        return E_HANDLE;
    return (HRESULT)::SendMessageW(hwnd, WM_BW_POSITIONTAGTREE, (WPARAM)&ptWnd, (LPARAM)tagtree);
}

STDMETHODIMP CBrowserWnd::put_Zoom(short newVal)
{
    const HWND hwnd = WindowHandle();
    if (hwnd != NULL && ::IsWindow(hwnd) && !OnWindowThread()) {
        ::SendMessageW(hwnd, WM_BW_SETZOOM, (WPARAM)(LONG)newVal, 0);
        return S_OK;
    }
    SetZoom(newVal);
    return S_OK;
}

void CBrowserWnd::SetZoom(short zoom)
{
    short old;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        old = m_zoom;
    }
    // Outside 10 to 200 percent nothing changes; the page gets the current zoom again.
    if (zoom < 10 || zoom > 200) {
        SendApplyZoom(old, 1);
        return;
    }
    CComPtr<IHTMLDocument2> spDoc = OnWindowThread() ? GetHTMLDocument() : CComPtr<IHTMLDocument2>();
    const bool fStandards = spDoc && IsStandardsMode(spDoc) == 1;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_zoom = zoom;
        // A standards page scrolls in zoomed pixels: the clip keeps its place on the page.
        if (fStandards && old != 0) {
            if (m_scrollPos.x != 0)
                m_scrollPos.x = Scale(m_scrollPos.x, zoom, old);
            if (m_scrollPos.y != 0)
                m_scrollPos.y = Scale(m_scrollPos.y, zoom, old);
        }
    }
    const HWND hwnd = WindowHandle();
    if (GetOption(BWOPT_ZOOMSYNCWND) == 1 && hwnd != NULL && ::IsWindow(hwnd) && old != 0) {
        RECT rc;
        ::GetWindowRect(hwnd, &rc);
        int cx = Scale(rc.right - rc.left, zoom, old);
        int cy = Scale(rc.bottom - rc.top, zoom, old);
        const int fx = ::GetSystemMetrics(SM_CXFIXEDFRAME);
        const int fy = ::GetSystemMetrics(SM_CYFIXEDFRAME);
        if (cx < 2 * fx)
            cx += 2 * fx + 1;
        if (cy < 2 * fy)
            cy += 2 * fy;
        ::SetWindowPos(hwnd, NULL, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SendApplyZoom(zoom, 1);
}

void CBrowserWnd::SendApplyZoom(short zoom, int flag)
{
    const HWND hwnd = WindowHandle();
    if (hwnd != NULL && ::IsWindow(hwnd))
        ::SendMessageW(hwnd, WM_BW_APPLYZOOM, (WPARAM)(LONG)zoom, flag);
}

// ---- on the window's thread

LRESULT CBrowserWnd::OnSetZoomMessage(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    SetZoom((short)wParam);
    return 0;
}

LRESULT CBrowserWnd::OnScrollPageMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (m_host.m_hWnd != NULL)
        ScrollPageTo((int)wParam, (int)lParam, FALSE);
    return 0;
}

LRESULT CBrowserWnd::OnScrollTagTreeMessage(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    if (m_host.m_hWnd != NULL && lParam != 0)
        ScrollIntoTagTree((LPCWSTR)lParam);
    return 0;
}

LRESULT CBrowserWnd::OnPositionTagTreeMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    const POINT* ppt = reinterpret_cast<const POINT*>(wParam);
    BSTR* pOut = reinterpret_cast<BSTR*>(lParam);
    if (ppt == NULL || pOut == NULL)
        return E_POINTER;
    if (m_host.m_hWnd == NULL)
        return E_HANDLE;
    const CString str = PositionTagTree(*ppt);
    *pOut = ::SysAllocStringLen(str.GetString(), str.GetLength());
    return *pOut != NULL ? S_OK : E_OUTOFMEMORY;
}

CString CBrowserWnd::PositionTagTree(POINT pt)
{
    CComPtr<IHTMLDocument2> spDoc = GetHTMLDocument();
    if (!spDoc)
        return CString();
    if (IsStandardsMode(spDoc) == 0) {
        const double factor = GetBodyZoomFactor(spDoc);
        if (factor != 0.0 && factor != 1.0) {
            pt.x = (LONG)(pt.x / factor);
            pt.y = (LONG)(pt.y / factor);
        }
    }
    CComPtr<IHTMLElement> spElement;
    if (FAILED(ElementFromPoint(spDoc, pt, &spElement)) || !spElement)
        return CString();
    // From the element up to the root, whose own component is left out. A path longer than a
    // window may keep (an element nested very deep, or tags of any length) is no anchor: the clip
    // then keeps its scroll position.
    CString strTree;
    for (int depth = 0; spElement && depth < 4096; ++depth) {
        CComPtr<IHTMLElement> spParent;
        if (FAILED(spElement->get_parentElement(&spParent)) || !spParent)
            break;
        strTree = TagTreeComponent(spElement) + L"/" + strTree;
        if (strTree.GetLength() > kMaxTagTreeChars)
            return CString();
        spElement = spParent;
    }
    return strTree;
}

BOOL CBrowserWnd::GetRelativeOrigin(int dx, int dy, POINT* pOrigin)
{
    if (pOrigin == NULL) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    POINT c = { 0, 0 };
    if (m_host.m_hWnd != NULL) {
        RECT rc;
        m_host.GetWindowRect(&rc);
        ::MapWindowPoints(NULL, m_hWnd, (POINT*)&rc, 2);
        c.x = rc.left;
        c.y = rc.top;
    }
    CComPtr<IHTMLDocument2> spDoc = GetHTMLDocument();
    const POINT s = DocumentScrollPos(spDoc);
    if (spDoc && IsStandardsMode(spDoc) == 0) {
        short zoom;
        {
            CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
            zoom = m_zoom;
        }
        dx = Scale(dx, 100, zoom);
        dy = Scale(dy, 100, zoom);
        c.x = Scale(c.x, 100, zoom);
        c.y = Scale(c.y, 100, zoom);
    }
    pOrigin->x = c.x + dx - s.x;
    pOrigin->y = c.y + dy - s.y;
    return TRUE;
}

void CBrowserWnd::ScrollPageTo(int x, int y, BOOL fRelative)
{
    if (fRelative) {
        POINT origin;
        if (!GetRelativeOrigin(x, y, &origin))
            return;
        x = origin.x;
        y = origin.y;
    }
    if (m_host.m_hWnd == NULL)
        return;
    POINT r = { x, y };
    CComPtr<IHTMLDocument2> spDoc = GetHTMLDocument();
    CComPtr<IHTMLElement2> spScroll;
    if (spDoc && GetScrollElement(spDoc, &spScroll) == S_OK && spScroll) {
        spScroll->put_scrollLeft(-x);
        spScroll->put_scrollTop(-y);
        POINT s = { 0, 0 };
        spScroll->get_scrollLeft(&s.x);
        spScroll->get_scrollTop(&s.y);
        r.x = x + s.x;
        r.y = y + s.y;
        // A quirks page moves in zoomed pixels.
        if (IsStandardsMode(spDoc) == 0) {
            short zoom;
            {
                CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
                zoom = m_zoom;
            }
            r.x = Scale(r.x, zoom, 100);
            r.y = Scale(r.y, zoom, 100);
        }
    }
    m_host.SetWindowPos(NULL, r.x, r.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CBrowserWnd::ScrollIntoTagTree(LPCWSTR pszTagTree)
{
    if (pszTagTree == NULL)
        return FALSE;
    CComPtr<IHTMLDocument2> spDoc = GetHTMLDocument();
    CComPtr<IHTMLElement> spCurrent;
    if (!spDoc || FAILED(spDoc->get_body(&spCurrent)) || !spCurrent)
        return FALSE;
    CString strTree(pszTagTree);
    int pos = 0;
    for (CString strPiece = strTree.Tokenize(L"/", pos); pos >= 0; strPiece = strTree.Tokenize(L"/", pos)) {
        if (strPiece.IsEmpty())
            continue;
        const CString strHead = strPiece.Left(4);
        if (strHead.CompareNoCase(L"HTML") == 0 || strHead.CompareNoCase(L"BODY") == 0)
            continue;
        int part = 0;
        const CString strTag = strPiece.Tokenize(L",", part);
        const CString strIndex = part >= 0 ? strPiece.Tokenize(L",", part) : CString();
        const long index = wcstol(strIndex, NULL, 10);
        CComPtr<IDispatch> spChildrenDispatch;
        CComPtr<IHTMLElementCollection> spChildren;
        long length = 0;
        if (FAILED(spCurrent->get_children(&spChildrenDispatch)) || !spChildrenDispatch)
            return FALSE;
        spChildrenDispatch.QueryInterface(&spChildren);
        if (!spChildren || FAILED(spChildren->get_length(&length)) || index < 0 || length <= index)
            return FALSE;
        CComPtr<IDispatch> spChildDispatch;
        CComVariant name(index);
        CComVariant at(0L);
        if (FAILED(spChildren->item(name, at, &spChildDispatch)) || !spChildDispatch)
            return FALSE;
        CComQIPtr<IHTMLElement> spChild(spChildDispatch);
        CComBSTR tag;
        if (!spChild || FAILED(spChild->get_tagName(&tag)) || tag.m_str == NULL || strTag != tag.m_str)
            return FALSE;
        spCurrent = spChild;
    }
    POINT p = { 0, 0 };
    if (FAILED(GetElementOffset(spCurrent, &p)))
        return FALSE;
    POINT scroll;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        if (IsStandardsMode(spDoc) == 1) {
            m_scrollPos.x = Scale(p.x, m_zoom, 100);
            m_scrollPos.y = Scale(p.y, m_zoom, 100);
        } else {
            const POINT s = DocumentScrollPos(spDoc);
            m_scrollPos.x = p.x - s.x;
            m_scrollPos.y = p.y - s.y;
        }
        scroll = m_scrollPos;
    }
    ScrollPageTo(-scroll.x, -scroll.y, FALSE);
    return TRUE;
}

void CBrowserWnd::RestoreClip()
{
    CString strTree;
    POINT scroll;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        strTree = m_strScrollIntoTagTree;
        scroll = m_scrollPos;
    }
    if (!strTree.IsEmpty() && ScrollIntoTagTree(strTree))
        return;
    ScrollPageTo(-scroll.x, -scroll.y, FALSE);
}

void CBrowserWnd::OnWindowLoad()
{
    RestoreClip();
}

LRESULT CBrowserWnd::OnApplyZoom(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    if (!m_spBrowser)
        return 0;
    const short requested = (short)wParam;
    const short written = SetDocumentZoom(m_spBrowser, requested, 200, 1);
    if (written != 0 && written != requested)
        SetZoom(written);
    SendMessage(WM_BW_FITCONTROL, 0, 0);
    RestoreClip();
    if (m_host.m_hWnd != NULL) {
        RECT rc;
        m_host.GetClientRect(&rc);
        m_host.MapWindowPoints(m_hWnd, &rc);
        InvalidateRect(&rc, TRUE);
        UpdateWindow();
    }
    return 0;
}

LRESULT CBrowserWnd::OnFitControl(UINT, WPARAM, LPARAM, BOOL&)
{
    if (!m_canZoom || m_host.m_hWnd == NULL)
        return 0;
    CComPtr<IHTMLDocument2> spDoc = GetHTMLDocument();
    if (!spDoc)
        return 0;
    SIZE page = { 0, 0 };
    if (IsFrameSetDocument(spDoc)) {
        // The widest frame, and the frames' heights one below the other.
        CComPtr<IHTMLFramesCollection2> spFrames;
        long count = 0;
        if (FAILED(spDoc->get_frames(&spFrames)) || !spFrames || FAILED(spFrames->get_length(&count)))
            return 0;
        for (long i = 0; i < count; ++i) {
            CComVariant index(i);
            CComVariant item;
            if (FAILED(spFrames->item(&index, &item)) || item.vt != VT_DISPATCH || item.pdispVal == NULL)
                continue;
            CComQIPtr<IHTMLWindow2> spWindow(item.pdispVal);
            CComPtr<IHTMLDocument2> spFrameDoc;
            CComPtr<IHTMLElement> spBody;
            SIZE size;
            if (!spWindow || FAILED(spWindow->get_document(&spFrameDoc)) || !spFrameDoc ||
                FAILED(spFrameDoc->get_body(&spBody)) || !spBody || FAILED(GetDocumentScroll(spFrameDoc, NULL, &size)))
                continue;
            if (size.cx > page.cx)
                page.cx = size.cx;
            page.cy += size.cy;
        }
    } else {
        CComPtr<IHTMLElement> spBody;
        if (FAILED(spDoc->get_body(&spBody)) || !spBody || FAILED(GetDocumentScroll(spDoc, NULL, &page)))
            return 0;
    }
    ULONG internalWidth;
    POINT scroll;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        internalWidth = m_internalWidth;
        scroll = m_scrollPos;
    }
    if (page.cy == 0) {
        RECT rcClient;
        GetClientRect(&rcClient);
        page.cy = scroll.y + rcClient.bottom;
    }
    RECT rcHost;
    m_host.GetClientRect(&rcHost);
    if (rcHost.right == page.cx && rcHost.right == (LONG)internalWidth && rcHost.bottom == page.cy)
        return 0;
    const int full = ::GetSystemMetrics(SM_CYFULLSCREEN);
    const int height = page.cy < full ? page.cy : full;
    // The host has no frame: its client size is its window size.
    m_host.SetWindowPos(NULL, 0, 0, (int)internalWidth, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_host.RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    return 0;
}

POINT CBrowserWnd::GetElementOriginAt(IHTMLDocument2* pDoc, POINT pt)
{
    POINT zero = { 0, 0 };
    if (pDoc == NULL || m_host.m_hWnd == NULL)
        return zero;
    ::MapWindowPoints(m_hWnd, m_host, &pt, 1);
    short zoom;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        zoom = m_zoom;
    }
    const bool fStandards = IsStandardsMode(pDoc) == 1;
    if (!fStandards) {
        pt.x = Scale(pt.x, 100, zoom);
        pt.y = Scale(pt.y, 100, zoom);
    }
    CComPtr<IHTMLElement> spElement;
    if (SUCCEEDED(ElementFromPoint(pDoc, pt, &spElement)) && spElement) {
        POINT p = { 0, 0 };
        GetElementOffset(spElement, &p);
        const POINT s = DocumentScrollPos(pDoc);
        if (fStandards) {
            pt.x = Scale(p.x, zoom, 100) - s.x;
            pt.y = Scale(p.y, zoom, 100) - s.y;
        } else {
            pt.x = Scale(p.x - 2 * s.x, zoom, 100);
            pt.y = Scale(p.y - 2 * s.y, zoom, 100);
        }
    }
    ::MapWindowPoints(m_host, m_hWnd, &pt, 1);
    return pt;
}
