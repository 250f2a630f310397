// The link list's thumbnail pass on the fake page browser: titles and page texts taken (cut, line
// breaks removed, the page's whole left out), pictures drawn while a page loads, downloads and new
// windows refused, stop, the end of a pass that only skips, rows deleted while the pass runs, and a
// drop after a stop; then the rows as drawn and the tips with their picture.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Cursor.h"
#include "FakeBrowserHook.h"
#include "FakeCallLog.h"
#include "FakeFixtures.h"
#include "FakeHtmlDocument.h"
#include "FakeWebBrowser.h"
#include "LinkListFrame.h"
#include "LinkListUIHandler.h"
#include "MessagePump.h"
#include "Patience.h"
#include "TextDataObject.h"
#include "UrlDataObjectBase.h"

using testkit::CFakeWebBrowser;
using testkit::Patient;
using testkit::PumpPending;
using testkit::PumpUntil;

namespace {

// One row as a test describes it; SetLinks turns it into a CAnchorData.
struct Link {
    const wchar_t* url;
    const wchar_t* title;
    COLORREF picture;  // CLR_NONE: none
};
// CLR_NONE is 0xFFFFFFFF, which no RGB() value equals, so every real colour remains usable as a
// picture.
const COLORREF kNoPicture = CLR_NONE;

// An 800 x 600 page picture of one colour.
HBITMAP SolidPicture(COLORREF colour, int cx = 800, int cy = 600)
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = cx;
    // A negative height makes the bitmap top-down, with its first row at the top.
    bmi.bmiHeader.biHeight = -cy;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = NULL;
    // No device context is needed with DIB_RGB_COLORS. The pixel pointer has to be received but is
    // not used, since GDI does the filling.
    HBITMAP bitmap = ::CreateDIBSection(NULL, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
    HDC dc = ::CreateCompatibleDC(NULL);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    RECT rc = { 0, 0, cx, cy };
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(dc, &rc, brush);
    ::DeleteObject(brush);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    // The bitmap has been taken out of the device context, so it can be selected elsewhere. It
    // belongs to the caller: Canvas deletes its own, and SetLinks hands its pictures to the items.
    return bitmap;
}

// The bitmap stays the caller's. It is put back out of the temporary device context, because a
// bitmap can be selected into only one at a time.
COLORREF PixelOf(HBITMAP bitmap, int x, int y)
{
    HDC dc = ::CreateCompatibleDC(NULL);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    const COLORREF colour = ::GetPixel(dc, x, y);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return colour;
}

// A memory picture to draw into, filled with a colour no drawing uses.
struct Canvas {
    // The tip test looks for this same RGB(1, 2, 3) to show that a place was not painted, so both
    // must change together.
    Canvas(int cx, int cy) : dc(::CreateCompatibleDC(NULL)), bitmap(SolidPicture(RGB(1, 2, 3), cx, cy))
    {
        old = ::SelectObject(dc, bitmap);
    }
    // The old object goes back first, since a bitmap that is still selected cannot be deleted.
    ~Canvas()
    {
        ::SelectObject(dc, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
    }
    COLORREF At(int x, int y) const { return ::GetPixel(dc, x, y); }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

// Fires an event of the control to every sink advised on it, as the control does.
void FireEvent(IWebBrowser2* browser, DISPID id, std::vector<VARIANTARG> args)
{
    // Takes the usual COM route: the container gives the connection point for DWebBrowserEvents2,
    // and that lists the sinks. An ASSERT failing here leaves only this function.
    CComQIPtr<IConnectionPointContainer> container(browser);
    ASSERT_TRUE(container != NULL);
    CComPtr<IConnectionPoint> point;
    ASSERT_EQ(S_OK, container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point));
    CComPtr<IEnumConnections> connections;
    ASSERT_EQ(S_OK, point->EnumConnections(&connections));
    // IDispatch expects the arguments last one first. Callers pass them in their natural order, so
    // { progress, maximum } reaches the sink with maximum at index 0.
    std::vector<VARIANTARG> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = { reversed.data(), NULL, (UINT)reversed.size(), 0 };
    CONNECTDATA data = {};
    while (connections->Next(1, &data, NULL) == S_OK) {
        CComQIPtr<IDispatch> sink(data.pUnk);
        // Next returns each sink with a reference of its own. The query above has taken another
        // one, so this one can be released before the call.
        data.pUnk->Release();
        if (sink)
            sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, NULL, NULL, NULL);
    }
}

// The values are raw and go on unchecked, so a test can also report a maximum of 0.
void ReportProgress(IWebBrowser2* browser, LONG progress, LONG maximum)
{
    VARIANTARG a, b;
    a.vt = VT_I4;
    a.lVal = progress;
    b.vt = VT_I4;
    b.lVal = maximum;
    FireEvent(browser, DISPID_PROGRESSCHANGE, { a, b });
}

// Drives the pane through a fake browser caught by the hook. Tests register their pages, hand over
// the links and then either wait with PassEnded or pause the browser and go event by event with
// StepUntil. What the browser was asked to do is read back from its log.
class LinkListThumbnailsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RECT rc = { 40, 40, 440, 540 };
        ASSERT_TRUE(pane.Create(NULL, rc, L"Links", WS_POPUP | WS_VISIBLE) != NULL);
    }
    // The pane goes before the pages, so no pass is left that could still ask for a page being
    // unregistered.
    void TearDown() override
    {
        if (pane.IsWindow())
            pane.DestroyWindow();
        PumpPending();
        for (const std::wstring& url : pages)
            testkit::CFakeFixtures::Unregister(url);
    }

    // To be called before SetLinks, as the pass is already under way when that returns. The
    // address is kept for TearDown to unregister.
    void Page(const std::wstring& url, const std::wstring& html)
    {
        testkit::CFakeFixtures::Register(url, html);
        pages.push_back(url);
    }

    // Besides filling the pane, this sets browser and spBrowser, so the helpers that use them work
    // only after it.
    void SetLinks(std::initializer_list<Link> links)
    {
        CAnchorDataList list;
        for (const Link& link : links) {
            list.push_back(new CAnchorData);
            list.back()->SetUrl(link.url);
            list.back()->SetTitle(link.title);
            if (link.picture != kNoPicture)
                list.back()->SetThumbnail(SolidPicture(link.picture), FALSE);
        }
        ASSERT_TRUE(pane.SetLinks(&list));
        // Asked for only after the links are set, when the pane's browser must exist; the null
        // check below stops a test that would go on without one.
        browser = hook.Last();
        ASSERT_TRUE(browser != NULL);
        // This reference keeps the fake browser and its log readable after the pane is destroyed,
        // which the first test needs when it looks for Quit.
        spBrowser = static_cast<IWebBrowser2*>(browser);
    }
    // Both conditions are needed. A stopped pass hides the progress bar too but keeps its index,
    // so the bar alone would not tell a stop from an end. The result is false when the time runs
    // out.
    bool PassEnded(DWORD ms = 10000)
    {
        return PumpUntil([&] { return pane.GetPassIndex() == -1 && !::IsWindowVisible(pane.GetProgressBar()); },
                         Patient(ms));
    }
    // Runs the paused control's queued events until the condition holds.
    bool StepUntil(const std::function<bool()>& condition)
    {
        // The condition is checked before each step, so nothing runs beyond the point wanted. When
        // no event is queued, window messages are pumped instead, as they may bring the next one.
        // After 200 rounds it gives up, and the last check gives the result.
        for (int i = 0; i < 200 && !condition(); ++i) {
            if (!browser->Step())
                PumpPending();
        }
        return condition();
    }
    // The addresses the pane browser was sent to, in order.
    std::vector<std::wstring> Navigations()
    {
        std::vector<std::wstring> urls;
        for (const std::wstring& entry : browser->m_log->Matching(L"IWebBrowser2.Navigate2 ")) {
            const size_t start = wcslen(L"IWebBrowser2.Navigate2 ");
            // Takes what lies between the 23 characters of the prefix and " flags=". For
            // "IWebBrowser2.Navigate2 about:blank flags=" the second mark is at 34, which leaves
            // 11 characters, "about:blank".
            urls.push_back(entry.substr(start, entry.find(L" flags=") - start));
        }
        return urls;
    }
    // The pages the pane browser was sent to, the blank ones left out.
    std::vector<std::wstring> PageNavigations()
    {
        std::vector<std::wstring> urls = Navigations();
        // remove only moves the kept addresses to the front, in order; erase then cuts off the
        // rest.
        urls.erase(std::remove(urls.begin(), urls.end(), L"about:blank"), urls.end());
        return urls;
    }
    // True means that there is nothing to stop; the tests use it as a sign of an idle pane.
    bool StopIndeterminate()
    {
        return ::SendMessageW(pane.GetToolBar(), TB_ISBUTTONINDETERMINATE, CLinkListFrame::ID_STOP, 0) != 0;
    }
    // A list without an image list gives -1, so it is not mistaken for one with an empty image
    // list.
    int RowImages()
    {
        HIMAGELIST images = (HIMAGELIST)::SendMessageW(pane.GetListView(), LVM_GETIMAGELIST, LVSIL_SMALL, 0);
        return images ? ImageList_GetImageCount(images) : -1;
    }
    // Uses the row number as the image index, which is right only while each row's image stands at
    // the row's own place. Parts the image leaves out would show the canvas colour.
    COLORREF RowImagePixel(int row, int x, int y)
    {
        HIMAGELIST images = (HIMAGELIST)::SendMessageW(pane.GetListView(), LVM_GETIMAGELIST, LVSIL_SMALL, 0);
        Canvas canvas(80, 60);
        ImageList_Draw(images, row, canvas.dc, 0, 0, ILD_NORMAL);
        return canvas.At(x, y);
    }
    // The index is not checked, so tests that change the rows check the size first.
    const CAnchorData* Item(size_t i) { return pane.GetLinks()[i]; }

    // Declared before the pane, so the hook is in place when the pane is built and outlives it.
    testkit::CFakeBrowserHook hook;
    CLinkListFrame pane;
    CFakeWebBrowser* browser = nullptr;
    CComPtr<IWebBrowser2> spBrowser;
    std::vector<std::wstring> pages;
};

} // namespace

