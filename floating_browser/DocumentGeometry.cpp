/*
 * Answers geometry and zoom questions by walking from a browser or document to BODY, its style, or
 * the element that scrolls. Small helpers return null pointers on failure, so that the public
 * functions can chain them and test only the last result. Frame rectangles are built from
 * differences of screen positions, scaled by the top page's zoom, and then cut to what the parent
 * frame shows. The zoom readers share one parser of BODY's style, and the zoom writer stores a
 * percent string that this parser reads back.
 */
#include "DocumentGeometry.h"

#include <atlbase.h>

#include <stdio.h>
#include <wchar.h>

namespace {

// Null for a NULL document as well as for one that has no BODY yet, so callers test only the
// result.
CComPtr<IHTMLElement> BodyOf(IHTMLDocument2* pDoc)
{
    CComPtr<IHTMLElement> spBody;
    if (pDoc != NULL) pDoc->get_body(&spBody);
    return spBody;
}

// The query for IHTMLDocument2 gives null when the browser shows something other than an HTML
// document.
CComPtr<IHTMLDocument2> DocumentOf(IWebBrowser2* pBrowser)
{
    CComPtr<IDispatch> spDisp;
    if (pBrowser != NULL) pBrowser->get_Document(&spDisp);
    return CComQIPtr<IHTMLDocument2>(spDisp);
}

// This is the element's inline style: a zoom set by a style sheet is not seen through it.
CComPtr<IHTMLStyle> BodyStyleOf(IHTMLDocument2* pDoc)
{
    CComPtr<IHTMLStyle> spStyle;
    CComPtr<IHTMLElement> spBody = BodyOf(pDoc);
    if (spBody != NULL) spBody->get_style(&spStyle);
    return spStyle;
}

// BODY's zoom: *pValue the number, *pPercent whether it was written with "%"; false without one.
bool ReadBodyZoom(IHTMLDocument2* pDoc, double* pValue, bool* pPercent)
{
    CComQIPtr<IHTMLStyle3> spStyle3(BodyStyleOf(pDoc));
    if (spStyle3 == NULL) return false;
    CComVariant zoom;
    if (FAILED(spStyle3->get_zoom(&zoom))) return false;
    // Text keeps the unit: "150%" gives 150 with *pPercent true, "1.5" gives 1.5 with it false. A
    // numeric variant is taken as a plain factor.
    if (zoom.vt == VT_BSTR)
    {
        if (zoom.bstrVal == NULL || zoom.bstrVal[0] == L'\0') return false;
        wchar_t* end = NULL;
        *pValue = wcstod(zoom.bstrVal, &end);
        if (end == zoom.bstrVal) return false;  // "normal" and other words
        const size_t len = wcslen(zoom.bstrVal);
        *pPercent = len > 0 && zoom.bstrVal[len - 1] == L'%';
        return true;
    }
    // Must come before the conversion: VT_EMPTY converts to 0 without an error and would pass for
    // a real zoom of zero.
    if (zoom.vt == VT_EMPTY || zoom.vt == VT_NULL) return false;
    if (FAILED(zoom.ChangeType(VT_R8))) return false;
    *pValue = zoom.dblVal;
    *pPercent = false;
    return true;
}

// Converts into a second variant because v is const. The comparison is exact, so a number 100
// becomes "100" and does not match "100%".
bool TextIs(const CComVariant& v, LPCWSTR text)
{
    CComVariant s;
    if (FAILED(s.ChangeType(VT_BSTR, &v)) || s.bstrVal == NULL) return false;
    return wcscmp(s.bstrVal, text) == 0;
}

// A NULL window gives false. After false the outputs must not be used, since x may have been
// written before y failed.
bool WindowScreen(IHTMLWindow2* pWindow, LONG* x, LONG* y)
{
    CComQIPtr<IHTMLWindow3> spWindow3(pWindow);
    return spWindow3 != NULL && SUCCEEDED(spWindow3->get_screenLeft(x)) && SUCCEEDED(spWindow3->get_screenTop(y));
}

CComPtr<IHTMLDocument2> WindowDocument(IHTMLWindow2* pWindow)
{
    CComPtr<IHTMLDocument2> spDoc;
    if (pWindow != NULL) pWindow->get_document(&spDoc);
    return spDoc;
}

// COM promises a stable pointer only for IUnknown; other interface pointers of one object may
// differ, so both sides are queried before comparing. NULL equals nothing, not even NULL.
bool SameObject(IUnknown* a, IUnknown* b)
{
    if (a == NULL || b == NULL) return false;
    CComPtr<IUnknown> ua, ub;
    a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
    return ua == ub;
}

} // namespace

