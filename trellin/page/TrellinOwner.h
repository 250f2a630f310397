#pragma once

#include <windows.h>
#include <atlstr.h>

namespace tolmarch {
namespace trellin {

class CCache;

// What pages and keyword lists use of the Trellin window that owns them. The window derives from
// this; tests stand in for it with a window of their own.
class CTrellinOwner
{
public:
    virtual ~CTrellinOwner() {}

    // Receives the workers' posted results.
    virtual HWND GetOwnerWindow() const = 0;
    // The address combined with the window's base address (unchanged when it has none).
    virtual CString CombineURL(LPCWSTR pszURL) const = 0;
    virtual CString GetBaseURL() const = 0;
    virtual CString GetCacheFolder() const = 0;
    virtual BOOL IsCacheEnabled() const = 0;
    // The key bytes and their count, or null and 0 when the window has none.
    virtual const BYTE* GetCipherKey(DWORD* pcbKey) const = 0;
    virtual CCache* GetCache() = 0;
    // -1 when each page's own method applies, else 0, 1 or 2.
    virtual int GetScrollMode() const = 0;
    // 0 low, 1 standard, 2 high.
    virtual int GetQuality() const = 0;
    virtual BOOL GetScrollFade() const = 0;
};

} // namespace trellin
} // namespace tolmarch
