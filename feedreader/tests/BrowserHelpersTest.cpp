// The browser host helpers: the ambient download-control object, the base UI handler, the
// script-error command target, each alone and through the real ActiveX host with the fake
// browser; HTML templates and the UTF-8 page writer.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlhost.h>
#include <atlstr.h>
#include <atlwin.h>

#include <mshtml.h>

#include <string>

#include "FakeBrowserHook.h"
#include "FakeFixtures.h"
#include "FakeHtmlDocument.h"
#include "FakePageObjects.h"
#include "FakeWebBrowser.h"
#include "FeedReaderHostWindow.h"
#include "IScriptErrorCommandTargetImpl.h"
#include "MessagePump.h"
#include "TempFolder.h"
#include "UseHTMLResource.h"
#include "WebBrowserDispatch.h"
#include "WebBrowserUIHandler.h"

namespace {

// Reads a property without arguments. The result pointer is passed on as it is, so a test can also
// hand in NULL.
HRESULT InvokeGet(IDispatch* p, DISPID id, VARIANT* result)
{
    DISPPARAMS none = {NULL, NULL, 0, 0};
    return p->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, result, NULL, NULL);
}

TEST(WebBrowserDispatchTest, AnswersOnlyTheDownloadControlAmbientWithItsFlags)
{
    CWebBrowserDispatch disp;
    CComVariant v;
    // A missing result pointer is refused with an error rather than written through.
    EXPECT_EQ(E_POINTER, InvokeGet(&disp, DISPID_AMBIENT_DLCONTROL, NULL));
    // Another ambient property is reported as not found, not answered with a default value.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, InvokeGet(&disp, DISPID_AMBIENT_USERMODE, &v));
    ASSERT_EQ(S_OK, InvokeGet(&disp, DISPID_AMBIENT_DLCONTROL, &v));
    EXPECT_EQ(VT_I4, v.vt);
    EXPECT_EQ(0x70, v.lVal);

    // Modify answers the flags it found; the ambient then reads the new ones.
    struct { DWORD remove, add, before, after; } steps[] = {
        {0x10, 0x80, 0x70, 0xE0}, {0, 0, 0xE0, 0xE0}, {0xFFFFFFFF, 0x40000470, 0xE0, 0x40000470}, {0x400, 0, 0x40000470, 0x40000070}};
    // The rows share one object, so each starts from the flags the row before left. Removing comes
    // before adding: 0x70 without 0x10 is 0x60, and with 0x80 it is 0xE0. The second row changes
    // nothing and reads the flags unchanged.
    for (auto& s : steps)
    {
        EXPECT_EQ(s.before, disp.ModifyDownloadControl(s.remove, s.add));
        v.Clear();
        InvokeGet(&disp, DISPID_AMBIENT_DLCONTROL, &v);
        // lVal is signed, so it is cast before it is compared with the DWORD in the table.
        EXPECT_EQ(s.after, static_cast<DWORD>(v.lVal));
    }
    EXPECT_EQ(1, disp.SetDownloadControl(disp.GetDownloadControl()));  // a change is always reported
    EXPECT_EQ(E_NOTIMPL, disp.GetTypeInfoCount(NULL));
    EXPECT_EQ(E_NOTIMPL, disp.GetIDsOfNames(IID_NULL, NULL, 0, 0, NULL));
}

TEST(WebBrowserDispatchTest, CountsReferencesAndLivesOnAtZero)
{
    CWebBrowserDispatch disp;
    IUnknown* unk = NULL;
    IDispatch* dispatch = NULL;
    ASSERT_EQ(S_OK, disp.QueryInterface(IID_IUnknown, (void**)&unk));
    ASSERT_EQ(S_OK, disp.QueryInterface(IID_IDispatch, (void**)&dispatch));
    // Both interfaces have to be the same pointer, as COM tells objects apart by their IUnknown.
    EXPECT_EQ(static_cast<void*>(unk), static_cast<void*>(dispatch));
    // Starts as a non-null pointer, so the check below shows that a refused query clears it.
    void* other = &disp;
    EXPECT_EQ(E_NOINTERFACE, disp.QueryInterface(IID_IOleCommandTarget, &other));
    EXPECT_EQ(nullptr, other);
    // The count starts at 1 and the two queries make it 3, so the releases answer 2, 1 and 0.
    EXPECT_EQ(2u, unk->Release());
    EXPECT_EQ(1u, dispatch->Release());
    EXPECT_EQ(0u, disp.Release());  // its holder owns it: nothing is deleted
    // Works only because the object is still there after its count reached zero.
    EXPECT_EQ(1u, disp.AddRef());
}