TEST_F(LinkListThumbnailsTest, ThePassTakesTitlesAndTextsAndEndsWithItsBarsHidden)
{
    // Longer than the 220 characters a text may have, so this page shows the cut.
    const std::wstring longText(300, L'x');
    Page(L"http://pass.test/a", L"<html><head><title>Page A</title></head><body><div>short</div><p>" +
                                                                longText + L"</p></body></html>");
    // No title; the body's own text would be longer than any element's.
    Page(L"http://pass.test/b",
                                     L"<html><body><div>line one<br>line two</div><span>tail</span></body></html>");
    Page(L"http://pass.test/c", L"<html><head><title>Other</title></head><body><p>the c page</p></body></html>");
    // An empty title may be filled from the page and a given one must stay. The second link has no
    // address, so it has nothing to load.
    SetLinks({ { L"http://pass.test/a", L"", kNoPicture },
               { L"", L"no address", kNoPicture },
               { L"http://pass.test/b", L"", kNoPicture },
               { L"http://pass.test/c", L"Kept", kNoPicture } });

    // The hidden 800 x 600 browser, with its host flags and what it may load.
    HWND host = pane.GetPaneBrowserWindow();
    ASSERT_TRUE(::IsWindow(host));
    // The host is a child of the pane, and so it must vanish with it at the end of this test.
    EXPECT_EQ((HWND)pane, ::GetParent(host));
    EXPECT_FALSE(::IsWindowVisible(host));
    RECT rc = {};
    ::GetClientRect(host, &rc);
    EXPECT_EQ(800, rc.right);
    EXPECT_EQ(600, rc.bottom);
    EXPECT_EQ((DWORD)0x7420D, browser->HostInfoFlags());
    ASSERT_TRUE(browser->HasDownloadFlags());
    EXPECT_EQ(0x40004510, browser->DownloadFlags());
    // While it runs: the bars and the stop button.
    EXPECT_TRUE(::IsWindowVisible(pane.GetStatusBar()));
    EXPECT_TRUE(::IsWindowVisible(pane.GetProgressBar()));
    // Each of the four links counts for 100, the one without an address included.
    EXPECT_EQ(400, (int)::SendMessageW(pane.GetProgressBar(), PBM_GETRANGE, FALSE, 0));
    EXPECT_FALSE(StopIndeterminate());

    ASSERT_TRUE(PassEnded());
    EXPECT_STREQ(L"Page A", Item(0)->GetTitle());
    // The long paragraph is chosen over the short div that comes before it. It is cut to 220
    // characters, and the mark of 4 makes the 224 checked next.
    EXPECT_EQ(std::wstring(220, L'x') + L" ...", std::wstring(Item(0)->GetText()));
    EXPECT_EQ(224, Item(0)->GetText().GetLength());
    // The pass went past the link without an address and left it untouched.
    EXPECT_STREQ(L"", Item(1)->GetText());
    EXPECT_STREQ(L"", Item(2)->GetTitle());
    // The div's text is longer than the span's "tail" and is taken; the body's, longer still, is
    // left out. The break between the lines is removed with nothing in its place, hence "oneline".
    EXPECT_STREQ(L"line oneline two", Item(2)->GetText());
    // The page's own title is "Other", so this shows that a title already there is not
    // overwritten.
    EXPECT_STREQ(L"Kept", Item(3)->GetTitle());
    EXPECT_STREQ(L"the c page", Item(3)->GetText());
    // One page after the other, the blank page between them and at the end.
    EXPECT_EQ((std::vector<std::wstring>{ L"http://pass.test/a", L"http://pass.test/b", L"http://pass.test/c" }),
              PageNavigations());
    const std::vector<std::wstring> all = Navigations();
    // Starts at 1 because each page is compared with the navigation before it.
    for (size_t i = 1; i < all.size(); ++i)
        if (all[i] != L"about:blank") {
            EXPECT_EQ(L"about:blank", all[i - 1]) << all[i];
        }
    EXPECT_EQ(L"about:blank", all.back());
    EXPECT_FALSE(::IsWindowVisible(pane.GetStatusBar()));
    EXPECT_TRUE(StopIndeterminate());

    // The pane's end takes its browser along.
    pane.DestroyWindow();
    // The pane has let go of the browser by now; spBrowser still holds it.
    EXPECT_TRUE(browser->m_log->Contains(L"IWebBrowser2.Quit"));
    EXPECT_FALSE(::IsWindow(host));
}

