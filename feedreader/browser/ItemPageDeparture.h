// The web navigation that took a tab's item page restrictions off as it began, followed to its end.
// A document of its own settles it (the web page came); so does the user's Stop or reload. Without a
// document, only the navigation's own download ends it: the control tells the end of a load the
// navigation halted (the item page's pictures, a link clicked before) after the navigation's
// BeforeNavigate2 and before its own DownloadBegin, and a later navigation's start keeps the
// control busy while the end of an earlier one is told.
#pragma once

class CItemPageDeparture
{
public:
    // The navigation lifted the restrictions as it began.
    void Begin() { m_state = Begun; }
    // A download began: after Begin, the navigation's own.
    void DownloadBegun()
    {
        if (m_state == Begun) m_state = Downloading;
    }
    // Whether a download's end may be the navigation's own (to be taken once the control rests).
    bool MayEndWithDownload() const { return m_state == Downloading; }
    bool IsUnderWay() const { return m_state != None; }
    // A document came, or the navigation ended another way.
    void Clear() { m_state = None; }

private:
    enum State { None, Begun, Downloading };
    State m_state = None;
};
