// In a test program a window or dialog object that goes while its window still exists stops the
// program at once, naming the window, instead of leaving a window that calls into freed memory.
#include <atlbase.h>
#include <atlwin.h>

#include <gtest/gtest.h>

#include "WinTestResources.h"

using namespace ATL;

namespace {

class CLifetimeWindow : public CWindowImpl<CLifetimeWindow, CWindow, CWinTraits<WS_POPUP, 0>>
{
public:
    DECLARE_WND_CLASS(L"CorvanaTestLifetimeWindow")
    DECLARE_EMPTY_MSG_MAP()
};

class CLifetimeDialog : public CDialogImpl<CLifetimeDialog>
{
public:
    enum { IDD = IDD_WINTEST_DIALOG };
    DECLARE_EMPTY_MSG_MAP()
};

// Made on the heap and deleted with its window alive.
template <class T>
void DeleteWithItsWindowAlive(HWND (*create)(T&))
{
    T* p = new T;
    if (create(*p) == NULL) {
        delete p;
        return;
    }
    delete p;
}

HWND CreateWindowObject(CLifetimeWindow& w)
{
    return w.Create(NULL, CRect(0, 0, 40, 40), L"left alive");
}

HWND CreateDialogObject(CLifetimeDialog& d)
{
    return d.Create(NULL);
}

} // namespace

TEST(WindowObjectLifetime, AWindowObjectDestroyedBeforeItsWindowStopsTheProgram)
{
    EXPECT_DEATH(DeleteWithItsWindowAlive<CLifetimeWindow>(&CreateWindowObject),
                 "window object was destroyed while its window still exists.*CorvanaTestLifetimeWindow.*left alive");
    EXPECT_DEATH(DeleteWithItsWindowAlive<CLifetimeDialog>(&CreateDialogObject),
                 "dialog object was destroyed while its window still exists");
}

// Only a live window stops the program: one destroyed first, or none made, is the usual end.
TEST(WindowObjectLifetime, ObjectsWhoseWindowsWentFirstOrNeverCameEndQuietly)
{
    {
        CLifetimeWindow never;
    }
    {
        CLifetimeWindow w;
        ASSERT_NE((HWND)NULL, CreateWindowObject(w));
        ASSERT_TRUE(w.DestroyWindow());
    }
    {
        CLifetimeDialog d;
        ASSERT_NE((HWND)NULL, CreateDialogObject(d));
        ASSERT_TRUE(d.DestroyWindow());
    }
}