BOOL IsShdocvwVersionAtLeast(WORD major, WORD minor, WORD build, WORD revision)
{
    // The version functions are looked up when needed, so that no module has to import them.
    typedef DWORD(WINAPI * SizeFn)(LPCWSTR, LPDWORD);
    typedef BOOL(WINAPI * InfoFn)(LPCWSTR, DWORD, DWORD, LPVOID);
    typedef BOOL(WINAPI * QueryFn)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    const WORD wanted[4] = {major, minor, build, revision};
    WORD have[4] = {0, 0, 0, 0};
    HMODULE hVersion = ::LoadLibraryW(L"version.dll");
    if (hVersion != NULL)
    {
        SizeFn pSize = reinterpret_cast<SizeFn>(::GetProcAddress(hVersion, "GetFileVersionInfoSizeW"));
        InfoFn pInfo = reinterpret_cast<InfoFn>(::GetProcAddress(hVersion, "GetFileVersionInfoW"));
        QueryFn pQuery = reinterpret_cast<QueryFn>(::GetProcAddress(hVersion, "VerQueryValueW"));
        DWORD dummy = 0;
        const DWORD cb = pSize != NULL ? pSize(L"shdocvw.dll", &dummy) : 0;
        if (cb != 0 && pInfo != NULL && pQuery != NULL)
        {
            BYTE* pData = new BYTE[cb];
            VS_FIXEDFILEINFO* pFixed = NULL;
            UINT len = 0;
            if (pInfo(L"shdocvw.dll", 0, cb, pData) &&
                pQuery(pData, L"\\", reinterpret_cast<LPVOID*>(&pFixed), &len) && pFixed != NULL &&
                len >= sizeof(VS_FIXEDFILEINFO))
            {
                // The four parts are packed in pairs: major and minor in the MS word pair, build
                // and revision in the LS pair.
                have[0] = HIWORD(pFixed->dwFileVersionMS);
                have[1] = LOWORD(pFixed->dwFileVersionMS);
                have[2] = HIWORD(pFixed->dwFileVersionLS);
                have[3] = LOWORD(pFixed->dwFileVersionLS);
            }
            // pFixed points into this buffer, so the numbers are copied out before it is freed.
            delete[] pData;
        }
        ::FreeLibrary(hVersion);
    }
    // The first part that differs decides. 6.0.2900.1 against a wanted 6.0.2800.5 differs at the
    // build, so the lower revision no longer matters. Four equal parts count as "at least".
    for (int i = 0; i < 4; ++i)
        if (have[i] != wanted[i]) return have[i] > wanted[i];
    return TRUE;
}

int IsStandardsMode(IHTMLDocument2* pDoc)
{
    CComQIPtr<IHTMLDocument5> spDoc5(pDoc);
    CComBSTR mode;
    // An unreadable mode counts as quirks, which makes GetScrollElement choose BODY.
    if (spDoc5 == NULL || FAILED(spDoc5->get_compatMode(&mode)) || mode.m_str == NULL) return 0;
    return _wcsicmp(mode, L"CSS1Compat") == 0 ? 1 : 0;
}

