// The helpers between a hosted browser control and its owner window: the UI handler's flags and
// context-menu notification, the download-control ambient property, and the page event sinks
// that post commands to the owner.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>

#include <vector>

#include "BrowserDispatch.h"
#include "BrowserUIHandler.h"
#include "HTMLDocumentEvents.h"
#include "HTMLWindowEvents.h"
#include "MessagePump.h"

namespace {

// An owner window that keeps what it is sent and posted.
struct Owner
{
    HWND hwnd = NULL;
    // Copied whole while the message is handled, because the structure behind lParam is only sure
    // to last as long as the send. The tests read the copies after the handler has returned.
    std::vector<NMSHOWCONTEXTMENU> menus;
    std::vector<WPARAM> commands;

    // Each test that needs an owner builds one, so from the second on RegisterClassW fails with
    // the class already registered. Its result is ignored because CreateWindowExW finds the
    // existing class, which has the same Proc.
    Owner()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = L"PivletHelperOwner";
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"owner", WS_POPUP, 0, 0, 10, 10, NULL, NULL, wc.hInstance, NULL);
        // Set only once creation is over, so Proc sees a NULL self for the messages sent during
        // CreateWindowExW and hands them straight to DefWindowProcW.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR)this);
    }
    ~Owner()
    {
        // A test may have destroyed the window itself. When it is destroyed here, Proc still runs
        // with this object, which works because the vectors are members and outlive the
        // destructor's body.
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
    }
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l)
    {
        Owner* self = (Owner*)GetWindowLongPtrW(h, GWLP_USERDATA);
        // Every WM_NOTIFY is read as an NMSHOWCONTEXTMENU, so only a sender of that structure may
        // be given this window. Messages are recorded on the side and still go on to
        // DefWindowProcW.
        if (self != NULL && m == WM_NOTIFY)
            self->menus.push_back(*(NMSHOWCONTEXTMENU*)l);
        if (self != NULL && m == WM_COMMAND)
            self->commands.push_back(w);
        return DefWindowProcW(h, m, w, l);
    }
};

// A command target with or without a window.
class CommandTarget : public IOleWindow
{
public:
    explicit CommandTarget(HWND hwnd, bool withWindow) : m_hwnd(hwnd), m_withWindow(withWindow) {}
    // Hands out pointers without counting a reference. The drop target is passed on as a bare
    // address, so it need not be a COM object at all.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        *ppv = NULL;
        if (IsEqualIID(riid, IID_IUnknown) || (m_withWindow && IsEqualIID(riid, IID_IOleWindow))) {
            *ppv = static_cast<IOleWindow*>(this);
            return S_OK;
        }
        if (IsEqualIID(riid, IID_IDropTarget) && dropTarget != NULL) {
            *ppv = dropTarget;
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // Fixed counts: the tests keep these objects on the stack, so no Release may ever delete one,
    // and the returned numbers mean nothing.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetWindow)(HWND* phwnd) override
    {
        *phwnd = m_hwnd;
        return S_OK;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    void* dropTarget = NULL;

private:
    HWND m_hwnd;
    bool m_withWindow;
};

// A page's window or document as far as sinks see it: a source of one event interface.
template <const IID* piid>
class ATL_NO_VTABLE EventSource : public CComObjectRootEx<CComSingleThreadModel>,
                                  public IConnectionPointContainerImpl<EventSource<piid>>,
                                  public IConnectionPointImpl<EventSource<piid>, piid>,
                                  public IDispatch
{
public:
    BEGIN_COM_MAP(EventSource)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(EventSource)
        CONNECTION_POINT_ENTRY(*piid)
    END_CONNECTION_POINT_MAP()
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    // Fires the event with one argument, the page's event object (here: this object).
    int Fire(DISPID dispid)
    {
        // Counts the sinks that were reached, not those that acted: the result of Invoke is
        // ignored. A test therefore checks delivery with the return value and the effect with the
        // owner's commands.
        int n = 0;
        for (IUnknown** pp = this->m_vec.begin(); pp < this->m_vec.end(); ++pp) {
            // A slot emptied by an Unadvise stays in the vector as NULL. The query on it gives a
            // null pointer and the slot is skipped, so a disconnected source returns 0.
            CComQIPtr<IDispatch> sink(*pp);
            if (!sink)
                continue;
            // Lends this object to the sink for the length of the call. No reference is added and
            // the variant is never cleared, so a sink that wants to keep the object must add its
            // own.
            VARIANTARG arg;
            arg.vt = VT_DISPATCH;
            arg.pdispVal = this;
            DISPPARAMS params = { &arg, NULL, 1, 0 };
            sink->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, NULL, NULL, NULL);
            ++n;
        }
        return n;
    }
    // CreateInstance leaves the count at zero, and the returned CComPtr takes the first reference.
    // The pointer stored in pp owns nothing and is good only while somebody else holds the object.
    static CComPtr<IUnknown> Make(EventSource** pp)
    {
        CComObject<EventSource>* p = NULL;
        CComObject<EventSource>::CreateInstance(&p);
        CComPtr<IUnknown> unk(p->GetUnknown());
        *pp = p;
        return unk;
    }
};

typedef EventSource<&kDiidHTMLWindowEvents2> WindowSource;
typedef EventSource<&kDiidHTMLDocumentEvents2> DocumentSource;

} // namespace

