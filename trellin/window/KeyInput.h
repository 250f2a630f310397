#pragma once

#include <windows.h>

namespace tolmarch {
namespace trellin {

// The keyboard as the window and its UI handler see it: the state of Shift and Ctrl, and the Ctrl
// press that is injected around a link opened in a named frame. Tests replace both functions.
class CKeyInput
{
public:
    typedef SHORT(WINAPI* KeyStateProc)(int nVirtKey);
    typedef UINT(WINAPI* SendInputProc)(UINT cInputs, LPINPUT pInputs, int cbSize);

    static KeyStateProc& KeyState()
    {
        static KeyStateProc s_proc = &::GetAsyncKeyState;
        return s_proc;
    }
    static SendInputProc& Sender()
    {
        static SendInputProc s_proc = &::SendInput;
        return s_proc;
    }
    static BOOL IsDown(int nVirtKey) { return (KeyState()(nVirtKey) & 0x8000) != 0; }
    // One Ctrl press (bUp FALSE) or release (bUp TRUE).
    static void SendControl(BOOL bUp)
    {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = VK_CONTROL;
        input.ki.dwFlags = KEYEVENTF_EXTENDEDKEY | (bUp ? KEYEVENTF_KEYUP : 0);
        Sender()(1, &input, sizeof(INPUT));
    }
};

} // namespace trellin
} // namespace tolmarch
