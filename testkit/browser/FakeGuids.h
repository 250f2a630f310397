#pragma once
// Identifiers of the fake browser control and of the libraries whose type information the fakes
// answer IDispatch from.
#include <windows.h>

namespace testkit {

// The fake control's own class, so that nothing mistakes it for the system's browser.
extern const CLSID CLSID_FakeWebBrowser;
// The HTML library's type library (the import library lacks it).
extern const GUID kLibidMshtml;
// The HTML library's command group, which keys are offered to the host in.
extern const GUID kCgidMshtml;

} // namespace testkit
