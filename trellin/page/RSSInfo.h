#pragma once

#include "PageBase.h"

#include <windows.h>
#include <atlstr.h>
#include <time.h>

namespace tolmarch {
namespace trellin {

// The page kind "rss": each site names a feed, and each item of the feed becomes one scene made
// from the site's templates. The date format renders a fixed list of strftime-style conversions
// by its own code, so that the text is the same under every C runtime.
class CRSSInfo : public CPageBase
{
public:
    // One feed of the page, kept as a scene: its address is the scene's source address, its item
    // limit the scene's number.
    class CSite : public CScene
    {
    public:
        CString GetURL() const { return GetSourceURL(); }
        BOOL SetURL(LPCWSTR psz) { return SetSourceURL(psz ? psz : L""), TRUE; }
        int GetLimit() const { return GetNumber(); }
        BOOL SetLimit(int n) { return SetNumber(n), TRUE; }
    };

    // The channel of one feed document.
    class CCannel
    {
    public:
        virtual ~CCannel() {}
        CString GetAbout() const { return m_strAbout; }
        void SetAbout(LPCWSTR psz) { m_strAbout = psz ? psz : L""; }
        CString GetTitle() const { return m_strTitle; }
        void SetTitle(LPCWSTR psz) { m_strTitle = psz ? psz : L""; }
        CString GetLink() const { return m_strLink; }
        void SetLink(LPCWSTR psz) { m_strLink = psz ? psz : L""; }
        CString GetDescription() const { return m_strDescription; }
        void SetDescription(LPCWSTR psz) { m_strDescription = psz ? psz : L""; }
        CString GetCopyright() const { return m_strCopyright; }
        void SetCopyright(LPCWSTR psz) { m_strCopyright = psz ? psz : L""; }

    private:
        CString m_strAbout;
        CString m_strTitle;
        CString m_strLink;
        CString m_strDescription;
        CString m_strCopyright;
    };

    CRSSInfo() {}
    CRSSInfo(const CRSSInfo& source)
        : CPageBase(source), m_strFormatType(source.m_strFormatType), m_strFormatTime(source.m_strFormatTime)
    {
    }
    CRSSInfo& operator=(const CRSSInfo& source)
    {
        CPageBase::operator=(source);
        m_strFormatType = source.m_strFormatType;
        m_strFormatTime = source.m_strFormatTime;
        return *this;
    }
    // The worker reads this kind's own members: it ends before they go.
    virtual ~CRSSInfo() { StopRefresh(); }
    IXMLDOMElementPtr SaveToXml(IXMLDOMDocument* pDoc) override;
    BOOL LoadFromXml(IXMLDOMElement* pElement) override;
    int Refresh(const SceneList& sources, SceneList& scenes, int nFirst, CPageXMLException* pError) override;

    BOOL ParseRss(IXMLDOMElement* pRoot, int nLimit, const CScene& site, SceneList& scenes, LPCWSTR pszBaseURL);
    int ParseChannel(IXMLDOMElement* pChannel, int nLimit, CCannel& channel, const CScene& site, SceneList& scenes);
    BOOL ParseItem(IXMLDOMElement* pItem, const CScene& site, CScene& scene);

    CString GetFormatType() const { return m_strFormatType; }
    CString GetFormatTime() const { return m_strFormatTime; }
    BOOL SetFormatType(LPCWSTR psz);
    BOOL SetFormatTime(LPCWSTR psz);
    BOOL AddSite(const CSite& site) { return AddSource(site); }
    BOOL InsertSite(int nIndex, const CSite& site) { return InsertSource(nIndex, site); }
    BOOL RemoveSite(int nIndex) { return RemoveSource(nIndex); }
    BOOL ClearSites() { return ClearSources(); }
    int GetSiteCount() const { return GetSourceCount(); }

    // The format with every listed conversion replaced, one kind after the other over the whole
    // text; the empty text for a null format.
    static CString FormatTime(const struct tm& time, LPCWSTR pszFormat);
    // Replaces every occurrence of one conversion; FALSE (text unchanged) when it does not occur
    // or renders as nothing.
    static BOOL ReplaceConversion(const struct tm& time, CString& strText, LPCWSTR pszConversion);
    // The rendering of one conversion, empty when it has none.
    static CString RenderConversion(const struct tm& time, LPCWSTR pszConversion);

private:
    // Fills in what the item left out from the channel and the site.
    void FinishScene(CScene& scene, const CCannel& channel, const CScene& site);
    // Appends one item's scene; FALSE when the limit is reached.
    bool AddItem(IXMLDOMElement* pItem, const CScene& site, const CCannel& channel, SceneList& scenes,
                 LPCWSTR pszBaseURL, int nLimit, int& nCount);

    CString m_strFormatType;
    CString m_strFormatTime;
};

} // namespace trellin
} // namespace tolmarch
