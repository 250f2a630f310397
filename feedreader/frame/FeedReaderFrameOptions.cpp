// The frame's side of the option sheet: the settings and windows the sheet reaches after OK.
#include "FeedReaderFrame.h"

#include "OptionPropSheet.h"

namespace {

class CFrameOptionSheetHost : public IOptionSheetHost
{
public:
    explicit CFrameOptionSheetHost(CFeedReaderFrame* pFrame) : m_pFrame(pFrame) {}

    CPluginOption* GetOption() override { return m_pFrame->GetOption(); }
    CString GetDataFolder() const override { return m_pFrame->GetDataFolder(); }
    HWND GetOptionFrameWindow() const override { return m_pFrame->m_hWnd; }

    // The panes, trees and lists take these values once the frame holds them; until then there is
    // nothing on screen to change.
    void ApplyItemListNoToolTip(bool) override {}
    void ApplyTreeNoToolTip(bool) override {}
    void ApplyShowDescriptionCheck(bool) override {}
    void HideBrowserToolbar(bool) override {}
    void SetFixTabWidth(bool) override {}
    void UpdateOtherBrowserIcon() override {}
    void UpdateTreeBackgroundColor() override {}
    void ApplyItemListColors() override {}

private:
    CFeedReaderFrame* m_pFrame;
};

} // namespace

LRESULT CFeedReaderFrame::OnOptions(WORD, WORD, HWND, BOOL&)
{
    CFrameOptionSheetHost host(this);
    ShowOptionSheet(host);
    return 0;
}
