// A window's "browser" element of the browser list file: written from the window's settings,
// read back into a new window.
#include "BrowserWnd.h"
#include "BrowserListWriter.h"

#include <msxmlptr.h>

#include <limits.h>

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "BrowserListFile.h"
#include "BrowserPropTabHistoryDlg.h"
#include "XmlText.h"

namespace {

// The params that are only part of the full form come first.
enum ParamKind { kBool, kNumber, kFade };
struct ParamRow
{
    const wchar_t* name;
    bool fullOnly;
};
const ParamRow kParams[] = {
    { L"TopMost", true },        { L"Show", true },         { L"Alpha", false },      { L"AlphaActive", false },
    { L"Zoom", false },          { L"Refresh", false },     { L"RunJavaApplet", false }, { L"InternalOpen", false },
    { L"History", false },       { L"Through", false },     { L"Blend", false },      { L"GrayScale", false },
    { L"ZoomSyncWnd", false },   { L"OverFadeOut", false }, { L"PictureMode", false }, { L"FadeIn", false },
    { L"FadeOut", false },
};

// The params that are options, by name.
struct OptionParam
{
    const wchar_t* name;
    BWOPT option;
};
const OptionParam kOptionParams[] = {
    { L"TopMost", BWOPT_WNDTOPMOST },     { L"Show", BWOPT_FIRSTWNDSHOW },    { L"RunJavaApplet", BWOPT_JAVAAPPLET },
    { L"InternalOpen", BWOPT_INTERNALOPEN }, { L"Through", BWOPT_THROUGH },    { L"Blend", BWOPT_BLEND },
    { L"GrayScale", BWOPT_GRAYSCALE },    { L"ZoomSyncWnd", BWOPT_ZOOMSYNCWND }, { L"OverFadeOut", BWOPT_OVERFADEOUT },
    { L"PictureMode", BWOPT_PICTUREMODE },
};

// The property flags, in the order they are written.
const wchar_t* const kFlagNames[] = { L"All",  L"Name",       L"URL",   L"Size",     L"ScrollPos",
                                      L"Zoom", L"RefreshSec", L"Blend", L"GrayScale" };
static_assert(sizeof kFlagNames / sizeof kFlagNames[0] == CBrowserWnd::kPropertyFlagCount, "one name per flag");

CString Decimal(__int64 n)
{
    CString str;
    str.Format(L"%I64d", n);
    return str;
}

LPCWSTR TrueFalse(bool f)
{
    return f ? L"true" : L"false";
}

// Leading white space and a sign allowed, reading stops at the first other character, no digits
// give 0; numbers beyond 64 bits stay at the largest one.
__int64 ParseDecimal(LPCWSTR psz)
{
    while (*psz == L' ' || *psz == L'\t' || *psz == L'\r' || *psz == L'\n' || *psz == L'\v' || *psz == L'\f')
        ++psz;
    bool negative = false;
    if (*psz == L'+' || *psz == L'-')
        negative = *psz++ == L'-';
    __int64 n = 0;
    const __int64 limit = (__int64)1 << 40;
    for (; *psz >= L'0' && *psz <= L'9'; ++psz) {
        if (n < limit)
            n = n * 10 + (*psz - L'0');
    }
    return negative ? -n : n;
}

__int64 Clamp(__int64 n, __int64 low, __int64 high)
{
    return n < low ? low : n > high ? high : n;
}

// A list may come from elsewhere: it gets no more than the property dialog lets a user set. A
// longer history would be snapshots kept without end, a reload of seconds a page fetched and a
// snapshot written every few seconds.
ULONG ListHistoryCount(__int64 n)
{
    return (ULONG)Clamp(n, 0, CBrowserPropTabHistoryDlg::kMaxItems);
}

// The dialog sets the reload in whole minutes; 0 is none.
const __int64 kLeastReloadSeconds = 60;

ULONG ListReloadSeconds(__int64 n)
{
    if (n <= 0)
        return 0;   // no reload
    return (ULONG)Clamp(n, kLeastReloadSeconds, ULONG_MAX);
}

// The attribute names of a window's element, made once: a list of a thousand windows writes and
// asks for each of them thousands of times.
const wchar_t* const kAttributeNames[] = { L"name", L"url",    L"id",            L"left",    L"top",
                                           L"width", L"height", L"internalWidth", L"tagtree", L"value" };
const size_t kAttributeNameCount = sizeof kAttributeNames / sizeof kAttributeNames[0];

struct AttributeNames
{
    CComBSTR names[kAttributeNameCount];
    AttributeNames()
    {
        for (size_t i = 0; i < kAttributeNameCount; ++i)
            names[i] = kAttributeNames[i];
    }
};

// The name as a BSTR: one of those made once, else a new one in strOther; NULL when none can be had.
BSTR AttributeName(LPCWSTR pszName, CComBSTR& strOther)
{
    static const AttributeNames names;
    for (size_t i = 0; i < kAttributeNameCount; ++i) {
        if (wcscmp(pszName, kAttributeNames[i]) == 0)
            return names.names[i];
    }
    strOther = pszName;
    return strOther;
}

// The attribute's text: S_OK with it, S_FALSE when the element has no such attribute, a failure
// (no memory for the name or the value) when it cannot be told.
HRESULT ReadAttribute(IXMLDOMElement* pElement, LPCWSTR pszName, CString& strValue)
{
    CComBSTR other;
    const BSTR name = AttributeName(pszName, other);
    if (name == NULL)
        return E_OUTOFMEMORY;
    CComVariant value;
    const HRESULT hr = pElement->getAttribute(name, &value);
    if (FAILED(hr))
        return hr;
    if (hr != S_OK || value.vt != VT_BSTR)
        return S_FALSE;
    strValue = value.bstrVal != NULL ? value.bstrVal : L"";
    return S_OK;
}

// Reads the attributes of one window's element and keeps the first failure: an attribute that
// could not be read is not an absent one, and the element then was not read at all.
class CElementReader
{
public:
    CElementReader() : m_hr(S_OK) {}
    // True when the element has the attribute and its text is in strValue.
    bool Read(IXMLDOMElement* pElement, LPCWSTR pszName, CString& strValue)
    {
        const HRESULT hr = ReadAttribute(pElement, pszName, strValue);
        Keep(hr);
        return hr == S_OK;
    }
    // The text as a string of the automation calls; a failure is kept when it cannot be had.
    CComBSTR Text(const CString& str)
    {
        CComBSTR text(str.GetString());
        if (text.m_str == NULL)
            Keep(E_OUTOFMEMORY);
        return text;
    }
    void Keep(HRESULT hr)
    {
        if (FAILED(hr) && SUCCEEDED(m_hr))
            m_hr = hr;
    }
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};

// TRUE when every character of the text can stand in XML as it is (the common case: numbers,
// words, addresses), so that the text needs no filtered copy.
bool IsXmlWritable(LPCWSTR psz)
{
    for (; *psz != 0; ++psz) {
        const wchar_t c = *psz;
        if ((c < 0x20 && c != L'\t' && c != L'\n' && c != L'\r') || (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE)
            return false;
    }
    return true;
}

HRESULT SetAttribute(IXMLDOMElement* pElement, LPCWSTR pszName, LPCWSTR pszValue)
{
    CComBSTR other;
    const BSTR name = AttributeName(pszName, other);
    if (name == NULL)
        return E_OUTOFMEMORY;
    if (pszValue == NULL)
        pszValue = L"";
    CComVariant value(IsXmlWritable(pszValue) ? pszValue : tolmarch::XmlWritableText(pszValue).GetString());
    if (value.vt != VT_BSTR)
        return E_OUTOFMEMORY;
    return pElement->setAttribute(name, value);
}

HRESULT CreateElement(IXMLDOMDocument* pDoc, LPCWSTR pszName, IXMLDOMElement** ppElement)
{
    *ppElement = NULL;
    const HRESULT hr = pDoc->createElement(CComBSTR(pszName), ppElement);
    if (SUCCEEDED(hr) && *ppElement == NULL)
        return E_FAIL;
    return hr;
}

HRESULT Append(IXMLDOMNode* pParent, IUnknown* pChild)
{
    CComQIPtr<IXMLDOMNode> spChild(pChild);
    if (!spChild)
        return E_NOINTERFACE;
    CComPtr<IXMLDOMNode> spAdded;
    return pParent->appendChild(spChild, &spAdded);
}

// A "browser" element's children that the reader looks at, found in one walk over them (no
// query language: a list of a thousand windows is read in one pass each): the first "html",
// "window" and "scroll" elements, and every "param" and "flag" element in document order.
struct BrowserChildren
{
    CComPtr<IXMLDOMElement> html;
    CComPtr<IXMLDOMElement> window;
    CComPtr<IXMLDOMElement> scroll;
    std::vector<std::pair<CComPtr<IXMLDOMElement>, bool>> items;   // true for a "flag"
};

HRESULT CollectChildren(IXMLDOMElement* pElement, BrowserChildren& children)
{
    CComPtr<IXMLDOMNode> spNode;
    HRESULT hr = pElement->get_firstChild(&spNode);
    if (FAILED(hr))
        return hr;
    while (spNode) {
        // An element's node name is its tag; other nodes that share a name are not elements.
        CComBSTR name;
        if (FAILED(hr = spNode->get_nodeName(&name)))
            return hr;
        if (name.m_str != NULL) {
            const bool fParam = wcscmp(name, L"param") == 0;
            const bool fFlag = !fParam && wcscmp(name, L"flag") == 0;
            CComPtr<IXMLDOMElement>* pSlot = NULL;
            if (!fParam && !fFlag) {
                if (wcscmp(name, L"html") == 0)
                    pSlot = std::addressof(children.html);
                else if (wcscmp(name, L"window") == 0)
                    pSlot = std::addressof(children.window);
                else if (wcscmp(name, L"scroll") == 0)
                    pSlot = std::addressof(children.scroll);
            }
            if (fParam || fFlag || (pSlot != NULL && !*pSlot)) {
                // Only an element answers to the element's interface.
                CComPtr<IXMLDOMElement> spChild;
                hr = spNode.QueryInterface(&spChild);
                if (FAILED(hr) && hr != E_NOINTERFACE)
                    return hr;
                if (spChild) {
                    if (pSlot != NULL)
                        *pSlot = spChild;
                    else
                        children.items.push_back(std::make_pair(spChild, fFlag));
                }
            }
        }
        CComPtr<IXMLDOMNode> spNext;
        if (FAILED(hr = spNode->get_nextSibling(&spNext)))
            return hr;
        if (hr != S_OK)
            break;
        spNode = spNext;
    }
    return S_OK;
}

// The "html" element's text: its children's data joined, or its own text.
HRESULT ReadHtmlText(IXMLDOMElement* pHtml, CString& strText)
{
    strText.Empty();
    CComPtr<IXMLDOMNodeList> spChildren;
    long count = 0;
    HRESULT hr = pHtml->get_childNodes(&spChildren);
    if (SUCCEEDED(hr) && spChildren)
        hr = spChildren->get_length(&count);
    if (FAILED(hr) || !spChildren) {
        if (hr == E_OUTOFMEMORY)
            return hr;
        CComBSTR text;
        if (FAILED(hr = pHtml->get_text(&text)))
            return hr;
        strText = text.m_str != NULL ? text.m_str : L"";
        return S_OK;
    }
    for (long i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> spChild;
        if (FAILED(hr = spChildren->get_item(i, &spChild)))
            return hr;
        if (!spChild)
            continue;
        DOMNodeType type = NODE_INVALID;
        spChild->get_nodeType(&type);
        if (type == NODE_CDATA_SECTION) {
            CComVariant data;
            if (FAILED(hr = spChild->get_nodeValue(&data)))
                return hr;
            if (data.vt == VT_BSTR && data.bstrVal != NULL)
                strText += data.bstrVal;
        } else {
            CComBSTR text;
            if (FAILED(hr = spChild->get_text(&text)))
                return hr;
            if (text.m_str != NULL)
                strText += text.m_str;
        }
    }
    return S_OK;
}

} // namespace

HRESULT CBrowserWnd::WriteParamElement(IXMLDOMDocument* pDoc, IXMLDOMElement* pParent, IXMLDOMElement** ppElement,
                                       LPCWSTR pszName, LPCWSTR pszValue)
{
    if (ppElement != NULL)
        *ppElement = NULL;
    if (pDoc == NULL || pParent == NULL)
        return E_POINTER;
    if (pszName == NULL || pszValue == NULL)
        return S_FALSE;
    CComPtr<IXMLDOMElement> spParam;
    HRESULT hr = CreateElement(pDoc, L"param", &spParam);
    if (FAILED(hr) || FAILED(hr = SetAttribute(spParam, L"name", pszName)) ||
        FAILED(hr = SetAttribute(spParam, L"value", pszValue)) || FAILED(hr = Append(pParent, spParam)))
        return hr;
    if (ppElement != NULL)
        *ppElement = spParam.Detach();
    return S_OK;
}

HRESULT CBrowserWnd::WriteFlagElement(IXMLDOMDocument* pDoc, IXMLDOMElement* pParent, IXMLDOMElement** ppElement,
                                      LPCWSTR pszName, BOOL fOn)
{
    if (ppElement != NULL)
        *ppElement = NULL;
    if (pDoc == NULL || pParent == NULL)
        return E_POINTER;
    if (pszName == NULL)
        return S_FALSE;
    CComPtr<IXMLDOMElement> spFlag;
    HRESULT hr = CreateElement(pDoc, L"flag", &spFlag);
    if (FAILED(hr) || FAILED(hr = SetAttribute(spFlag, L"name", pszName)) ||
        FAILED(hr = SetAttribute(spFlag, L"value", fOn ? L"on" : L"off")) || FAILED(hr = Append(pParent, spFlag)))
        return hr;
    if (ppElement != NULL)
        *ppElement = spFlag.Detach();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBrowserWnd::WriteXmlElement(IXMLDOMDocument* pDoc, IXMLDOMElement** ppElement, BOOL fFull)
{
    if (ppElement == NULL)
        return E_POINTER;
    *ppElement = NULL;
    if (pDoc == NULL)
        return E_POINTER;
    // Memory running out for a copy of the window's texts fails the element, and the list with it.
    try {
        return BuildXmlElement(pDoc, ppElement, fFull);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT STDMETHODCALLTYPE CBrowserWnd::WriteChangedXmlElement(IXMLDOMDocument* pDoc, IXMLDOMElement** ppElement,
                                                               LPCWSTR pszName, LPCWSTR pszURL, LPCWSTR pszHTML)
{
    if (ppElement == NULL)
        return E_POINTER;
    *ppElement = NULL;
    if (pDoc == NULL)
        return E_POINTER;
    try {
        return BuildXmlElement(pDoc, ppElement, TRUE, pszName, pszURL, pszHTML);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT STDMETHODCALLTYPE CBrowserWnd::CheckListWithTexts(LPCWSTR pszName, LPCWSTR pszURL, LPCWSTR pszHTML)
{
    const std::shared_ptr<CPivletShared> spShared = Shared();
    if (!spShared)
        return S_FALSE;
    try {
        CString strPath;
        CStringA strKey;
        spShared->GetListFile(strPath, strKey);
        const std::vector<CComPtr<IBrowserWnd>> windows = spShared->ListedWindows();
        bool fListed = false;
        for (const CComPtr<IBrowserWnd>& spWindow : windows)
            fListed = fListed || CComPtr<IBrowserWnd>(spWindow).IsEqualObject(static_cast<IBrowserWnd*>(this));
        if (strPath.IsEmpty() || !fListed)
            return S_FALSE;
        BrowserListChange change;
        change.pWindow = this;
        change.pszName = pszName;
        change.pszURL = pszURL;
        change.pszHTML = pszHTML;
        return CheckBrowserListFits(windows, &change, strPath, strKey);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CBrowserWnd::BuildXmlElement(IXMLDOMDocument* pDoc, IXMLDOMElement** ppElement, BOOL fFull, LPCWSTR pszName,
                                     LPCWSTR pszURL, LPCWSTR pszHTML)
{

    // One consistent copy of the settings.
    CString strName, strURL, strHTML, strTagTree;
    GUID id;
    RECT rcWindow;
    ULONG internalWidth, reloadSec, historyMax;
    POINT scroll;
    BYTE alpha, alphaActive;
    short zoom;
    BYTE options[kOptionCount];
    BYTE flags[kPropertyFlagCount];
    BWFADE fadeIn, fadeOut;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        strName = m_strName;
        strURL = m_strURL;
        strHTML = m_strHTMLSource;
        strTagTree = m_strScrollIntoTagTree;
        id = m_browserId;
        rcWindow = m_initWindowRect;
        internalWidth = m_internalWidth;
        reloadSec = m_reloadElapseSec;
        historyMax = m_historyMaxNum;
        scroll = m_scrollPos;
        alpha = m_layeredWindowAlpha;
        alphaActive = m_layeredWindowAlphaActive;
        zoom = m_zoom;
        memcpy(options, m_options, sizeof options);
        memcpy(flags, m_propertyFlags, sizeof flags);
        fadeIn = m_fadeInProcess;
        fadeOut = m_fadeOutProcess;
    }
    if (pszName != NULL)
        strName = pszName;
    if (pszURL != NULL)
        strURL = pszURL;
    if (pszHTML != NULL)
        strHTML = pszHTML;
    // A live window gives its own place and visibility.
    bool fShow = options[BWOPT_FIRSTWNDSHOW] != 0;
    const HWND hwnd = WindowHandle();
    if (hwnd != NULL && ::IsWindow(hwnd)) {
        ::GetWindowRect(hwnd, &rcWindow);
        fShow = ::IsWindowVisible(hwnd) != FALSE;
    }

    CComPtr<IXMLDOMElement> spBrowser;
    HRESULT hr = CreateElement(pDoc, L"browser", &spBrowser);
    if (FAILED(hr) || FAILED(hr = SetAttribute(spBrowser, L"name", strName)) ||
        FAILED(hr = SetAttribute(spBrowser, L"url", strURL)))
        return hr;
    if (fFull) {
        WCHAR szId[64] = L"";
        if (::StringFromGUID2(id, szId, 64) > 0 && szId[0] != 0 && FAILED(hr = SetAttribute(spBrowser, L"id", szId)))
            return hr;
    }

    // Width and height wrap as the rectangle's own arithmetic does, so that a rectangle of
    // CW_USEDEFAULT corners comes back as it was.
    CComPtr<IXMLDOMElement> spWindow;
    if (FAILED(hr = CreateElement(pDoc, L"window", &spWindow)))
        return hr;
    if (fFull && (FAILED(hr = SetAttribute(spWindow, L"left", Decimal(rcWindow.left))) ||
                  FAILED(hr = SetAttribute(spWindow, L"top", Decimal(rcWindow.top)))))
        return hr;
    const LONG width = (LONG)((ULONG)rcWindow.right - (ULONG)rcWindow.left);
    const LONG height = (LONG)((ULONG)rcWindow.bottom - (ULONG)rcWindow.top);
    if (FAILED(hr = SetAttribute(spWindow, L"width", Decimal(width))) ||
        FAILED(hr = SetAttribute(spWindow, L"height", Decimal(height))) ||
        FAILED(hr = SetAttribute(spWindow, L"internalWidth", Decimal(internalWidth))) ||
        FAILED(hr = Append(spBrowser, spWindow)))
        return hr;

    // Page source and names come from outside: what XML cannot hold would make the list unreadable.
    strHTML = tolmarch::XmlWritableText(strHTML);
    if (!strHTML.IsEmpty()) {
        CComPtr<IXMLDOMElement> spHtml;
        if (FAILED(hr = CreateElement(pDoc, L"html", &spHtml)))
            return hr;
        // A CDATA section cannot hold its own end marker: such a text goes into several sections,
        // split inside the marker, which the reader joins again.
        int start = 0;
        for (;;) {
            const int marker = strHTML.Find(L"]]>", start);
            const int end = marker < 0 ? strHTML.GetLength() : marker + 2;
            CComPtr<IXMLDOMCDATASection> spData;
            if (FAILED(hr = pDoc->createCDATASection(CComBSTR(strHTML.Mid(start, end - start)), &spData)) ||
                FAILED(hr = Append(spHtml, spData)))
                return hr;
            if (marker < 0)
                break;
            start = end;
        }
        if (FAILED(hr = Append(spBrowser, spHtml)))
            return hr;
    }

    CComPtr<IXMLDOMElement> spScroll;
    if (FAILED(hr = CreateElement(pDoc, L"scroll", &spScroll)) ||
        FAILED(hr = SetAttribute(spScroll, L"left", Decimal(scroll.x))) ||
        FAILED(hr = SetAttribute(spScroll, L"top", Decimal(scroll.y))) ||
        FAILED(hr = SetAttribute(spScroll, L"tagtree", strTagTree)) || FAILED(hr = Append(spBrowser, spScroll)))
        return hr;

    for (const ParamRow& row : kParams) {
        if (row.fullOnly && !fFull)
            continue;
        const CString name(row.name);
        CString value;
        if (name == L"Show")
            value = TrueFalse(fShow);
        else if (name == L"Alpha")
            value = Decimal(alpha);
        else if (name == L"AlphaActive")
            value = Decimal(alphaActive);
        else if (name == L"Zoom")
            value = Decimal(zoom);
        else if (name == L"Refresh")
            value = Decimal(reloadSec);
        else if (name == L"History")
            value = Decimal(historyMax);
        else if (name == L"FadeIn")
            value = FadeProcessToName(fadeIn);
        else if (name == L"FadeOut")
            value = FadeProcessToName(fadeOut);
        else {
            for (const OptionParam& o : kOptionParams) {
                if (name == o.name)
                    value = TrueFalse(options[o.option] != 0);
            }
        }
        if (FAILED(hr = WriteParamElement(pDoc, spBrowser, NULL, row.name, value)))
            return hr;
    }
    // Each flag from its own byte: "All" off writes "All" alone, and the others come back as
    // they were.
    for (int i = 0; i < kPropertyFlagCount; ++i) {
        if (flags[i] != 1 && FAILED(hr = WriteFlagElement(pDoc, spBrowser, NULL, kFlagNames[i], FALSE)))
            return hr;
    }
    *ppElement = spBrowser.Detach();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBrowserWnd::ReadXmlElement(IXMLDOMElement* pElement)
{
    if (pElement == NULL)
        return E_POINTER;
    // Memory running out part way is no element without the values it could not read: the
    // element was not read, and the caller's list with it.
    try {
        return ApplyXmlElement(pElement);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CBrowserWnd::ApplyXmlElement(IXMLDOMElement* pElement)
{
    CElementReader reader;
    CString strValue;
    // 1. Name, address, identity.
    if (reader.Read(pElement, L"name", strValue))
        put_Name(reader.Text(strValue));
    if (reader.Read(pElement, L"url", strValue))
        SetURL(reader.Text(strValue));
    if (reader.Read(pElement, L"id", strValue)) {
        GUID id = GUID_NULL;
        if (strValue.GetLength() != 38 || strValue[0] != L'{' || FAILED(::IIDFromString(strValue.GetString(), &id)))
            id = GUID_NULL;
        put_BrowserID(id);
    }
    BrowserChildren children;
    reader.Keep(CollectChildren(pElement, children));
    if (FAILED(reader.Result()))
        return reader.Result();
    // 2. The HTML text; the reader made LF of every CR LF, the window's text has CR LF again.
    if (CComPtr<IXMLDOMElement> spHtml = children.html) {
        CString strHTML;
        const HRESULT hr = ReadHtmlText(spHtml, strHTML);
        if (FAILED(hr))
            return hr;
        if (strHTML.Find(L"\r\n") < 0)
            strHTML.Replace(L"\n", L"\r\n");
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_strHTMLSource = strHTML;
    }
    // 3. The window's place.
    if (CComPtr<IXMLDOMElement> spWindow = children.window) {
        RECT rc = { CW_USEDEFAULT, CW_USEDEFAULT, 0, 0 };
        if (reader.Read(spWindow, L"left", strValue))
            rc.left = (LONG)Clamp(ParseDecimal(strValue), LONG_MIN, LONG_MAX);
        if (reader.Read(spWindow, L"top", strValue))
            rc.top = (LONG)Clamp(ParseDecimal(strValue), LONG_MIN, LONG_MAX);
        if (reader.Read(spWindow, L"width", strValue))
            rc.right = (LONG)((ULONG)rc.left + (ULONG)(LONG)Clamp(ParseDecimal(strValue), LONG_MIN, LONG_MAX));
        if (reader.Read(spWindow, L"height", strValue))
            rc.bottom = (LONG)((ULONG)rc.top + (ULONG)(LONG)Clamp(ParseDecimal(strValue), LONG_MIN, LONG_MAX));
        if (reader.Read(spWindow, L"internalWidth", strValue))
            put_InternalWidth((ULONG)Clamp(ParseDecimal(strValue), 0, ULONG_MAX));
        put_InitWindowRect(rc);
    }
    // 4. The clip: the tag tree first, the scroll position as its fallback.
    if (CComPtr<IXMLDOMElement> spScroll = children.scroll) {
        POINT pt = { 0, 0 };
        if (reader.Read(spScroll, L"left", strValue))
            pt.x = (LONG)Clamp(ParseDecimal(strValue), LONG_MIN, LONG_MAX);
        if (reader.Read(spScroll, L"top", strValue))
            pt.y = (LONG)Clamp(ParseDecimal(strValue), LONG_MIN, LONG_MAX);
        if (reader.Read(spScroll, L"tagtree", strValue))
            SetScrollIntoTagTree(reader.Text(strValue), VARIANT_TRUE);
        put_ScrollPos(pt);
    }
    // 5, 6. Params and flags; unknown names are left alone.
    {
        for (const auto& item : children.items) {
            CString strName;
            if (!reader.Read(item.first, L"name", strName) || !reader.Read(item.first, L"value", strValue))
                continue;
            if (item.second) {
                for (int f = 0; f < kPropertyFlagCount; ++f) {
                    if (strName == kFlagNames[f])
                        put_Property((BWPROPFLAG)f, strValue.CompareNoCase(L"on") == 0 ? VARIANT_TRUE : VARIANT_FALSE);
                }
                continue;
            }
            bool fOption = false;
            for (const OptionParam& o : kOptionParams) {
                if (strName == o.name) {
                    SetOption(o.option, strValue.CompareNoCase(L"true") == 0);
                    fOption = true;
                }
            }
            if (fOption)
                continue;
            const __int64 n = ParseDecimal(strValue);
            if (strName == L"Alpha")
                SetLayeredWindowAlpha((BYTE)Clamp(n, 0, 255), VARIANT_FALSE, VARIANT_TRUE, VARIANT_FALSE, BWFADE_SYSTEM);
            else if (strName == L"AlphaActive")
                put_LayeredWindowAlphaActive((BYTE)Clamp(n, 0, 255));
            else if (strName == L"Zoom")
                put_Zoom((short)Clamp(n, SHRT_MIN, SHRT_MAX));
            else if (strName == L"Refresh")
                put_ReloadElapseSec(ListReloadSeconds(n));
            else if (strName == L"History")
                // Only the count: a list being read must not prune the history of a window that
                // shares the element's identity (the pages go when this window saves its own).
                WriteLocked(m_historyMaxNum, ListHistoryCount(n));
            else if (strName == L"FadeIn")
                put_FadeInProcess(FadeNameToProcess(strValue));
            else if (strName == L"FadeOut")
                put_FadeOutProcess(FadeNameToProcess(strValue));
        }
    }
    return reader.Result();
}

HRESULT CBrowserWnd::ElementHoldsWindow(IXMLDOMElement* pElement)
{
    if (pElement == NULL)
        return E_POINTER;
    try {
        // Without a "url" the window keeps its first address; with one, its address or its own
        // page text shows something.
        CString strURL;
        HRESULT hr = ReadAttribute(pElement, L"url", strURL);
        if (hr != S_OK || !strURL.IsEmpty())
            return FAILED(hr) ? hr : S_OK;
        BrowserChildren children;
        if (FAILED(hr = CollectChildren(pElement, children)))
            return hr;
        if (!children.html)
            return S_FALSE;
        CString strHTML;
        if (FAILED(hr = ReadHtmlText(children.html, strHTML)))
            return hr;
        return strHTML.IsEmpty() ? S_FALSE : S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP CBrowserWnd::createXMLElement(IDispatch* dom, BSTR, VARIANT_BOOL full, IDispatch** ppElement)
{
    if (ppElement == NULL)
        return E_POINTER;
    *ppElement = NULL;
    CComQIPtr<IXMLDOMDocument> spDoc(dom);
    if (!spDoc)
        return E_NOINTERFACE;
    CComPtr<IXMLDOMElement> spElement;
    const HRESULT hr = WriteXmlElement(spDoc, &spElement, full == VARIANT_TRUE);
    if (FAILED(hr))
        return hr;
    return spElement->QueryInterface(IID_IDispatch, (void**)ppElement);
}
