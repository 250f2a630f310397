/*
 * Holds one scene of a ticker: a title, a list of text runs, links, colours, scroll settings and
 * three filter groups. It reads and writes these as XML and draws the title or the row of runs
 * into a bitmap. Colours resolve from the most specific setting outwards, ending with the caller's
 * defaults. Rendering and hit testing measure text on a memory DC set up by the same helper, so
 * clicks are judged by the widths used for drawing. Text with HTML links is split into runs before
 * it joins the list, and MaxRuns caps the list on every path that adds to it.
 */
#include "Scene.h"
#include "XmlHelpers.h"

#include <WebColorTable.h>
#include <wininet.h>
#include <stdio.h>

namespace tolmarch {
namespace trellin {

namespace {

// Largest value a LONG holds, since the bitmap header and RECT take 32-bit signed sizes. Two sides
// at this limit multiply to about 4.6e18, which still fits a long long, so the pixel check in
// CreateSection cannot itself overflow once both sides have passed.
const long long kSceneMaxSide = 0x7FFFFFFF;
// The section's memory must stay addressable by a 32-bit signed byte count.
const long long kSceneMaxPixels = 0x7FFFFFFF / 4;

// The buffer starts zeroed, so if FormatColor writes nothing the result is an empty string rather
// than stray characters.
CString SceneFormatColor(COLORREF cr)
{
    wchar_t buffer[16] = {};
    DWORD cch = 16;
    CWebColorTable::FormatColor(cr, buffer, &cch, FALSE);
    return CString(buffer);
}

// Negative numbers come out as their unsigned 32-bit form: -1 gives "4294967295". That is ten
// digits at most, so 16 characters leave room for the terminator.
CString SceneUnsigned(int n)
{
    wchar_t buffer[16];
    swprintf(buffer, 16, L"%u", (unsigned)n);
    return CString(buffer);
}

} // namespace

// (COLORREF)-1 marks a colour as not set, which lets rendering fall back to another one. Scroll
// level 3 is also what LoadFromXml settles on when the XML gives no scroll hints.
CScene::CScene()
    : m_nNumber(0), m_nLoop(1), m_nScrollLevel(3), m_nScrollAmount(0), m_nScrollDelay(0), m_crBg((COLORREF)-1),
      m_crFg((COLORREF)-1)
{
}

CScene::~CScene()
{
}

// Zero is refused and the old count stays, so loop="0" in the XML has no effect. Negative values
// are accepted.
BOOL CScene::SetLoop(int n)
{
    if (n == 0)
        return FALSE;
    m_nLoop = n;
    return TRUE;
}

// Only the upper bound is checked. Zero gets through, and LoadFromXml reads it as "no level
// given".
BOOL CScene::SetScrollLevel(int n)
{
    if (n > 5)
        return FALSE;
    m_nScrollLevel = n;
    return TRUE;
}

// A null link changes nothing, not even the target. A null target clears the old one, so a link
// never keeps the target of its predecessor.
BOOL CScene::SetLink(LPCWSTR pszLink, LPCWSTR pszTarget)
{
    if (!pszLink)
        return FALSE;
    m_strLink = pszLink;
    m_strTarget = pszTarget ? pszTarget : L"";
    return TRUE;
}

BOOL CScene::SetBackground(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_strBackground = psz;
    return TRUE;
}

CString CScene::GetBgColorText() const
{
    return CText::IsSet(m_crBg) ? CWebColorTable::ColorToString(m_crBg, TRUE) : CString();
}

CString CScene::GetFgColorText() const
{
    return CText::IsSet(m_crFg) ? CWebColorTable::ColorToString(m_crFg, TRUE) : CString();
}

BOOL CScene::SetBgColorText(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_crBg = CWebColorTable::GetColor(psz);
    return TRUE;
}

BOOL CScene::SetFgColorText(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_crFg = CWebColorTable::GetColor(psz);
    return TRUE;
}

BOOL CScene::SetSourceURL(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_strSourceURL = psz;
    return TRUE;
}

BOOL CScene::SetBaseURL(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_strBaseURL = psz;
    return TRUE;
}

// The comparison is case-sensitive, and null, empty or unknown names all fall to the default
// group, so the result is never null. The pointer leads into the scene itself: writing through it
// changes the scene, and it must not outlive it.
CFilterGroup* CScene::GetFilterGroup(LPCWSTR pszTarget)
{
    const CString strTarget(pszTarget ? pszTarget : L"");
    if (strTarget == L"title")
        return &m_titleGroup;
    if (strTarget == L"out")
        return &m_outGroup;
    return &m_defaultGroup;
}

BOOL CScene::SetFilterGroup(LPCWSTR pszTarget, const CFilterGroup& group)
{
    *GetFilterGroup(pszTarget) = group;
    return TRUE;
}

BOOL CScene::SetTitle(const CText& title)
{
    m_title = title;
    return TRUE;
}

BOOL CScene::SetTitle(LPCWSTR pszText, LPCWSTR pszBg, LPCWSTR pszFg, LPCWSTR pszHref, LPCWSTR pszStyle)
{
    m_title.SetText(pszText);
    m_title.SetBgColorText(pszBg);
    m_title.SetFgColorText(pszFg);
    m_title.SetHref(pszHref);
    m_title.SetStyle(pszStyle);
    return TRUE;
}

// Returns null for an index out of range. The pointer leads into the run list, so don't keep it
// across calls that append runs, as those may move the elements.
CText* CScene::GetText(int nIndex)
{
    if (nIndex < 0 || nIndex >= (int)m_texts.size())
        return nullptr;
    return &m_texts[nIndex];
}

BOOL CScene::SetText(int nIndex, const CText& text)
{
    CText* pText = GetText(nIndex);
    if (!pText)
        return FALSE;
    *pText = text;
    return TRUE;
}

BOOL CScene::SetText(int nIndex, LPCWSTR pszText, LPCWSTR pszBg, LPCWSTR pszFg, LPCWSTR pszHref, LPCWSTR pszStyle)
{
    // The index is checked first so that no CText is built for a run that doesn't exist.
    if (!GetText(nIndex))
        return FALSE;
    return SetText(nIndex, CText(pszText, pszBg, pszFg, pszHref, pszStyle));
}

BOOL CScene::AddText(const CText& text)
{
    if (m_texts.size() >= (size_t)MaxRuns)
        return FALSE;
    m_texts.push_back(text);
    return TRUE;
}

BOOL CScene::AddText(LPCWSTR pszText, LPCWSTR pszBg, LPCWSTR pszFg, LPCWSTR pszHref, LPCWSTR pszStyle,
                     BOOL bParseLinks)
{
    if (m_texts.size() >= (size_t)MaxRuns)
        return FALSE;
    // One string can become several runs here. TRUE means at least one was added; when the list
    // fills up midway, the remaining runs are dropped and the result is still TRUE.
    if (bParseLinks)
        return ParseLinks(m_texts, pszText, pszBg, pszFg, pszHref, pszStyle) > 0;
    m_texts.push_back(CText(pszText, pszBg, pszFg, pszHref, pszStyle));
    return TRUE;
}

// Resolves an address against the base URL. Without a base, or when WinINet can't combine the two,
// the address comes back as it was given, so the caller still has something to open.
CString CScene::CombineURL(LPCWSTR pszRelative) const
{
    if (!pszRelative)
        return CString();
    if (m_strBaseURL.IsEmpty())
        return CString(pszRelative);
    // The size is in characters and is passed in and out. Both lengths plus 16 cover the joined
    // address, a separator and the terminator; if escaping needs more, the call fails and the
    // fallback below applies.
    DWORD cch = (DWORD)(m_strBaseURL.GetLength() + wcslen(pszRelative) + 16);
    CString strResult;
    wchar_t* pBuffer = strResult.GetBuffer((int)cch);
    if (!InternetCombineUrlW(m_strBaseURL, pszRelative, pBuffer, &cch, 0))
    {
        // The buffer has to be released on the failure path too; length 0 discards whatever was
        // written to it.
        strResult.ReleaseBuffer(0);
        return CString(pszRelative);
    }
    strResult.ReleaseBuffer();
    return strResult;
}

// Writes what differs from "empty": zero numbers, unset colours and empty strings leave no
// attribute or element. The DOM wrappers report failure by throwing _com_error, which is not
// caught here, so callers must be ready for it.
IXMLDOMElementPtr CScene::SaveToXml(IXMLDOMDocument* pDoc)
{
    IXMLDOMDocumentPtr doc(pDoc);
    IXMLDOMElementPtr element = doc->createElement(L"scene");
    const struct { LPCWSTR name; int value; } numbers[] = {
        { L"number", m_nNumber }, { L"loop", m_nLoop }, { L"scrolllevel", m_nScrollLevel },
        { L"scrollamount", m_nScrollAmount }, { L"scrolldelay", m_nScrollDelay },
    };
    // A missing attribute stands for zero. For the scroll level this matters on reading, where a
    // missing level is worked out from amount and delay.
    for (const auto& n : numbers)
        if (n.value != 0)
            element->setAttribute(n.name, (LPCWSTR)SceneUnsigned(n.value));
    if (!m_strBackground.IsEmpty())
        element->setAttribute(L"background", (LPCWSTR)m_strBackground);
    if (CText::IsSet(m_crBg))
        element->setAttribute(L"bgcolor", (LPCWSTR)SceneFormatColor(m_crBg));
    if (CText::IsSet(m_crFg))
        element->setAttribute(L"fgcolor", (LPCWSTR)SceneFormatColor(m_crFg));
    if (!m_strLink.IsEmpty())
    {
        IXMLDOMElementPtr link = doc->createElement(L"link");
        link->Puttext((LPCWSTR)m_strLink);
        if (!m_strTarget.IsEmpty())
            link->setAttribute(L"target", (LPCWSTR)m_strTarget);
        element->appendChild(link);
    }
    if (!m_title.GetText().IsEmpty())
        element->appendChild(m_title.SaveToXml(pDoc, L"title"));
    if (!m_strSourceURL.IsEmpty())
    {
        IXMLDOMElementPtr source = doc->createElement(L"scene-xml");
        source->Puttext((LPCWSTR)m_strSourceURL);
        element->appendChild(source);
    }
    for (CText& text : m_texts)
        element->appendChild(text.SaveToXml(pDoc, nullptr));
    for (CFilterGroup* pGroup : { &m_defaultGroup, &m_outGroup, &m_titleGroup })
        if (pGroup->GetCount() > 0)
            element->appendChild(pGroup->SaveToXml(pDoc, nullptr));
    return element;
}

// Fills the scene from its XML element. Fields without a matching attribute or child keep their
// value, except the three scroll settings, and text runs are added to those already held. If the
// DOM throws, the result is FALSE, but whatever was read up to then stays in the scene.
BOOL CScene::LoadFromXml(IXMLDOMElement* pElement)
{
    if (!pElement)
        return FALSE;
    // Cleared so that the end of the method can tell whether the XML supplied them; the
    // constructor's level of 3 would otherwise hide a missing one.
    m_nScrollLevel = 0;
    m_nScrollDelay = 0;
    m_nScrollAmount = 0;
    BOOL bResult = TRUE;
    try
    {
        CString value;
        if (xml::GetAttribute(pElement, L"number", value))
            m_nNumber = xml::ToInt(value);
        // The child elements url, background-color and foreground-color are read first, so the
        // link element and the bgcolor and fgcolor attributes further down win when both forms are
        // present.
        if (IXMLDOMElementPtr url = xml::FirstChild(pElement, L"url"))
            SetLink(xml::Text(url), L"");
        if (IXMLDOMElementPtr bg = xml::FirstChild(pElement, L"background-color"))
            SetBgColorText(xml::Text(bg));
        if (IXMLDOMElementPtr fg = xml::FirstChild(pElement, L"foreground-color"))
            SetFgColorText(xml::Text(fg));
        if (xml::GetAttribute(pElement, L"loop", value))
            SetLoop(xml::ToInt(value));
        if (xml::GetAttribute(pElement, L"scrolllevel", value))
            SetScrollLevel(xml::ToInt(value));
        if (xml::GetAttribute(pElement, L"scrollamount", value))
            SetScrollAmount(xml::ToInt(value));
        if (xml::GetAttribute(pElement, L"scrolldelay", value))
            SetScrollDelay(xml::ToInt(value));
        if (xml::GetAttribute(pElement, L"background", value))
            SetBackground(value);
        if (xml::GetAttribute(pElement, L"bgcolor", value))
            SetBgColorText(value);
        if (xml::GetAttribute(pElement, L"fgcolor", value))
            SetFgColorText(value);
        if (IXMLDOMElementPtr link = xml::FirstChild(pElement, L"link"))
        {
            CString target;
            xml::GetAttribute(link, L"target", target);
            SetLink(xml::Text(link), target);
        }
        if (IXMLDOMElementPtr title = xml::FirstChild(pElement, L"title"))
        {
            // Loaded into a temporary so that a title that fails to load leaves the current one in
            // place.
            CText run;
            if (run.LoadFromXml(title))
                m_title = run;
        }
        if (IXMLDOMElementPtr source = xml::FirstChild(pElement, L"scene-xml"))
            SetSourceURL(xml::Text(source));
        IXMLDOMElementPtr element(pElement);
        // Walked by sibling: the time stays in step with the children, however many there are.
        for (IXMLDOMNodePtr child = element->GetfirstChild(); child && m_texts.size() < (size_t)MaxRuns;
             child = child->GetnextSibling())
        {
            if (child->GetnodeType() != NODE_ELEMENT || xml::Name(child) != L"text")
                continue;
            CText run;
            if (run.LoadFromXml(IXMLDOMElementPtr(child)))
                m_texts.push_back(run);
        }
        // A second pass over the direct children, because the text loop may stop early at MaxRuns
        // and would then miss filters that follow. The target attribute picks the group; without
        // one it is the default group.
        for (IXMLDOMNodePtr child = element->GetfirstChild(); child; child = child->GetnextSibling())
        {
            if (child->GetnodeType() != NODE_ELEMENT || xml::Name(child) != L"filter")
                continue;
            CString target;
            xml::GetAttribute(IXMLDOMElementPtr(child), L"target", target);
            GetFilterGroup(target)->LoadFromXml(IXMLDOMElementPtr(child));
        }
    }
    catch (const _com_error&)
    {
        bResult = FALSE;
    }
    if (!bResult)
        return FALSE;
    // No level was given, so one is derived. Amount takes precedence over delay and runs the
    // opposite way: amount 2 gives level 4 and amount 10 gives level 1, while delay 20 gives level
    // 2 and delay 40 gives level 4. With neither, the level is 3.
    if (m_nScrollLevel == 0)
    {
        // Compared as unsigned, so a negative value counts as very large: amount -1 gives level 1
        // and delay -1 gives level 5.
        const unsigned amount = (unsigned)m_nScrollAmount;
        const unsigned delay = (unsigned)m_nScrollDelay;
        if (amount != 0)
            m_nScrollLevel = amount <= 1 ? 5 : amount <= 2 ? 4 : amount <= 4 ? 3 : amount <= 6 ? 2 : 1;
        else if (delay != 0)
            m_nScrollLevel = delay <= 20 ? 2 : delay <= 32 ? 3 : delay <= 48 ? 4 : 5;
        else
            m_nScrollLevel = 3;
    }
    return TRUE;
}

// Builds a memory DC with a bold copy of the default GUI font selected. The DC owns that font in
// effect, so it must be released through DeleteRenderDC, not by DeleteDC alone.
HDC CScene::CreateRenderDC()
{
    HDC hDC = CreateCompatibleDC(nullptr);
    LOGFONTW lf = {};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    lf.lfWeight = FW_BOLD;
    HFONT hFont = CreateFontIndirectW(&lf);
    SelectObject(hDC, hFont);
    return hDC;
}

void CScene::DeleteRenderDC(HDC hDC)
{
    // A font can't be deleted properly while it is selected. Selecting a stock font hands back the
    // one made by CreateRenderDC, which avoids having to store its handle; this relies on that
    // font being the selected one at this point.
    HGDIOBJ hFont = SelectObject(hDC, GetStockObject(SYSTEM_FONT));
    DeleteObject(hFont);
    DeleteDC(hDC);
}

// Reads the drop shadow settings from the first matching filter. The scene's own group is asked
// before the extra one. With no such filter the offsets are 0 and the colour is unset, so callers
// can add the offsets without checking.
CScene::Shadow CScene::FindShadow(const CFilterGroup& own, const CFilterGroup* pExtra)
{
    Shadow shadow = { 0, 0, (COLORREF)-1 };
    CFilterGroup::Filters found;
    own.CopyByName(L"dropshadow", &found);
    if (pExtra)
        pExtra->CopyByName(L"dropshadow", &found);
    if (found.empty())
        return shadow;
    for (const CFilter::Argument& argument : found.front())
    {
        if (argument.first.CompareNoCase(L"offx") == 0)
            shadow.offx = wcstoll(argument.second, nullptr, 10);
        else if (argument.first.CompareNoCase(L"offy") == 0)
            shadow.offy = wcstoll(argument.second, nullptr, 10);
        else if (argument.first.CompareNoCase(L"color") == 0)
            shadow.color = CWebColorTable::GetColor(argument.second);
    }
    return shadow;
}

// Creates a 32-bit bitmap, selects it into the DC and fills it with the background colour. The
// previous bitmap goes to pOld, which is written only on success. The caller must select it back
// before handing the new bitmap on, because a bitmap can be selected into just one DC at a time.
HBITMAP CScene::CreateSection(HDC hDC, long long width, long long height, COLORREF crBk, HGDIOBJ* pOld)
{
    // Feed text decides these sizes: anything a section cannot hold gives no bitmap.
    if (width < 1 || height < 1 || width > kSceneMaxSide || height > kSceneMaxSide || width * height > kSceneMaxPixels)
        return nullptr;
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = (LONG)width;
    // A negative height makes the bitmap top-down, with the first row in memory at the top of the
    // picture.
    bmi.bmiHeader.biHeight = -(LONG)height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    HBITMAP hBitmap = CreateDIBSection(hDC, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    if (!hBitmap)
        return nullptr;
    *pOld = SelectObject(hDC, hBitmap);
    RECT rc = { 0, 0, (LONG)width, (LONG)height };
    HBRUSH hBrush = CreateSolidBrush(crBk);
    FillRect(hDC, &rc, hBrush);
    DeleteObject(hBrush);
    return hBitmap;
}

// Draws the title into a new bitmap that the caller must free with DeleteObject, or returns null
// if the size can't be held. The extra group supplies a shadow when the title group has none.
HBITMAP CScene::RenderTitle(COLORREF crText, COLORREF crBk, int nMinWidth, int nMaxWidth, int nMaxChars,
                            const CFilterGroup* pExtraTitle)
{
    const Shadow shadow = FindShadow(m_titleGroup, pExtraTitle);
    HDC hDC = CreateRenderDC();
    const SIZE size = m_title.Measure(hDC, nullptr);
    long long width = size.cx + shadow.offx;
    // The vertical offset counts twice because the text also starts that far down. A 16-pixel line
    // with offy 1 gives a height of 18, with the text starting at row 1.
    const long long height = size.cy + 2 * shadow.offy;
    if (nMinWidth > width)
        width = nMinWidth;
    // The maximum is applied after the minimum, so it wins if the two conflict. A character limit
    // counts only when the maximum width is exactly 0.
    if (nMaxWidth >= 1 && nMaxWidth < width)
    {
        width = nMaxWidth;
    }
    else if (nMaxWidth == 0 && nMaxChars >= 1 && m_title.GetText().GetLength() > nMaxChars)
    {
        // The shortened string serves only to find the width: with a limit of 5, "Headlines" is
        // measured as "Headl...". The title itself is not changed.
        const CString strCut = m_title.GetText().Left(nMaxChars) + L"...";
        width = m_title.Measure(hDC, strCut).cx;
    }
    // The title's own colour comes first, then the scene's, then the caller's default; the
    // background below follows the same order.
    const COLORREF crUseText =
        CText::IsSet(m_title.GetFgColor()) ? m_title.GetFgColor() : CText::IsSet(m_crFg) ? m_crFg : crText;
    const COLORREF crUseBk =
        CText::IsSet(m_title.GetBgColor()) ? m_title.GetBgColor() : CText::IsSet(m_crBg) ? m_crBg : crBk;
    HGDIOBJ hOld = nullptr;
    HBITMAP hBitmap = CreateSection(hDC, width, height, crUseBk, &hOld);
    if (hBitmap)
    {
        const COLORREF crOldText = SetTextColor(hDC, crUseText);
        const COLORREF crOldBk = SetBkColor(hDC, crUseBk);
        const RECT rc = { 0, (LONG)shadow.offy, (LONG)width, (LONG)height };
        const POINT offset = { (LONG)shadow.offx, (LONG)shadow.offy };
        m_title.Draw(hDC, rc, &offset, shadow.color);
        SetTextColor(hDC, crOldText);
        SetBkColor(hDC, crOldBk);
        // The bitmap must leave the DC before the DC is deleted, so that the caller can select it
        // into its own.
        SelectObject(hDC, hOld);
    }
    DeleteRenderDC(hDC);
    return hBitmap;
}

// Draws the runs side by side in one bitmap, which the caller owns. The width is the sum of the
// runs and the height that of the tallest one, plus room for the shadow.
HBITMAP CScene::RenderTexts(COLORREF crText, COLORREF crBk, const CFilterGroup* pExtraDefault)
{
    const Shadow shadow = FindShadow(m_defaultGroup, pExtraDefault);
    HDC hDC = CreateRenderDC();
    long long width = 0;
    long long height = 0;
    for (const CText& text : m_texts)
    {
        const SIZE size = text.Measure(hDC, nullptr);
        width += size.cx;
        if (size.cy > height)
            height = size.cy;
    }
    // A scene without runs, or with only empty ones, would measure zero and get no bitmap. The
    // size of one "@" stands in for the missing dimension.
    const SIZE at = m_title.Measure(hDC, L"@");
    if (width == 0)
        width = at.cx;
    if (height == 0)
        height = at.cy;
    width += shadow.offx;
    height += 2 * shadow.offy;
    const COLORREF crUseBk = CText::IsSet(m_crBg) ? m_crBg : crBk;
    const COLORREF crUseText = CText::IsSet(m_crFg) ? m_crFg : crText;
    HGDIOBJ hOld = nullptr;
    HBITMAP hBitmap = CreateSection(hDC, width, height, crUseBk, &hOld);
    if (hBitmap)
    {
        const COLORREF crOldText = SetTextColor(hDC, crUseText);
        const COLORREF crOldBk = SetBkColor(hDC, crUseBk);
        RECT rc = { 0, (LONG)shadow.offy, (LONG)width, (LONG)height };
        const POINT offset = { (LONG)shadow.offx, (LONG)shadow.offy };
        // Each Draw returns the rectangle left for the next run, so the order of the list is the
        // order on screen.
        for (const CText& text : m_texts)
            rc = text.Draw(hDC, rc, &offset, shadow.color);
        SetTextColor(hDC, crOldText);
        SetBkColor(hDC, crOldBk);
        SelectObject(hDC, hOld);
    }
    DeleteRenderDC(hDC);
    return hBitmap;
}

// Finds the address behind a point. For the title the coordinates are not used. A run without a
// link, or a point beyond the runs, falls back to the scene's link. The result is TRUE even when
// nothing is found, so callers must look at strAddress; strTarget is left as it was in that case.
BOOL CScene::HitTest(BOOL bTitle, int x, int y, CString& strAddress, CString& strTarget)
{
    strAddress.Empty();
    if (bTitle)
    {
        strAddress = m_title.GetHref();
    }
    else
    {
        HDC hDC = CreateRenderDC();
        long long right = 0;
        for (const CText& text : m_texts)
        {
            const SIZE size = text.Measure(hDC, nullptr);
            right += size.cx;
            // The first run whose right edge reaches x is taken. With widths 40 and 60, x = 55
            // passes the first edge at 40 and stops at 100, the second run; x = 40 still belongs
            // to the first. The height test uses that run alone, so a point below a short run
            // moves on to the next.
            if (right >= x && size.cy >= y)
            {
                strAddress = text.GetHref();
                break;
            }
        }
        DeleteRenderDC(hDC);
    }
    if (strAddress.IsEmpty())
        strAddress = m_strLink;
    if (!strAddress.IsEmpty())
    {
        strAddress = CombineURL(strAddress);
        strTarget = m_strTarget;
    }
    return TRUE;
}

int CScene::ParseLinks(Texts& list, LPCWSTR pszText, LPCWSTR pszBg, LPCWSTR pszFg, LPCWSTR pszHref,
                       LPCWSTR pszStyle)
{
    // The runs appended: past the runs a scene keeps, text is counted no more.
    const size_t nBefore = list.size();
    ParseLinksAt(list, CString(pszText ? pszText : L""), pszBg, pszFg, pszHref, pszStyle, 0);
    return (int)(list.size() - nBefore);
}

// Splits text at its tags and passes colours and style on to each run. For See <a
// href="x">this</a> now, it appends "See ", then "this" with link x through the recursive call,
// then " now". Other tags are dropped and their text is kept. A tag at the very start or end
// yields an empty run.
int CScene::ParseLinksAt(Texts& list, const CString& strText, LPCWSTR pszBg, LPCWSTR pszFg, LPCWSTR pszHref,
                         LPCWSTR pszStyle, int nDepth)
{
    // Silently drops runs once the list is full, which is why the counts returned here can exceed
    // what was stored and ParseLinks compares list sizes instead.
    auto append = [&](const CString& strRun, LPCWSTR pszLink) {
        if (list.size() < (size_t)MaxRuns)
            list.push_back(CText(strRun, pszBg, pszFg, pszLink, pszStyle));
    };
    int nStart = strText.Find(L'<');
    // Plain text, a lone "<", or links nested deeper than we follow: one run.
    if (nStart < 0 || strText.Find(L'>', nStart) < 0 || nDepth >= MaxLinkDepth)
    {
        append(strText, pszHref);
        return 1;
    }
    int nCount = 0;
    int nPos = 0;
    bool bRest = false;
    // Markup past the runs a scene keeps is not looked at.
    while (nStart >= 0 && list.size() < (size_t)MaxRuns)
    {
        const bool bLink = strText.Mid(nStart, 3).CompareNoCase(L"<a ") == 0;
        const int nClose = strText.Find(L'>', bLink ? nStart + 3 : nStart);
        // Markup left unfinished: what follows the text so far stays one run, from its "<" on.
        if (nClose < 0)
        {
            bRest = true;
            break;
        }
        if (!bLink)
        {
            append(strText.Mid(nPos, nStart - nPos), pszHref);
            ++nCount;
            nPos = nClose + 1;
        }
        else
        {
            // The label ends at the first "</", whichever tag that closes. A closing tag left over
            // after it is dropped by the branch for other tags on a later turn.
            const int nEnd = strText.Find(L"</", nClose);
            if (nEnd < 0)
            {
                bRest = true;
                break;
            }
            append(strText.Mid(nPos, nStart - nPos), pszHref);
            ++nCount;
            // A link tag without href inherits the link of the surrounding text.
            CString strLink(pszHref ? pszHref : L"");
            const CString strTag = strText.Mid(nStart, nClose - nStart);
            // The tag is cut at spaces and the first piece starting with href= is used, in any
            // letter case and with or without quotes. Since a space ends the piece, the closing
            // quote may be absent; then everything after the opening quote is taken.
            int nPiece = 0;
            while (nPiece < strTag.GetLength())
            {
                int nSpace = strTag.Find(L' ', nPiece);
                if (nSpace < 0)
                    nSpace = strTag.GetLength();
                const CString strPiece = strTag.Mid(nPiece, nSpace - nPiece);
                if (strPiece.GetLength() >= 5 && strPiece.Left(5).CompareNoCase(L"href=") == 0)
                {
                    CString strValue = strPiece.Mid(5);
                    if (!strValue.IsEmpty() && (strValue[0] == L'"' || strValue[0] == L'\''))
                    {
                        const int nQuote = strValue.Find(strValue[0], 1);
                        strValue = nQuote < 0 ? strValue.Mid(1) : strValue.Mid(1, nQuote - 1);
                    }
                    strLink = strValue;
                    break;
                }
                nPiece = nSpace + 1;
            }
            nCount += ParseLinksAt(list, strText.Mid(nClose + 1, nEnd - nClose - 1), pszBg, pszFg, strLink,
                                   pszStyle, nDepth + 1);
            const int nAfter = strText.Find(L'>', nEnd);
            // If the closing tag has no ">", the rest of the text is treated as part of it and
            // skipped.
            nPos = nAfter < 0 ? strText.GetLength() : nAfter + 1;
        }
        nStart = strText.Find(L'<', nPos);
    }
    if (bRest)
    {
        // nPos was not moved on for the unfinished tag, so this run holds the plain text before it
        // and the raw markup together.
        append(strText.Mid(nPos), pszHref);
        ++nCount;
    }
    else if (nPos > 0)
    {
        append(strText.Mid(nPos), pszHref);
        ++nCount;
    }
    return nCount;
}

} // namespace trellin
} // namespace tolmarch
