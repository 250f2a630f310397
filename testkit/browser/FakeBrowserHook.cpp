/*
 * Answers requests for the web-browser control with fakes and keeps a reference to each in one
 * process-wide list under a mutex. The constructor installs the hook and remembers the previous
 * one; the destructor puts that back before emptying the list, so nested hooks must end in reverse
 * order.
 */
#include "FakeBrowserHook.h"

#include <mutex>

#include "FakeWebBrowser.h"

namespace testkit {

namespace {
std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}
std::vector<CComPtr<IWebBrowser2>>& Made()
{
    static std::vector<CComPtr<IWebBrowser2>> made;
    return made;
}
} // namespace

CFakeBrowserHook::CFakeBrowserHook() : m_previous(testkit::SetControlCreateHook(Hook)) {}

CFakeBrowserHook::~CFakeBrowserHook()
{
    testkit::SetControlCreateHook(m_previous);
    Forget();
}

void CFakeBrowserHook::Forget()
{
    // Declared outside the locked block, so the references are released after the mutex is free.
    std::vector<CComPtr<IWebBrowser2>> made;
    {
        std::lock_guard<std::mutex> hold(Lock());
        made.swap(Made());
    }
}

HRESULT CALLBACK CFakeBrowserHook::Hook(LPCOLESTR, REFCLSID clsid, IUnknown** ppUnk)
{
    if (ppUnk == NULL) return E_POINTER;
    *ppUnk = NULL;
    if (!IsEqualCLSID(clsid, CLSID_WebBrowser) && !IsEqualCLSID(clsid, CLSID_WebBrowser_V1)) return S_FALSE;
    CComPtr<IWebBrowser2> spBrowser = CFakeWebBrowser::Create();
    {
        std::lock_guard<std::mutex> hold(Lock());
        // The list holds its own reference; Detach hands the other to the caller.
        Made().push_back(spBrowser);
    }
    *ppUnk = spBrowser.Detach();
    return S_OK;
}

std::vector<CFakeWebBrowser*> CFakeBrowserHook::Browsers() const
{
    std::lock_guard<std::mutex> hold(Lock());
    std::vector<CFakeWebBrowser*> out;
    // These pointers carry no reference, so Forget may leave them dangling.
    for (const auto& sp : Made()) out.push_back(CFakeWebBrowser::Of(sp));
    return out;
}

CFakeWebBrowser* CFakeBrowserHook::Last() const
{
    auto all = Browsers();
    return all.empty() ? nullptr : all.back();
}

} // namespace testkit