// S_FALSE passes a SUCCEEDED test although *ppElement is NULL, so callers compare the result with
// S_OK.
HRESULT GetScrollElement(IHTMLDocument2* pDoc, IHTMLElement2** ppElement)
{
    if (pDoc == NULL || ppElement == NULL) return E_INVALIDARG;
    *ppElement = NULL;
    CComPtr<IHTMLElement> spBody = BodyOf(pDoc);
    if (spBody == NULL) return S_FALSE;
    CComPtr<IHTMLElement> spScroll = spBody;
    if (IsStandardsMode(pDoc))
    {
        spScroll.Release();
        // HTML is reached as BODY's parent, since IHTMLDocument2 offers no direct way to it.
        spBody->get_parentElement(&spScroll);
    }
    if (spScroll == NULL) return S_FALSE;
    if (FAILED(spScroll->QueryInterface(__uuidof(IHTMLElement2), reinterpret_cast<void**>(ppElement))) || *ppElement == NULL)
        return S_FALSE;
    return S_OK;
}

HRESULT GetElementOffset(IHTMLElement* pElement, POINT* pPoint)
{
    if (pElement == NULL || pPoint == NULL) return E_POINTER;
    POINT pt = {0, 0};
    CComPtr<IHTMLElement> spElement = pElement;
    // Each turn adds one element's own values, then climbs. An element at 10 inside a parent at 50
    // with a border of 2, neither scrolled, gives 10 + 50 + 2 = 62. Values that cannot be read
    // count as 0.
    while (spElement != NULL)
    {
        LONG left = 0, top = 0;
        spElement->get_offsetLeft(&left);
        spElement->get_offsetTop(&top);
        pt.x += left;
        pt.y += top;
        CComQIPtr<IHTMLTextContainer> spText(spElement);
        if (spText != NULL)
        {
            LONG sx = 0, sy = 0;
            spText->get_scrollLeft(&sx);
            spText->get_scrollTop(&sy);
            pt.x += sx;
            pt.y += sy;
        }
        CComQIPtr<IHTMLElement2> spElement2(spElement);
        if (spElement2 != NULL)
        {
            LONG cx = 0, cy = 0;
            spElement2->get_clientLeft(&cx);
            spElement2->get_clientTop(&cy);
            pt.x += cx;
            pt.y += cy;
        }
        CComPtr<IHTMLElement> spParent;
        // A failure ends the walk but keeps the sum so far, and the function still returns S_OK.
        if (FAILED(spElement->get_offsetParent(&spParent))) break;
        spElement = spParent;
    }
    *pPoint = pt;
    return S_OK;
}

ULONGLONG GetElementOffset(IHTMLElement* pElement)
{
    POINT pt;
    if (FAILED(GetElementOffset(pElement, &pt))) return 0;
    // The casts through DWORD stop a negative x from spreading its sign into the half of y. (5, 2)
    // becomes 0x0000000200000005. An element at (0, 0) gives the same 0 as a failure.
    return (static_cast<ULONGLONG>(static_cast<DWORD>(pt.y)) << 32) | static_cast<DWORD>(pt.x);
}

// The box is relative to the visible client area, so it changes as the page scrolls, unlike the
// sum from GetElementOffset.
HRESULT GetElementRect(IHTMLElement* pElement, RECT* pRect)
{
    if (pElement == NULL || pRect == NULL) return E_POINTER;
    CComQIPtr<IHTMLElement2> spElement2(pElement);
    if (spElement2 == NULL) return E_NOINTERFACE;
    CComPtr<IHTMLRect> spRect;
    HRESULT hr = spElement2->getBoundingClientRect(&spRect);
    if (FAILED(hr)) return hr;
    if (spRect == NULL) return E_NOINTERFACE;
    spRect->get_left(&pRect->left);
    spRect->get_top(&pRect->top);
    spRect->get_right(&pRect->right);
    spRect->get_bottom(&pRect->bottom);
    return S_OK;
}