// A handler whose end the test can see.
class CCountedHandler : public CWebBrowserUIHandler
{
public:
    // The counter belongs to the test and has to outlive the handler, whose destructor writes to
    // it.
    explicit CCountedHandler(int* deleted) : m_deleted(deleted) {}
    ~CCountedHandler() override { ++*m_deleted; }
    int* m_deleted;
};

class CDropTarget : public IDropTarget
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget))
        {
            *ppv = this;
            // A successful query counts as a reference, which lets the test see whether the
            // handler passed one on.
            ++refs;
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    // Only counts and deletes nothing, since the test keeps the target on the stack.
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(DragEnter)(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
    STDMETHOD(DragOver)(DWORD, POINTL, DWORD*) override { return S_OK; }
    STDMETHOD(DragLeave)() override { return S_OK; }
    STDMETHOD(Drop)(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
    ULONG refs = 1;
};

TEST(WebBrowserUIHandlerTest, HidesTheMenuGivesItsFlagsAndPassesTheDropTarget)
{
    int deleted = 0;
    // Made with new because its last Release deletes it, unlike the dispatch object above.
    CCountedHandler* handler = new CCountedHandler(&deleted);
    // The handle is no real window; the handler is only expected to store it and give it back.
    EXPECT_EQ(1, handler->SetOwner(reinterpret_cast<HWND>(0x1234), 7));
    EXPECT_EQ(reinterpret_cast<HWND>(0x1234), handler->GetOwner());

    // Starts as a failure, so the S_OK below must have been written by the handler.
    HRESULT ret = E_FAIL;
    EXPECT_EQ(S_OK, handler->ShowContextMenu(0, 1, 2, NULL, NULL, &ret));
    EXPECT_EQ(S_OK, ret);
    // The second value is a marker: the handler fills in the flags and leaves the double-click
    // value untouched.
    DWORD flags = 0, dbl = 0xABCD;
    EXPECT_EQ(S_OK, handler->GetHostInfo(&flags, &dbl));
    EXPECT_EQ(0x40205u, flags);
    EXPECT_EQ(0xABCDu, dbl);

    CDropTarget target;
    IUnknown* out = NULL;
    EXPECT_EQ(S_OK, handler->GetDropTarget(&target, &out));
    EXPECT_EQ(static_cast<IUnknown*>(&target), out);
    // The target began at 1, so 2 shows that the handler added a reference for the pointer it
    // handed out.
    EXPECT_EQ(2u, target.refs);

    IDispatch* external = NULL;
    BSTR key = NULL;
    // This base handler leaves these calls unimplemented; a derived class such as the item list's
    // overrides GetExternal.
    EXPECT_EQ(E_NOTIMPL, handler->GetExternal(&external));
    EXPECT_EQ(E_NOTIMPL, handler->GetOptionKeyPath(&key, 0));
    EXPECT_EQ(E_NOTIMPL, handler->TranslateUrl(0, NULL, NULL));
    EXPECT_EQ(E_NOTIMPL, handler->ShowUI(0, NULL, NULL, NULL, NULL, &ret));
    EXPECT_EQ(E_NOTIMPL, handler->Invoke(0, IID_NULL, 0, 0, NULL, NULL, NULL, NULL));

    IDocHostUIHandlerDispatch* asHandler = NULL;
    ASSERT_EQ(S_OK, handler->QueryInterface(IID_IDocHostUIHandlerDispatch, (void**)&asHandler));
    // Non-null beforehand, so the test sees the refused query clear it.
    void* none = handler;
    EXPECT_EQ(E_NOINTERFACE, handler->QueryInterface(IID_IDropTarget, &none));
    EXPECT_EQ(nullptr, none);
    // The query raised the count from 1 to 2. This release leaves the first reference, so nothing
    // may be deleted until the next one.
    EXPECT_EQ(1u, asHandler->Release());
    EXPECT_EQ(0, deleted);
    EXPECT_EQ(0u, handler->Release());
    EXPECT_EQ(1, deleted);
}

// The smallest COM class that can carry the command target. ATL_NO_VTABLE means it can be created
// only through a class derived from it, here CComObject.
class ATL_NO_VTABLE CScriptErrorTarget : public CComObjectRootEx<CComSingleThreadModel>,
                                         public IScriptErrorCommandTargetImpl<CScriptErrorTarget>
{
public:
    BEGIN_COM_MAP(CScriptErrorTarget)
        COM_INTERFACE_ENTRY(IOleCommandTarget)
    END_COM_MAP()
};

CComPtr<IOleCommandTarget> NewTarget()
{
    CComObject<CScriptErrorTarget>* p = NULL;
    CComObject<CScriptErrorTarget>::CreateInstance(&p);
    // CreateInstance hands out the object with a count of zero; the CComPtr takes the first
    // reference, so releasing it deletes the object.
    return CComPtr<IOleCommandTarget>(p);
}

TEST(ScriptErrorCommandTargetTest, SilencesScriptErrorsOnlyInTheDocumentHostGroup)
{
    CComPtr<IOleCommandTarget> target = NewTarget();
    const GUID other = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // The first two rows use the right command in the wrong group and the third the right group
    // with the wrong command, so each refusal has its own error code.
    struct { const GUID* group; DWORD command; HRESULT expected; } cases[] = {
        {NULL, OLECMDID_SHOWSCRIPTERROR, OLECMDERR_E_UNKNOWNGROUP},
        {&other, OLECMDID_SHOWSCRIPTERROR, OLECMDERR_E_UNKNOWNGROUP},
        {&CGID_DocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR + 1, OLECMDERR_E_NOTSUPPORTED},
        {&CGID_DocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, S_OK},
    };
    for (auto& c : cases)
    {
        CComVariant out;
        EXPECT_EQ(c.expected, target->Exec(c.group, c.command, 0, NULL, &out)) << c.command;
        if (c.expected == S_OK)
        {
            EXPECT_EQ(VT_BOOL, out.vt);
            // In this command VARIANT_TRUE tells the browser to go on running the page's scripts.
            EXPECT_EQ(VARIANT_TRUE, out.boolVal);
        }
    }
    OLECMD cmd = {OLECMDID_SHOWSCRIPTERROR, 0};
    // Fails with a full request as well as with an empty one, so the arguments are not what
    // decides it.
    EXPECT_EQ(E_FAIL, target->QueryStatus(&CGID_DocHostCommandHandler, 1, &cmd, NULL));
    EXPECT_EQ(E_FAIL, target->QueryStatus(NULL, 0, NULL, NULL));
}

TEST(ScriptErrorCommandTargetTest, ReadsTheErrorOfTheDocumentsCurrentEvent)
{
    CComPtr<IOleCommandTarget> target = NewTarget();
    CComPtr<IHTMLDocument2> doc = testkit::CFakeHtmlDocument::FromFixture(L"<body>x</body>");
    testkit::CFakeHtmlDocument* fake = testkit::CFakeHtmlDocument::Of(doc);
    // The event has three of the five names the target asks for, so the list below shows both a
    // found and a missing name.
    fake->m_spEvent = testkit::CFakeHtmlEvent::Of(
        {{L"errorLine", CComVariant(3L)}, {L"errorMessage", CComVariant(L"boom")}, {L"errorUrl", CComVariant(L"u")}},
        fake->m_log);
    CComVariant in(doc), out;
    EXPECT_EQ(S_OK, target->Exec(&CGID_DocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, 0, &in, &out));
    EXPECT_EQ(VARIANT_TRUE, out.boolVal);
    // Each name is asked for in turn; the two the event lacks are passed over.
    std::vector<std::wstring> asked = fake->m_log->Matching(L"IHTMLEventObj.");
    // The order counts too. A name that is found shows a lookup and a get; errorCharacter and
    // errorCode show the lookup alone.
    std::vector<std::wstring> expected = {
        L"IHTMLEventObj.GetIDsOfNames errorLine",    L"IHTMLEventObj.get errorLine",
        L"IHTMLEventObj.GetIDsOfNames errorCharacter", L"IHTMLEventObj.GetIDsOfNames errorCode",
        L"IHTMLEventObj.GetIDsOfNames errorMessage", L"IHTMLEventObj.get errorMessage",
        L"IHTMLEventObj.GetIDsOfNames errorUrl",     L"IHTMLEventObj.get errorUrl"};
    EXPECT_EQ(expected, asked);
    // A document without an event, and no document at all, are answered the same.
    fake->m_spEvent.Release();
    // Emptied each time, so that the VARIANT_TRUE checked next comes from this call and not the
    // one before.
    out.Clear();
    EXPECT_EQ(S_OK, target->Exec(&CGID_DocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, 0, &in, &out));
    EXPECT_EQ(VARIANT_TRUE, out.boolVal);
    out.Clear();
    EXPECT_EQ(S_OK, target->Exec(&CGID_DocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, 0, NULL, &out));
    EXPECT_EQ(VARIANT_TRUE, out.boolVal);
}

// The helpers installed on a real host window of this module, with the fake control in it.
class HostedHelpersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseFeedReaderHostWindow();
        ASSERT_TRUE(AtlAxWinInit());
        // The page has to be registered before Load creates the control, which asks for it by its
        // address.
        testkit::CFakeFixtures::Register(kPage, L"<title>t</title><body>page</body>");
        m_parent.Create(L"STATIC", NULL, CRect(0, 0, 400, 300), L"parent", WS_POPUP);
        m_host.Create(m_parent, CRect(0, 0, 400, 300), NULL, WS_CHILD | WS_VISIBLE);
        ASSERT_TRUE(m_host.IsWindow());
    }
    void TearDown() override
    {
        // The host goes before its parent, and the messages left by both are pumped before the
        // page is unregistered.
        if (m_host.IsWindow()) m_host.DestroyWindow();
        m_parent.DestroyWindow();
        testkit::PumpPending();
        testkit::CFakeFixtures::Unregister(kPage);
    }
    testkit::CFakeWebBrowser* Load(IDocHostUIHandlerDispatch* handler)
    {
        CComPtr<IAxWinAmbientDispatchEx> ambient;
        // The dispatch object and the UI handler are installed before CreateControl, so that the
        // control finds them when it first asks for its flags.
        if (SUCCEEDED(m_host.QueryHost(IID_IAxWinAmbientDispatchEx, (void**)&ambient)))
            ambient->SetAmbientDispatch(&m_dispatch);
        m_host.SetExternalUIHandler(handler);
        m_host.CreateControl(kPage);
        testkit::CFakeWebBrowser* browser = m_hook.Last();
        // Without a browser there is nothing to wait for. The null is returned for the test to
        // assert on.
        if (browser != nullptr)
            testkit::PumpUntil([&] { return browser->m_log->Contains(L"event:DocumentComplete"); });
        return browser;
    }

    static constexpr const wchar_t* kPage = L"http://fixture.test/helpers.html";
    testkit::CFakeBrowserHook m_hook;
    CWindow m_parent;
    CAxWindow m_host;
    CWebBrowserDispatch m_dispatch;
    // The handler deletes itself when its count reaches zero. As a member it keeps its own first
    // reference, which nothing here releases, so the host's balanced references never get that
    // far.
    CWebBrowserUIHandler m_handler;
};

