// The item list page's script object, made by its class id from the plugin library and called
// by name as a page's script calls it.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <oleauto.h>

#include <climits>
#include <string>
#include <vector>

#include "DialogAnswerer.h"
#include "Dunsmere.h"
#include "ItemListTestKit.h"
#include "MessagePump.h"
#include "TestProgram.h"

using namespace itemlists;

namespace {

// Each test gets a new object from the DLL's own class factory, so no registry entry is needed. It
// is held twice: through the custom interface, where a method's own HRESULT can be read, and
// through IDispatch, where calls go as script makes them. If an assertion in SetUp fails,
// googletest skips the test body but still runs TearDown.
class ScriptObject : public testing::Test
{
protected:
    void SetUp() override
    {
        CoInitialize(NULL);
        module = LoadLibraryW(testkit::BesideProgram(L"Dunsmere.dll").c_str());
        ASSERT_NE(nullptr, module);
        typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
        GetClassObject f = reinterpret_cast<GetClassObject>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
        ASSERT_NE(nullptr, f);
        CComPtr<IClassFactory> factory;
        ASSERT_EQ(S_OK, f(CLSID_CItemListExternalDisp, IID_IClassFactory, (void**)&factory));
        ASSERT_EQ(S_OK, factory->CreateInstance(NULL, IID_IItemListExternalDisp, (void**)&object));
        ASSERT_EQ(S_OK, object->QueryInterface(IID_IDispatch, (void**)&dispatch));
    }
    void TearDown() override
    {
        // Both interface pointers must go before CoUninitialize. As fixture members they would
        // otherwise be released by their destructors, which run after COM has been shut down for
        // the thread.
        dispatch.Release();
        object.Release();
        CoUninitialize();
    }
    // Calls a method by name as script does, the arguments given in order.
    HRESULT Call(const wchar_t* name, std::vector<CComVariant> args, DISPID* pId = nullptr)
    {
        DISPID id = 0;
        LPOLESTR names[] = { const_cast<LPOLESTR>(name) };
        HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(hr))
            return hr;
        if (pId != nullptr)
            *pId = id;
        // IDispatch expects the arguments last first, so a call with (a, b) puts b at index 0. The
        // copies are shallow: any strings stay owned by args, which outlives Invoke, and must not
        // be cleared here.
        std::vector<VARIANTARG> reversed(args.rbegin(), args.rend());
        DISPPARAMS params = { reversed.empty() ? nullptr : reversed.data(), nullptr, (UINT)reversed.size(), 0 };
        CComVariant result;
        UINT argErr = 0;
        hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, &argErr);
        return hr == S_OK && result.vt == VT_EMPTY ? S_OK : hr;
    }

    HMODULE module = NULL;
    CComPtr<IItemListExternalDisp> object;
    CComPtr<IDispatch> dispatch;
};

TEST_F(ScriptObject, NamesAndIdsOfTheInterface)
{
    // Both the names and the numbers are a contract with callers: script looks methods up by name,
    // while early-bound callers keep the id. Renumbering a method makes the matching row fail.
    const struct
    {
        const wchar_t* name;
        DISPID id;
    } names[] = { { L"MboxTest", 1 }, { L"ChangeVecState", 2 }, { L"ChangePage", 3 }, { L"SetNotifyWindow", 4 },
                  { L"ShowDescription", 5 }, { L"ShowSiteTopPage", 6 }, { L"SortItemList", 7 } };
    for (const auto& n : names) {
        DISPID id = 0;
        LPOLESTR p[] = { const_cast<LPOLESTR>(n.name) };
        EXPECT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, p, 1, LOCALE_USER_DEFAULT, &id)) << n.name;
        EXPECT_EQ(n.id, id) << n.name;
    }
    // The class info describes the coclass rather than an interface, so its GUID has to be the
    // class id the object was created with.
    CComPtr<IProvideClassInfo> info;
    ASSERT_EQ(S_OK, object->QueryInterface(IID_IProvideClassInfo, (void**)&info));
    CComPtr<ITypeInfo> type;
    ASSERT_EQ(S_OK, info->GetClassInfo(&type));
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, type->GetTypeAttr(&attr));
    EXPECT_TRUE(IsEqualGUID(CLSID_CItemListExternalDisp, attr->guid));
    // The attributes belong to the type info and must be handed back to the same one that supplied
    // them.
    type->ReleaseTypeAttr(attr);
}