TEST_F(LinkListThumbnailsTest, TheLoadingPageIsDrawnIntoItsItemAndRow)
{
    Page(L"http://pass.test/p", L"<html><head><title>P</title></head><body>p</body></html>");
    // The second link stays without a picture, so the image count below can tell one drawn row
    // from two.
    SetLinks({ { L"http://pass.test/p", L"", kNoPicture }, { L"", L"", kNoPicture } });
    // From here the browser's events wait in a queue until Step runs them, so the test can halt
    // between two of them.
    browser->SetPaused(true);
    // Still on the blank page: nothing is drawn.
    ReportProgress(spBrowser, 50, 100);
    EXPECT_FALSE(Item(0)->HasThumbnail());
    // The blank page completes its navigation too, so the latest entry must name the page.
    // Contains comes first because back() needs at least one match.
    ASSERT_TRUE(StepUntil([&] { return browser->m_log->Contains(L"event:NavigateComplete2 ") &&
                                       browser->m_log->Matching(L"event:NavigateComplete2 ").back().find(L"pass.test/p") !=
                                           std::wstring::npos; }));
    ReportProgress(spBrowser, 50, 100);
    ASSERT_TRUE(Item(0)->HasThumbnail());
    BITMAP bm = {};
    ASSERT_NE(0, ::GetObjectW(Item(0)->GetThumbnail(), sizeof(bm), &bm));
    EXPECT_EQ(800, bm.bmWidth);
    EXPECT_EQ(600, std::abs(bm.bmHeight));
    // Two points near opposite corners and one near the middle, so a picture that is shifted,
    // scaled or only partly drawn does not pass.
    for (POINT pt : { POINT{ 10, 10 }, POINT{ 420, 330 }, POINT{ 790, 590 } }) {
        SCOPED_TRACE(testing::Message() << pt.x << "," << pt.y);
        EXPECT_EQ(testkit::CFakeHtmlDocument::PagePixel(pt.x, pt.y), PixelOf(Item(0)->GetThumbnail(), pt.x, pt.y));
    }
    EXPECT_EQ(1, RowImages());
    // The first link covers 0 to 100 on the bar, so 50 of 100 puts it at 50.
    EXPECT_EQ(50, (int)::SendMessageW(pane.GetProgressBar(), PBM_GETPOS, 0, 0));
    // The complete page is drawn again.
    ReportProgress(spBrowser, 0, 0);
    EXPECT_EQ(1, RowImages());
    // The queued events may run by themselves again, and the pass can reach its end.
    browser->SetPaused(false);
    ASSERT_TRUE(PassEnded());
    EXPECT_STREQ(L"P", Item(0)->GetTitle());
}