// pt is in client coordinates of this document, not in screen coordinates.
HRESULT ElementFromPoint(IHTMLDocument2* pDoc, POINT pt, IHTMLElement** ppElement)
{
    if (pDoc == NULL || ppElement == NULL) return E_POINTER;
    *ppElement = NULL;
    return pDoc->elementFromPoint(pt.x, pt.y, ppElement);
}

// Tells whether the style object offers the zoom property at all, not whether a zoom is set.
BOOL HasStyleZoom(IWebBrowser2* pBrowser)
{
    CComQIPtr<IHTMLStyle3> spStyle3(BodyStyleOf(DocumentOf(pBrowser)));
    return spStyle3 != NULL;
}

int GetSiblingIndex(IHTMLElement* pElement)
{
    if (pElement == NULL) return -1;
    int index = 0;
    CComQIPtr<IHTMLDOMNode> spNode(pElement);
    // Walks backwards and skips text only; comments count. Before the element, the nodes text,
    // DIV, comment, text give index 2. A node whose name cannot be read is counted too.
    while (spNode != NULL)
    {
        CComPtr<IHTMLDOMNode> spPrev;
        if (FAILED(spNode->get_previousSibling(&spPrev)) || spPrev == NULL) break;
        CComBSTR name;
        spPrev->get_nodeName(&name);
        if (name.m_str == NULL || _wcsicmp(name, L"#text") != 0) ++index;
        spNode = spPrev;
    }
    return index;
}

BOOL HasAppletElement(IWebBrowser2* pBrowser)
{
    CComPtr<IHTMLDocument2> spDoc = DocumentOf(pBrowser);
    CComPtr<IHTMLElementCollection> spApplets;
    if (spDoc == NULL || FAILED(spDoc->get_applets(&spApplets)) || spApplets == NULL) return FALSE;
    LONG count = 0;
    spApplets->get_length(&count);
    // Being in the applets collection is not enough: each member's tag is compared as well.
    for (LONG i = 0; i < count; ++i)
    {
        CComPtr<IDispatch> spItem;
        CComVariant index(i);
        spApplets->item(index, index, &spItem);
        CComQIPtr<IHTMLElement> spElement(spItem);
        CComBSTR tag;
        if (spElement != NULL && SUCCEEDED(spElement->get_tagName(&tag)) && tag.m_str != NULL &&
            _wcsicmp(tag, L"applet") == 0)
            return TRUE;
    }
    return FALSE;
}

HRESULT GetDocumentScroll(IHTMLDocument2* pDoc, POINT* pPos, SIZE* pSize)
{
    CComPtr<IHTMLElement2> spScroll;
    HRESULT hr = GetScrollElement(pDoc, &spScroll);
    // S_FALSE from GetScrollElement becomes E_FAIL here, so callers of this function may use
    // SUCCEEDED or FAILED. Either output may be NULL when it is not wanted.
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    if (pPos != NULL)
    {
        pPos->x = pPos->y = 0;
        spScroll->get_scrollLeft(&pPos->x);
        spScroll->get_scrollTop(&pPos->y);
    }
    if (pSize != NULL)
    {
        pSize->cx = pSize->cy = 0;
        spScroll->get_scrollWidth(&pSize->cx);
        spScroll->get_scrollHeight(&pSize->cy);
        if (pSize->cy == 0)
        {
            // Some pages report no height: their last element's box says where they end.
            CComPtr<IHTMLElementCollection> spAll;
            LONG count = 0;
            if (SUCCEEDED(pDoc->get_all(&spAll)) && spAll != NULL && SUCCEEDED(spAll->get_length(&count)) && count > 0)
            {
                CComPtr<IDispatch> spItem;
                // The collection is in document order, so count - 1 is the last element. If its
                // box cannot be read, the height stays 0 and the result is still S_OK.
                CComVariant index(count - 1);
                spAll->item(index, index, &spItem);
                CComQIPtr<IHTMLElement> spLast(spItem);
                RECT rc;
                if (spLast != NULL && SUCCEEDED(GetElementRect(spLast, &rc))) pSize->cy = rc.bottom;
            }
        }
    }
    return S_OK;
}

