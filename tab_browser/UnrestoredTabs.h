// The saved tabs that a restore made whose tabs have no state of their own yet: a tab that got no
// control to show its saved tab in, and a tab whose page has not come. Such a tab has no page,
// history or settings of its own to write: the tab file gets its saved element back as it was read,
// in the tab's place, for as long as the tab has no control, or until its page has come, so that a
// save meanwhile (a quit, a hide on a slow network) loses nothing of it.
#pragma once

#include <atlbase.h>
#include <atlstr.h>
#include <msxml2.h>

#include <map>

class CBrowserWnd;

class CUnrestoredTabs
{
public:
    struct Saved
    {
        CComPtr<IXMLDOMElement> spElement;
        CString strTitle;  // the title of the page it showed, when the file has one
        CString strUrl;    // the address of the page it showed
        CString strPage;   // the page its control was sent to; empty for a tab without control
        // What the tab's caption shows of it.
        CString Caption() const { return strTitle.IsEmpty() ? strUrl : strTitle; }
    };
    void Keep(const CBrowserWnd* pTab, const Saved& saved);
    // What the tab keeps of its saved tab, or NULL for a tab that has a state of its own.
    const Saved* Find(const CBrowserWnd* pTab) const;
    void Forget(const CBrowserWnd* pTab);
    void Clear() { m_saved.clear(); }
    // The tab's saved element made anew in the document; S_OK without an element for a tab that
    // has none.
    HRESULT WriteBack(IXMLDOMDocument* pDoc, const CBrowserWnd* pTab, IXMLDOMElement** ppElement) const;

private:
    std::map<const CBrowserWnd*, Saved> m_saved;
};