TEST_F(LinkListThumbnailsTest, DownloadsAndNewWindowsAreRefused)
{
    Page(L"http://pass.test/w", L"<html><body>w</body></html>");
    SetLinks({ { L"http://pass.test/w", L"", kNoPicture } });
    ASSERT_TRUE(PassEnded());

    // Both arguments reach the pane, the flag by reference.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANTARG active, flag;
    active.vt = VT_BOOL;
    active.boolVal = VARIANT_TRUE;
    // VT_BYREF makes the sink write through the pointer, so its answer arrives in the local
    // variable cancel.
    flag.vt = VT_BOOL | VT_BYREF;
    flag.pboolVal = &cancel;
    // Natural order again; FireEvent turns it round, and the flag is then the first entry the sink
    // sees.
    FireEvent(spBrowser, DISPID_FILEDOWNLOAD, { active, flag });
    EXPECT_EQ(VARIANT_TRUE, cancel);

    browser->OpenWindow(L"http://pass.test/w", L"popup");
    // The log shows the refusal: the window was offered by NewWindow2, and no NewWindow3 followed.
    EXPECT_TRUE(browser->m_log->Contains(L"event:NewWindow2"));
    EXPECT_FALSE(browser->m_log->Contains(L"event:NewWindow3"));
}

TEST_F(LinkListThumbnailsTest, APassThatOnlySkipsEndsAndKeepsEachRowsOwnImage)
{
    // Rows that have a picture and a row without an address: nothing here needs loading, so the
    // pass must reach its end without any page event to move it on.
    SetLinks({ { L"http://pass.test/s0", L"", RGB(200, 30, 30) },
               { L"", L"", kNoPicture },
               { L"http://pass.test/s2", L"", RGB(30, 30, 200) } });
    ASSERT_TRUE(PassEnded());
    EXPECT_TRUE(StopIndeterminate());
    EXPECT_FALSE(::IsWindowVisible(pane.GetStatusBar()));
    // Only page addresses count here; a visit to the blank page would be allowed.
    EXPECT_TRUE(PageNavigations().empty());
    // The row without a picture keeps a blank image, so that the last row shows its own.
    ASSERT_EQ(3, RowImages());
    // The point 40, 30 is the middle of the 80 x 60 canvas the image is drawn on.
    EXPECT_EQ(RGB(200, 30, 30), RowImagePixel(0, 40, 30));
    // The blank image has the window colour. A canvas colour here would mean that no image was
    // drawn.
    EXPECT_EQ(::GetSysColor(COLOR_WINDOW), RowImagePixel(1, 40, 30));
    EXPECT_EQ(RGB(30, 30, 200), RowImagePixel(2, 40, 30));
}

