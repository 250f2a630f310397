// Swaps one imported function of a loaded module for the test's own, and back: a seam the test
// program installs in its own process for a clock, a timer or a call it counts.
#pragma once

#include <windows.h>

namespace testkit {

// Replaces the module's import of the named function; gives the address it had (NULL when the
// module does not import it by that name).
void* PatchImport(HMODULE module, const char* name, void* replacement);

// Holds a replacement for its lifetime.
class ImportPatch
{
public:
    ImportPatch(HMODULE module, const char* name, void* replacement)
        : m_module(module), m_name(name), m_previous(PatchImport(module, name, replacement))
    {
    }
    ~ImportPatch()
    {
        if (m_previous != NULL)
            PatchImport(m_module, m_name, m_previous);
    }
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;
    void* Previous() const { return m_previous; }

private:
    HMODULE m_module;
    const char* m_name;
    void* m_previous;
};

} // namespace testkit
