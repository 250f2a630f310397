// A real floating window with its decorations: the blend frame that the option shows and hides,
// and the property dialog that the window opens for itself.
#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

#include <string>
#include <vector>

#include "DialogAnswerer.h"
#include "FakeBrowserHook.h"
#include "MessagePump.h"
#include "PivletTestSupport.h"
#include "StartedPivletTest.h"
#include "TempFolder.h"

using namespace pivlettest;

namespace {

// Checks a live browser window by looking at the windows it owns. The fixture makes a temporary
// folder the current directory before the plugin starts, so a test decides whether blend pictures
// exist by calling WritePictures before Open, or not. The frame is then found by owner and class
// name, and its rectangle is compared with the window's as the option is switched and the window
// moved. The dialog test answers the box from a callback while the modal call runs, and reads the
// outcome from the window's name and a counting event sink.
const CLSID kPng = { 0x557cf406, 0x1a04, 0x11d3, { 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e } };

// Carries the search terms into the enumeration callback and the match back out; found stays NULL
// when nothing fits.
struct FindOwned
{
    HWND owner;
    const wchar_t* cls;
    HWND found;
};

BOOL CALLBACK FindOwnedProc(HWND hwnd, LPARAM p)
{
    FindOwned* f = reinterpret_cast<FindOwned*>(p);
    wchar_t cls[64] = L"";
    GetClassNameW(hwnd, cls, 64);
    // Both tests are needed, since a window can own several others, its dialogs among them.
    if (GetWindow(hwnd, GW_OWNER) == f->owner && wcscmp(cls, f->cls) == 0) {
        f->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND OwnedWindow(HWND owner, const wchar_t* cls)
{
    FindOwned f = { owner, cls, NULL };
    // Owned windows are top-level, not children, so EnumWindows reaches them. Its result is
    // ignored because it is FALSE after a match as well.
    EnumWindows(FindOwnedProc, (LPARAM)&f);
    return f.found;
}

// Counts the window's PropertyChange events.
class PropertyChangeSink : public IDispatch
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        *ppv = NULL;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID_DBrowserWndEvents) {
            *ppv = static_cast<IDispatch*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The counts are fixed because the sink lives on the test's stack and must not delete itself;
    // whoever connects it has to disconnect it before it goes out of scope.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (id == 0x203)
            ++changes;
        return S_OK;
    }
    int changes = 0;
};

class BrowserWindowDecorationsTest : public StartedPivletTest
{
protected:
    void SetUp() override
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&m_gdiplus, &input, NULL));
        wchar_t sz[MAX_PATH] = L"";
        GetCurrentDirectoryW(MAX_PATH, sz);
        m_savedDirectory = sz;
        // Nothing beside the library: the frame's pictures are looked for in the current directory.
        ASSERT_TRUE(SetCurrentDirectoryW(m_pictures.Path().c_str()));
        StartPivlet();
    }
    void TearDown() override
    {
        // m_window is empty when a test never got one. The window goes before the plugin that made
        // it.
        if (m_window)
            m_window->Destroy();
        m_window.Release();
        StopPivlet();
        // Windows does not remove a folder that is a process's current directory, so it is left
        // here, before m_pictures is destroyed with the fixture.
        SetCurrentDirectoryW(m_savedDirectory.c_str());
        Gdiplus::GdiplusShutdown(m_gdiplus);
    }
    void WritePictures()
    {
        // CreateDirectoryW makes one level at a time, so the parent comes first.
        CreateDirectoryW((m_pictures / L"blend").c_str(), NULL);
        CreateDirectoryW((m_pictures / L"blend\\default").c_str(), NULL);
        Gdiplus::Bitmap frame(16, 16, PixelFormat32bppARGB), mask(16, 16, PixelFormat32bppARGB);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                frame.SetPixel(x, y, Gdiplus::Color(160, 40, 40, 200));
                // Coordinates 2 to 13 are inner: a black square of 12 by 12 inside a white edge
                // two pixels wide. (1, 8) is white, (2, 2) and (13, 13) are black.
                const bool inner = x >= 2 && x < 14 && y >= 2 && y < 14;
                mask.SetPixel(x, y, inner ? Gdiplus::Color(255, 0, 0, 0) : Gdiplus::Color(255, 255, 255, 255));
            }
        ASSERT_EQ(Gdiplus::Ok, frame.Save((m_pictures / L"blend\\default\\blend.png").c_str(), &kPng, NULL));
        ASSERT_EQ(Gdiplus::Ok, mask.Save((m_pictures / L"blend\\default\\mask.png").c_str(), &kPng, NULL));
    }
    // Returns NULL on failure, as gtest's ASSERT macros work only in functions returning void;
    // callers assert on the handle. The option and rectangle are set before Create so that the
    // window starts with them.
    HWND Open(bool fBlend)
    {
        m_pivlet->CreateBrowserWindow(CComBSTR(L"Deco"), CComBSTR(L"about:blank"), &m_window);
        if (!m_window)
            return NULL;
        m_window->put_Option(BWOPT_BLEND, fBlend ? VARIANT_TRUE : VARIANT_FALSE);
        RECT rc = { 200, 200, 520, 440 };
        m_window->put_InitWindowRect(rc);
        if (FAILED(m_window->Create()))
            return NULL;
        // The window runs on its own thread, so it may not be visible yet when Create returns. The
        // handle is asked for afresh on each try.
        testkit::PumpUntil([&] { return IsWindowVisible(WindowOf(m_window)) != FALSE; }, 20000);
        return WindowOf(m_window);
    }

    ULONG_PTR m_gdiplus = 0;
    std::wstring m_savedDirectory;
    testkit::TempFolder m_pictures;
    CComPtr<IBrowserWnd> m_window;
};