TEST_F(LinkListThumbnailsTest, DeletedRowsKeepThePassOnItsItemOrMoveItToTheNext)
{
    // The titles become Ta to Td, so each item later shows which page it was given.
    for (const wchar_t* name : { L"a", L"b", L"c", L"d" })
        Page(std::wstring(L"http://del.test/") + name,
                                         std::wstring(L"<html><head><title>T") + name + L"</title></head><body>" + name +
                                             L"</body></html>");
    SetLinks({ { L"http://del.test/a", L"", kNoPicture },
               { L"http://del.test/b", L"", kNoPicture },
               { L"http://del.test/c", L"", kNoPicture },
               { L"http://del.test/d", L"", kNoPicture } });
    browser->SetPaused(true);
    // Steps until the pass has finished with a and turned to b, which leaves rows both before and
    // after the current one.
    ASSERT_TRUE(StepUntil([&] { return pane.GetPassIndex() == 1; }));
    ASSERT_EQ(L"http://del.test/b", Navigations().back());

    HWND list = pane.GetListView();
    // Selects just this row, so exactly one is deleted. The command is sent, so the pass index can
    // be checked at once.
    auto deleteRow = [&](int row) {
        ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
        ListView_SetItemState(list, row, LVIS_SELECTED, LVIS_SELECTED);
        pane.SendMessage(WM_COMMAND, MAKEWPARAM(CLinkListFrame::ID_DELETE, 0), 0);
    };
    // A row before it: the pass stays on b.
    deleteRow(0);
    // The index drops from 1 to 0 because b moved up, and b is still the latest navigation: the
    // running load was not started again.
    EXPECT_EQ(0, pane.GetPassIndex());
    EXPECT_EQ(L"http://del.test/b", Navigations().back());
    EXPECT_STREQ(L"http://del.test/b", Item(0)->GetUrl());
    // b itself: the pass goes on with c, which took its place.
    deleteRow(0);
    // Even when its item is deleted, the pass goes over the blank page before it loads the next
    // address.
    EXPECT_EQ(L"about:blank", Navigations().back());
    browser->SetPaused(false);
    ASSERT_TRUE(PassEnded());
    // Only c and d are left, and the titles below show that each got its own page after the rows
    // had moved.
    ASSERT_EQ(2u, pane.GetLinks().size());
    EXPECT_STREQ(L"Tc", Item(0)->GetTitle());
    EXPECT_STREQ(L"Td", Item(1)->GetTitle());
    const std::vector<std::wstring> urls = Navigations();
    // One visit to b means that the first deletion did not reload it; one visit to c means that
    // the second neither skipped nor repeated it.
    EXPECT_EQ(1, (int)std::count(urls.begin(), urls.end(), L"http://del.test/b"));
    EXPECT_EQ(1, (int)std::count(urls.begin(), urls.end(), L"http://del.test/c"));
}

