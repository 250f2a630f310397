#pragma once
// While one lives, every host of the process that is asked for the web-browser control (by its
// class, its ProgID, or an address) hosts a fake browser instead; the fakes made are kept for the
// test to look at, the newest last.
#include <atlbase.h>
#include <atlhost.h>

#include <vector>

namespace testkit {

class CFakeWebBrowser;

class CFakeBrowserHook
{
public:
    CFakeBrowserHook();
    ~CFakeBrowserHook();
    CFakeBrowserHook(const CFakeBrowserHook&) = delete;
    CFakeBrowserHook& operator=(const CFakeBrowserHook&) = delete;

    std::vector<CFakeWebBrowser*> Browsers() const;
    CFakeWebBrowser* Last() const;  // NULL when none was made

private:
    static HRESULT CALLBACK Hook(LPCOLESTR lpszName, REFCLSID clsid, IUnknown** ppUnk);
    ATLAXCREATEHOOK m_previous;
};

} // namespace testkit
