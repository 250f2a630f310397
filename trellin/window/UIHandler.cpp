/*
 * Answers the browser control's UI callbacks for the CTrellin that owns the handler. Menu requests
 * are posted to the owner's window, UI updates are passed on to it by a direct call, and addresses
 * may be rewritten; the remaining callbacks give fixed replies. The owner is held as a plain
 * pointer without a reference, so it must outlive every callback that uses it.
 */
#include "UIHandler.h"
#include "KeyInput.h"
#include "Trellin.h"

namespace tolmarch {
namespace trellin {

CUIHandler::CUIHandler(CTrellin* pOwner) : m_pOwner(pOwner) {}

CUIHandler::~CUIHandler()
{
    m_pOwner = NULL;
}

STDMETHODIMP CUIHandler::GetTypeInfoCount(UINT* pctinfo)
{
    if (pctinfo)
        *pctinfo = 0;
    return E_NOTIMPL;
}

STDMETHODIMP CUIHandler::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo)
{
    if (ppTInfo)
        *ppTInfo = NULL;
    return E_NOTIMPL;
}

STDMETHODIMP CUIHandler::GetIDsOfNames(REFIID, LPOLESTR*, UINT cNames, LCID, DISPID* rgDispId)
{
    if (rgDispId)
        for (UINT i = 0; i < cNames; i++)
            rgDispId[i] = DISPID_UNKNOWN;
    return E_NOTIMPL;
}

STDMETHODIMP CUIHandler::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return S_OK;
}

STDMETHODIMP CUIHandler::ShowContextMenu(DWORD, DWORD x, DWORD y, IUnknown*, IDispatch*, HRESULT* dwRetVal)
{
    // Posting lets this callback return before the menu message is handled. The screen position is
    // packed as 16 bits each: x 300 and y 200 become 0x00C8012C.
    if (m_pOwner && m_pOwner->IsWindow() && (m_pOwner->GetViewFlags() & CTrellin::ViewContextMenu))
        ::PostMessageW(m_pOwner->m_hWnd, WM_CONTEXTMENU, (WPARAM)m_pOwner->m_hWnd, MAKELPARAM(x, y));
    // S_OK here tells the control that the host dealt with the menu, so the page's own menu stays
    // away even when the flag is off and nothing was posted.
    if (dwRetVal)
        *dwRetVal = S_OK;
    return S_OK;
}

STDMETHODIMP CUIHandler::GetHostInfo(DWORD* pdwFlags, DWORD*)
{
    // The bits are added with OR, so flags the caller has already set survive.
    if (pdwFlags)
        *pdwFlags |= 0x4 | 0x8;  // no 3-D border, no scroll bars
    return S_OK;
}

STDMETHODIMP CUIHandler::ShowUI(DWORD, IUnknown*, IUnknown*, IUnknown*, IUnknown*, HRESULT*)
{
    return S_OK;
}

STDMETHODIMP CUIHandler::HideUI()
{
    return S_OK;
}

STDMETHODIMP CUIHandler::UpdateUI()
{
    // The control calls this again and again, so the re-hooking has to bear repetition.
    if (m_pOwner)
        m_pOwner->RehookFlashWindows();
    return S_OK;
}

STDMETHODIMP CUIHandler::EnableModeless(VARIANT_BOOL)
{
    return S_OK;
}

STDMETHODIMP CUIHandler::OnDocWindowActivate(VARIANT_BOOL)
{
    return S_OK;
}

STDMETHODIMP CUIHandler::OnFrameWindowActivate(VARIANT_BOOL)
{
    return S_OK;
}

STDMETHODIMP CUIHandler::ResizeBorder(long, long, long, long, IUnknown*, VARIANT_BOOL)
{
    return S_OK;
}

STDMETHODIMP CUIHandler::TranslateAccelerator(DWORD_PTR, DWORD, DWORD_PTR, DWORD_PTR, BSTR, DWORD, HRESULT*)
{
    return S_OK;
}

STDMETHODIMP CUIHandler::GetOptionKeyPath(BSTR* pbstrKey, DWORD)
{
    if (pbstrKey)
        *pbstrKey = NULL;
    return S_OK;
}

STDMETHODIMP CUIHandler::GetDropTarget(IUnknown*, IUnknown** ppDropTarget)
{
    if (ppDropTarget)
        *ppDropTarget = NULL;
    return S_OK;
}

STDMETHODIMP CUIHandler::GetExternal(IDispatch** ppDispatch)
{
    if (ppDispatch)
        *ppDispatch = NULL;
    return S_OK;
}

STDMETHODIMP CUIHandler::TranslateUrl(DWORD, BSTR bstrURLIn, BSTR* pbstrURLOut)
{
    if (!pbstrURLOut)
        return S_FALSE;
    *pbstrURLOut = NULL;
    // The length is tested before five characters are compared. Case is ignored: "INFO:tools"
    // gives "tools" in a new BSTR that the caller frees, and S_OK reports the replacement, while
    // S_FALSE leaves the address as it was.
    if (bstrURLIn && CKeyInput::IsDown(VK_SHIFT) && ::SysStringLen(bstrURLIn) >= 5 &&
        _wcsnicmp(bstrURLIn, L"info:", 5) == 0)
    {
        *pbstrURLOut = ::SysAllocString(bstrURLIn + 5);
        return *pbstrURLOut ? S_OK : E_OUTOFMEMORY;
    }
    return S_FALSE;
}

STDMETHODIMP CUIHandler::FilterDataObject(IUnknown*, IUnknown** ppDORet)
{
    if (ppDORet)
        *ppDORet = NULL;
    return S_OK;
}

} // namespace trellin
} // namespace tolmarch