TEST_F(HostedHelpersTest, TheControlReadsTheFlagsAndHostInfoAndGetsNoMenuOrErrorDialog)
{
    m_handler.SetOwner(m_parent, 0);
    testkit::CFakeWebBrowser* browser = Load(&m_handler);
    ASSERT_TRUE(browser != nullptr);
    EXPECT_TRUE(browser->HasDownloadFlags());
    // The same values as the bare objects give in the tests above, now read by the control through
    // the host.
    EXPECT_EQ(0x70, browser->DownloadFlags());
    EXPECT_EQ(0x40205u, browser->HostInfoFlags());

    // A change reaches the control once it is told.
    m_dispatch.ModifyDownloadControl(0x10, 0x80);
    CComPtr<IOleControl> control;
    ASSERT_EQ(S_OK, m_host.QueryControl(IID_IOleControl, (void**)&control));
    // Changing the flags in the dispatch object does not tell the control; it reads them again on
    // this call, and 0x70 becomes 0xE0.
    control->OnAmbientPropertyChange(DISPID_AMBIENT_DLCONTROL);
    EXPECT_EQ(0xE0, browser->DownloadFlags());

    // The host passes the handler's answer on: menu handled, none shown.
    CComPtr<IDocHostUIHandler> hostHandler;
    ASSERT_EQ(S_OK, m_host.QueryHost(IID_IDocHostUIHandler, (void**)&hostHandler));
    POINT pt = {5, 5};
    // S_OK means the menu has been dealt with, so the control shows none of its own.
    EXPECT_EQ(S_OK, hostHandler->ShowContextMenu(0, &pt, NULL, NULL));

    // The module's hosts are command targets that keep script errors quiet.
    EXPECT_TRUE(browser->RaiseScriptError(12, 3, 0, L"x is undefined", kPage));
    EXPECT_FALSE(browser->m_log->Contains(L"dialog:ScriptError"));
    // errorUrl is the last name the target asks for, so finding it in the log shows that the
    // target ran through its whole list.
    EXPECT_TRUE(browser->m_log->Contains(L"IHTMLEventObj.get errorUrl"));
}

