// The control's command target: the shell document view's character-set menu once a test offers
// one; every other group unknown, as the control here answers.
#include "FakeWebBrowser.h"

#include <shlguid.h>

namespace testkit {

namespace {
const DWORD kGetMimeCharsetMenu = 27;

// The null test must come before the comparison, which dereferences the group.
bool IsCharsetMenu(const GUID* group, DWORD id, bool offered)
{
    return offered && group != NULL && ::InlineIsEqualGUID(*group, CGID_ShellDocView) && id == kGetMimeCharsetMenu;
}

std::wstring GroupName(const GUID* group)
{
    if (group == NULL) return L"(none)";
    if (::InlineIsEqualGUID(*group, CGID_ShellDocView)) return L"ShellDocView";
    // A GUID in braces is 38 characters, 39 with its terminator, so 40 is enough.
    wchar_t text[40] = L"";
    ::StringFromGUID2(*group, text, 40);
    return text;
}
} // namespace

void CFakeWebBrowser::OfferCharsetMenu(const std::vector<std::pair<UINT, std::wstring>>& items)
{
    Log(L"test: charset menu of " + std::to_wstring(items.size()));
    // The flag is separate from the items: an empty list still counts as offered, and Exec then
    // hands out an empty menu.
    m_charsetOffered = true;
    m_charsetItems = items;
}

STDMETHODIMP CFakeWebBrowser::QueryStatus(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[], OLECMDTEXT*)
{
    Log(L"IOleCommandTarget.QueryStatus " + GroupName(pguidCmdGroup));
    if (prgCmds == NULL) return E_POINTER;
    const bool known = m_charsetOffered && pguidCmdGroup != NULL && ::InlineIsEqualGUID(*pguidCmdGroup, CGID_ShellDocView);
    // A null group means the standard commands, so the command is what is unsupported; a named
    // group, even ShellDocView before an offer, is itself unknown.
    if (!known) return pguidCmdGroup == NULL ? OLECMDERR_E_NOTSUPPORTED : OLECMDERR_E_UNKNOWNGROUP;
    // Once the group is known the call succeeds whatever the ids: with 27 and 28 asked, the first
    // gets supported and enabled, the second 0.
    for (ULONG i = 0; i < cCmds; i++)
        prgCmds[i].cmdf = IsCharsetMenu(pguidCmdGroup, prgCmds[i].cmdID, true) ? OLECMDF_SUPPORTED | OLECMDF_ENABLED : 0;
    return S_OK;
}

STDMETHODIMP CFakeWebBrowser::Exec(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT*, VARIANT* pvaOut)
{
    Log(L"IOleCommandTarget.Exec " + GroupName(pguidCmdGroup) + L" " + std::to_wstring(nCmdID) + L" " +
        std::to_wstring(nCmdexecopt));
    if (!IsCharsetMenu(pguidCmdGroup, nCmdID, m_charsetOffered))
    {
        if (pguidCmdGroup == NULL) return OLECMDERR_E_NOTSUPPORTED;
        // The group can't be null here, as the line above has returned for that.
        const bool groupKnown = m_charsetOffered && ::InlineIsEqualGUID(*pguidCmdGroup, CGID_ShellDocView);
        return groupKnown ? OLECMDERR_E_NOTSUPPORTED : OLECMDERR_E_UNKNOWNGROUP;
    }
    if (pvaOut == NULL) return E_INVALIDARG;
    HMENU menu = ::CreatePopupMenu();
    if (menu == NULL) return E_OUTOFMEMORY;
    for (const auto& item : m_charsetItems) ::AppendMenuW(menu, MF_STRING, item.first, item.second.c_str());
    ::VariantInit(pvaOut);
    // The handle travels as a plain integer, which VariantClear doesn't destroy; the menu is the
    // caller's from here on.
    pvaOut->vt = VT_INT_PTR;
    pvaOut->byref = menu;
    return S_OK;
}

} // namespace testkit
