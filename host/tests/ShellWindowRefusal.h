// Refuses the creation of the shell's hidden window ("Corvana") on this thread while the object lives,
// and leaves no last error, as a window whose creation is refused without a reason does.
#pragma once

#include <windows.h>

class CShellWindowRefusal
{
public:
    CShellWindowRefusal() { s_hook = ::SetWindowsHookExW(WH_CBT, Refuse, NULL, ::GetCurrentThreadId()); }
    ~CShellWindowRefusal()
    {
        if (s_hook != NULL)
            ::UnhookWindowsHookEx(s_hook);
        s_hook = NULL;
    }
    CShellWindowRefusal(const CShellWindowRefusal&) = delete;
    CShellWindowRefusal& operator=(const CShellWindowRefusal&) = delete;

    bool Installed() const { return s_hook != NULL; }

private:
    static LRESULT CALLBACK Refuse(int code, WPARAM wParam, LPARAM lParam)
    {
        if (code == HCBT_CREATEWND) {
            WCHAR cls[64] = L"";
            ::GetClassNameW(reinterpret_cast<HWND>(wParam), cls, 64);
            if (::lstrcmpW(cls, L"Corvana") == 0) {
                ::SetLastError(0);
                return 1;
            }
        }
        return ::CallNextHookEx(s_hook, code, wParam, lParam);
    }

    static inline HHOOK s_hook = NULL;
};