TEST_F(LinkListThumbnailsTest, StopHaltsThePassAndADropStartsItAgain)
{
    Page(L"http://stop.test/a", L"<html><head><title>A</title></head><body>a</body></html>");
    Page(L"http://stop.test/dropped", L"<html><head><title>D</title></head><body>d</body></html>");
    SetLinks({ { L"http://stop.test/a", L"", kNoPicture } });
    browser->SetPaused(true);
    // Stops while the only link is being worked on, before its page has given a title.
    ASSERT_TRUE(StepUntil([&] { return pane.GetPassIndex() == 0; }));
    pane.SendMessage(WM_COMMAND, MAKEWPARAM(CLinkListFrame::ID_STOP, 0), 0);
    EXPECT_TRUE(browser->m_log->Contains(L"IWebBrowser2.Stop"));
    EXPECT_FALSE(::IsWindowVisible(pane.GetProgressBar()));
    // The index stays at 0 where a finished pass has -1, which is why PassEnded is not used here.
    EXPECT_EQ(0, pane.GetPassIndex());
    browser->SetPaused(false);
    // Time for leftover events of the halted load to arrive; they must neither fill in the title
    // nor move the pass.
    testkit::PumpFor(300);
    EXPECT_STREQ(L"", Item(0)->GetTitle());
    EXPECT_EQ(0, pane.GetPassIndex());

    // A dropped link: the pass runs over the list again, loading what has no picture.
    CTextDataObject data("http://stop.test/dropped", nullptr);
    DWORD effect = DROPEFFECT_LINK;
    POINTL pt = { 0, 0 };
    pane.DragEnter(&data, MK_LBUTTON, pt, &effect);
    // Set again in case DragEnter changed it, so that the drop is offered a link.
    effect = DROPEFFECT_LINK;
    pane.Drop(&data, 0, pt, &effect);
    ASSERT_EQ(2u, pane.GetLinks().size());
    ASSERT_TRUE(PassEnded());
    // The first link gets its title only now, so the new pass began at the top of the list and not
    // at the dropped row.
    EXPECT_STREQ(L"A", Item(0)->GetTitle());
    EXPECT_STREQ(L"D", Item(1)->GetTitle());
}

