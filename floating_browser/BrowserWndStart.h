// How the plugin opens a window of this module that it wants in front: the window's thread brings
// it forward once the window exists, since the caller cannot wait for that.
#pragma once

#include <windows.h>
#include <unknwn.h>

// {04D32F65-B0DE-48D2-9A9D-27BB2B57EC61}
static const IID IID_IBrowserWndStart = { 0x04d32f65, 0xb0de, 0x48d2, { 0x9a, 0x9d, 0x27, 0xbb, 0x2b, 0x57, 0xec, 0x61 } };

struct IBrowserWndStart : public IUnknown
{
    // Create(), with the new window brought to the foreground as soon as it is made.
    virtual HRESULT STDMETHODCALLTYPE CreateInForeground() = 0;
};
