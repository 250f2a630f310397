/*
 * Finds windows by class, caption, thread and process, and describes the windows below one as
 * text. Each search fills a Query and passes its address through a system enumeration to Collect,
 * which keeps the handles that Matches accepts. WaitForWindow repeats the top-level search while
 * messages are pumped; WindowTree uses a callback of its own.
 */
#include "WindowFinder.h"

#include <stdio.h>

#include "MessagePump.h"

namespace testkit {

namespace {
// Borrows the caller's strings and result vector, which must outlive the enumeration. An empty
// string or a zero id switches that test off.
struct Query {
    const std::wstring* cls;
    const std::wstring* caption;
    DWORD thread;
    DWORD process;
    std::vector<HWND>* out;
};

bool Matches(HWND hwnd, const Query& q)
{
    if (!q.cls->empty() && WindowClass(hwnd) != *q.cls)
        return false;
    if (!q.caption->empty() && WindowText(hwnd) != *q.caption)
        return false;
    DWORD pid = 0;
    DWORD tid = GetWindowThreadProcessId(hwnd, &pid);
    if (q.thread && tid != q.thread)
        return false;
    if (q.process && pid != q.process)
        return false;
    return true;
}

BOOL CALLBACK Collect(HWND hwnd, LPARAM lp)
{
    Query* q = reinterpret_cast<Query*>(lp);
    if (Matches(hwnd, *q))
        q->out->push_back(hwnd);
    // Goes on after a match, so the result holds every matching window in enumeration order.
    return TRUE;
}
} // namespace

std::wstring WindowText(HWND hwnd)
{
    wchar_t buf[1024] = {};
    // Reads the stored text without sending WM_GETTEXT: a window whose thread is busy (a box being
    // created, a modal loop elsewhere) must not stall the search.
    InternalGetWindowText(hwnd, buf, 1024);
    return std::wstring(buf);
}

std::wstring WindowClass(HWND hwnd)
{
    wchar_t buf[256] = {};
    GetClassNameW(hwnd, buf, 256);
    return buf;
}

std::vector<HWND> FindTopLevelWindows(const std::wstring& className, const std::wstring& caption, DWORD threadId,
                                      DWORD processId)
{
    std::vector<HWND> out;
    Query q{&className, &caption, threadId, processId, &out};
    if (threadId)
        EnumThreadWindows(threadId, Collect, reinterpret_cast<LPARAM>(&q));
    else
        EnumWindows(Collect, reinterpret_cast<LPARAM>(&q));
    return out;
}

HWND WaitForWindow(const std::wstring& className, const std::wstring& caption, DWORD timeoutMs, DWORD processId)
{
    HWND found = nullptr;
    // Each pass overwrites found, so it is null again if the last search before the time-out had
    // no match.
    PumpUntil([&] {
        auto v = FindTopLevelWindows(className, caption, 0, processId);
        found = v.empty() ? nullptr : v.front();
        return found != nullptr;
    }, timeoutMs);
    return found;
}

std::vector<HWND> FindChildWindows(HWND parent, const std::wstring& className)
{
    std::vector<HWND> out;
    std::wstring any;
    Query q{&className, &any, 0, 0, &out};
    EnumChildWindows(parent, Collect, reinterpret_cast<LPARAM>(&q));
    return out;
}

namespace {

BOOL CALLBACK CollectDescendant(HWND h, LPARAM p)
{
    WCHAR cls[64] = L"";
    GetClassNameW(h, cls, 64);
    int depth = 0;
    // Counts the ancestors that are themselves child windows: a button directly in a top-level
    // window has depth 0, one inside a panel there has depth 1. If the window given to WindowTree
    // is itself a child, it is counted too.
    for (HWND up = GetParent(h); up != NULL && (GetWindowLongW(up, GWL_STYLE) & WS_CHILD); up = GetParent(up))
        ++depth;
    WCHAR line[128];
    // Reads the window's own style bit; IsWindowVisible would also depend on its ancestors, so a
    // hidden parent would change every line below it.
    const bool visible = (GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0;
    swprintf(line, 128, L"%d %ls %d %d", depth, cls, GetDlgCtrlID(h), visible ? 1 : 0);
    reinterpret_cast<std::vector<std::wstring>*>(p)->push_back(line);
    return TRUE;
}

} // namespace

std::vector<std::wstring> WindowTree(HWND window)
{
    std::vector<std::wstring> tree;
    EnumChildWindows(window, CollectDescendant, (LPARAM)&tree);
    return tree;
}

} // namespace testkit
