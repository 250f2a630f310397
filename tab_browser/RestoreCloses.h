// While a restore makes the saved tabs and waits for their pages, the thread's messages run and a
// restored tab may close. A tab the user closed is the user's choice; one whose window went before
// the container closed it (a page that closed its own window) is a saved tab lost. For the length
// of one restore, the windows of the tabs closed while their windows were still there are kept.
#pragma once

#include <windows.h>

#include <set>

class CRestoreCloses
{
public:
    // Watches the closes for as long as it lives.
    class CWatch
    {
    public:
        explicit CWatch(CRestoreCloses& closes) : m_closes(closes)
        {
            m_closes.m_byChoice.clear();
            m_closes.m_watching = true;
        }
        ~CWatch()
        {
            m_closes.m_watching = false;
            m_closes.m_byChoice.clear();
        }
        CWatch(const CWatch&) = delete;
        CWatch& operator=(const CWatch&) = delete;

    private:
        CRestoreCloses& m_closes;
    };

    // A tab closes; hMade: the window it was made with; windowThere: that window was still there.
    void NoteClose(HWND hMade, bool windowThere)
    {
        if (m_watching && windowThere && hMade != NULL)
            m_byChoice.insert(hMade);
    }
    // Whether the tab made with the window was closed while its window was there.
    bool ClosedByChoice(HWND hMade) const { return m_byChoice.count(hMade) != 0; }

private:
    bool m_watching = false;
    std::set<HWND> m_byChoice;
};
