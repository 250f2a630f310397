#pragma once

#include "PageBase.h"

namespace tolmarch {
namespace trellin {

// The page kind "newsml": each item names a NewsML document, and each news component of it
// becomes one scene made from the item's templates.
class CNewsMLInfo : public CPageBase
{
public:
    CNewsMLInfo() {}
    CNewsMLInfo(const CNewsMLInfo& source) : CPageBase(source) {}
    CNewsMLInfo& operator=(const CNewsMLInfo& source)
    {
        CPageBase::operator=(source);
        return *this;
    }
    // The worker reads this kind's own members: it ends before they go.
    virtual ~CNewsMLInfo() { StopRefresh(); }
    IXMLDOMElementPtr SaveToXml(IXMLDOMDocument* pDoc) override;
    BOOL LoadFromXml(IXMLDOMElement* pElement) override;
    int Refresh(const SceneList& sources, SceneList& scenes, int nFirst, CPageXMLException* pError) override;

    BOOL LoadItem(IXMLDOMElement* pElement, CScene& scene);
    BOOL ParseNewsML(IXMLDOMElement* pRoot, const CScene& item, SceneList& scenes);
    BOOL ParseComponent(IXMLDOMElement* pComponent, const CScene& item, CScene& scene);
};

} // namespace trellin
} // namespace tolmarch
