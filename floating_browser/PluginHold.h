// Keeps the plugin object alive across a handler of its tab window that runs a modal loop or a
// serving wait (a box, a dialog, a menu, the end of a floating window): a stop that arrives inside
// the loop lets the plugin go, and the handler must not go on with a freed object. The handler
// asks afterwards whether the plugin is still the one it serves; when it is not, the reference is
// let go from the thread's message loop, once the handler and the window procedure around it have
// returned, so that the object's last release never runs under its own window procedure.
#pragma once

#include <windows.h>
#include <unknwn.h>

class CPluginHold
{
public:
    explicit CPluginHold(IUnknown* pPlugin);
    ~CPluginHold();
    CPluginHold(const CPluginHold&) = delete;
    CPluginHold& operator=(const CPluginHold&) = delete;

    // Whether a plugin is held at all.
    bool IsHeld() const { return m_pPlugin != NULL; }
    IUnknown* Get() const { return m_pPlugin; }
    // Told after the loop whether the plugin still serves its window: its reference can then go
    // at once, as the window's own reference keeps it.
    void SetServing(bool fServing) { m_fServing = fServing; }

private:
    IUnknown* m_pPlugin;
    bool m_fServing;
};
