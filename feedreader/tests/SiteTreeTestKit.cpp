#include "SiteTreeTestKit.h"

namespace sitetree {

LogWindow::LogWindow(const wchar_t* caption)
{
    // Each LogWindow registers the class again. After the first one RegisterClassW fails because
    // the name is taken, and the window is made from the class already there.
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = ::GetModuleHandleW(NULL);
    wc.lpszClassName = L"SiteTreeTestLogWindow";
    ::RegisterClassW(&wc);
    // The last argument, this, comes back as lpCreateParams in WM_NCCREATE, which is how Proc
    // finds its object.
    m_hWnd = ::CreateWindowExW(0, wc.lpszClassName, caption, WS_POPUP, 0, 0, 10, 10, NULL, NULL,
                               ::GetModuleHandleW(NULL), this);
}

LogWindow::~LogWindow()
{
    if (::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
}

size_t LogWindow::Count(UINT message) const
{
    size_t n = 0;
    for (const LoggedMessage& m : messages)
        n += m.message == message ? 1 : 0;
    return n;
}

LRESULT CALLBACK LogWindow::Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_NCCREATE)
        ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, (LONG_PTR) reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    LogWindow* self = reinterpret_cast<LogWindow*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    // Logs 0x8000 to 0xBFFF, WM_COMMAND and the mouse wheel. Registered messages, from 0xC000 on,
    // and messages that come before WM_NCCREATE, while self is still NULL, go to the default
    // procedure.
    if (self != NULL && ((uMsg >= WM_APP && uMsg < 0xC000) || uMsg == WM_COMMAND || uMsg == WM_MOUSEWHEEL)) {
        LoggedMessage m = { uMsg, wParam, lParam, L"" };
        // The text is copied during the call, because the sender's CString may be gone when a test
        // reads the log; the logged lParam must not be followed later.
        if (uMsg == WM_APP_SETSTATUSTEXT && lParam != 0)
            m.text = reinterpret_cast<const CString*>(lParam)->GetString();
        self->messages.push_back(m);
        return 0;
    }
    return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

TestFrame::TestFrame(const std::wstring& folder)
    : window(L"frame")
    , itemList(L"item list")
    , m_folder(folder.c_str())
{
}

std::string FeedOutline(const std::string& title, const std::string& url, const std::string& attrs)
{
    return "<outline text=\"" + title + "\" type=\"rss\" xmlUrl=\"" + url + "\" htmlUrl=\"http://site.test/\" " + attrs +
           "/>";
}

std::string OpmlFile(const std::string& outlines, const std::string& head)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><opml version=\"1.1\">" + head + "<body>" + outlines +
           "</body></opml>";
}

TreeFixture::TreeFixture(const std::wstring& folder, bool load)
    : frame(folder)
    , info(L"info")
    , tree(new CFeedTreeBookmarkWindow)
{
    tree->SetOption(&option);
    RECT rc = { 0, 0, 300, 400 };
    tree->Create(NULL, rc, L"", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER, 0);
    tree->SetFrame(&frame);
    tree->SetInfoWindow(info.Handle());
    if (load)
        tree->LoadTree();
}

TreeFixture::~TreeFixture()
{
    Destroy();
}

void TreeFixture::BeginDrag(HTREEITEM hItem)
{
    NMTREEVIEWW nm = {};
    nm.hdr.hwndFrom = Ctrl();
    nm.hdr.idFrom = CFeedTreeBookmarkWindow::TreeId;
    nm.hdr.code = TVN_BEGINDRAGW;
    nm.itemNew.hItem = hItem;
    nm.itemNew.mask = TVIF_HANDLE;
    // Sent, not posted, so the tree has handled the start of the drag when this returns. The drag
    // point stays 0,0.
    Tree().SendMessage(WM_NOTIFY, CFeedTreeBookmarkWindow::TreeId, (LPARAM)&nm);
}

void TreeFixture::Destroy()
{
    // Can be called twice: a test may destroy the window early, and the destructor then finds
    // none. The C++ object lives on until the fixture goes.
    if (tree && tree->IsWindow())
        tree->DestroyWindow();
}

HTREEITEM TreeFixture::Find(const std::wstring& text, HTREEITEM from)
{
    // With from given, its later siblings and their subtrees are searched too, not just the items
    // below from.
    for (HTREEITEM h = from != NULL ? from : Ctrl().GetRootItem(); h != NULL; h = Ctrl().GetNextSiblingItem(h)) {
        if (Text(h) == text)
            return h;
        HTREEITEM child = Ctrl().GetChildItem(h);
        // The recursion needs a real child: NULL would mean the root again, and the search would
        // never end.
        if (child != NULL) {
            HTREEITEM found = Find(text, child);
            if (found != NULL)
                return found;
        }
    }
    return NULL;
}

std::wstring TreeFixture::Text(HTREEITEM hItem)
{
    CString text;
    Ctrl().GetItemText(hItem, text);
    return text.GetString();
}

std::vector<std::wstring> TreeFixture::Children(HTREEITEM hItem)
{
    std::vector<std::wstring> texts;
    for (HTREEITEM h = Ctrl().GetChildItem(hItem); h != NULL; h = Ctrl().GetNextSiblingItem(h))
        texts.push_back(Text(h));
    return texts;
}

int TreeFixture::Image(HTREEITEM hItem)
{
    TVITEMW item = {};
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    item.hItem = hItem;
    ::SendMessageW(Ctrl(), TVM_GETITEMW, 0, (LPARAM)&item);
    return item.iImage == I_IMAGECALLBACK ? -1 : item.iImage;
}

} // namespace sitetree