TEST_F(BrowserWindowDecorationsTest, BlendOptionSwapsTheSizingBorderForTheFrameAndKeepsTheClientArea)
{
    WritePictures();
    const HWND hwnd = Open(true);
    ASSERT_TRUE(hwnd != NULL);
    const HWND frame = OwnedWindow(hwnd, L"PivletBlend");
    ASSERT_TRUE(frame != NULL);
    EXPECT_TRUE(testkit::PumpUntil([&] { return IsWindowVisible(frame) != FALSE; }));
    EXPECT_FALSE(GetWindowLongW(hwnd, GWL_STYLE) & WS_THICKFRAME);
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn copies into an existing region and returns ERROR when the window has none, so
    // this checks that an outline is set.
    EXPECT_NE(ERROR, GetWindowRgn(hwnd, rgn));
    DeleteObject(rgn);
    RECT rcFrame, rcWindow;
    GetWindowRect(frame, &rcFrame);
    GetWindowRect(hwnd, &rcWindow);
    EXPECT_TRUE(EqualRect(&rcFrame, &rcWindow));
    POINT clientBefore = { 0, 0 };
    ClientToScreen(hwnd, &clientBefore);

    // Off: the sizing border comes back around the same client area, the outline goes.
    ASSERT_EQ(S_OK, m_window->put_Option(BWOPT_BLEND, VARIANT_FALSE));
    // Nothing is pumped after the switch: the frame must be hidden by the time put_Option returns.
    EXPECT_FALSE(IsWindowVisible(frame));
    EXPECT_TRUE(GetWindowLongW(hwnd, GWL_STYLE) & WS_THICKFRAME);
    rgn = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(ERROR, GetWindowRgn(hwnd, rgn));
    DeleteObject(rgn);
    POINT clientAfter = { 0, 0 };
    ClientToScreen(hwnd, &clientAfter);
    EXPECT_EQ(clientBefore.x, clientAfter.x);
    EXPECT_EQ(clientBefore.y, clientAfter.y);

    // Moving the window takes the shown frame along.
    ASSERT_EQ(S_OK, m_window->put_Option(BWOPT_BLEND, VARIANT_TRUE));
    // A message sent to another thread's window returns only once that thread has handled it, so
    // the thread has finished what it was doing before the move.
    SendMessageW(hwnd, WM_NULL, 0, 0);
    SetWindowPos(hwnd, NULL, 260, 230, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(frame, &rcFrame);
    GetWindowRect(hwnd, &rcWindow);
    EXPECT_TRUE(EqualRect(&rcFrame, &rcWindow));
}

TEST_F(BrowserWindowDecorationsTest, WithoutPicturesTheWindowGoesOnWithoutAFrame)
{
    const HWND hwnd = Open(true);
    ASSERT_TRUE(hwnd != NULL);
    EXPECT_EQ(NULL, OwnedWindow(hwnd, L"PivletBlend"));
    // No frame to take its place: the sizing border stays.
    EXPECT_TRUE(GetWindowLongW(hwnd, GWL_STYLE) & WS_THICKFRAME);
}

TEST_F(BrowserWindowDecorationsTest, PropertyDialogOfTheWindowReportsOkOnly)
{
    const HWND hwnd = Open(false);
    ASSERT_TRUE(hwnd != NULL);
    PropertyChangeSink sink;
    CComQIPtr<IConnectionPointContainer> container(m_window);
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    ASSERT_TRUE(container && SUCCEEDED(container->FindConnectionPoint(DIID_DBrowserWndEvents, &point)));
    ASSERT_EQ(S_OK, point->Advise(&sink, &cookie));
    // Cancel has to come first: the change count is not reset between turns, so it expects 0 and
    // the name "Deco", then OK expects 1 and "Renamed".
    for (int answer : { IDCANCEL, IDOK }) {
        SCOPED_TRACE(answer);
        HWND owner = NULL;
        {
            // Set up before the dialog opens, because ShowPropertyDlg does not return until the
            // box is answered.
            testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box& seen) {
                // Any other box is cancelled and leaves owner NULL, which the owner check below
                // then reports.
                if (seen.caption != L"Browser property")
                    return IDCANCEL;
                owner = GetWindow(box, GW_OWNER);
                // The text is typed for both answers, so a cancel that kept the edit would show as
                // "Not kept".
                SetDlgItemTextW(box, 210, answer == IDOK ? L"Renamed" : L"Not kept");
                return answer;
            });
            EXPECT_EQ(S_OK, m_window->ShowPropertyDlg());
        }
        EXPECT_EQ(hwnd, owner);
        // A kept answer is seen by its change event; one that keeps nothing has nothing to wait for.
        if (answer == IDOK)
            EXPECT_TRUE(testkit::PumpUntil([&] { return sink.changes > 0; }));
        else
            testkit::PumpFor(300);
        CComBSTR name;
        m_window->get_Name(&name);
        EXPECT_STREQ(answer == IDOK ? L"Renamed" : L"Deco", name);
        EXPECT_TRUE(testkit::PumpUntil([&] { return sink.changes == (answer == IDOK ? 1 : 0); }));
    }
    // Only EXPECT checks stand between a successful Advise and this call; an ASSERT would return
    // early and leave the window connected to a dead sink.
    point->Unadvise(cookie);
}

} // namespace
