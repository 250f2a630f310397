// One subscribed feed, or one genre of kept items, with its own settings and logo.
#pragma once

#include <atlstr.h>
#include <atltime.h>

#include "FeedImage.h"
#include "SiteSettings.h"

// A plain value record: it holds strings, numbers, times and settings, so a copy is independent of
// the original. It does no locking of its own; the tree window reads the state and the unread
// count of records shared with worker threads under the parser's lock.
class CFeedSite
{
public:
    // Site states; 0, 1 and 4 are the resting states.
    enum {
        StateRead = 0,
        StateNew = 1,
        StateUpdating = 2,
        StateFailed = 3,
        StateUnread = 4,
        StateQueued = 5,
    };

    // A new record is enabled, follows the common settings, has both counts at 0 and rests in
    // StateRead.
    CFeedSite();
    virtual ~CFeedSite();

    // With bStrip, the copy has its tags removed.
    CString GetTitle(bool bStrip = false) const;
    // A NULL pointer empties the string, as assignment to a CString does; the other pointer
    // setters that assign a CString member behave alike.
    void SetTitle(LPCWSTR pszTitle) { m_strTitle = pszTitle; }
    void SetTitle(const CString& strTitle) { m_strTitle = strTitle; }
    CString GetLink() const { return m_strLink; }
    void SetLink(LPCWSTR pszLink) { m_strLink = pszLink; }
    void SetLink(const CString& strLink) { m_strLink = strLink; }
    CString GetFeedUrl() const { return m_strFeedUrl; }
    void SetFeedUrl(LPCWSTR pszUrl) { m_strFeedUrl = pszUrl; }
    void SetFeedUrl(const CString& strUrl) { m_strFeedUrl = strUrl; }
    CString GetDescription(bool bStrip = false) const;
    void SetDescription(LPCWSTR pszDescription) { m_strDescription = pszDescription; }
    void SetDescription(const CString& strDescription) { m_strDescription = strDescription; }
    // Names the feed's item file: the tree window combines it with the data folder to get the
    // path. It is "test" until set, so a new feed needs an id of its own before its items are
    // stored.
    CString GetItemFileId() const { return m_strItemFileId; }
    void SetItemFileId(LPCWSTR pszId) { m_strItemFileId = pszId; }
    void SetItemFileId(const CString& strId) { m_strItemFileId = strId; }
    // While true, the tree window applies the common options, if it has them, in place of this
    // record's settings.
    bool GetUseCommon() const { return m_bUseCommon; }
    void SetUseCommon(bool bUseCommon) { m_bUseCommon = bUseCommon; }
    // The tree shows this number in brackets after the title when it is above 0. The setters
    // neither check the counts nor keep the two in step.
    int GetUnreadCount() const { return m_nUnreadCount; }
    void SetUnreadCount(int nCount) { m_nUnreadCount = nCount; }
    int GetAllCount() const { return m_nAllCount; }
    void SetAllCount(int nCount) { m_nAllCount = nCount; }
    bool IsEnabled() const { return m_bEnabled; }
    void SetEnabled(bool bEnabled) { m_bEnabled = bEnabled; }
    bool IsKeepGenre() const { return m_bKeepGenre; }
    void SetKeepGenre(bool bKeepGenre) { m_bKeepGenre = bKeepGenre; }

    int GetState() const { return m_nState; }
    // Leaving a resting state remembers it, so that RestoreState can go back to it.
    void SetState(int nState);
    // Example: New (1), then Updating (2), then Failed (3) leaves 1 saved, because only the first
    // step left a resting state, and restoring gives New. A change between two resting states is
    // saved too: after New and then Read, restoring also gives New.
    void RestoreState() { m_nState = m_nSavedState; }

    CTime GetRegistDate() const { return m_timeRegist; }
    void SetRegistDate(CTime time) { m_timeRegist = time; }
    CTime GetReleaseDate() const { return m_timeRelease; }
    void SetReleaseDate(CTime time) { m_timeRelease = time; }
    CTime GetFetchDate() const { return m_timeFetch; }
    void SetFetchDate(CTime time) { m_timeFetch = time; }

    // The record's own settings, never the effective ones.
    CSiteSettings GetSiteSettings() const { return m_settings; }
    void SetSiteSettings(const CSiteSettings& settings) { m_settings = settings; }
    // These shortcuts work on the record's own settings, so a change made here has no visible
    // effect while the common settings apply.
    bool GetAllKeep() const { return m_settings.GetAllKeep(); }
    void SetAllKeep(bool bAllKeep) { m_settings.SetAllKeep(bAllKeep); }
    int GetKeepDays() const { return m_settings.GetKeepDays(); }
    void SetKeepDays(int nDays) { m_settings.SetKeepDays(nDays); }
    int GetKeepState() const { return m_settings.GetKeepState(); }
    void SetKeepState(int nState) { m_settings.SetKeepState(nState); }
    int GetUpdateLevel() const { return m_settings.GetUpdateLevel(); }
    void SetUpdateLevel(int nLevel) { m_settings.SetUpdateLevel(nLevel); }
    void IncreaseUpdateLevel() { m_settings.IncreaseUpdateLevel(); }
    void DecreaseUpdateLevel() { m_settings.DecreaseUpdateLevel(); }

    CString GetImageUrl() const { return m_image.GetUrl(); }
    void SetImageUrl(LPCWSTR pszUrl) { m_image.SetUrl(pszUrl); }
    CString GetImageTitle() const { return m_image.GetTitle(); }
    void SetImageTitle(LPCWSTR pszTitle) { m_image.SetTitle(pszTitle); }
    CString GetImageLink() const { return m_image.GetLink(); }
    void SetImageLink(LPCWSTR pszLink) { m_image.SetLink(pszLink); }
    // The logo as an HTML snippet for the item list page's site header; "" without a picture.
    CString GetImageHtml() const;

private:
    // Kept as it was given, markup included; GetTitle removes tags from the copy it returns.
    CString m_strTitle;
    CString m_strLink;
    CString m_strFeedUrl;
    CString m_strDescription;
    bool m_bUseCommon;
    int m_nUnreadCount;
    int m_nAllCount;
    CString m_strItemFileId;
    bool m_bEnabled;
    bool m_bKeepGenre;
    int m_nState;
    // Holds 0, 1 or 4 at all times: it starts as StateRead, and SetState writes it only from a
    // resting state.
    int m_nSavedState;
    // The three times are zero, as CTime's default constructor leaves them, until they are set.
    CTime m_timeRegist;
    CTime m_timeRelease;
    CTime m_timeFetch;
    CSiteSettings m_settings;
    CFeedImage m_image;
};
