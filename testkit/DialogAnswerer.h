#pragma once
#include <windows.h>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

namespace testkit {

// Answers the dialog boxes and message boxes that a thread shows, so that code which opens a modal
// box can be tested. A watcher thread looks every 50 ms for enabled dialog windows (class "#32770")
// of the thread and presses the chosen command on each; it records what each box said.
//
// A box is counted once its command is posted, before the box has served it: a modeless box stands
// open until its thread serves its messages. So that no box outlives the answerer that answered it
// (to be seen, and counted, by the next one), the end of an answerer on the boxes' own thread has
// each box it answered serve what was posted to it.
class DialogAnswerer
{
public:
    struct Box {
        std::wstring caption;
        std::wstring text;   // the texts of its static controls, joined by '\n'
        int answer = 0;
    };
    // Decides the command for a box (0 leaves it open). Runs on the watcher thread; it may send
    // messages to the box's controls (the dialog's thread is pumping while the box is up).
    using Chooser = std::function<int(HWND box, const Box& seen)>;

    explicit DialogAnswerer(int commandId, DWORD threadId = 0);
    DialogAnswerer(Chooser chooser, DWORD threadId = 0);
    ~DialogAnswerer();
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    std::vector<Box> Boxes() const;
    size_t Count() const;

private:
    void Run();

    Chooser m_chooser;
    DWORD m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::vector<Box> m_boxes;
    std::vector<HWND> m_answered;
    std::thread m_worker;
};

} // namespace testkit