TEST_F(LinkListThumbnailsTest, RowsAreDrawnWithTheirPictureOnAlternatingBackgrounds)
{
    // With pictures given for all rows nothing is loaded, so these addresses need no registered
    // page.
    SetLinks({ { L"http://draw.test/0", L"Zero", RGB(200, 30, 30) },
               { L"http://draw.test/1", L"One", RGB(30, 200, 30) },
               { L"http://draw.test/2", L"Two", RGB(30, 30, 200) } });
    ASSERT_TRUE(PassEnded());
    HWND list = pane.GetListView();
    ListView_SetItemState(list, 2, LVIS_SELECTED, LVIS_SELECTED);
    RECT client = {};
    ::GetClientRect(list, &client);
    // As large as the list's client area, so the rectangles the list reports serve as canvas
    // coordinates without any shift.
    Canvas canvas(client.right, client.bottom);

    // The notifications are built by hand and sent to the pane, so it draws into the canvas and
    // the result does not depend on what is on screen.
    NMLVCUSTOMDRAW draw = {};
    draw.nmcd.hdr.hwndFrom = list;
    draw.nmcd.hdr.idFrom = CLinkListFrame::IDC_LINKLIST;
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.hdc = canvas.dc;
    draw.nmcd.dwDrawStage = CDDS_PREPAINT;
    // This answer asks the list for a notification per row; without it the rows would be drawn by
    // the list itself.
    EXPECT_EQ(CDRF_NOTIFYITEMDRAW, (int)pane.SendMessage(WM_NOTIFY, draw.nmcd.hdr.idFrom, (LPARAM)&draw));

    // The two unselected rows show the alternating backgrounds, and the selected one takes the
    // system's highlight colour instead. Its picture is not compared.
    struct Case { int row; COLORREF back; COLORREF picture; } cases[] = {
        { 0, RGB(0xFF, 0xFF, 0xFF), RGB(200, 30, 30) },
        { 1, RGB(0xED, 0xF2, 0xF4), RGB(30, 200, 30) },
        { 2, ::GetSysColor(COLOR_HIGHLIGHT), CLR_NONE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        draw.nmcd.dwItemSpec = c.row;
        // Tells the list that the row is complete, so that it does not paint its own version over
        // it.
        EXPECT_EQ(CDRF_SKIPDEFAULT, (int)pane.SendMessage(WM_NOTIFY, draw.nmcd.hdr.idFrom, (LPARAM)&draw));
        RECT bounds = {}, icon = {}, label = {};
        ListView_GetItemRect(list, c.row, &bounds, LVIR_BOUNDS);
        ListView_GetItemRect(list, c.row, &icon, LVIR_ICON);
        ListView_GetItemRect(list, c.row, &label, LVIR_LABEL);
        // Close to the right edge and just below the top, away from the picture, so that the plain
        // background is sampled.
        EXPECT_EQ(c.back, canvas.At(bounds.right - 3, bounds.top + 1));
        if (c.picture != CLR_NONE) {
            EXPECT_EQ(c.picture, canvas.At(icon.left + 40, icon.top + 30));
        }
        // The title and address are written in the label.
        int written = 0;
        // Counts the pixels that differ from the background. Asking for more than 20 proves that
        // something was written without depending on a font. The first 4 columns are left out.
        for (int y = label.top; y < label.bottom; ++y)
            for (int x = label.left + 4; x < label.right; ++x)
                if (canvas.At(x, y) != c.back)
                    ++written;
        EXPECT_GT(written, 20);
    }
}

TEST_F(LinkListThumbnailsTest, ARowsTipShowsItsPictureBesideTheList)
{
    SetLinks({ { L"http://tip.test/0", L"With picture", RGB(200, 30, 30) }, { L"", L"Without", kNoPicture } });
    ASSERT_TRUE(PassEnded());
    HWND list = pane.GetListView();
    // The list owns this tip, which is why the notifications below are sent to the list and not to
    // the pane.
    HWND tip = ListView_GetToolTips(list);
    ASSERT_TRUE(::IsWindow(tip));
    RECT listRect = {};
    ::GetWindowRect(list, &listRect);
    // Moves the mouse over a row's picture and makes that position known to GetMessagePos, which
    // reports where the mouse was at the last message read. It returns the point in screen
    // coordinates.
    auto pointAtRow = [&](int row) {
        RECT icon = {};
        ListView_GetItemRect(list, row, &icon, LVIR_ICON);
        POINT pt = { icon.left + 10, (icon.top + icon.bottom) / 2 };
        ::ClientToScreen(list, &pt);
        // EXPECT and not ASSERT, because the lambda returns a value and ASSERT can leave only void
        // functions.
        EXPECT_TRUE(testkit::PlaceCursor(pt.x, pt.y));
        // The point of the last message read is where the tip looks.
        ::PostMessageW(list, WM_NULL, 0, 0);
        PumpPending();
        return pt;
    };
    NMHDR show = { tip, 0, (UINT)TTN_SHOW };

    // The tip is set back to 100 x 20 before each case, so the size found afterwards comes from
    // that case alone.
    struct Case { int row; bool picture; } cases[] = { { 0, true }, { 1, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ::SetWindowPos(tip, NULL, 0, 0, 100, 20, SWP_NOZORDER | SWP_NOACTIVATE);
        pointAtRow(c.row);
        // TRUE on TTN_SHOW says that the handler has placed the tip, so the control does not move
        // it to its default position.
        EXPECT_EQ(TRUE, (BOOL)::SendMessageW(list, WM_NOTIFY, 0, (LPARAM)&show));
        RECT tipRect = {};
        ::GetWindowRect(tip, &tipRect);
        EXPECT_EQ(listRect.right, tipRect.left);
        EXPECT_EQ(listRect.top, tipRect.top);
        if (c.picture) {
            // Half of 800 x 600 is 400 x 300. The width has to hold that and 16 more; the height
            // must exceed 316, because the text stands above the picture.
            EXPECT_GE(tipRect.right - tipRect.left, 416);
            EXPECT_GT(tipRect.bottom - tipRect.top, 316);
        } else {
            // Without a picture the tip is moved beside the list but keeps its size.
            EXPECT_EQ(100, tipRect.right - tipRect.left);
            EXPECT_EQ(20, tipRect.bottom - tipRect.top);
        }
    }

    // Drawn: the text, and the picture at half size below it, centred.
    const POINT at = pointAtRow(0);
    const DWORD pos = ::GetMessagePos();
    // Checks the condition the drawing depends on. The cast to short keeps the sign, since
    // coordinates are negative on a screen left of or above the main one.
    ASSERT_EQ(at.x, (short)LOWORD(pos));
    ASSERT_EQ(at.y, (short)HIWORD(pos));
    Canvas canvas(416, 400);
    NMTTCUSTOMDRAW draw = {};
    draw.nmcd.hdr = { tip, 0, (UINT)NM_CUSTOMDRAW };
    draw.nmcd.hdc = canvas.dc;
    draw.nmcd.rc = { 0, 0, 416, 400 };
    draw.nmcd.dwDrawStage = CDDS_PREPAINT;
    // Asks to be called again after the tip has drawn its text, so that the picture can be added
    // then.
    EXPECT_EQ(CDRF_NOTIFYPOSTPAINT, (int)::SendMessageW(list, WM_NOTIFY, 0, (LPARAM)&draw));
    draw.nmcd.dwDrawStage = CDDS_POSTPAINT;
    EXPECT_EQ(CDRF_SKIPDEFAULT, (int)::SendMessageW(list, WM_NOTIFY, 0, (LPARAM)&draw));
    // A 400 wide picture centred in 416 covers x from 8 to 408, so 208 is its middle, while 4 and
    // 411 fall in the margins. A 300 high picture inside 400 covers y = 250 wherever it stands.
    EXPECT_EQ(RGB(200, 30, 30), canvas.At(208, 250));
    EXPECT_EQ(RGB(1, 2, 3), canvas.At(4, 250));
    EXPECT_EQ(RGB(1, 2, 3), canvas.At(411, 250));
    // A tip too small for a picture is left to itself.
    Canvas small(400, 300);
    draw.nmcd.hdc = small.dc;
    // As large as the picture alone, with no room for margins or text.
    draw.nmcd.rc = { 0, 0, 400, 300 };
    EXPECT_EQ(CDRF_DODEFAULT, (int)::SendMessageW(list, WM_NOTIFY, 0, (LPARAM)&draw));
    // The canvas colour is still there, so nothing was drawn before the tip was left to itself.
    EXPECT_EQ(RGB(1, 2, 3), small.At(200, 150));
}

TEST_F(LinkListThumbnailsTest, AFramesCompletedPageDoesNotEndItsItem)
{
    // The frame raises a DocumentComplete of its own on the same browser, and its title and text
    // must not end up in the item.
    Page(L"http://pass.test/framed", L"<html><head><title>Framed</title></head><body><p>outer page text</p>"
                                     L"<iframe src=\"http://pass.test/inner\"></iframe></body></html>");
    Page(L"http://pass.test/inner", L"<html><head><title>Inner</title></head><body><p>inner</p></body></html>");
    SetLinks({ { L"http://pass.test/framed", L"", kNoPicture } });
    ASSERT_TRUE(PassEnded());
    EXPECT_STREQ(L"Framed", Item(0)->GetTitle());
    EXPECT_STREQ(L"outer page text", Item(0)->GetText());
    // The frame completes first; the pass leaves for the blank page only once the page has.
    const std::vector<std::wstring> log = browser->m_log->Entries();
    // Looks for a whole entry from a given place on. An entry that is missing gives log.size(),
    // which the ASSERT_LT checks below catch.
    auto find = [&](const std::wstring& entry, size_t from) {
        return (size_t)(std::find(log.begin() + from, log.end(), entry) - log.begin());
    };
    const size_t frameDone = find(L"event:DocumentComplete disp http://pass.test/inner", 0);
    const size_t pageDone = find(L"event:DocumentComplete disp http://pass.test/framed", 0);
    size_t pageLoad = log.size();
    // The entry goes on after the address, so only its beginning is compared. The loop stops at
    // the first match.
    for (size_t i = 0; i < log.size() && pageLoad == log.size(); ++i)
        if (log[i].rfind(L"IWebBrowser2.Navigate2 http://pass.test/framed ", 0) == 0)
            pageLoad = i;
    size_t blank = log.size();
    // Starts at the page's own navigation, because the blank page was also visited before it and
    // that entry would be found first.
    for (size_t i = pageLoad; i < log.size() && blank == log.size(); ++i)
        if (log[i].rfind(L"IWebBrowser2.Navigate2 about:blank ", 0) == 0)
            blank = i;
    ASSERT_LT(frameDone, log.size());
    ASSERT_LT(pageDone, log.size());
    EXPECT_LT(frameDone, pageDone);
    // Leaving at the frame's completion would put the blank page's entry before the page's
    // DocumentComplete.
    EXPECT_GT(blank, pageDone);
}
