// The splitter of the feed reader's panes: the common splitter with a thin bar of its own size,
// whatever the system's frame metrics are.
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlwin.h>
#include <atlsplit.h>

template <bool t_bVertical = true>
class CFeedReaderSplitterWindowT
    : public WTL::CSplitterWindowImpl<CFeedReaderSplitterWindowT<t_bVertical>, t_bVertical>
{
public:
    DECLARE_WND_CLASS_EX(L"CorvanaRSSSpliterWindow", CS_DBLCLKS, COLOR_WINDOW)

    typedef WTL::CSplitterWindowImpl<CFeedReaderSplitterWindowT<t_bVertical>, t_bVertical> _baseClass;

    enum { BarWidth = 4 };

    BEGIN_MSG_MAP(CFeedReaderSplitterWindowT)
        CHAIN_MSG_MAP(_baseClass)
    END_MSG_MAP()

    // The horizontal edge metric serves both directions, so that both splitters look alike.
    void GetSystemSettings(bool bUpdate)
    {
        this->m_cxySplitBar = BarWidth;
        if (this->GetExStyle() & WS_EX_CLIENTEDGE) {
            this->m_cxyBarEdge = 2 * ::GetSystemMetrics(SM_CXEDGE);
            this->m_cxyMin = 0;
        } else {
            this->m_cxyBarEdge = 0;
            this->m_cxyMin = 2 * ::GetSystemMetrics(SM_CXEDGE);
        }
        BOOL bFullDrag = TRUE;
        ::SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &bFullDrag, 0);
        this->m_bFullDrag = bFullDrag != FALSE;
        if (bUpdate)
            this->UpdateSplitterLayout();
    }

    int GetBarWidth() const { return this->m_cxySplitBar; }
    int GetBarEdge() const { return this->m_cxyBarEdge; }
    int GetMinimalPane() const { return this->m_cxyMin; }
};
