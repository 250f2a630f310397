// The standard bar's search box: its sites, the site menu and the search itself.
#include "BFStandardBar.h"

#include <mlang.h>

#include <vector>

#include "BarMenu.h"
#include "SearchSiteSettings.h"
#include "resource.h"

namespace {

const CLSID kClsidMultiLanguage = { 0x275c23e2, 0x3747, 0x11d0, { 0x9f, 0xea, 0x00, 0xaa, 0x00, 0x3f, 0x86, 0x46 } };
const IID kIidMultiLanguage = { 0x275c23e1, 0x3747, 0x11d0, { 0x9f, 0xea, 0x00, 0xaa, 0x00, 0x3f, 0x86, 0x46 } };

// LR_SHARED leaves the icon with the system: loading the same resource again gives the same
// handle, and nobody may call DestroyIcon on it, so the sites can pass it around freely.
HICON LoadSiteIcon(WORD id)
{
    return (HICON)::LoadImageW(_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16,
                               LR_SHARED);
}

} // namespace

// Form-style encoding of bytes already in the site's charset: a space becomes '+', unlisted bytes
// become %XX. It stops at cb or at the first zero byte, whichever comes first, and a null pointer
// gives an empty string. "a b&" becomes "a+b%26".
void UrlEncodeQuery(const BYTE* pBytes, size_t cb, CStringA& strOut)
{
    strOut.Empty();
    if (pBytes == NULL)
        return;
    std::vector<char> out;
    // The worst case is three characters for each byte, plus the terminator pushed at the end.
    out.reserve(cb * 3 + 1);
    for (size_t i = 0; i < cb && pBytes[i] != 0; ++i) {
        const BYTE b = pBytes[i];
        // The first range starts at 0x40, so '@' passes through unchanged along with A to Z.
        if ((b >= 0x40 && b <= 0x5A) || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '*' || b == '-' ||
            b == '.' || b == '_') {
            out.push_back((char)b);
        } else if (b == ' ') {
            out.push_back('+');
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            out.push_back('%');
            // High half first: 0xE3 gives index 14, then 3, hence "%E3".
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    out.push_back('\0');
    strOut = out.data();
}

// The position in this list is what m_currentSite holds and what the settings file stores, so
// reordering or inserting sites changes the meaning of saved choices. Clearing first keeps a
// second call from doubling the list.
void CBFStandardBar::BuildSearchSites()
{
    m_sites.clear();
    CSearchSite product;
    product.SetName(L"Google(ja)");
    product.SetUrl(L"http://" SEARCH_SITE_PRODUCT_HOST L"/search?q=");
    product.SetCharset(L"utf-8");
    product.SetIcon(LoadSiteIcon(IDI_SEARCH_PRODUCT));
    m_sites.push_back(product);
    CSearchSite outside;
    outside.SetName(L"Yahoo! Japan");
    // The query parameter has to stay last, because OnSearch appends the encoded words directly to
    // this address.
    outside.SetUrl(L"http://" SEARCH_SITE_OUTSIDE_HOST L"/search?ei=UTF-8&fr=" SEARCH_SITE_PARTNER_CODE L"&p=");
    outside.SetCharset(L"utf-8");
    outside.SetIcon(LoadSiteIcon(IDI_SEARCH_OUTSIDE));
    m_sites.push_back(outside);
}

// An unlisted index leaves the earlier choice in place. The choice is kept even while the search
// box has no window; only the icon is skipped then.
void CBFStandardBar::SetSearchSite(int index)
{
    // An index from a file or a saved layout may be anything: only a listed site is taken.
    if (index < 0 || index >= (int)m_sites.size())
        return;
    m_currentSite = index;
    if (m_searchBox.m_hWnd != NULL)
        m_searchBox.SetIcon(m_sites[index].GetIcon());
}

void CBFStandardBar::ShowSearchSiteMenu(const NMFCBSITEMENU* pNotify)
{
    if (pNotify == NULL)
        return;
    HMENU hMenu = ::CreatePopupMenu();
    for (size_t i = 0; i < m_sites.size(); ++i) {
        // Menu ids are index + 1, so that 0 stands for no site: the second site has id 2 and comes
        // back as index 1. The ids must stay below 10000, which is the command that clears the
        // history.
        const UINT flags = MF_STRING | ((int)i == m_currentSite ? MF_CHECKED : MF_UNCHECKED);
        ::AppendMenuW(hMenu, flags, i + 1, m_sites[i].GetName());
    }
    ::AppendMenuW(hMenu, MF_SEPARATOR, 0, NULL);
    WCHAR szClear[256] = L"";
    ::LoadStringW(_AtlBaseModule.GetResourceInstance(), IDS_SEARCH_HISTORY_CLEAR, szClear, _countof(szClear));
    ::AppendMenuW(hMenu, MF_STRING, 10000, szClear);
    POINT pt = { pNotify->rc[0].left, pNotify->rc[0].bottom };
    ::ClientToScreen(pNotify->hdr.hwndFrom, &pt);
    const UINT choice = TrackBarMenu(hMenu, TPM_LEFTALIGN | TPM_TOPALIGN, pt.x, pt.y, m_hWnd);
    ::DestroyMenu(hMenu);
    if (choice == 10000) {
        if (m_searchBox.m_hWnd != NULL)
            m_searchBox.SendMessage(CB_RESETCONTENT);
    } else if (choice >= 1 && choice <= m_sites.size()) {
        SetSearchSite((int)choice - 1);
    }
}

// Turns the typed words into the current site's charset, encodes them, navigates the followed
// browser and then records the words in the history. Each early return before the navigation
// leaves both the page and the history untouched.
void CBFStandardBar::OnSearch()
{
    if (!m_spBrowser || m_searchBox.m_hWnd == NULL)
        return;
    // This also covers an empty site list, where even index 0 would be out of bounds.
    if (m_currentSite < 0 || m_currentSite >= (int)m_sites.size())
        return;
    HWND hEdit = (HWND)m_searchBox.SendMessage(CBEM_GETEDITCONTROL);
    CString strText;
    if (hEdit != NULL) {
        const int cch = ::GetWindowTextLengthW(hEdit);
        ::GetWindowTextW(hEdit, strText.GetBuffer(cch + 1), cch + 1);
        strText.ReleaseBuffer();
    }
    if (strText.IsEmpty())
        return;
    const CSearchSite& site = m_sites[m_currentSite];

    // Without the converter, or for a charset it does not know, there is nothing to send.
    CComPtr<IMultiLanguage> spLang;
    if (FAILED(::CoCreateInstance(kClsidMultiLanguage, NULL, CLSCTX_INPROC_SERVER, kIidMultiLanguage,
                                  (void**)&spLang)) || !spLang)
        return;
    MIMECSETINFO info = {};
    if (FAILED(spLang->GetCharsetInfo(CComBSTR(site.GetCharset()), &info)))
        return;
    // The conversion runs twice: with no target buffer it only reports the byte count in cbTarget,
    // then it fills a buffer of that size.
    DWORD mode = 0;
    UINT cchSource = (UINT)strText.GetLength();
    UINT cbTarget = 0;
    if (FAILED(spLang->ConvertStringFromUnicode(&mode, info.uiInternetEncoding, const_cast<LPWSTR>(strText.GetString()),
                                                &cchSource, NULL, &cbTarget)))
        return;
    // The extra byte keeps the buffer non-empty and zero-terminated even when cbTarget is 0.
    std::vector<char> bytes(cbTarget + 1, 0);
    // The converter updates mode and cchSource as it goes, so both are set afresh or the second
    // pass would start from the first one's leftovers.
    mode = 0;
    cchSource = (UINT)strText.GetLength();
    if (FAILED(spLang->ConvertStringFromUnicode(&mode, info.uiInternetEncoding, const_cast<LPWSTR>(strText.GetString()),
                                                &cchSource, bytes.data(), &cbTarget)))
        return;
    CStringA strEncoded;
    UrlEncodeQuery((const BYTE*)bytes.data(), cbTarget, strEncoded);
    CString strUrl;
    // The encoded text is pure ASCII, so widening it through CString loses nothing whatever the
    // system code page.
    strUrl.Format(L"%s%s", site.GetUrl().GetString(), CString(strEncoded).GetString());
    CComVariant empty;
    m_spBrowser->Navigate(CComBSTR(strUrl), &empty, &empty, &empty, &empty);
    FocusActiveTab();

    // Words already listed keep their place. New ones go in at index 0, so the newest is on top
    // and the oldest at the end.
    if (m_searchBox.SendMessage(CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)strText.GetString()) == CB_ERR) {
        COMBOBOXEXITEMW item = {};
        item.mask = CBEIF_TEXT;
        item.iItem = 0;
        item.pszText = const_cast<LPWSTR>(strText.GetString());
        m_searchBox.SendMessage(CBEM_INSERTITEMW, 0, (LPARAM)&item);
        // Trims from the end: with 11 items, index 10 is deleted and 10 remain. A longer list
        // loaded from the file is also cut down here.
        for (int count = (int)m_searchBox.SendMessage(CB_GETCOUNT); count > SearchHistoryLimit; --count)
            m_searchBox.SendMessage(CBEM_DELETEITEM, count - 1);
    }
}
