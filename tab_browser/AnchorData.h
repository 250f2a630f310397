// One link: its title, its address, an excerpt of its page's text and a picture of the page. The
// link list shows these; a group tab keeps its pages as these; the tab file stores them.
#pragma once

#include <windows.h>
#include <atlbase.h>
#include <atlstr.h>

#include <vector>

class CAnchorData
{
public:
    CAnchorData();
    CAnchorData(const CAnchorData& other);
    virtual ~CAnchorData();
    // A copy takes the title, the address and its own copy of the picture; the text stays empty.
    CAnchorData& operator=(const CAnchorData& other);

    // NULL empties the field (as it empties any CString it is assigned to).
    void SetTitle(LPCWSTR pszTitle) { m_strTitle = pszTitle; }
    void SetUrl(LPCWSTR pszUrl) { m_strUrl = pszUrl; }
    void SetText(LPCWSTR pszText) { m_strText = pszText; }
    CString GetTitle() const { return m_strTitle; }
    CString GetUrl() const { return m_strUrl; }
    CString GetText() const { return m_strText; }

    BOOL HasThumbnail() const { return m_hThumbnail != NULL; }
    // The picture the record keeps (still owned by it), or NULL.
    HBITMAP GetThumbnail() const { return m_hThumbnail; }
    // Drops the held picture and keeps the new one: a DIB-section copy when bCopy is set, else the
    // handle itself, which the record then owns.
    void SetThumbnail(HBITMAP hBitmap, BOOL bCopy);

private:
    CString m_strTitle;
    CString m_strUrl;
    CString m_strText;
    HBITMAP m_hThumbnail;
};

typedef std::vector<CAnchorData*> CAnchorDataList;

// Deletes every record of the list and empties it.
void DeleteAnchorList(CAnchorDataList& list);
