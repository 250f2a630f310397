#pragma once

#include "FilterGroup.h"
#include "Text.h"
#include <list>
#include <vector>

namespace tolmarch {
namespace trellin {

// One screen of a page: a title run and a row of body runs with colours, a link, scroll settings
// and filters. Reads and writes itself as the element "scene" and renders its title and body
// into bitmaps for the marquee.
class CScene
{
public:
    typedef std::vector<CText> Texts;
    // How deep links inside links are followed; deeper text stays one run.
    enum { MaxLinkDepth = 32 };
    // The body runs one scene holds at most, however many its document or markup gives.
    enum { MaxRuns = 256 };

    CScene();
    CScene(const CScene& source) = default;
    CScene& operator=(const CScene& source) = default;
    virtual ~CScene();
    virtual IXMLDOMElementPtr SaveToXml(IXMLDOMDocument* pDoc);
    virtual BOOL LoadFromXml(IXMLDOMElement* pElement);

    int GetNumber() const { return m_nNumber; }
    BOOL SetNumber(int n) { m_nNumber = n; return TRUE; }
    int GetLoop() const { return m_nLoop; }
    BOOL SetLoop(int n);
    int GetScrollLevel() const { return m_nScrollLevel; }
    BOOL SetScrollLevel(int n);
    int GetScrollAmount() const { return m_nScrollAmount; }
    BOOL SetScrollAmount(int n) { m_nScrollAmount = n; return TRUE; }
    int GetScrollDelay() const { return m_nScrollDelay; }
    BOOL SetScrollDelay(int n) { m_nScrollDelay = n; return TRUE; }
    CString GetLink() const { return m_strLink; }
    CString GetTarget() const { return m_strTarget; }
    BOOL SetLink(LPCWSTR pszLink, LPCWSTR pszTarget);
    CString GetBackground() const { return m_strBackground; }
    BOOL SetBackground(LPCWSTR psz);
    COLORREF GetBgColor() const { return m_crBg; }
    BOOL SetBgColor(COLORREF cr) { m_crBg = cr; return TRUE; }
    COLORREF GetFgColor() const { return m_crFg; }
    BOOL SetFgColor(COLORREF cr) { m_crFg = cr; return TRUE; }
    CString GetBgColorText() const;
    BOOL SetBgColorText(LPCWSTR psz);
    CString GetFgColorText() const;
    BOOL SetFgColorText(LPCWSTR psz);
    CString GetSourceURL() const { return m_strSourceURL; }
    BOOL SetSourceURL(LPCWSTR psz);
    CString GetBaseURL() const { return m_strBaseURL; }
    BOOL SetBaseURL(LPCWSTR psz);
    CFilterGroup* GetFilterGroup(LPCWSTR pszTarget);
    BOOL SetFilterGroup(LPCWSTR pszTarget, const CFilterGroup& group);
    CText* GetTitle() { return &m_title; }
    BOOL SetTitle(const CText& title);
    BOOL SetTitle(LPCWSTR pszText, LPCWSTR pszBg, LPCWSTR pszFg, LPCWSTR pszHref, LPCWSTR pszStyle);
    int GetTextCount() const { return (int)m_texts.size(); }
    CText* GetText(int nIndex);
    BOOL SetText(int nIndex, const CText& text);
    BOOL SetText(int nIndex, LPCWSTR pszText, LPCWSTR pszBg, LPCWSTR pszFg, LPCWSTR pszHref, LPCWSTR pszStyle);
    BOOL AddText(const CText& text);
    BOOL AddText(LPCWSTR pszText, LPCWSTR pszBg, LPCWSTR pszFg, LPCWSTR pszHref, LPCWSTR pszStyle, BOOL bParseLinks);

    CString CombineURL(LPCWSTR pszRelative) const;
    HBITMAP RenderTitle(COLORREF crText, COLORREF crBk, int nMinWidth, int nMaxWidth, int nMaxChars,
                        const CFilterGroup* pExtraTitle);
    HBITMAP RenderTexts(COLORREF crText, COLORREF crBk, const CFilterGroup* pExtraDefault);
    BOOL HitTest(BOOL bTitle, int x, int y, CString& strAddress, CString& strTarget);
    static int ParseLinks(Texts& list, LPCWSTR pszText, LPCWSTR pszBg, LPCWSTR pszFg, LPCWSTR pszHref,
                          LPCWSTR pszStyle);

    // The render context: a memory DC with a bold copy of the default GUI font.
    static HDC CreateRenderDC();
    static void DeleteRenderDC(HDC hDC);

private:
    struct Shadow
    {
        long long offx;
        long long offy;
        COLORREF color;
    };
    static Shadow FindShadow(const CFilterGroup& own, const CFilterGroup* pExtra);
    static HBITMAP CreateSection(HDC hDC, long long width, long long height, COLORREF crBk, HGDIOBJ* pOld);
    static int ParseLinksAt(Texts& list, const CString& strText, LPCWSTR pszBg, LPCWSTR pszFg, LPCWSTR pszHref,
                            LPCWSTR pszStyle, int nDepth);

    int m_nNumber;
    int m_nLoop;
    int m_nScrollLevel;
    int m_nScrollAmount;
    int m_nScrollDelay;
    CString m_strLink;
    CString m_strTarget;
    CString m_strBackground;
    COLORREF m_crBg;
    COLORREF m_crFg;
    CString m_strSourceURL;
    CString m_strBaseURL;
    CFilterGroup m_defaultGroup;
    CFilterGroup m_outGroup;
    CFilterGroup m_titleGroup;
    CText m_title;
    Texts m_texts;
};

} // namespace trellin
} // namespace tolmarch