TEST(BrowserUIHandlerTest, HostFlagsAndTheContextMenuRequest)
{
    // Starts with one reference, which the last Release of the test gives back. Everything in
    // between must balance for that call to return 0.
    CBrowserUIHandler* handler = new CBrowserUIHandler;
    // 77 is a marker: GetHostInfo has to fill in the flags and leave the double-click value as it
    // was.
    DWORD flags = 0, doubleClick = 77;
    EXPECT_EQ(S_OK, handler->GetHostInfo(&flags, &doubleClick));
    EXPECT_EQ(0x7422Du, flags);
    EXPECT_EQ(77u, doubleClick);

    Owner owner;
    HWND targetWindow = CreateWindowExW(0, L"STATIC", L"doc", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    CommandTarget withWindow(targetWindow, true);
    CommandTarget without(NULL, false);
    // Only an identity to compare with pdispReserved. Beyond the IUnknown slots its table is that
    // of IOleWindow, so calling an IDispatch method through it would land in the wrong function.
    IDispatch* element = reinterpret_cast<IDispatch*>(&without);
    const struct
    {
        const char* name;
        bool owned;
        IUnknown* target;
        HWND expectedFrom;
    } cases[] = {
        { "no owner", false, &withWindow, NULL },
        { "owner, target with a window", true, &withWindow, targetWindow },
        { "owner, target without a window", true, &without, NULL },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner.menus.clear();
        handler->SetNotifyWindow(c.owned ? owner.hwnd : NULL, 0x2000);
        // Starts as S_FALSE so that both outcomes show: with an owner the handler must change it
        // to S_OK, without one it must not write to it.
        HRESULT retVal = S_FALSE;
        EXPECT_EQ(S_OK, handler->ShowContextMenu(4, 120, 340, c.target, element, &retVal));
        POINT pt = {};
        // The point is remembered in every row, even when there is no owner to notify.
        handler->GetContextMenuPoint(&pt);
        EXPECT_EQ(120, pt.x);
        EXPECT_EQ(340, pt.y);
        if (!c.owned) {
            // The host's own default stays.
            EXPECT_EQ(S_FALSE, retVal);
            EXPECT_TRUE(owner.menus.empty());
            continue;
        }
        EXPECT_EQ(S_OK, retVal);
        // No messages are pumped before this, so the notification must be sent, not posted. The
        // assertion also guards the index below.
        ASSERT_EQ(1u, owner.menus.size());
        const NMSHOWCONTEXTMENU& nm = owner.menus[0];
        // The sender is the window the command target reports through IOleWindow, and NULL when
        // the target refuses that interface.
        EXPECT_EQ(c.expectedFrom, nm.hdr.hwndFrom);
        EXPECT_EQ(0x2000u, nm.hdr.idFrom);
        EXPECT_EQ(UHN_SHOWCONTEXTMENU, nm.hdr.code);
        EXPECT_EQ(4u, nm.dwID);
        EXPECT_EQ(120u, nm.x);
        EXPECT_EQ(340u, nm.y);
        EXPECT_EQ(c.target, nm.pcmdtReserved);
        EXPECT_EQ(element, nm.pdispReserved);
    }

    // The browser keeps its own drop handling; everything else is left to the host.
    int dropTargetObject = 0;
    // The address of an int stands in for a drop target, so the handler may only pass it through.
    // For the same reason the result is kept in a raw pointer: a smart one would call Release on
    // an int.
    without.dropTarget = &dropTargetObject;
    IUnknown* drop = NULL;
    EXPECT_EQ(S_OK, handler->GetDropTarget(&without, &drop));
    EXPECT_EQ((void*)&dropTargetObject, (void*)drop);
    IDispatch* external = NULL;
    EXPECT_EQ(E_NOTIMPL, handler->GetExternal(&external));
    EXPECT_EQ(E_NOTIMPL, handler->ShowUI(0, NULL, NULL, NULL, NULL, NULL));
    EXPECT_EQ(E_NOTIMPL, handler->TranslateAccelerator(0, 0, 0, 0, NULL, 0, NULL));
    UINT count = 0;
    EXPECT_EQ(E_NOTIMPL, handler->GetTypeInfoCount(&count));
    for (const IID* iid : { &IID_IUnknown, &IID_IDispatch, &IID_IDocHostUIHandlerDispatch }) {
        void* p = NULL;
        EXPECT_EQ(S_OK, handler->QueryInterface(*iid, &p));
        EXPECT_EQ((void*)static_cast<IDocHostUIHandlerDispatch*>(handler), p);
        // Gives back the reference each successful query added, which keeps the count at one for
        // the final check.
        handler->Release();
    }
    void* none = NULL;
    EXPECT_EQ(E_NOINTERFACE, handler->QueryInterface(IID_IOleWindow, &none));
    EXPECT_EQ(0u, handler->Release());   // the owner's reference: the handler is gone
    DestroyWindow(targetWindow);
}

TEST(BrowserDispatchTest, OnlyTheDownloadControlProperty)
{
    CBrowserDispatch dispatch;
    VARIANT result;
    VariantInit(&result);
    // The two rows without a result show that the missing pointer is noticed before the id is
    // looked at: both ids give E_POINTER. The last row reads the value in force before any
    // SetDownloadControl, so it must run before the call below.
    const struct { const char* name; DISPID id; bool withResult; HRESULT hr; LONG value; } cases[] = {
        { "download control, no result", -5512, false, E_POINTER, 0 },
        { "other, no result", -5501, false, E_POINTER, 0 },
        { "other", -5501, true, (HRESULT)0x80020003, 0 },
        { "download control", -5512, true, S_OK, 0x70 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.hr, dispatch.Invoke(c.id, IID_NULL, 0, DISPATCH_PROPERTYGET, NULL, c.withResult ? &result : NULL,
                                        NULL, NULL));
        if (c.hr == S_OK) {
            EXPECT_EQ(VT_I4, result.vt);
            EXPECT_EQ(c.value, result.lVal);
        }
    }
    EXPECT_TRUE(dispatch.SetDownloadControl(0x40000170));
    EXPECT_EQ(0x40000170u, dispatch.GetDownloadControl());
    EXPECT_EQ(S_OK, dispatch.Invoke(-5512, IID_NULL, 0, DISPATCH_PROPERTYGET, NULL, &result, NULL, NULL));
    EXPECT_EQ(VT_I4, result.vt);
    // The value has its top bit clear, so it reads the same as the unsigned setting and as the
    // signed VT_I4.
    EXPECT_EQ(0x40000170, result.lVal);
    // A member of its owner: released to nothing, it is still there.
    EXPECT_EQ(0u, dispatch.Release());
    EXPECT_EQ(1u, dispatch.AddRef());
    void* p = NULL;
    EXPECT_EQ(E_NOINTERFACE, dispatch.QueryInterface(IID_IDocHostUIHandlerDispatch, &p));
    EXPECT_TRUE(p == NULL);
}

TEST(HTMLEventsTest, TheWindowsLoadReachesTheOwnerOfTheLastPageOnly)
{
    Owner owner;
    CHTMLWindowEvents sink;
    sink.SetOwner(owner.hwnd);
    sink.SetCommandId(4097);
    // This cookie value means "not connected"; the checks below use it to tell the two states
    // apart.
    EXPECT_EQ(0xFEFEFEFEu, sink.GetCookie());
    WindowSource* first = NULL;
    WindowSource* second = NULL;
    CComPtr<IUnknown> firstUnk = WindowSource::Make(&first);
    CComPtr<IUnknown> secondUnk = WindowSource::Make(&second);

    ASSERT_EQ(S_OK, sink.Advise(firstUnk));
    EXPECT_NE(0xFEFEFEFEu, sink.GetCookie());
    EXPECT_EQ(1, first->Fire(1003));
    EXPECT_EQ(1, first->Fire(1002));   // another event of the window posts nothing
    // The command is posted, so the owner's window procedure sees it only when the queue is
    // pumped.
    testkit::PumpPending();
    // The id is in the low word and 1 in the high word: 4097 is 0x1001, so the value is 0x11001.
    // Comparing the whole vector also proves that event 1002 added nothing.
    EXPECT_EQ(std::vector<WPARAM>{ MAKEWPARAM(4097, 1) }, owner.commands);

    // The second page's window replaces the first.
    owner.commands.clear();
    // Advise drops the earlier connection by itself; nobody calls Unadvise in between, yet the
    // first source now reaches no sink.
    ASSERT_EQ(S_OK, sink.Advise(secondUnk));
    EXPECT_EQ(0, first->Fire(1003));
    EXPECT_EQ(1, second->Fire(1003));
    testkit::PumpPending();
    EXPECT_EQ(std::vector<WPARAM>{ MAKEWPARAM(4097, 1) }, owner.commands);

    // Unadvising an object that is not connected fails and still forgets the cookie.
    EXPECT_NE(S_OK, sink.Unadvise(firstUnk));
    EXPECT_EQ(0xFEFEFEFEu, sink.GetCookie());

    // After the owner is gone nothing is posted.
    WindowSource* third = NULL;
    CComPtr<IUnknown> thirdUnk = WindowSource::Make(&third);
    ASSERT_EQ(S_OK, sink.Advise(thirdUnk));
    // The sink is not told and still has the old handle. The event below still arrives, so Fire
    // returns 1, and only the command is missing.
    DestroyWindow(owner.hwnd);
    owner.commands.clear();
    EXPECT_EQ(1, third->Fire(1003));
    testkit::PumpPending();
    EXPECT_TRUE(owner.commands.empty());
    EXPECT_EQ(S_OK, sink.UnadviseCurrent());
    EXPECT_EQ(0, third->Fire(1003));
    EXPECT_TRUE(sink.GetConnected() == NULL);
}

namespace {

// Release returns the count that is left, so the pair reads it without changing it: 1 goes to 2
// and back to 1. The caller must already hold a reference, or the Release would destroy the
// object.
ULONG RefsOf(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

} // namespace

// A page may drop its window object while a sink still listens to it; closing the floating window
// disconnects afterwards, which must not call into a freed object.
TEST(HTMLEventsTest, TheSinkHoldsTheObjectItListensTo)
{
    Owner owner;
    CHTMLWindowEvents sink;
    sink.SetOwner(owner.hwnd);
    sink.SetCommandId(4097);
    WindowSource* source = NULL;
    CComPtr<IUnknown> unk = WindowSource::Make(&source);
    const ULONG alone = RefsOf(unk);
    ASSERT_EQ(S_OK, sink.Advise(unk));
    EXPECT_EQ(alone + 1, RefsOf(unk));

    // The page lets go of it: the sink's reference keeps it alive and connected.
    IUnknown* raw = unk.Detach();
    EXPECT_EQ(1u, raw->Release());  // the sink's own
    EXPECT_EQ(1, source->Fire(1003));
    // Drops the last reference, so source and raw must not be used after this line.
    EXPECT_EQ(S_OK, sink.UnadviseCurrent());
    EXPECT_TRUE(sink.GetConnected() == NULL);

    // A second object replaces the first and is let go by the sink when disconnected.
    WindowSource* second = NULL;
    // The test keeps its own reference this time, so the count can still be read after the sink
    // has let go.
    CComPtr<IUnknown> secondUnk = WindowSource::Make(&second);
    ASSERT_EQ(S_OK, sink.Advise(secondUnk));
    EXPECT_EQ(alone + 1, RefsOf(secondUnk));
    EXPECT_EQ(S_OK, sink.UnadviseCurrent());
    EXPECT_EQ(alone, RefsOf(secondUnk));
}

TEST(HTMLEventsTest, TheDocumentSinkTakesEveryEventSilently)
{
    Owner owner;
    CHTMLDocumentEvents sink;
    sink.SetOwner(owner.hwnd);
    sink.SetCommandId(4098);
    DocumentSource* source = NULL;
    CComPtr<IUnknown> unk = DocumentSource::Make(&source);
    ASSERT_EQ(S_OK, sink.Advise(unk));
    // Each event must reach the sink, hence 1 every time, while the owner's list stays empty after
    // the pump.
    for (DISPID id : { -600, -601, -602, 1003, 1027 })
        EXPECT_EQ(1, source->Fire(id)) << id;
    testkit::PumpPending();
    EXPECT_TRUE(owner.commands.empty());
    EXPECT_EQ(S_OK, sink.UnadviseCurrent());

    // Its handler, reached directly: another program's window in front is recorded.
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    // The system may refuse to change the foreground window, which is why the recorded window is
    // compared only if the change took effect.
    SetForegroundWindow(other);
    // Called after the sink has been disconnected, so the handler needs no connection. The source
    // is still alive through unk.
    sink.OnEvent(source);
    testkit::PumpPending();
    // Expected whether or not the foreground changed. 4098 is 0x1002, which with 1 in the high
    // word gives 0x11002.
    EXPECT_EQ(std::vector<WPARAM>{ MAKEWPARAM(4098, 1) }, owner.commands);
    if (GetForegroundWindow() == other) {
        EXPECT_EQ(other, sink.GetRecordedForeground());
    }
    DestroyWindow(other);
}
