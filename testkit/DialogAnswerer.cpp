/*
 * Polls from a watcher thread for visible, enabled dialog boxes of one thread, asks the chooser
 * for a command and posts it. m_boxes keeps the history of answered boxes, while m_answered holds
 * handles only to stop a second answer to an open box; m_lock guards both. The destructor joins
 * the watcher before it reads m_answered.
 */
#include "DialogAnswerer.h"
#include "WindowFinder.h"
#include <algorithm>

namespace testkit {

DialogAnswerer::DialogAnswerer(int commandId, DWORD threadId)
    : DialogAnswerer([commandId](HWND, const Box&) { return commandId; }, threadId)
{
}

// The default thread is resolved here, on the caller's thread; inside Run() it would be the
// watcher itself.
DialogAnswerer::DialogAnswerer(Chooser chooser, DWORD threadId)
    : m_chooser(std::move(chooser)), m_thread(threadId ? threadId : GetCurrentThreadId())
{
    m_worker = std::thread([this] { Run(); });
}

DialogAnswerer::~DialogAnswerer()
{
    // Run() looks at the flag once per pass, so the join can take a pass and its 50 ms sleep.
    m_stop = true;
    if (m_worker.joinable())
        m_worker.join();
    // Every command the watcher pressed is queued by now. Only the answered boxes' own messages are
    // served: the rest of the queue waits for the test's own pumping, as it did before.
    if (m_thread != GetCurrentThreadId())
        return;
    for (HWND box : m_answered) {
        MSG msg;
        // The box is tested before each peek, because a message just served may have destroyed it.
        while (IsWindow(box) && PeekMessageW(&msg, box, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

std::vector<DialogAnswerer::Box> DialogAnswerer::Boxes() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_boxes;
}

size_t DialogAnswerer::Count() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_boxes.size();
}

void DialogAnswerer::Run()
{
    while (!m_stop) {
        {
            // Forget boxes that have closed, so a later box that reuses a handle is answered too.
            std::lock_guard<std::mutex> g(m_lock);
            m_answered.erase(std::remove_if(m_answered.begin(), m_answered.end(),
                                            [](HWND h) { return !IsWindow(h); }),
                             m_answered.end());
        }
        for (HWND box : FindTopLevelWindows(L"#32770", L"", m_thread)) {
            if (!IsWindowVisible(box) || !IsWindowEnabled(box))
                continue;
            {
                std::lock_guard<std::mutex> g(m_lock);
                if (std::find(m_answered.begin(), m_answered.end(), box) != m_answered.end())
                    continue;
            }
            Box seen;
            seen.caption = WindowText(box);
            for (HWND child : FindChildWindows(box, L"Static")) {
                std::wstring t = WindowText(child);
                if (t.empty())
                    continue;
                if (!seen.text.empty())
                    seen.text += L"\n";
                seen.text += t;
            }
            // Called without the lock: the chooser may wait on the dialog's thread, which may
            // itself be waiting in Boxes() or Count().
            seen.answer = m_chooser(box, seen);
            // An unanswered box is not recorded, so the chooser is asked again on the next pass.
            if (seen.answer == 0)
                continue;
            {
                std::lock_guard<std::mutex> g(m_lock);
                m_boxes.push_back(seen);
                m_answered.push_back(box);
            }
            HWND button = GetDlgItem(box, seen.answer);
            // Posted, not sent, so the watcher is not held up while the command runs.
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(seen.answer, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        }
        Sleep(50);
    }
}

} // namespace testkit
