/*
 * Exercises the handler that a CTrellin window gives its browser host: interface identity, host
 * flags, info: addresses and the context menu. Each test makes its own fixture window and takes
 * the handler from it, so the handler and its reference count start fresh. The set of held keys is
 * reached through a static accessor, so it is refilled for each row. Menu requests are seen as
 * WM_CONTEXTMENU messages in the window's queue.
 */
#include <gtest/gtest.h>

#include "TrellinWindowSupport.h"

#include <atlconv.h>

using tolmarch::trellin::CTrellin;
using tolmarch::trellin::CUIHandler;
using trellintest::CKeyboardSeam;
using trellintest::CTrellinFixture;

namespace {

bool TakeContextMenu(HWND hWnd, MSG* pMsg)
{
    // The message is removed without being dispatched, so no menu opens, and other queued messages
    // stay where they are.
    return ::PeekMessageW(pMsg, hWnd, WM_CONTEXTMENU, WM_CONTEXTMENU, PM_REMOVE) != FALSE;
}

} // namespace

TEST(UIHandler, AnswersItsInterfacesAndNeverFreesItselfWhileTheWindowLives)
{
    CTrellinFixture fixture;
    CUIHandler* pHandler = fixture.m_trellin->GetUIHandler();
    // The count is taken as a base because the host may hold references of its own; the Release
    // after each successful query must bring it back here.
    const LONG nBase = pHandler->GetRefCount();
    EXPECT_GE(nBase, 1);
    const IID ids[] = {IID_IUnknown, IID_IDispatch, IID_IDocHostUIHandlerDispatch};
    for (const IID& iid : ids)
    {
        void* p = NULL;
        ASSERT_EQ(S_OK, pHandler->QueryInterface(iid, &p));
        EXPECT_EQ(static_cast<IDocHostUIHandlerDispatch*>(pHandler), p);
        pHandler->Release();
    }
    // Starts non-null to prove that a refused query clears the pointer, as COM requires.
    void* p = (void*)1;
    EXPECT_EQ(E_NOINTERFACE, pHandler->QueryInterface(IID_IOleCommandTarget, &p));
    EXPECT_EQ(NULL, p);
    EXPECT_EQ(nBase, pHandler->GetRefCount());

    ITypeInfo* pInfo = (ITypeInfo*)1;
    EXPECT_EQ(E_NOTIMPL, pHandler->GetTypeInfo(0, 0, &pInfo));
    EXPECT_EQ(NULL, pInfo);
    LPOLESTR name = const_cast<LPOLESTR>(L"x");
    DISPID id = 5;
    EXPECT_EQ(E_NOTIMPL, pHandler->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
    EXPECT_EQ(DISPID_UNKNOWN, id);

    // The host's own bit stays and 0x0C is added: 0x100 becomes 0x10C. The second value passes
    // through unchanged.
    DWORD flags = 0x100, dbl = 7;
    EXPECT_EQ(S_OK, pHandler->GetHostInfo(&flags, &dbl));
    EXPECT_EQ(0x10Cu, flags);
    EXPECT_EQ(7u, dbl);

    // The window goes, the host lets go: the owner's own reference is what is left.
    fixture.DestroyWindow();
    EXPECT_EQ(1, pHandler->GetRefCount());
}

TEST(UIHandler, TranslatesInfoAddressesOnlyWithShift)
{
    CTrellinFixture fixture;
    CKeyboardSeam keys;
    CUIHandler* pHandler = fixture.m_trellin->GetUIHandler();
    struct Row
    {
        bool shift;
        const wchar_t* in;
        HRESULT hr;
        const wchar_t* out;
    };
    const Row rows[] = {
        {true, L"info:http://a.test/x", S_OK, L"http://a.test/x"},
        {true, L"INFO:http://a.test/y", S_OK, L"http://a.test/y"},
        {true, L"info:", S_OK, L""},
        {true, L"http://a.test/", S_FALSE, NULL},
        {true, L"inf", S_FALSE, NULL},
        {false, L"info:http://a.test/x", S_FALSE, NULL},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.shift << " " << CW2A(row.in));
        CKeyboardSeam::Down().clear();
        if (row.shift)
            CKeyboardSeam::Down().insert(VK_SHIFT);
        CComBSTR in(row.in);
        BSTR out = NULL;
        EXPECT_EQ(row.hr, pHandler->TranslateUrl(0, in, &out));
        if (row.out)
        {
            // A null BSTR often counts as an empty string, so the bare "info:" row needs this
            // check to tell an empty translation from none.
            ASSERT_NE((BSTR)NULL, out);
            EXPECT_STREQ(row.out, out);
        }
        else
            EXPECT_EQ((BSTR)NULL, out);
        ::SysFreeString(out);
    }
}

TEST(UIHandler, ShowsTheWindowsMenuInsteadOfThePagesOnlyWhenAllowed)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    CUIHandler* pHandler = trellin.GetUIHandler();
    MSG msg;
    // Drains earlier menu messages, which would otherwise be counted for flags 0.
    while (TakeContextMenu(trellin, &msg)) {}
    for (DWORD flags : {0u, 1u})
    {
        SCOPED_TRACE(flags);
        trellin.SetViewFlags(flags);
        HRESULT result = E_FAIL;
        EXPECT_EQ(S_OK, pHandler->ShowContextMenu(0, 120, 340, NULL, NULL, &result));
        EXPECT_EQ(S_OK, result);  // the page's own menu never shows
        const bool bPosted = TakeContextMenu(trellin, &msg);
        EXPECT_EQ(flags == 1, bPosted);
        if (bPosted)
        {
            EXPECT_EQ((WPARAM)trellin.m_hWnd, msg.wParam);
            EXPECT_EQ(MAKELPARAM(120, 340), msg.lParam);
        }
    }
}
