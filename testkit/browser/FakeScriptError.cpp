// A script error of a fake page, put to the host as the system's control does.
#include "FakeWebBrowser.h"

#include <docobj.h>

#include <map>

#include "FakeHtmlDocument.h"
#include "FakePageObjects.h"

namespace testkit {

namespace {
const GUID kCgidDocHostCommandHandler = {0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};
const DWORD kShowScriptError = 40;
} // namespace

// Returns true when the host does not answer S_OK; otherwise the host's boolean out value decides.
bool CFakeWebBrowser::RaiseScriptError(LONG line, LONG character, LONG code, const std::wstring& message,
                                       const std::wstring& url)
{
    Log(L"script error " + message);
    CFakeHtmlDocument* doc = CFakeHtmlDocument::Of(m_spDocument);
    std::map<std::wstring, CComVariant> values = {{L"errorLine", CComVariant(line)},
                                                  {L"errorCharacter", CComVariant(character)},
                                                  {L"errorCode", CComVariant(code)},
                                                  {L"errorMessage", CComVariant(message.c_str())},
                                                  {L"errorUrl", CComVariant(url.c_str())}};
    // The event has to be in place before Exec, because the host can read the error's details from
    // the document only during that call; it is released right after.
    if (doc != nullptr) doc->m_spEvent = CFakeHtmlEvent::Of(values, m_log);

    // This value stands when the site is missing or offers no command target, and is logged as
    // -2147467262.
    HRESULT hr = E_NOINTERFACE;
    CComVariant in(m_spDocument), out;
    CComQIPtr<IOleCommandTarget> spTarget(m_spSite);
    if (spTarget != NULL) hr = spTarget->Exec(&kCgidDocHostCommandHandler, kShowScriptError, 0, &in, &out);
    Log(L"host.Exec ShowScriptError " + std::to_wstring(hr));
    if (doc != nullptr) doc->m_spEvent.Release();
    // Any other answer, S_FALSE included, counts as unhandled and logs the dialog.
    if (hr != S_OK)
    {
        Log(L"dialog:ScriptError");
        return true;
    }
    // An out value left empty or of another type gives false.
    return out.vt == VT_BOOL && out.boolVal != VARIANT_FALSE;
}

} // namespace testkit
