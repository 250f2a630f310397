#pragma once
// While one lives, every host of the process that is asked for the web-browser control (by its
// class, its ProgID, or an address) hosts a fake browser instead; the fakes made are kept for the
// test to look at, the newest last.
//
//   testkit::CFakeFixtures::Register(L"http://feed.test/item", L"<title>Item</title><p>text");
//   testkit::CFakeBrowserHook hook;
//   ... the code under test hosts "http://feed.test/item" in a CAxWindow ...
//   testkit::CFakeWebBrowser* browser = hook.Last();
//   testkit::PumpUntil([&] { return browser->m_log->Contains(L"event:DocumentComplete"); });
//   CComPtr<IDispatch> doc; ... QueryControl, get_Document ...
//
// Each control's m_log holds every call made on it and on its documents and elements ("Interface.Member
// arguments"), the calls it made into its host ("host.Member") and the events it fired ("event:Name
// arguments"); m_log->Withhold(IID) takes an interface away from all of them.
#include <atlbase.h>
#include <atlhost.h>

#include "ControlCreateHook.h"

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
    // Lets go of the fakes made so far: what the code under test still holds stays alive.
    void Forget();

private:
    static HRESULT CALLBACK Hook(LPCOLESTR lpszName, REFCLSID clsid, IUnknown** ppUnk);
    ATLAXCREATEHOOK m_previous;
};

} // namespace testkit
