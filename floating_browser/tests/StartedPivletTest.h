// A test of the plugin as the shell starts it in a data folder with a saved window list without
// windows (so no windows of a first start), over the fake browser control; its end lets every window,
// thread and relay of the plugin go before the library does.
#pragma once

#include <gtest/gtest.h>

#include <atlbase.h>

#include <string>

#include "FakeBrowserHook.h"
#include "FakeWebBrowser.h"
#include "PivletTestSupport.h"
#include "TempFolder.h"

class StartedPivletTest : public testing::Test
{
protected:
    void SetUp() override { StartPivlet(); }
    void TearDown() override { StopPivlet(); }
    // The start writes a saved list without windows first, unless the test wrote its own.
    void StartPivlet(bool fWriteEmptyList = true);
    void StopPivlet();
    // A window on the page, its control's page loaded; NULL when the plugin makes none.
    CComPtr<IBrowserWnd> OpenOnPage(const wchar_t* url, testkit::CFakeWebBrowser** fake, RECT rc);

    testkit::CFakeBrowserHook m_hook;
    HMODULE m_module = NULL;
    testkit::TempFolder m_folder;
    CComPtr<IUnknown> m_object;
    CComQIPtr<ICorvanaPlugin> m_plugin;
    CComQIPtr<IPivlet2> m_pivlet;
    std::wstring m_key;   // the plugin's settings, under HKEY_CURRENT_USER
};
