// Whether the program is on its way out: set from the moment it is asked to end (or its hidden
// window's destruction begins) until the window is gone. Every handler of the hidden window asks
// it before serving anything, since nested loops and the plugins' stops dispatch messages while
// the program ends. The window carries the mark as a property as well, so that a second start
// can tell an instance that is ending from one that runs.
#pragma once

#include <windows.h>

class CEndingMark
{
public:
    // Name of the window property that carries the mark.
    static LPCWSTR const PropertyName;

    // Whether the window (of this or another process) carries the mark.
    static bool IsOn(HWND hWnd);

    CEndingMark() : m_bSet(false) {}

    // Marks the program as ending; the window, when there is one, carries the mark.
    void Set(HWND hWnd);
    // Takes the mark off the window before it goes (a window takes none of its properties along);
    // the program stays marked as ending.
    void Unmark(HWND hWnd);
    // A new run of the window starts unmarked.
    void Reset() { m_bSet = false; }
    bool IsSet() const { return m_bSet; }

private:
    CEndingMark(const CEndingMark&) = delete;
    CEndingMark& operator=(const CEndingMark&) = delete;

    bool m_bSet;
};
