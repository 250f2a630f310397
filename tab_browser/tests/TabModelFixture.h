// A tab container on a recording parent with the fake control, pages "http://model.test/<name>"
// titled "Page <name>", and helpers to drive a tab through pages and read back where it is.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeFixtures.h"
#include "LeftNotices.h"
#include "MessagePump.h"
#include "TabBrowserWnd.h"
#include "TabTestSupport.h"
#include "TempFolder.h"

namespace tabtest {

inline std::wstring ModelUrl(const std::wstring& name) { return L"http://model.test/" + name; }

class TabModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pages are registered before the container exists, so they are there by the time a
        // tab can navigate to one. Only these ten names are registered here.
        for (const wchar_t* name : { L"a", L"b", L"c", L"d", L"e", L"p", L"q", L"r", L"x", L"y" })
            testkit::CFakeFixtures::Register(ModelUrl(name), std::wstring(L"<title>Page ") + name + L"</title><p>" + name);
        Create(container);
    }
    void TearDown() override
    {
        EXPECT_TRUE(testkit::NoNoticeLeft());
        // The container's window goes while its parent, the recorder, is still alive. A test may
        // already have destroyed it, hence the check.
        if (container.IsWindow())
            container.DestroyWindow();
    }
    void Create(CTabBrowserWnd& target)
    {
        RECT rc;
        recorder.GetClientRect(&rc);
        target.Create(recorder.m_hWnd, rc, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                      (HMENU)(UINT_PTR)4098);
        // A fatal assertion leaves only this function: the data folder stays unset, and a test
        // that called Create for a second container carries on after the call.
        ASSERT_TRUE(target.IsWindow());
        target.SetDataFolder(folder.Path().c_str());
    }

    static testkit::CFakeWebBrowser* Fake(CBrowserWnd* tab)
    {
        CComPtr<IWebBrowser2> browser;
        if (tab == nullptr || FAILED(tab->GetWebBrowser(&browser)))
            return nullptr;
        // The local reference is released on return, so the result is a borrowed pointer, usable
        // only while something else keeps the control alive.
        return FakeOf(browser);
    }
    static std::wstring Location(CBrowserWnd* tab)
    {
        testkit::CFakeWebBrowser* fake = Fake(tab);
        CComBSTR url;
        if (fake != nullptr)
            fake->get_LocationURL(&url);
        // A null BSTR stands for an empty string, but std::wstring must not be built from a null
        // pointer, so a missing fake and a missing address both read as empty.
        return url.m_str != NULL ? std::wstring(url.m_str) : std::wstring();
    }
    // Opens a tab on the page (a name of the pages above) at the end, selected, loaded.
    CBrowserWnd* Open(const std::wstring& name, CTabBrowserWnd* target = nullptr)
    {
        CTabBrowserWnd& c = target != nullptr ? *target : container;
        // As a UINT, -1 is the largest index there is, which puts the tab at the end. The index
        // that counts from here on is the returned one.
        const int index = c.InsertTab((UINT)-1, ModelUrl(name).c_str(), &GUID_NULL);
        c.SelectTab(index);
        CBrowserWnd* tab = c.GetBrowser(index);
        // A gtest ASSERT needs a function returning void, so a failed load is only noted here and
        // the tab is returned all the same.
        EXPECT_TRUE(WaitLoaded(Fake(tab), ModelUrl(name))) << "opening " << std::string(name.begin(), name.end());
        return tab;
    }
    static void Go(CBrowserWnd* tab, const std::wstring& name)
    {
        CComPtr<IWebBrowser2> browser;
        ASSERT_HRESULT_SUCCEEDED(tab->GetWebBrowser(&browser));
        CComVariant empty;
        // This calls the control itself, not the tab, as a page's own navigation would. The four
        // optional arguments are passed as empty variants.
        browser->Navigate(CComBSTR(ModelUrl(name).c_str()), &empty, &empty, &empty, &empty);
        ASSERT_TRUE(WaitLoaded(Fake(tab), ModelUrl(name)));
    }
    static CAnchorData Anchor(const std::wstring& name)
    {
        CAnchorData data;
        data.SetUrl(ModelUrl(name).c_str());
        data.SetTitle((L"Page " + name).c_str());
        return data;
    }
    // Makes the tab a group of the named pages.
    static void MakeGroup(CBrowserWnd* tab, const std::vector<std::wstring>& names)
    {
        // Entries are appended, so those the tab already has stay in front: a call with ten names
        // and then one with fifteen make a group of 25. The first refused entry ends the loop and
        // leaves the earlier ones in place.
        for (const std::wstring& name : names) {
            CAnchorData data = Anchor(name);
            ASSERT_TRUE(tab->AppendAnchor(&data));
        }
    }
    static std::vector<std::wstring> AnchorUrls(CBrowserWnd* tab)
    {
        std::vector<std::wstring> urls;
        // The addresses are copied, so the result can still be compared after the group has
        // changed.
        for (const CAnchorData* data : tab->GetAnchors())
            urls.push_back((LPCWSTR)data->GetUrl());
        return urls;
    }
    std::wstring ItemText(CTabBrowserWnd& c, int i)
    {
        WCHAR text[256] = L"";
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 256;
        c.GetTabCtrl().SendMessage(PVTCM_GETITEM, i, (LPARAM)&item);
        return text;
    }

    // Members are made from top to bottom and destroyed in reverse: the hook stands before the
    // container can host a control, and the container object goes before its parent window, its
    // folder and the hook.
    testkit::CFakeBrowserHook hook;
    testkit::TempFolder folder;
    CRecorderWindow recorder;
    CTabBrowserWnd container;
};

} // namespace tabtest
