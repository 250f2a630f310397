// The saved tabs that a restore gave a tab of its own but no control to show them in. Such a tab
// has no page, history or settings of its own to write: as long as it is open, the tab file gets
// its saved element back as it was read, in the tab's place, so that the next start tries it again.
#pragma once

#include <atlbase.h>
#include <msxml2.h>

#include <map>

class CBrowserWnd;

class CUnrestoredTabs
{
public:
    void Keep(const CBrowserWnd* pTab, IXMLDOMElement* pSaved);
    void Forget(const CBrowserWnd* pTab);
    void Clear() { m_saved.clear(); }
    // The tab's saved element made anew in the document; S_OK without an element for a tab that
    // has none.
    HRESULT WriteBack(IXMLDOMDocument* pDoc, const CBrowserWnd* pTab, IXMLDOMElement** ppElement) const;

private:
    std::map<const CBrowserWnd*, CComPtr<IXMLDOMElement>> m_saved;
};
