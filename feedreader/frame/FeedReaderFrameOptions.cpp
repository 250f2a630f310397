// The frame's side of the option sheet: the settings and windows the sheet reaches after OK.
#include "FeedReaderFrame.h"

#include "OptionPropSheet.h"

namespace {

// Connects the option sheet to the frame without showing it the whole window class. OnOptions puts
// a host on the stack, and every call on the host is answered from the frame. The Apply and Update
// methods below carry a setting to the panes that exist at that moment and store nothing
// themselves.
class CFrameOptionSheetHost : public IOptionSheetHost
{
public:
    explicit CFrameOptionSheetHost(CFeedReaderFrame* pFrame) : m_pFrame(pFrame) {}

    CPluginOption* GetOption() override { return m_pFrame->GetOption(); }
    CString GetDataFolder() const override { return m_pFrame->GetDataFolder(); }
    HWND GetOptionFrameWindow() const override { return m_pFrame->m_hWnd; }

    void ApplyTreeNoToolTip(bool bNoTip) override { m_pFrame->ApplyTreeNoToolTip(bNoTip); }
    void ApplyShowDescriptionCheck(bool bShow) override { m_pFrame->ApplyShowDescriptionCheck(bShow); }
    void HideBrowserToolbar(bool bHide) override { m_pFrame->HideBrowserToolbar(bHide); }
    void SetFixTabWidth(bool bFixed) override { m_pFrame->SetFixTabWidth(bFixed); }
    void UpdateTreeBackgroundColor() override { m_pFrame->UpdateTreeBackgroundColor(); }
    void ApplyItemListNoToolTip(bool bNoTip) override { m_pFrame->ApplyItemListNoToolTip(bNoTip); }
    void UpdateOtherBrowserIcon() override { m_pFrame->UpdateOtherBrowserIcon(); }
    void ApplyItemListColors() override { m_pFrame->ApplyItemListColors(); }

private:
    // Not owned. The frame outlives the host, which is a local of the frame's own method.
    CFeedReaderFrame* m_pFrame;
};

} // namespace

LRESULT CFeedReaderFrame::OnOptions(WORD, WORD, HWND, BOOL&)
{
    CFrameOptionSheetHost host(this);
    // The update timer takes the interval the user just set; 0 stops the automatic updates.
    if (ShowOptionSheet(host) == IDOK)
        m_timerState.SetSpan(m_option.GetReloadSpan());
    return 0;
}

void CFeedReaderFrame::ApplyTreeNoToolTip(bool bNoTip)
{
    // The panes are made late, so either window may be missing; CreateContent then gives a new
    // info window the stored setting.
    if (m_tree.IsWindow())
        m_tree.SetNoToolTips(bNoTip);
    if (m_infoWindow.IsWindow())
        m_infoWindow.SetNoToolTips(bNoTip);
}

void CFeedReaderFrame::ApplyShowDescriptionCheck(bool bShow)
{
    // Only the menu's mark changes here; OnDescriptionOnly is the path that flips the stored
    // option.
    m_ui.UISetCheck(ID_DESCRIPTION_ONLY, bShow ? 1 : 0);
}

void CFeedReaderFrame::UpdateTreeBackgroundColor()
{
    if (m_tree.IsWindow())
        m_tree.UpdateBackgroundColor();
}

void CFeedReaderFrame::ApplyItemListNoToolTip(bool bNoTip)
{
    // The item list shows in the info window while the browser is maximized, so both windows get
    // the setting.
    if (m_rightPane.IsWindow())
        m_rightPane.SetListNoToolTip(bNoTip);
    if (m_infoWindow.IsWindow())
        m_infoWindow.SetListNoToolTip(bNoTip);
}

void CFeedReaderFrame::UpdateOtherBrowserIcon()
{
    if (m_rightPane.IsWindow())
        m_rightPane.UpdateOtherBrowserIcon();
}

void CFeedReaderFrame::ApplyItemListColors()
{
    if (m_rightPane.IsWindow())
        m_rightPane.UpdateListBkColor();
}
