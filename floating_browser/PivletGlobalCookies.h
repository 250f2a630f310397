// The plugin objects that the window objects of this module reach from other threads, each
// registered once in the process's global interface table however many window objects share it.
// Registering marshals the object (or fails, slowly, looking for a marshaller that is not there),
// and the table grows with every entry: a list of a thousand windows would otherwise pay for a
// thousand registrations of the same plugin.
#pragma once

#include <windows.h>
#include <objidl.h>

#include "PivletTypeLib.h"

class CPivletGlobalCookies
{
public:
    // Takes a share of the plugin object's registration, registering it with the first share;
    // the cookie, or 0 when the object cannot be registered (asked once for all its shares).
    // Called in the apartment that owns the pointer, by a holder of a reference to it.
    static DWORD Acquire(IPivlet* pPivlet);
    // Gives back a share taken for the plugin object; the last one revokes the registration.
    static void Release(IPivlet* pPivlet);
    // The plugin object for the calling thread, marshalled for it when that thread needs it.
    static HRESULT Get(DWORD dwCookie, IPivlet** ppPivlet);
};
