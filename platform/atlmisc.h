// Miscellany of the WTL-style layer: the point, size and rectangle types and the wait cursor.
#pragma once

#include <atlapp.h>
#include <atltypes.h>

namespace WTL {

// Shows a cursor (the hourglass by default) for its lifetime and puts the previous one back.
class CWaitCursor
{
public:
    HCURSOR m_hWaitCursor;
    HCURSOR m_hOldCursor;
    bool m_bInUse;

    // bSys: lpstrCursor names a system cursor; otherwise it is looked up in the module's resources.
    CWaitCursor(bool bSet = true, LPCTSTR lpstrCursor = IDC_WAIT, bool bSys = true)
        : m_hOldCursor(NULL), m_bInUse(false)
    {
        HINSTANCE hInstance = bSys ? NULL : ModuleHelper::FindResourceInstance(lpstrCursor, RT_GROUP_CURSOR);
        m_hWaitCursor = ::LoadCursor(hInstance, lpstrCursor);
        if (bSet)
            Set();
    }
    ~CWaitCursor() { Restore(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

    bool Set()
    {
        if (m_bInUse)
            return false;
        m_hOldCursor = ::SetCursor(m_hWaitCursor);
        m_bInUse = true;
        return true;
    }
    bool Restore()
    {
        if (!m_bInUse)
            return false;
        ::SetCursor(m_hOldCursor);
        m_bInUse = false;
        return true;
    }
};

} // namespace WTL
