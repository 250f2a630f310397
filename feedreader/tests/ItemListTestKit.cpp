/*
 * Gives item list tests the surroundings they need: a frame that answers the lists' save and
 * reload messages, item stores on disk, and the script object's class registered in the process.
 * Stores go through the program's own writer and loader, and both directions build the path from
 * the folder and the site's item file id. The frame and its lists share one selection, which is
 * pushed to each list whenever it changes or is reloaded.
 */
#include "ItemListTestKit.h"

#include "Dunsmere.h"
#include "SaveItemLoader.h"
#include "SaveItemWriter.h"

namespace itemlists {

TestListFrame::TestListFrame(const std::wstring& folder)
{
    selected.SetDataFolder(folder.c_str());
    // The handler captures this, so the object must stay at its address for as long as the frame
    // can receive messages.
    frame.handler = [this](UINT uMsg, WPARAM, LPARAM) -> LRESULT {
        if (uMsg == WM_APP_SAVEITEMS) {
            // The frame refuses while the workers own the stores.
            if (updating || selected.GetSite() == NULL)
                return (LRESULT)-1;
            return selected.Save();
        }
        if (uMsg == WM_APP_RELOADITEMS) {
            const int nResult = selected.Reload();
            if (nResult == 0) {
                // Only a reload that returns 0 reaches the lists; after any other result they keep
                // the items they had.
                for (HWND hList : lists)
                    ::SendMessageW(hList, WM_APP_SETITEMS, 0, (LPARAM)selected.GetRef());
            }
            return nResult;
        }
        return 0;
    };
}

void TestListFrame::Select(CFeedSite* pSite)
{
    // The selection changes first because the lists are handed its current items. SendMessage
    // waits, so every list has handled them on return.
    selected.Select(pSite);
    for (HWND hList : lists)
        ::SendMessageW(hList, WM_APP_SETITEMS, 0, (LPARAM)selected.GetRef());
}

CFeedSite MakeSite(const wchar_t* id, const wchar_t* title)
{
    CFeedSite site;
    site.SetTitle(title);
    // The id serves both as the end of the feed address and as the store's file name, so sites
    // with different ids do not share a store.
    site.SetFeedUrl(CString(L"http://example.invalid/feed/") + id);
    site.SetItemFileId(id);
    return site;
}

bool WriteStore(const std::wstring& folder, CFeedSite& site, const std::vector<ItemRow>& rows)
{
    std::vector<CFeedItem> items;
    for (const ItemRow& s : rows) {
        CFeedItem item;
        item.SetTitle(s.title);
        item.SetLink(s.link);
        item.SetState(s.state);
        item.SetLabel(s.label);
        item.SetReleaseDate(CTime(s.release));
        item.SetAuthor(s.author);
        items.push_back(item);
    }
    CSaveItemWriter writer;
    // With id "a" the store is folder\a.xml, the same path ReadStore opens.
    return writer.Write(&site, &items, (folder + L"\\" + (LPCWSTR)site.GetItemFileId() + L".xml").c_str()) == 0;
}

std::vector<CFeedItem> ReadStore(const std::wstring& folder, CFeedSite& site)
{
    std::vector<CFeedItem> items;
    CSaveItemLoader loader;
    loader.Load((folder + L"\\" + (LPCWSTR)site.GetItemFileId() + L".xml").c_str(), &items);
    return items;
}

HRESULT RegisterScriptObject(HMODULE module, DWORD* cookie)
{
    typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
    GetClassObject f =
        reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (f == nullptr)
        return E_NOINTERFACE;
    CComPtr<IClassFactory> factory;
    HRESULT hr = f(CLSID_CItemListExternalDisp, IID_IClassFactory, (void**)&factory);
    // A success code other than S_OK is turned into a failure, so the caller never takes it for a
    // completed registration.
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    // COM keeps its own reference to the factory. The cookie is what CoRevokeClassObject needs to
    // undo this.
    return CoRegisterClassObject(CLSID_CItemListExternalDisp, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                 cookie);
}

std::wstring PageText(const std::string& bytes)
{
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") != 0)
        return L"<no byte-order mark>";
    const std::string s = bytes.substr(3);
    // A page of only the mark is valid and empty; MultiByteToWideChar would fail on a zero length.
    if (s.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), NULL, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), &w[0], n);
    return w;
}

size_t CountOf(const std::wstring& text, const std::wstring& part)
{
    size_t n = 0;
    // Matches do not overlap: "aa" in "aaaa" is found at 0 and 2, giving 2. The part must not be
    // empty, or the search would never advance.
    for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

} // namespace itemlists
