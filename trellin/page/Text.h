#pragma once

#include <windows.h>
#include <atlstr.h>
#include <msxmlptr.h>

namespace tolmarch {
namespace trellin {

// One run of a scene's text: its own colours, a link and a style, read from and written to one
// XML element, drawn with a drop shadow and a "..." cut when it does not fit.
class CText
{
public:
    CText();
    CText(LPCWSTR pszText, LPCWSTR pszBgColor, LPCWSTR pszFgColor, LPCWSTR pszHref, LPCWSTR pszStyle);
    virtual ~CText();
    virtual IXMLDOMElementPtr SaveToXml(IXMLDOMDocument* pDoc, LPCWSTR pszTag);
    virtual BOOL LoadFromXml(IXMLDOMElement* pElement);

    BOOL SetText(LPCWSTR pszText);
    CString GetText() const { return m_strText; }
    BOOL SetBgColorText(LPCWSTR pszColor);
    BOOL SetFgColorText(LPCWSTR pszColor);
    CString GetBgColorText() const { return ColorText(m_crBg); }
    CString GetFgColorText() const { return ColorText(m_crFg); }
    COLORREF GetBgColor() const { return m_crBg; }
    COLORREF GetFgColor() const { return m_crFg; }
    void SetBgColor(COLORREF cr) { m_crBg = cr; }
    void SetFgColor(COLORREF cr) { m_crFg = cr; }
    BOOL SetHref(LPCWSTR psz);
    BOOL SetStyle(LPCWSTR psz);
    CString GetHref() const { return m_strHref; }
    CString GetStyle() const { return m_strStyle; }

    SIZE Measure(HDC hDC, LPCWSTR pszText) const;
    RECT Draw(HDC hDC, const RECT& rc, const POINT* pShadowOffset, COLORREF crShadow) const;
    static void StripTags(CString& strText);
    // A colour with any bit of its top byte set counts as unset.
    static bool IsSet(COLORREF cr) { return (cr & 0xFF000000) == 0; }

private:
    static CString ColorText(COLORREF cr);

    CString m_strText;
    COLORREF m_crBg;
    COLORREF m_crFg;
    CString m_strHref;
    CString m_strStyle;
};

} // namespace trellin
} // namespace tolmarch
