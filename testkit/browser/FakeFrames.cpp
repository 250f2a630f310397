// The frames of a page the fake control loads: each loads its own src with its own events, and a
// target that names a frame loads that frame alone.
#include "FakeWebBrowser.h"

#include "FakeComObject.h"
#include "FakeFixtures.h"
#include "FakeFrameBrowser.h"
#include "FakeHtmlDocument.h"
#include "FakeHtmlParts.h"

namespace testkit {

namespace {

// Takes no reference: the caller must keep the object alive until the event has been fired.
VARIANTARG DispArg(IDispatch* p)
{
    VARIANTARG v;
    ::VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = p;
    return v;
}

// Points at the caller's VARIANT, which must outlive the event; a sink that writes through it
// changes that variable.
VARIANTARG RefArg(VARIANT* p)
{
    VARIANTARG v;
    ::VariantInit(&v);
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = p;
    return v;
}

bool IsHttpAddress(const std::wstring& url)
{
    return ::_wcsnicmp(url.c_str(), L"http://", 7) == 0 || ::_wcsnicmp(url.c_str(), L"https://", 8) == 0;
}

// The downcast holds because StartFramesOf, which fills m_frameBrowsers, puts in nothing but
// CFakeFrameBrowser objects.
CFakeFrameBrowser* FrameOf(const CComPtr<IWebBrowser2>& browser)
{
    return static_cast<CFakeFrameBrowser*>(browser.p);
}

} // namespace

// ------------------------------------------------------------------------------------------ control side

void CFakeWebBrowser::ForgetFrames()
{
    // A client may still hold a frame's browser after the list lets go of it. With no owner, its
    // Navigate2 and get_Application answer E_FAIL instead of reaching for the control.
    for (auto& frame : m_frameBrowsers) FrameOf(frame)->m_owner = nullptr;
    m_frameBrowsers.clear();
}

CComPtr<IWebBrowser2> CFakeWebBrowser::FrameBrowser(size_t index) const
{
    return index < m_frameBrowsers.size() ? m_frameBrowsers[index] : CComPtr<IWebBrowser2>();
}

int CFakeWebBrowser::FrameNamed(const std::wstring& name) const
{
    // The first match in creation order wins. Frames that are gone keep their place in the list,
    // so the owner test is what skips them, and an empty name finds nothing.
    for (size_t i = 0; i < m_frameBrowsers.size(); i++)
    {
        CFakeFrameBrowser* frame = FrameOf(m_frameBrowsers[i]);
        if (!name.empty() && frame->m_owner != nullptr && frame->m_name == name) return static_cast<int>(i);
    }
    return -1;
}

int CFakeWebBrowser::FrameIndexOf(CFakeHtmlDocument* doc) const
{
    for (size_t i = 0; i < m_frameBrowsers.size(); i++)
    {
        CFakeFrameBrowser* frame = FrameOf(m_frameBrowsers[i]);
        if (frame->m_owner != nullptr && doc != nullptr && CFakeHtmlDocument::Of(frame->m_spDocument) == doc)
            return static_cast<int>(i);
    }
    return -1;
}

// The document that holds the frame: the control's page or the page of the frame above it.
CFakeHtmlDocument* CFakeWebBrowser::FrameParent(size_t index) const
{
    if (index >= m_frameBrowsers.size()) return nullptr;
    CFakeFrameBrowser* frame = FrameOf(m_frameBrowsers[index]);
    if (frame->m_owner == nullptr) return nullptr;
    // A parent of -1 stands for the control's own page; other values are a number in
    // m_frameBrowsers.
    if (frame->m_parent < 0) return CFakeHtmlDocument::Of(m_spDocument);
    if (static_cast<size_t>(frame->m_parent) >= m_frameBrowsers.size()) return nullptr;
    return CFakeHtmlDocument::Of(FrameOf(m_frameBrowsers[frame->m_parent])->m_spDocument);
}

// The frame's page goes: the frames inside it go with it (their numbers stay taken).
void CFakeWebBrowser::ForgetFramesInside(size_t index)
{
    // Works depth first and removes nothing, so numbers captured by queued steps still mean the
    // same frame. With frame 1 inside 0 and frame 2 inside 1, a call for 0 disowns 2, then 1, and
    // leaves 0 itself alone.
    for (size_t i = 0; i < m_frameBrowsers.size(); i++)
    {
        CFakeFrameBrowser* frame = FrameOf(m_frameBrowsers[i]);
        if (frame->m_owner != nullptr && frame->m_parent == static_cast<int>(index))
        {
            ForgetFramesInside(i);
            frame->m_owner = nullptr;
        }
    }
}

// The page has arrived: its frames' loads come next, ahead of the rest of the page's load.
void CFakeWebBrowser::StartFrames(Kind kind) { StartFramesOf(CFakeHtmlDocument::Of(m_spDocument), -1, kind != Reload); }

// The frames of a document (the page's, or a frame's page) load before whatever was queued next.
void CFakeWebBrowser::StartFramesOf(CFakeHtmlDocument* page, int parentFrame, bool events)
{
    if (page == nullptr) return;
    // Steps are gathered here and put in front as one block. For a page with frames A and B the
    // order is A fetch, A loaded, B fetch, B loaded, then the older steps. If A's page holds C,
    // A's fetch puts C's pair ahead of "A loaded", so inner frames complete before the frame
    // around them.
    std::vector<std::function<void()>> steps;
    for (HtmlNode* node : page->m_tree->AllElements())
    {
        if (node->tag != L"FRAME" && node->tag != L"IFRAME") continue;
        // The index counts frames across the whole control, the slot only within this page: if two
        // frames exist already, the first one of a new inner page gets index 2 and slot 0.
        const size_t index = m_frameBrowsers.size();
        CComPtr<IUnknown> keeper;
        auto* frame = CFakeComObject<CFakeFrameBrowser>::New(m_log, keeper);
        frame->m_owner = this;
        frame->m_index = index;
        frame->m_parent = parentFrame;
        frame->m_slot = page->m_frames.size();
        const std::wstring* name = node->Attribute(L"name");
        // The id stands in only when there is no name attribute at all; an empty name stays empty
        // and can't be targeted.
        frame->m_name = name != nullptr ? *name : node->Id();
        m_frameBrowsers.push_back(CComPtr<IWebBrowser2>(static_cast<IWebBrowser2*>(frame)));
        // Until its own page arrives a frame shows an empty one.
        CComPtr<IHTMLDocument2> blank = CFakeHtmlDocument::FromFixture(L"", L"about:blank", m_log);
        CFakeHtmlDocument::Of(blank)->m_spParent = static_cast<IHTMLDocument2*>(page);
        // The blank goes into the page's list at the slot noted above, so this push must stay
        // paired with m_slot. The frame's own m_spDocument stays null until FrameArrive.
        page->m_frames.push_back(blank);
        // A throwaway node carries the src as an href, so the link helper can resolve it against
        // the page's tree.
        HtmlNode probe;
        const std::wstring* src = node->Attribute(L"src");
        probe.attributes.emplace_back(L"href", src != nullptr ? *src : L"about:blank");
        Request r;
        r.url = FakeAbsoluteHref(page->m_tree, &probe);
        r.target = frame->m_name;
        steps.push_back([this, index, r, events] {
            // The step holds a number, not a pointer, as the page may have been replaced before it
            // runs; a frame that is gone is skipped without events.
            if (index >= m_frameBrowsers.size() || FrameOf(m_frameBrowsers[index])->m_owner == nullptr) return;
            if (events && FireBeforeNavigate2(r, m_frameBrowsers[index]) != VARIANT_FALSE)
            {
                Log(L"navigation cancelled " + r.url);
                // FrameLoaded still runs after a cancel, but finds m_arrived false and fires
                // nothing.
                return;
            }
            FetchFrame(index, r, events);
        });
        steps.push_back([this, index, events] { FrameLoaded(index, events); });
    }
    m_steps.insert(m_steps.begin(), steps.begin(), steps.end());
    PostNextStep();
}

// The frame's page from where its address says: fixtures, files and about: at once, HTTP from a
// worker while the later steps wait.
void CFakeWebBrowser::FetchFrame(size_t index, const Request& r, bool events)
{
    // A registered page wins over the network, even for an HTTP address.
    if (IsHttpAddress(r.url) && !CFakeFixtures::Find(r.url, nullptr))
        StartFrameFetch(index, r, events);
    else
        FrameArrive(index, r.url, PageSource(r.url), events);
}

// The frame's page is here: its document takes the frame's place, and its own frames load next.
void CFakeWebBrowser::FrameArrive(size_t index, const std::wstring& url, const std::wstring& html, bool events)
{
    CFakeHtmlDocument* page = FrameParent(index);
    // The frame or the page around it went while the text was on its way, so the late page is
    // dropped.
    if (page == nullptr) return;
    // Holds the frame through the events below, whose handlers may make the control forget its
    // frames.
    CComPtr<IWebBrowser2> frameBrowser = m_frameBrowsers[index];
    CFakeFrameBrowser* frame = FrameOf(frameBrowser);
    if (frame->m_slot >= page->m_frames.size()) return;
    UnloadPage(CFakeHtmlDocument::Of(frame->m_spDocument));
    // Must come before StartFramesOf: the new page's frames carry this same parent number and
    // would be disowned with the old ones.
    ForgetFramesInside(index);
    NoteLoadedDocument(url);
    CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(html, url, m_log);
    CFakeHtmlDocument* fake = CFakeHtmlDocument::Of(doc);
    fake->m_spParent = static_cast<IHTMLDocument2*>(page);
    fake->m_hwndWindow = m_hwndServer;
    // The parent's list and the frame's browser each hold the document, so both must change
    // together.
    page->m_frames[frame->m_slot] = doc;
    frame->m_spDocument = doc;
    frame->m_url = url;
    frame->m_arrived = true;
    if (events)
    {
        CComVariant address(url.c_str());
        Fire(DISPID_NAVIGATECOMPLETE2, L"NavigateComplete2", {DispArg(frameBrowser), RefArg(&address)});
    }
    // Queues the inner frames ahead of this frame's own FrameLoaded. The local doc keeps the page
    // alive up to here, whatever a NavigateComplete2 handler did.
    StartFramesOf(fake, static_cast<int>(index), events);
}

void CFakeWebBrowser::FrameLoaded(size_t index, bool events)
{
    if (index >= m_frameBrowsers.size()) return;
    CComPtr<IWebBrowser2> frameBrowser = m_frameBrowsers[index];
    CFakeFrameBrowser* frame = FrameOf(frameBrowser);
    // Cancelled, failed without a page, or gone with the page above it: nothing completes.
    if (frame->m_owner == nullptr || !frame->m_arrived || frame->m_spDocument == NULL) return;
    // Each arrival pays for one completion. Without this reset, a later load that brings no page
    // would complete again with the old document.
    frame->m_arrived = false;
    LoadedPage(CFakeHtmlDocument::Of(frame->m_spDocument));
    if (events)
    {
        CComVariant address(frame->m_url.c_str());
        Fire(DISPID_DOCUMENTCOMPLETE, L"DocumentComplete", {DispArg(frameBrowser), RefArg(&address)});
    }
}

// One frame alone: its BeforeNavigate2 inside the call, the rest from the control's messages.
HRESULT CFakeWebBrowser::NavigateFrame(size_t index, const std::wstring& url, LONG flags)
{
    Request r;
    r.url = url;
    r.flags = flags;
    return NavigateFrameWith(index, r);
}

// Shared end of a single-frame navigation. A sink's cancel still returns S_OK, with nothing
// queued, so the caller learns of it from the log or the missing events.
HRESULT CFakeWebBrowser::NavigateFrameWith(size_t index, Request r)
{
    if (index >= m_frameBrowsers.size()) return E_INVALIDARG;
    CComPtr<IWebBrowser2> frameBrowser = m_frameBrowsers[index];
    CFakeFrameBrowser* frame = FrameOf(frameBrowser);
    if (frame->m_owner == nullptr) return E_FAIL;
    // Whatever target the request carried gives way to the frame's own name.
    r.target = frame->m_name;
    if (FireBeforeNavigate2(r, frameBrowser) != VARIANT_FALSE)
    {
        Log(L"navigation cancelled " + r.url);
        return S_OK;
    }
    // Fetch and completion are separate steps so that frames of the new page can be queued between
    // them.
    Queue([this, index, r] { FetchFrame(index, r, true); });
    Queue([this, index] { FrameLoaded(index, true); });
    return S_OK;
}

// ------------------------------------------------------------------------------------------ frame side

STDMETHODIMP CFakeFrameBrowser::Navigate(BSTR URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData,
                                         VARIANT* Headers)
{
    CComVariant url(URL);
    return Navigate2(&url, Flags, TargetFrameName, PostData, Headers);
}

STDMETHODIMP CFakeFrameBrowser::Navigate2(VARIANT* URL, VARIANT* Flags, VARIANT*, VARIANT* PostData, VARIANT* Headers)
{
    CComVariant url;
    // The conversion works on a local copy, so the caller's variant stays as it was. An address
    // that can't become text is refused before anything is logged.
    if (URL == NULL || FAILED(url.ChangeType(VT_BSTR, URL))) return E_INVALIDARG;
    Log(L"IWebBrowser2.Navigate2 " + std::wstring(url.bstrVal ? url.bstrVal : L"") + L" frame=" +
        std::to_wstring(m_index));
    // The call is logged even when the control has gone and it can do nothing.
    if (m_owner == nullptr) return E_FAIL;
    return m_owner->NavigateFrameFrom(m_index, URL, Flags, PostData, Headers);
}

STDMETHODIMP CFakeFrameBrowser::get_Document(IDispatch** ppDisp)
{
    Log(L"IWebBrowser2.get_Document frame=" + std::to_wstring(m_index));
    if (ppDisp == NULL) return E_POINTER;
    // Before the first page arrives this gives S_OK with a null document, so callers must test the
    // pointer as well.
    return m_spDocument.CopyTo(ppDisp);
}

STDMETHODIMP CFakeFrameBrowser::get_LocationURL(BSTR* LocationURL)
{
    if (LocationURL == NULL) return E_POINTER;
    *LocationURL = ::SysAllocString(m_url.c_str());
    return S_OK;
}

STDMETHODIMP CFakeFrameBrowser::get_LocationName(BSTR* LocationName)
{
    if (LocationName == NULL) return E_POINTER;
    CComBSTR title;
    CComQIPtr<IHTMLDocument2> spDoc(m_spDocument);
    // A page with no title, or no page yet, is named by its address.
    if (spDoc != NULL) spDoc->get_title(&title);
    *LocationName = ::SysAllocString(title.Length() > 0 ? title.m_str : m_url.c_str());
    return S_OK;
}

STDMETHODIMP CFakeFrameBrowser::get_Application(IDispatch** ppDisp)
{
    if (ppDisp == NULL) return E_POINTER;
    *ppDisp = NULL;
    // The caller gets the control's IDispatch with its own reference, or null and E_FAIL once the
    // owner is cleared.
    return m_owner != nullptr ? static_cast<IWebBrowser2*>(m_owner)->QueryInterface(IID_IDispatch, (void**)ppDisp)
                              : E_FAIL;
}

STDMETHODIMP CFakeFrameBrowser::get_Parent(IDispatch** ppDisp) { return get_Application(ppDisp); }

STDMETHODIMP CFakeFrameBrowser::get_TopLevelContainer(VARIANT_BOOL* pBool)
{
    if (pBool == NULL) return E_POINTER;
    *pBool = VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CFakeFrameBrowser::get_ReadyState(READYSTATE* plReadyState)
{
    // Follows the document alone: complete as soon as FrameArrive sets it, so already during
    // NavigateComplete2 and before DocumentComplete.
    if (plReadyState == NULL) return E_POINTER;
    *plReadyState = m_spDocument != NULL ? READYSTATE_COMPLETE : READYSTATE_LOADING;
    return S_OK;
}

STDMETHODIMP CFakeFrameBrowser::get_Busy(VARIANT_BOOL* pBool)
{
    if (pBool == NULL) return E_POINTER;
    *pBool = VARIANT_FALSE;
    return S_OK;
}

} // namespace testkit