BOOL IsFrameSetDocument(IHTMLDocument2* pDoc)
{
    CComQIPtr<IHTMLDocument3> spDoc3(pDoc);
    CComPtr<IHTMLElementCollection> spSets;
    if (spDoc3 == NULL || FAILED(spDoc3->getElementsByTagName(CComBSTR(L"frameSet"), &spSets)) || spSets == NULL)
        return FALSE;
    LONG count = 0;
    spSets->get_length(&count);
    return count > 0;
}

BOOL CanZoomDocument(IHTMLDocument2* pDoc)
{
    CComPtr<IHTMLElement> spBody = BodyOf(pDoc);
    if (spBody == NULL) return FALSE;
    CComPtr<IDispatch> spChildrenDisp;
    spBody->get_children(&spChildrenDisp);
    CComQIPtr<IHTMLElementCollection> spChildren(spChildrenDisp);
    LONG count = 0;
    // Only a BODY with exactly one child element can be a full-window plug-in. Whatever cannot be
    // read from here on counts as zoomable.
    if (spChildren == NULL || FAILED(spChildren->get_length(&count)) || count != 1) return TRUE;
    CComPtr<IDispatch> spItem;
    CComVariant index(0);
    spChildren->item(index, index, &spItem);
    CComQIPtr<IHTMLElement> spChild(spItem);
    CComBSTR tag;
    if (spChild == NULL || FAILED(spChild->get_tagName(&tag)) || tag.m_str == NULL) return TRUE;
    if (_wcsicmp(tag, L"EMBED") != 0 && _wcsicmp(tag, L"OBJECT") != 0) return TRUE;
    // A plug-in that fills the whole window is not zoomed.
    CComVariant width, height;
    spChild->getAttribute(CComBSTR(L"width"), 0, &width);
    spChild->getAttribute(CComBSTR(L"height"), 0, &height);
    // Both sizes must match: a width of "100%" with a height of "600" can still be zoomed.
    return TextIs(width, L"100%") && TextIs(height, L"100%") ? FALSE : TRUE;
}

// 0.0 stands for "no zoom set", where GetBodyZoom answers 100; a caller that multiplies by it must
// test first.
double GetBodyZoomFactor(IHTMLDocument2* pDoc)
{
    double value = 0.0;
    bool percent = false;
    if (!ReadBodyZoom(pDoc, &value, &percent)) return 0.0;
    return percent ? value / 100.0 : value;
}

short GetBodyZoom(IHTMLDocument2* pDoc)
{
    double value = 0.0;
    bool percent = false;
    if (!ReadBodyZoom(pDoc, &value, &percent)) return 100;
    // The cast drops the fraction: "87.5%" gives 87, and a factor of 1.25 gives 125.
    return percent ? static_cast<short>(value) : static_cast<short>(value * 100.0);
}

HRESULT GetFrameRectInTop(IHTMLDocument2* pDoc, RECT* pRect)
{
    if (pDoc == NULL || pRect == NULL) return E_POINTER;
    ::SetRectEmpty(pRect);
    CComPtr<IHTMLWindow2> spWindow;
    if (FAILED(pDoc->get_parentWindow(&spWindow)) || spWindow == NULL) return E_NOINTERFACE;
    CComPtr<IHTMLWindow2> spTop;
    spWindow->get_top(&spTop);
    LONG fx = 0, fy = 0, tx = 0, ty = 0;
    // From here on S_OK may come with an empty rectangle, when positions or the scroll element
    // cannot be read. Callers that need a real frame have to test for that.
    if (spTop == NULL || !WindowScreen(spWindow, &fx, &fy) || !WindowScreen(spTop, &tx, &ty)) return S_OK;
    CComPtr<IHTMLElement2> spScroll;
    if (GetScrollElement(pDoc, &spScroll) != S_OK) return S_OK;
    LONG width = 0, height = 0;
    spScroll->get_clientWidth(&width);
    spScroll->get_clientHeight(&height);
    // A top document that cannot be reached becomes NULL, for which GetBodyZoom answers 100, so
    // the frame stays unscaled.
    const LONG zoom = GetBodyZoom(WindowDocument(spTop));
    // Multiplying before dividing keeps the fraction that zoom / 100 would lose in whole numbers.
    // An offset of 200 and a width of 400 at zoom 150 give left 300 and right 900. The top page
    // itself gets offset 0.
    const LONG left = (fx - tx) * zoom / 100;
    const LONG top = (fy - ty) * zoom / 100;
    pRect->left = left;
    pRect->top = top;
    pRect->right = left + width * zoom / 100;
    pRect->bottom = top + height * zoom / 100;
    return S_OK;
}