TEST(UseHTMLResourceTest, FindsTemplatesInTheModuleWhenTheLanguageLibraryLacksThem)
{
    // A language library without templates is the resource instance, as after a language change.
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(NULL, path, MAX_PATH);
    // The language library is expected beside the test program.
    std::wstring german(path);
    german = german.substr(0, german.rfind(L'\\')) + L"\\de-DE.dll";
    // Loaded as data only: its resources can be read, but none of its code runs.
    HINSTANCE hLang = ::LoadLibraryExW(german.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(hLang != NULL);
    // The resource instance is shared by the whole process. The checks up to its restoring are
    // EXPECTs, which go on after a failure, so it is put back in any case.
    HINSTANCE hOld = _AtlBaseModule.SetResourceInstance(hLang);

    CUseHTMLResource use;
    CString text;
    use.LoadHTMLResource(text, L"ONLYHERE_HTML");
    EXPECT_STREQ(L"<html><body>\x65E5\x672C\x8A9E page</body></html>", text);
    // Filled beforehand, so the test sees that a template found nowhere empties the text instead
    // of leaving it alone.
    text = L"left over";
    use.LoadHTMLResource(text, L"NOWHERE_HTML");
    EXPECT_TRUE(text.IsEmpty());

    // Restored before the library is freed, or later tests would look for resources in an unloaded
    // module.
    _AtlBaseModule.SetResourceInstance(hOld);
    ::FreeLibrary(hLang);
}

TEST(UseHTMLResourceTest, WritesUtf8WithAByteOrderMarkReplacingTheFile)
{
    testkit::TempFolder folder;
    CUseHTMLResource use;
    // The first literal is split after the byte order mark, because the letters a, b and c are hex
    // digits and would otherwise be read as part of the last escape. Each of the two characters in
    // the second row takes three bytes.
    struct { const wchar_t* text; BOOL result; std::string bytes; } cases[] = {
        {L"abc", TRUE, "\xEF\xBB\xBF" "abc"},
        {L"\x65E5\x672C", TRUE, "\xEF\xBB\xBF\xE6\x97\xA5\xE6\x9C\xAC"},
        {L"", FALSE, ""},  // nothing written, and the old content is gone
    };
    const std::wstring file = folder / L"page.html";
    for (auto& c : cases)
    {
        // Longer than the new contents, so a file that was overwritten but not cut would show the
        // old end.
        folder.WriteFile(L"page.html", "old content that is longer");
        EXPECT_EQ(c.result, use.WriteTextFile(file.c_str(), c.text));
        std::string bytes;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(file, bytes));
        EXPECT_EQ(c.bytes, bytes);
    }
    // A missing folder is not created; the write just fails.
    EXPECT_FALSE(use.WriteTextFile((folder / L"missing\\page.html").c_str(), L"abc"));
}

} // namespace