TEST_F(ScriptObject, PostsOnlyToTheFirstWindowItWasGiven)
{
    SpyWindow list, intruder;
    // Nothing to post to yet. (Through IDispatch a success code is S_OK to the script: the
    // methods' own results are read on the interface.)
    EXPECT_EQ(S_FALSE, object->ChangeVecState(1));
    EXPECT_EQ(S_FALSE, object->ChangePage(1));
    EXPECT_EQ(S_FALSE, object->ShowDescription(1));
    EXPECT_EQ(S_FALSE, object->SortItemList(1));
    EXPECT_EQ(S_FALSE, object->ShowSiteTopPage());
    EXPECT_EQ(S_OK, Call(L"ChangePage", { CComVariant(1) }));
    testkit::PumpPending();

    // A window handle fits in a LONG even in a 64-bit process, since only its low 32 bits are
    // significant. Giving the same window again is accepted; a different one, or zero, is refused
    // and leaves the first in place.
    EXPECT_EQ(S_OK, object->SetNotifyWindow((LONG)(LONG_PTR)list.m_hWnd));
    EXPECT_EQ(S_OK, object->SetNotifyWindow((LONG)(LONG_PTR)list.m_hWnd));
    EXPECT_TRUE(FAILED(Call(L"SetNotifyWindow", { CComVariant((long)(LONG_PTR)intruder.m_hWnd) })));
    EXPECT_EQ(E_ACCESSDENIED, object->SetNotifyWindow((LONG)(LONG_PTR)intruder.m_hWnd));
    EXPECT_EQ(E_ACCESSDENIED, object->SetNotifyWindow(0));

    // For hr only success or failure counts: any failing code satisfies a row marked E_FAIL.
    // Negative arguments must arrive sign-extended, so -2 is compared with (WPARAM)-2, and the
    // string "12" must be converted to the number 12.
    struct Case
    {
        const wchar_t* name;
        std::vector<CComVariant> args;
        HRESULT hr;
        UINT message;   // 0: nothing posted
        WPARAM wParam;
    } cases[] = {
        { L"ChangePage", { CComVariant(-2) }, S_OK, WM_APP_CHANGEPAGE, (WPARAM)-2 },
        { L"ChangePage", { CComVariant(INT_MIN) }, S_OK, WM_APP_CHANGEPAGE, (WPARAM)INT_MIN },
        { L"ChangeVecState", { CComVariant(INT_MAX) }, S_OK, WM_APP_CHANGEVECSTATE, (WPARAM)INT_MAX },
        { L"ShowDescription", { CComVariant(L"12") }, S_OK, WM_APP_SHOWDESCRIPTION, 12 },
        { L"SortItemList", { CComVariant(7) }, S_OK, WM_APP_SORTITEMLIST, 7 },
        { L"ShowSiteTopPage", {}, S_OK, WM_APP_SHOWSITETOPPAGE, 0 },
        { L"ChangePage", {}, E_FAIL, 0, 0 },   // missing argument
        { L"SortItemList", { CComVariant(L"not a number") }, E_FAIL, 0, 0 },
    };
    for (const Case& c : cases) {
        // Emptying the log for each row lets the size check below prove that this call alone
        // posted exactly one message.
        list.log.clear();
        const HRESULT hr = Call(c.name, c.args);
        // Script sees success as S_OK and a refused call as an exception.
        if (c.hr == S_OK)
            EXPECT_EQ(S_OK, hr) << c.name;
        else
            EXPECT_TRUE(FAILED(hr)) << c.name;
        // The messages are posted, not sent, so the log stays empty until the queue is pumped.
        testkit::PumpPending();
        if (c.message == 0) {
            EXPECT_TRUE(list.log.empty()) << c.name;
            continue;
        }
        // This must be an ASSERT, because the lines after it index the first entry.
        ASSERT_EQ(1u, list.log.size()) << c.name;
        EXPECT_EQ(c.message, list.log[0].message);
        EXPECT_EQ(c.wParam, list.log[0].wParam) << c.name;
        EXPECT_EQ(0, list.log[0].lParam);
    }
    EXPECT_TRUE(intruder.log.empty());

    // A window that is gone takes nothing and is not replaced.
    list.DestroyWindow();
    EXPECT_EQ(S_FALSE, object->ChangePage(1));
    // The place stays taken after the window is destroyed, so a second window cannot step in
    // later.
    EXPECT_EQ(E_ACCESSDENIED, object->SetNotifyWindow((LONG)(LONG_PTR)intruder.m_hWnd));
    testkit::PumpPending();
    EXPECT_TRUE(intruder.log.empty());
}

TEST_F(ScriptObject, MboxTestShowsTheTextUnderTheCaptionTest)
{
    // The answerer has to exist before the call: a message box is modal, and Invoke does not
    // return until it is closed.
    testkit::DialogAnswerer answerer(IDOK);
    EXPECT_EQ(S_OK, Call(L"MboxTest", { CComVariant(L"hello from the page") }));
    ASSERT_EQ(1u, answerer.Count());
    EXPECT_EQ(L"test", answerer.Boxes()[0].caption);
    EXPECT_NE(std::wstring::npos, answerer.Boxes()[0].text.find(L"hello from the page"));
}

} // namespace