HRESULT GetVisibleFrameRect(IHTMLDocument2* pDoc, RECT* pRect)
{
    // pRect is emptied next, so every S_FALSE below leaves an empty rectangle behind.
    if (pDoc == NULL || pRect == NULL) return E_INVALIDARG;
    ::SetRectEmpty(pRect);
    RECT rcFrame;
    if (FAILED(GetFrameRectInTop(pDoc, &rcFrame))) return S_FALSE;
    CComPtr<IHTMLWindow2> spWindow, spParent, spTop;
    if (FAILED(pDoc->get_parentWindow(&spWindow)) || spWindow == NULL) return S_FALSE;
    if (FAILED(spWindow->get_parent(&spParent)) || spParent == NULL) return S_FALSE;
    CComPtr<IHTMLDocument2> spParentDoc = WindowDocument(spParent);
    if (spParentDoc == NULL) return S_FALSE;
    // Frames of a frame set are returned whole, without the scroll shift and the clipping below.
    if (IsFrameSetDocument(spParentDoc))
    {
        *pRect = rcFrame;
        return S_OK;
    }
    spWindow->get_top(&spTop);
    CComPtr<IHTMLDocument2> spTopDoc = WindowDocument(spTop);
    // The top window is its own parent, so without the SameObject test the top page would be
    // shifted by its own scrolling. For a real frame, a parent scroll of 100 at zoom 150 shifts
    // the rectangle by -150.
    if (spTopDoc != NULL && IsStandardsMode(spTopDoc) && !SameObject(pDoc, spTopDoc))
    {
        // The parent's scrolling moves the frame within the top page.
        POINT scroll = {0, 0};
        GetDocumentScroll(spParentDoc, &scroll, NULL);
        const LONG zoom = GetBodyZoom(spTopDoc);
        ::OffsetRect(&rcFrame, -(scroll.x * zoom / 100), -(scroll.y * zoom / 100));
    }
    RECT rcParent;
    if (FAILED(GetFrameRectInTop(spParentDoc, &rcParent))) return S_FALSE;
    ::IntersectRect(pRect, &rcFrame, &rcParent);
    // Without any overlap the intersection is empty and the result is still S_OK, unlike the
    // S_FALSE for a frame that could not be measured.
    return S_OK;
}

short SetDocumentZoom(IWebBrowser2* pBrowser, int percent, int maximum, int minimum)
{
    CComQIPtr<IHTMLStyle3> spStyle3(BodyStyleOf(DocumentOf(pBrowser)));
    if (spStyle3 == NULL) return 0;
    // The minimum is applied last and wins if the two limits cross. With the default limits 250
    // becomes 200 and 0 becomes 1, so a returned 0 can only mean failure.
    if (percent > maximum) percent = maximum;
    if (percent < minimum) percent = minimum;
    wchar_t text[16];
    // The percent sign matters: without it ReadBodyZoom would take 150 as a factor. Sixteen
    // characters hold any int with the sign and the terminator.
    swprintf(text, 16, L"%d%%", percent);
    CComVariant zoom(text);
    if (FAILED(spStyle3->put_zoom(zoom))) return 0;
    return static_cast<short>(percent);
}
