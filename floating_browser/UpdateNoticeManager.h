// The item manager's refresh notices: one per automatic reload, stacked upwards while several are
// on the screen; closed notices are kept and reused for the next one.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <vector>

#include "PivletTypeLib.h"

class CUpdateNoticeWnd;

class CUpdateNoticeManager
{
public:
    // The picture comes from the module's "PNG" resource 275, loaded on first use.
    CUpdateNoticeManager();
    ~CUpdateNoticeManager();
    CUpdateNoticeManager(const CUpdateNoticeManager&) = delete;
    CUpdateNoticeManager& operator=(const CUpdateNoticeManager&) = delete;

    void ShowNotice(IBrowserWnd* pWindow);
    void CloseAll();
    // Closes the notices and frees the picture; later notices show none. Called before GDI+ ends.
    void FreePicture();

    // For tests: the notices in list order.
    std::vector<CUpdateNoticeWnd*> Notices();

private:
    CRITICAL_SECTION m_cs;
    std::vector<CUpdateNoticeWnd*> m_notices;
    Gdiplus::Bitmap* m_pBackground = nullptr;
    bool m_backgroundTried = false;
};
