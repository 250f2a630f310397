#pragma once

#include "PageBase.h"

namespace tolmarch {
namespace trellin {

// The page kind "page": fixed scenes, and scenes that stand for what a page server answers for
// their source address.
class CPageInfo : public CPageBase
{
public:
    CPageInfo() {}
    CPageInfo(const CPageInfo& source) : CPageBase(source), m_strType(source.m_strType) {}
    CPageInfo& operator=(const CPageInfo& source)
    {
        CPageBase::operator=(source);
        m_strType = source.m_strType;
        return *this;
    }
    // The worker reads this kind's own members: it ends before they go.
    virtual ~CPageInfo() { StopRefresh(); }
    IXMLDOMElementPtr SaveToXml(IXMLDOMDocument* pDoc) override;
    BOOL LoadFromXml(IXMLDOMElement* pElement) override;
    int Refresh(const SceneList& sources, SceneList& scenes, int nFirst, CPageXMLException* pError) override;

    CString GetType() const { return m_strType; }
    BOOL SetType(LPCWSTR psz);
    BOOL ReadSceneList(IXMLDOMElement* pElement, SceneList& scenes, LPCWSTR pszBaseURL);
    // The address a source scene asks its page server with.
    CString BuildQuery(CScene& scene) const;

    // The page-server requests one refresh makes at most, whatever its replies name.
    enum { MaxReplyRequests = 64 };

private:
    // What one refresh has asked for already, and the filters its replies gave.
    struct RefreshWalk;
    int RefreshAt(const SceneList& sources, SceneList& scenes, int nFirst, CPageXMLException* pError, int nDepth,
                  RefreshWalk& walk);

    CString m_strType;
};

} // namespace trellin
} // namespace tolmarch
