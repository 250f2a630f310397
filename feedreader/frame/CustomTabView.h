// The left pane's tab view: the common tab view whose tab control style can be chosen before it
// is created, and whose tabs stay where they are.
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlwin.h>
#include <atlctrls.h>
#include <atlctrlx.h>

template <class T>
class CCustomTabViewImpl : public WTL::CTabViewImpl<T>
{
public:
    typedef WTL::CTabViewImpl<T> _baseClass;

    enum { DefaultTabStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TCS_TOOLTIPS };

    CCustomTabViewImpl() : m_dwTabStyle(DefaultTabStyle) {}

    DWORD GetTabStyle() const { return m_dwTabStyle; }
    // Takes effect when the tab control is created.
    void SetTabStyle(DWORD dwStyle) { m_dwTabStyle = dwStyle; }

    bool CreateTabControl()
    {
        this->m_tab.Create(this->m_hWnd, this->rcDefault, NULL, m_dwTabStyle, 0, this->m_nTabID);
        if (this->m_tab.m_hWnd == NULL)
            return false;
        this->m_tab.SetFont((HFONT)::GetStockObject(DEFAULT_GUI_FONT));
        this->m_tab.SendMessage(TCM_SETITEMEXTRA, 12, 0);
        this->m_cyTabHeight = static_cast<T*>(this)->CalcTabHeight();
        return true;
    }

    BEGIN_MSG_MAP(CCustomTabViewImpl)
        CHAIN_MSG_MAP(_baseClass)
    ALT_MSG_MAP(1)
        // Only the context menu keys and clicks: a press never starts a drag of a tab.
        CHAIN_MSG_MAP_ALT(_baseClass, 1)
    END_MSG_MAP()

protected:
    DWORD m_dwTabStyle;
};

class CCustomTabView : public CCustomTabViewImpl<CCustomTabView>
{
public:
    DECLARE_WND_CLASS_EX(L"VNPFR_TabView", 0, COLOR_APPWORKSPACE)
};
