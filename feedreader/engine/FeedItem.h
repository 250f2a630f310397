// One entry of a feed, as parsed, stored and shown.
#pragma once

#include <atlstr.h>
#include <atltime.h>

#include "FeedEncFile.h"

class CFeedItem
{
public:
    enum { StateRead = 0, StateUnread = 1, StateNew = 2 };
    enum { LabelNone = 5, LabelDelete = 6 };

    CFeedItem();
    CFeedItem(const CString& strTitle, const CString& strLink, const CString& strDescription,
              const CString& strContent, int nState, int nLabel, const CFeedEncFile& enclosure);
    virtual ~CFeedItem();

    // With bStrip, the copy has its tags removed.
    CString GetTitle(bool bStrip = false) const;
    void SetTitle(LPCWSTR pszTitle) { m_strTitle = pszTitle; }
    void SetTitle(const CString& strTitle) { m_strTitle = strTitle; }
    CString GetLink() const { return m_strLink; }
    // The stored texts themselves, for comparisons that must not copy (the merge of large stores).
    const CString& GetLinkRef() const { return m_strLink; }
    const CString& GetTitleRef() const { return m_strTitle; }
    void SetLink(LPCWSTR pszLink) { m_strLink = pszLink; }
    void SetLink(const CString& strLink) { m_strLink = strLink; }
    CString GetDescription(bool bStrip = false) const;
    void SetDescription(LPCWSTR pszDescription) { m_strDescription = pszDescription; }
    void SetDescription(const CString& strDescription) { m_strDescription = strDescription; }
    CString GetContent() const { return m_strContent; }
    void SetContent(LPCWSTR pszContent) { m_strContent = pszContent; }
    CString GetAuthor() const { return m_strAuthor; }
    void SetAuthor(LPCWSTR pszAuthor) { m_strAuthor = pszAuthor; }
    int GetState() const { return m_nState; }
    void SetState(int nState) { m_nState = nState; }
    int GetLabel() const { return m_nLabel; }
    // 0 to 6 are kept; anything else means no label (5).
    void SetLabel(int nLabel);
    CFeedEncFile GetEnclosure() const { return m_enclosure; }
    void SetEnclosure(const CFeedEncFile& enclosure) { m_enclosure = enclosure; }
    CTime GetReleaseDate() const { return m_timeRelease; }
    void SetReleaseDate(CTime time) { m_timeRelease = time; }
    CTime GetFetchDate() const { return m_timeFetch; }
    void SetFetchDate(CTime time) { m_timeFetch = time; }

    // Strict orderings by release date, for stable sorts.
    static bool ReleaseDateGreater(const CFeedItem& a, const CFeedItem& b);
    static bool ReleaseDateLess(const CFeedItem& a, const CFeedItem& b);

private:
    CString m_strTitle;
    CString m_strLink;
    CString m_strDescription;
    CString m_strContent;
    CFeedEncFile m_enclosure;
    CTime m_timeRelease;
    CTime m_timeFetch;
    int m_nState;
    int m_nLabel;
    CString m_strAuthor;
};
