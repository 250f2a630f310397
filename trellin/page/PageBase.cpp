/*
 * Loads and refreshes a page on a worker thread and hands the window finished scenes and marquee
 * items. StartRefresh starts RefreshThreadProc, which has LoadDocument take scenes from the cache
 * or download them through the virtual Refresh, then turn them into items with ConfigureItem.
 * Results are built aside and swapped in under the page lock, and a posted message tells the owner
 * window. StopRefresh clears m_bRunning and waits, which must happen before the page's members go.
 * LoadCommon and SaveCommon carry the settings between XML and the page, for page documents and
 * cache files alike.
 */
#include "PageBase.h"
#include "Cache.h"
#include "Category.h"
#include "PageInfo.h"
#include "XmlHelpers.h"
#include "XmlSource.h"

#include <WebColorTable.h>
#include <atlbase.h>
#include <process.h>
#include <stdio.h>
#include <wininet.h>
#include <vector>

namespace tolmarch {
namespace trellin {

using marqueewnd::CMarqueeItem;
using marqueewnd::CMarqueeItemList;

namespace {

// A COLORREF holds its colour in the low 24 bits, so a value with the top byte filled cannot clash
// with a real colour. IsSet tests that byte: 0x0000FF is set, 0xFFFFFFFF is not.
const COLORREF kUnset = (COLORREF)-1;

bool IsSet(COLORREF cr)
{
    return (cr & 0xFF000000) == 0;
}

CString FormatColor(COLORREF cr)
{
    // Zeroed, so the text is terminated even if nothing gets written.
    wchar_t buffer[16] = {};
    DWORD cch = 16;
    CWebColorTable::FormatColor(cr, buffer, &cch, FALSE);
    return CString(buffer);
}

CString Decimal(int n)
{
    wchar_t buffer[16];
    swprintf(buffer, 16, L"%d", n);
    return buffer;
}

// A negative number comes out as its unsigned value: -2 becomes "4294967294".
CString Unsigned(int n)
{
    wchar_t buffer[16];
    swprintf(buffer, 16, L"%u", (unsigned)n);
    return buffer;
}

// One value for each scroll level from 1 to 5, found at index level - 1. The three tables below
// are for paused left, upward and flowing left movement; within each the values fall as the level
// rises.
struct Speeds
{
    double level[5];
};

const Speeds kPauseLeft = {{0.8, 0.7, 0.6, 0.4, 0.2}};
const Speeds kUp = {{0.028, 0.02, 0.012, 0.008, 0.004}};
const Speeds kFlowsLeft = {{0.16, 0.107, 0.055, 0.038, 0.02}};

// A keyword of a page attribute and the value it stands for; case does not matter.
struct Keyword
{
    LPCWSTR name;
    int value;
};

// The value is left untouched when no keyword matches. The setters pass their member directly and
// rely on this: an unknown word in a document keeps the earlier setting.
template <size_t N>
bool FindKeyword(LPCWSTR psz, const Keyword (&table)[N], int* pValue)
{
    for (const Keyword& keyword : table) {
        if (_wcsicmp(psz, keyword.name) == 0) {
            *pValue = keyword.value;
            return true;
        }
    }
    return false;
}

} // namespace

// SaveCommon leaves out a refresh of 0, unset colours, zero title widths and a title limit of 20.
// A new page that loads such a document gets these values from here, so a changed default has to
// be changed there too.
CPageBase::CPageBase()
    : m_pOwner(NULL), m_nRefresh(0), m_nMethod(MethodFlows), m_nDirection(DirectionLeft), m_crBg(kUnset),
      m_crFg(kUnset), m_nSeam(0), m_nPauseTime(3500), m_nTitleMinWidth(0), m_nTitleMaxWidth(0), m_nTitleMaxChar(20),
      m_pCategory(NULL), m_pItems(std::make_shared<CMarqueeItemList>()), m_nInterval(32), m_hThread(NULL),
      m_dwThreadId(0), m_bRunning(FALSE), m_nPumpInterval(100), m_pbWatched(NULL),
      m_bSourcesDownloaded(false)
{
    ::InitializeCriticalSection(&m_lock);
}

// A copy starts with its own lock, no worker, no owner, no file name and an empty item list.
// Leaving out the file name matters: the destructor may delete that file, which still belongs to
// the source.
CPageBase::CPageBase(const CPageBase& source)
    : m_pOwner(NULL), m_nRefresh(0), m_nMethod(MethodFlows), m_nDirection(DirectionLeft), m_crBg(kUnset),
      m_crFg(kUnset), m_nSeam(0), m_nPauseTime(3500), m_nTitleMinWidth(0), m_nTitleMaxWidth(0), m_nTitleMaxChar(20),
      m_pCategory(NULL), m_pItems(std::make_shared<CMarqueeItemList>()), m_nInterval(32), m_hThread(NULL),
      m_dwThreadId(0), m_bRunning(FALSE), m_nPumpInterval(100), m_pbWatched(NULL),
      m_bSourcesDownloaded(false)
{
    ::InitializeCriticalSection(&m_lock);
    CopyFields(source);
}

void CPageBase::CopyFields(const CPageBase& source)
{
    {
        // Copied aside, then swapped in: a failed copy leaves this page as it was.
        SceneList sources, scenes;
        {
            // The source's lock is released before this page's is taken. As the two are never held
            // together, two pages copied into each other on different threads cannot deadlock.
            const CPageLock lock = source.Guard();
            sources = source.m_sources;
            scenes = source.m_scenes;
        }
        const CPageLock lock = Guard();
        m_sources.swap(sources);
        m_scenes.swap(scenes);
    }
    m_nRefresh = source.m_nRefresh;
    m_nMethod = source.m_nMethod;
    m_nDirection = source.m_nDirection;
    m_strBackground = source.m_strBackground;
    m_crBg = source.m_crBg;
    m_crFg = source.m_crFg;
    m_defaultGroup = source.m_defaultGroup;
    m_outGroup = source.m_outGroup;
    m_titleGroup = source.m_titleGroup;
    for (int i = 0; i < 3; ++i)
        m_replyGroups[i] = source.m_replyGroups[i];
    m_strLinkTarget = source.m_strLinkTarget;
    m_strBaseURL = source.m_strBaseURL;
    m_nSeam = source.m_nSeam;
    m_nPauseTime = source.m_nPauseTime;
    m_nTitleMinWidth = source.m_nTitleMinWidth;
    m_nTitleMaxWidth = source.m_nTitleMaxWidth;
    m_nTitleMaxChar = source.m_nTitleMaxChar;
    m_pCategory = source.m_pCategory;
    m_nInterval = source.m_nInterval;
    m_nPumpInterval = source.m_nPumpInterval;
    m_bSourcesDownloaded = source.m_bSourcesDownloaded;
}

void CPageBase::AdoptDocument(CPageBase& fresh, bool bSources)
{
    // The fresh page is the worker's own: its lists move in, nothing is copied under the lock.
    const CPageLock lock = Guard();
    if (bSources)
    {
        // After the swap the fresh page holds the old sources, which are freed when the caller
        // lets it go, outside the lock. With bSources FALSE the page keeps its sources and takes
        // only settings and filters.
        m_sources.swap(fresh.m_sources);
        m_bSourcesDownloaded = true;
    }
    CopySettings(*this, fresh);
    m_defaultGroup = fresh.m_defaultGroup;
    m_outGroup = fresh.m_outGroup;
    m_titleGroup = fresh.m_titleGroup;
    // The groups were replaced whole: no reply's filter is left in them to be taken out.
    for (CFilterGroup& group : m_replyGroups)
        group.Clear();
}

// Takes no lock itself; callers hold the lock of the page that other threads can see. Filter
// groups, base address, category and intervals are not part of the settings copied here. A new
// page setting that a document may carry must be added here as well as in CopyFields.
void CPageBase::CopySettings(CPageBase& target, const CPageBase& source)
{
    target.m_nRefresh = source.m_nRefresh;
    target.m_nMethod = source.m_nMethod;
    target.m_nDirection = source.m_nDirection;
    target.m_strBackground = source.m_strBackground;
    target.m_crBg = source.m_crBg;
    target.m_crFg = source.m_crFg;
    target.m_strLinkTarget = source.m_strLinkTarget;
    target.m_nSeam = source.m_nSeam;
    target.m_nPauseTime = source.m_nPauseTime;
    target.m_nTitleMinWidth = source.m_nTitleMinWidth;
    target.m_nTitleMaxWidth = source.m_nTitleMaxWidth;
    target.m_nTitleMaxChar = source.m_nTitleMaxChar;
}

// Gives the reply the page's present settings before it is read. LoadCommon changes just the
// attributes it finds, so whatever the reply does not mention still has the page's value when
// AdoptReply copies all the settings back.
void CPageBase::PrepareReply(CPageBase& reply) const
{
    const CPageLock lock = Guard();
    CopySettings(reply, *this);
}

void CPageBase::AdoptReply(const CPageBase& reply, CPageBase& gathered)
{
    {
        const CPageLock lock = Guard();
        CopySettings(*this, reply);
    }
    // The gathered page is the refresh's own: no lock for it.
    const CFilterGroup* from[] = {&reply.m_defaultGroup, &reply.m_outGroup, &reply.m_titleGroup};
    CFilterGroup* to[] = {&gathered.m_defaultGroup, &gathered.m_outGroup, &gathered.m_titleGroup};
    // Filters are collected without repeats and up to 64 per group, so several replies that carry
    // the same filter add it once.
    for (int i = 0; i < 3; ++i)
        for (const CFilter& filter : *from[i])
            if (to[i]->GetCount() < (int)CFilterGroup::MaxFilters && !to[i]->Contains(filter))
                to[i]->Add(filter);
}

// Replaces the filters of the last refresh by those just gathered. Say the page has [A, B], B came
// from the last reply, and [C, A] was gathered: B is removed, C is added, and A is skipped as
// already present. The page ends with [A, C] and m_replyGroups with [C], so the next refresh takes
// out C but not the page's own A.
void CPageBase::TakeReplyFilters(const CPageBase& gathered)
{
    // Built aside, then swapped in under the lock: the window never walks a group half changed.
    const CFilterGroup* from[] = {&gathered.m_defaultGroup, &gathered.m_outGroup, &gathered.m_titleGroup};
    CFilterGroup* to[] = {&m_defaultGroup, &m_outGroup, &m_titleGroup};
    CFilterGroup groups[3], added[3];
    {
        const CPageLock lock = Guard();
        for (int i = 0; i < 3; ++i)
            groups[i] = *to[i];
    }
    for (int i = 0; i < 3; ++i)
    {
        // The last refresh's reply filters go; the page's own stay in front.
        for (const CFilter& filter : m_replyGroups[i])
            groups[i].Remove(filter);
        for (const CFilter& filter : *from[i])
        {
            if (groups[i].GetCount() >= (int)CFilterGroup::MaxFilters)
                break;
            if (!groups[i].Contains(filter))
            {
                groups[i].Add(filter);
                added[i].Add(filter);
            }
        }
    }
    const CPageLock lock = Guard();
    for (int i = 0; i < 3; ++i)
    {
        // Targets are kept as the page has them.
        groups[i].SetTarget(to[i]->GetTarget());
        *to[i] = groups[i];
        m_replyGroups[i] = added[i];
    }
}

// Unlike the copy constructor this also takes the owner, the file name, the error text and the
// built items. The item list is copied in depth, so the two pages do not share one.
CPageBase& CPageBase::operator=(const CPageBase& source)
{
    if (this == &source)
        return *this;
    CopyFields(source);
    m_strFileName = source.m_strFileName;
    m_pOwner = source.m_pOwner;
    std::shared_ptr<CMarqueeItemList> pItems = std::make_shared<CMarqueeItemList>();
    CString strErrorText;
    {
        const CPageLock lock = source.Guard();
        *pItems = *source.m_pItems;
        strErrorText = source.m_strErrorText;
    }
    const CPageLock lock = Guard();
    m_pItems.swap(pItems);
    m_strErrorText = strErrorText;
    return *this;
}

// By now the members of a derived class are gone, so derived classes with members the worker uses
// must call StopRefresh in their own destructor. The owner is still asked for its cache here and
// so must outlive the page. A file is deleted unless owner, cache and category are all present,
// since a cached file has to stay for the next load.
CPageBase::~CPageBase()
{
    StopRefresh();
    const bool bCached = m_pOwner && m_pOwner->GetCache() && m_pCategory;
    if (!m_strFileName.IsEmpty() && !bCached && ::GetFileAttributesW(m_strFileName) != INVALID_FILE_ATTRIBUTES)
        ::DeleteFileW(m_strFileName);
    ::DeleteCriticalSection(&m_lock);
}

BOOL CPageBase::SetFileName(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_strFileName = psz;
    return TRUE;
}

BOOL CPageBase::SetRefresh(int n)
{
    // Both -1 and 0 end as 0, for which GetRefreshDelay returns no delay.
    m_nRefresh = n == -1 ? 0 : n;
    return TRUE;
}

DWORD CPageBase::GetRefreshDelay() const
{
    // The attribute is read as a signed number; a negative one stands for the unsigned value
    // it was written as. Either way the timer never goes beyond a day nor wraps to a short one.
    const __int64 nSeconds = m_nRefresh < 0 ? (__int64)(unsigned)m_nRefresh : (__int64)m_nRefresh;
    if (nSeconds == 0)
        return 0;
    // A refresh of 30 gives 30000 milliseconds; -2 counts as 4294967294 and is cut to MaxRefresh.
    // The product is formed in 64 bits and narrowed only after the limit.
    return (DWORD)((nSeconds < MaxRefresh ? nSeconds : (__int64)MaxRefresh) * 1000);
}

BOOL CPageBase::SetMethod(int n)
{
    m_nMethod = n;
    return TRUE;
}

// FALSE for null or an unknown word, with the method unchanged. SetDirection and SetSeam behave
// the same way for text, while the overloads for numbers store the value unchecked.
BOOL CPageBase::SetMethod(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    static const Keyword kMethods[] = {{L"pause", MethodPause}, {L"flows", MethodFlows}, {L"none", MethodNone}};
    return FindKeyword(psz, kMethods, &m_nMethod) ? TRUE : FALSE;
}

BOOL CPageBase::SetDirection(int n)
{
    m_nDirection = n;
    return TRUE;
}

BOOL CPageBase::SetDirection(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    static const Keyword kDirections[] = {{L"left", DirectionLeft}, {L"up", DirectionUp}};
    return FindKeyword(psz, kDirections, &m_nDirection) ? TRUE : FALSE;
}

BOOL CPageBase::SetSeam(int n)
{
    m_nSeam = n;
    return TRUE;
}

BOOL CPageBase::SetSeam(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    // The writer says "endless" for 1; older documents said "less".
    static const Keyword kSeams[] = {{L"break", 0}, {L"endless", 1}, {L"less", 1}};
    return FindKeyword(psz, kSeams, &m_nSeam) ? TRUE : FALSE;
}

BOOL CPageBase::SetBackground(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_strBackground = psz;
    return TRUE;
}

CString CPageBase::GetBgColorText() const
{
    return IsSet(m_crBg) ? CWebColorTable::ColorToString(m_crBg, TRUE) : CString();
}

CString CPageBase::GetFgColorText() const
{
    return IsSet(m_crFg) ? CWebColorTable::ColorToString(m_crFg, TRUE) : CString();
}

BOOL CPageBase::SetBgColorText(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_crBg = CWebColorTable::GetColor(psz);
    return TRUE;
}

BOOL CPageBase::SetFgColorText(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_crFg = CWebColorTable::GetColor(psz);
    return TRUE;
}

BOOL CPageBase::SetLinkTarget(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_strLinkTarget = psz;
    return TRUE;
}

BOOL CPageBase::SetBaseURL(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_strBaseURL = psz;
    return TRUE;
}

// Names compare with case; null, "in" and unknown names lead to the default group, so the result
// is never null. It points into the page and no lock is held for the caller.
CFilterGroup* CPageBase::GetFilterGroup(LPCWSTR pszTarget)
{
    const CString strTarget = pszTarget ? pszTarget : L"";
    if (strTarget == L"title")
        return &m_titleGroup;
    if (strTarget == L"out")
        return &m_outGroup;
    return &m_defaultGroup;
}

BOOL CPageBase::SetFilterGroup(LPCWSTR pszTarget, const CFilterGroup& group)
{
    *GetFilterGroup(pszTarget) = group;
    return TRUE;
}

CString CPageBase::GetErrorText() const
{
    const CPageLock lock = Guard();
    return m_strErrorText;
}

// The caller shares ownership, so a list being drawn stays alive when the worker swaps in another
// one. A published list is not changed afterwards; the window sees new items when it asks again.
std::shared_ptr<const CMarqueeItemList> CPageBase::ShareMarqueeItems() const
{
    const CPageLock lock = Guard();
    return m_pItems;
}

BOOL CPageBase::AddSource(const CScene& scene)
{
    m_sources.push_back(scene);
    return TRUE;
}

BOOL CPageBase::InsertSource(int nIndex, const CScene& scene)
{
    // The index just past the end is allowed and appends: with 3 sources, 0 to 3 are valid here
    // but only 0 to 2 in RemoveSource.
    if (nIndex < 0 || nIndex > (int)m_sources.size())
        return FALSE;
    SceneList::iterator it = m_sources.begin();
    std::advance(it, nIndex);
    m_sources.insert(it, scene);
    return TRUE;
}

BOOL CPageBase::RemoveSource(int nIndex)
{
    if (nIndex < 0 || nIndex >= (int)m_sources.size())
        return FALSE;
    SceneList::iterator it = m_sources.begin();
    std::advance(it, nIndex);
    m_sources.erase(it);
    return TRUE;
}

BOOL CPageBase::ClearSources()
{
    m_sources.clear();
    return TRUE;
}

CScene CPageBase::GetSource(int nIndex) const
{
    if (nIndex < 0 || nIndex >= (int)m_sources.size())
        return CScene();
    SceneList::const_iterator it = m_sources.begin();
    std::advance(it, nIndex);
    return *it;
}

int CPageBase::GetSceneCount() const
{
    const CPageLock lock = Guard();
    return (int)m_scenes.size();
}

// Returns a copy, because the worker may replace the whole list as soon as the lock is released.
// An index out of range gives a default scene.
CScene CPageBase::GetScene(int nIndex) const
{
    const CPageLock lock = Guard();
    if (nIndex < 0 || nIndex >= (int)m_scenes.size())
        return CScene();
    SceneList::const_iterator it = m_scenes.begin();
    std::advance(it, nIndex);
    return *it;
}

BOOL CPageBase::ClearScenes()
{
    // The old lists are let go after the lock.
    SceneList scenes;
    std::shared_ptr<CMarqueeItemList> pItems = std::make_shared<CMarqueeItemList>();
    {
        const CPageLock lock = Guard();
        m_strErrorText.Empty();
        m_scenes.swap(scenes);
        m_pItems.swap(pItems);
    }
    return TRUE;
}

// Reads the settings given as child elements and not as attributes. Just "pause" and "flows" are
// known here, in exact case; other text leaves the method alone.
void CPageBase::LoadTimingElements(IXMLDOMElement* pElement)
{
    IXMLDOMElementPtr child = xml::FirstChild(pElement, L"refresh-time");
    if (child)
        SetRefresh(xml::ToInt(xml::Text(child)));
    child = xml::FirstChild(pElement, L"scrollmethod");
    if (child)
    {
        const CString strMethod = xml::Text(child);
        if (strMethod == L"pause")
            SetMethod(MethodPause);
        else if (strMethod == L"flows")
            SetMethod(MethodFlows);
    }
}

// Attributes that are absent leave their setting as it is, so a document can be laid over earlier
// values. Filters are added to the groups and do not replace them, which is why reloads go through
// a fresh page. After an exception the settings read up to that point remain.
BOOL CPageBase::LoadCommon(IXMLDOMElement* pElement)
{
    if (!pElement)
        return FALSE;
    try
    {
        CString v;
        if (xml::GetAttribute(pElement, L"method", v))
            SetMethod(v);
        if (xml::GetAttribute(pElement, L"refresh", v))
            SetRefresh(xml::ToInt(v));
        if (xml::GetAttribute(pElement, L"bgcolor", v))
            SetBgColorText(v);
        if (xml::GetAttribute(pElement, L"fgcolor", v))
            SetFgColorText(v);
        if (xml::GetAttribute(pElement, L"background", v))
            m_strBackground = v;
        if (xml::GetAttribute(pElement, L"linktarget", v))
        {
            // The frames a link names itself are those the window would use anyway.
            if (v.CompareNoCase(L"_self") == 0 || v.CompareNoCase(L"_top") == 0 || v.CompareNoCase(L"_parent") == 0)
                v.Empty();
            m_strLinkTarget = v;
        }
        IXMLDOMNodeListPtr children = IXMLDOMElementPtr(pElement)->GetchildNodes();
        const long count = children->Getlength();
        for (long i = 0; i < count; ++i)
        {
            IXMLDOMNodePtr child = children->Getitem(i);
            if (!child || child->GetnodeType() != NODE_ELEMENT || xml::Name(child) != L"filter")
                continue;
            IXMLDOMElementPtr filter(child);
            CString strTarget;
            xml::GetAttribute(filter, L"target", strTarget);
            // Targets other than "title" and "out", a missing one included, go to the default
            // group.
            GetFilterGroup(strTarget == L"title" || strTarget == L"out" ? strTarget.GetString() : L"")
                ->LoadFromXml(filter);
        }
        if (xml::GetAttribute(pElement, L"direction", v))
            SetDirection(v);
        if (xml::GetAttribute(pElement, L"seam", v))
            SetSeam(v);
        if (xml::GetAttribute(pElement, L"pauseTime", v))
            m_nPauseTime = xml::ToInt(v);
        if (xml::GetAttribute(pElement, L"titleMinWidth", v))
            m_nTitleMinWidth = xml::ToInt(v);
        if (xml::GetAttribute(pElement, L"titleMaxWidth", v))
            m_nTitleMaxWidth = xml::ToInt(v);
        if (xml::GetAttribute(pElement, L"titleMaxChar", v))
            m_nTitleMaxChar = xml::ToInt(v);
        return TRUE;
    }
    catch (const _com_error&)
    {
        return FALSE;
    }
}

// Method, direction, seam and pause time are written whatever their value; the rest is left out at
// its default. A method that is neither pause nor none is written as "flows", and a seam other
// than 1 as "break".
BOOL CPageBase::SaveCommon(IXMLDOMElement* pElement)
{
    if (!pElement)
        return FALSE;
    // A refresh may take a reply's settings and filters meanwhile: they are read under the lock.
    const CPageLock lock = Guard();
    try
    {
        IXMLDOMElementPtr element(pElement);
        element->setAttribute(_bstr_t(L"method"),
                              _variant_t(m_nMethod == MethodPause ? L"pause" : m_nMethod == MethodNone ? L"none" : L"flows"));
        if (m_nRefresh != 0)
            element->setAttribute(_bstr_t(L"refresh"), _variant_t(Unsigned(m_nRefresh)));
        if (IsSet(m_crBg))
            element->setAttribute(_bstr_t(L"bgcolor"), _variant_t(FormatColor(m_crBg)));
        if (IsSet(m_crFg))
            element->setAttribute(_bstr_t(L"fgcolor"), _variant_t(FormatColor(m_crFg)));
        if (!m_strBackground.IsEmpty())
            element->setAttribute(_bstr_t(L"background"), _variant_t(m_strBackground));
        if (!m_strLinkTarget.IsEmpty())
            element->setAttribute(_bstr_t(L"linktarget"), _variant_t(m_strLinkTarget));
        IXMLDOMDocumentPtr doc = element->GetownerDocument();
        CFilterGroup* groups[] = {&m_defaultGroup, &m_outGroup, &m_titleGroup};
        for (CFilterGroup* pGroup : groups)
            if (pGroup->GetCount() > 0)
                element->appendChild(pGroup->SaveToXml(doc, L"filter"));
        element->setAttribute(_bstr_t(L"direction"), _variant_t(m_nDirection == DirectionUp ? L"up" : L"left"));
        element->setAttribute(_bstr_t(L"seam"), _variant_t(m_nSeam == 1 ? L"endless" : L"break"));
        element->setAttribute(_bstr_t(L"pauseTime"), _variant_t(Unsigned(m_nPauseTime)));
        if (m_nTitleMinWidth != 0)
            element->setAttribute(_bstr_t(L"titleMinWidth"), _variant_t(Decimal(m_nTitleMinWidth)));
        if (m_nTitleMaxWidth != 0)
            element->setAttribute(_bstr_t(L"titleMaxWidth"), _variant_t(Decimal(m_nTitleMaxWidth)));
        if (m_nTitleMaxChar != 20)
            element->setAttribute(_bstr_t(L"titleMaxChar"), _variant_t(Decimal(m_nTitleMaxChar)));
        return TRUE;
    }
    catch (...)
    {
        return FALSE;
    }
}

// TRUE means the file was read, not that it had scenes: another root element gives TRUE and an
// empty list, so callers look at the list as well. A stop also returns TRUE, with the scenes read
// so far. Given a page, the settings on the root element are loaded into it.
BOOL CPageBase::LoadScenes(LPCWSTR pszFileName, SceneList& scenes, CPageBase* pPage)
{
    if (!pszFileName)
        return FALSE;
    try
    {
        IXMLDOMDocument* pDoc = NULL;
        if (FAILED(CXmlSource::CreateDocument(&pDoc)))
            return FALSE;
        // The FALSE tells the smart pointer to take over the existing reference and not add
        // another.
        IXMLDOMDocumentPtr doc(pDoc, false);
        // Compared with S_OK because S_FALSE passes the SUCCEEDED test, though MSXML uses it for a
        // load that failed.
        if (CXmlSource::LoadFile(doc, pszFileName, CXmlSource::RefuseDoctype) != S_OK)
            return FALSE;
        IXMLDOMElementPtr root = doc->GetdocumentElement();
        if (!root)
            return FALSE;
        if (pPage)
            pPage->LoadCommon(root);
        if (xml::Name(root) != L"scenes")
            return TRUE;
        // A page shows so many scenes at most: a longer file was not written by the page.
        for (IXMLDOMNodePtr node = root->GetfirstChild(); node && !IsFull(scenes); node = node->GetnextSibling())
        {
            if (node->GetnodeType() != NODE_ELEMENT || xml::Name(node) != L"scene")
                continue;
            CScene scene;
            if (scene.LoadFromXml(IXMLDOMElementPtr(node)))
                scenes.push_back(scene);
            if (pPage && pPage->IsStopping())
                break;
        }
        return TRUE;
    }
    catch (...)
    {
        return FALSE;
    }
}

// Counterpart of LoadScenes: with a page its settings go on the root element, where LoadScenes
// finds them again. The file is written once the whole tree is complete, so a failure while
// building it does not touch an existing file.
BOOL CPageBase::SaveScenes(LPCWSTR pszFileName, const SceneList& scenes, CPageBase* pPage)
{
    if (!pszFileName)
        return FALSE;
    try
    {
        IXMLDOMDocument* pDoc = NULL;
        if (FAILED(CXmlSource::CreateDocument(&pDoc)))
            return FALSE;
        IXMLDOMDocumentPtr doc(pDoc, false);
        // The declaration has to be the first node; its encoding decides how MSXML writes the
        // file.
        doc->appendChild(doc->createProcessingInstruction(L"xml", L"version=\"1.0\" encoding=\"utf-8\""));
        IXMLDOMElementPtr root = doc->createElement(L"scenes");
        if (pPage && !pPage->SaveCommon(root))
            return FALSE;
        for (const CScene& scene : scenes)
        {
            CScene copy(scene);
            root->appendChild(copy.SaveToXml(doc));
        }
        doc->appendChild(root);
        // raw_save returns its HRESULT and does not throw, so an unwritable path simply becomes
        // FALSE.
        return SUCCEEDED(doc->raw_save(_variant_t(pszFileName)));
    }
    catch (...)
    {
        return FALSE;
    }
}

BOOL CPageBase::HasCachedScenes(LPCWSTR pszFileName)
{
    SceneList scenes;
    return LoadScenes(pszFileName, scenes, NULL) && !scenes.empty();
}

CString CPageBase::CombineURL(LPCWSTR pszRelative) const
{
    if (!pszRelative)
        return CString();
    // An address with a scheme, or a page without a base, needs no combining.
    if (wcsstr(pszRelative, L"://") || m_strBaseURL.IsEmpty())
        return pszRelative;
    DWORD cch = 2048;
    std::vector<wchar_t> buffer(cch);
    // When the buffer is too small, the call stores the needed size in cch, and one second try is
    // made with that. Any other failure gives back the address as it came.
    if (!::InternetCombineUrlW(m_strBaseURL, pszRelative, &buffer[0], &cch, 0))
    {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return pszRelative;
        buffer.resize(cch + 1);
        cch = (DWORD)buffer.size();
        if (!::InternetCombineUrlW(m_strBaseURL, pszRelative, &buffer[0], &cch, 0))
            return pszRelative;
    }
    return CString(&buffer[0]);
}

// The lock is held while both bitmaps are drawn, as the filter groups are passed by pointer and a
// refresh could otherwise replace them during the drawing. Unset page colours fall back to the
// system's window colours.
BOOL CPageBase::RenderScene(CScene* pScene, HBITMAP* phTitle, HBITMAP* phTexts)
{
    if (!pScene || !phTitle || !phTexts)
        return FALSE;
    // A refresh may be taking in a reloaded document's settings meanwhile.
    const CPageLock lock = Guard();
    const COLORREF crBk = IsSet(m_crBg) ? m_crBg : ::GetSysColor(COLOR_WINDOW);
    const COLORREF crText = IsSet(m_crFg) ? m_crFg : ::GetSysColor(COLOR_WINDOWTEXT);
    *phTitle = pScene->RenderTitle(crText, crBk, m_nTitleMinWidth, m_nTitleMaxWidth, m_nTitleMaxChar, &m_titleGroup);
    *phTexts = pScene->RenderTexts(crText, crBk, &m_defaultGroup);
    return TRUE;
}

// The scene is copied under the lock and tested outside it, so the worker is not held up by the
// hit test.
BOOL CPageBase::GetLinkAt(int nScene, BOOL bTitle, int x, int y, CString& strAddress, CString& strTarget)
{
    CScene scene;
    CString strPageTarget;
    {
        const CPageLock lock = Guard();
        if (nScene < 0 || nScene >= (int)m_scenes.size())
            return FALSE;
        SceneList::iterator it = m_scenes.begin();
        std::advance(it, nScene);
        scene = *it;
        strPageTarget = m_strLinkTarget;
    }
    const BOOL bHit = scene.HitTest(bTitle, x, y, strAddress, strTarget);
    // A scene with a base address of its own is left alone; combining with the page's base is for
    // scenes that have none.
    if (!strAddress.IsEmpty() && scene.GetBaseURL().IsEmpty())
        strAddress = CombineURL(strAddress);
    if (strTarget.IsEmpty())
        strTarget = strPageTarget;
    return bHit;
}

// Stopping first keeps it to one worker per page. The thread starts suspended, so the caller can
// finish the fields it reads.
BOOL CPageBase::CreateRefreshThread()
{
    StopRefresh();
    unsigned id = 0;
    m_hThread = (HANDLE)_beginthreadex(NULL, 0, &CPageBase::RefreshThreadProc, this, CREATE_SUSPENDED, &id);
    if (m_hThread)
        m_dwThreadId = id;
    return m_hThread != NULL;
}

BOOL CPageBase::StartRefresh(CTrellinOwner* pOwner)
{
    // The order counts: the StopRefresh inside this call can clear m_bRunning, so the flag is set
    // after it, and both owner and flag are in place before the worker is resumed.
    const BOOL bCreated = CreateRefreshThread();
    m_pOwner = pOwner;
    m_bRunning = TRUE;
    if (!bCreated)
        return FALSE;
    ::ResumeThread(m_hThread);
    return TRUE;
}

// Must not be called with the page lock held: the worker needs that lock to hand in its results,
// and the wait has no time limit. The worker itself must not call it either, as it would wait for
// its own end.
BOOL CPageBase::StopRefresh()
{
    if (!m_hThread)
        return TRUE;
    m_bRunning = FALSE;
    // The worker sets the id to zero as its last access to the page, so zero means there is
    // nothing left to wait for, just a handle to close.
    if (m_dwThreadId != 0)
        ::WaitForSingleObject(m_hThread, INFINITE);
    if (::CloseHandle(m_hThread))
    {
        m_hThread = NULL;
        m_dwThreadId = 0;
    }
    return TRUE;
}

unsigned __stdcall CPageBase::RefreshThreadProc(void* pParam)
{
    CPageBase* pPage = static_cast<CPageBase*>(pParam);
    ::CoInitialize(NULL);
    int nInterval = 32;
    SceneList scenes;
    // Built aside and handed in whole: the window may still be showing the previous list.
    std::shared_ptr<CMarqueeItemList> pItems;
    CString strError;
    bool bPosted = false;
    try
    {
        pItems = std::make_shared<CMarqueeItemList>();
        const BOOL bLoaded = pPage->LoadDocument(scenes, *pItems);
        // The flag is tested again after the load, since a stop may have come meanwhile and the
        // results are then simply dropped.
        if (bLoaded && pPage->m_bRunning)
        {
            CTrellinOwner* pOwner = pPage->m_pOwner;
            // A scroll mode of -1 means that the window leaves the choice to the page.
            const int nMode = pOwner ? pOwner->GetScrollMode() : -1;
            const int nMethod = nMode != -1 ? nMode : pPage->m_nMethod;
            if (nMethod == MethodNone)
                nInterval = 50;
            else if (pOwner)
            {
                // Another quality value keeps the interval of 32 set at the start.
                switch (pOwner->GetQuality())
                {
                case 0: nInterval = 48; break;
                case 1: nInterval = 32; break;
                case 2: nInterval = 16; break;
                }
            }
            if (pPage->m_bRunning)
            {
                // What the window reads is swapped in whole, never half built.
                const CPageLock lock = pPage->Guard();
                // The old lists move into the locals and are released when the function ends,
                // after the lock.
                pPage->m_scenes.swap(scenes);
                pPage->m_pItems.swap(pItems);
                pPage->m_nInterval = nInterval;
                pPage->m_strErrorText.Empty();
                // Posting does not wait for the window. A sent message would deadlock if the
                // window's thread were just then blocked in StopRefresh.
                if (pOwner)
                    ::PostMessageW(pOwner->GetOwnerWindow(), WM_PAGE_REFRESHED, 1, (LPARAM)pPage);
                bPosted = true;
            }
        }
    }
    catch (const CPageXMLException& e)
    {
        strError = e.GetReason();
    }
    catch (...)
    {
    }
    // Reached when the load failed, found nothing or threw, but not after a stop. The page is
    // emptied so that stale scenes do not stand beside the error text, and the message carries 0
    // in place of 1. Only a CPageXMLException brings a text; other failures leave it empty.
    if (!bPosted && pPage->m_bRunning)
    {
        try
        {
            SceneList none;
            std::shared_ptr<CMarqueeItemList> pNone = std::make_shared<CMarqueeItemList>();
            {
                const CPageLock lock = pPage->Guard();
                pPage->m_scenes.swap(none);
                pPage->m_pItems.swap(pNone);
                pPage->m_nInterval = 32;
                pPage->m_strErrorText = strError;
            }
        }
        catch (...)
        {
        }
        if (pPage->m_pOwner)
            ::PostMessageW(pPage->m_pOwner->GetOwnerWindow(), WM_PAGE_REFRESHED, 0, (LPARAM)pPage);
    }
    ::CoUninitialize();
    // Must stay the last use of the page: StopRefresh takes a zero id as leave to go on without
    // waiting, and the page may then be deleted.
    pPage->m_dwThreadId = 0;
    return 0;
}

// The running flag goes along by address, so the download can watch it; callers treat E_ABORT as a
// stop and not as an error.
HRESULT CPageBase::LoadAddress(IXMLDOMDocument* pDoc, LPCWSTR pszURL, int nRule)
{
    const CString strURL = m_pOwner ? m_pOwner->CombineURL(pszURL) : CString(pszURL);
    return CXmlSource::LoadAddress(pDoc, strURL, &m_bRunning, (CXmlSource::DoctypeRule)nRule);
}

// Runs on the worker. TRUE needs at least one scene and a page still running; a stop or an empty
// result gives FALSE. If no scene came and a parse error was noted, the error is thrown for
// RefreshThreadProc to turn into text.
BOOL CPageBase::LoadDocument(SceneList& scenes, CMarqueeItemList& items)
{
    scenes.clear();
    CPageXMLException error;
    CCategory* pCategory = m_pCategory;
    CCache* pCache = m_pOwner ? m_pOwner->GetCache() : NULL;
    const bool bCaching = m_pOwner && m_pOwner->IsCacheEnabled() && pCategory && pCache;
    if (bCaching)
    {
        CString strFile;
        if (pCache->Find(pCategory->GetCacheKey(), strFile))
        {
            m_strFileName = strFile;
            // For kind 1, SourcePageXml, the settings came from the downloaded document, so they
            // are stored with the scenes and restored from there. For other kinds the page already
            // has its settings and the file holds scenes alone.
            if (pCategory->GetSourceKind() == 1)
            {
                // The cached settings replace those of the last load; they are not added to them.
                CPageInfo fresh;
                fresh.SetOwner(m_pOwner);
                if (LoadScenes(strFile, scenes, &fresh))
                    AdoptDocument(fresh, false);
            }
            else
                LoadScenes(strFile, scenes, NULL);
        }
    }
    // A page that already has a file name writes to that file again, so repeated refreshes do not
    // create new files.
    if (bCaching && m_strFileName.IsEmpty())
    {
        CString strFolder = m_pOwner->GetCacheFolder();
        if (strFolder.IsEmpty())
        {
            std::vector<wchar_t> temp(512);
            DWORD cch = ::GetTempPathW((DWORD)temp.size(), &temp[0]);
            // When the buffer is too small, GetTempPathW returns the size it needs and not the
            // length written: a result of 600 against 512 leads to a second call with 601.
            if (cch >= temp.size())
            {
                temp.resize(cch + 1);
                cch = ::GetTempPathW((DWORD)temp.size(), &temp[0]);
            }
            strFolder = cch ? CString(&temp[0]) : CString();
        }
        // The extra 32 characters leave room for the file name after the folder.
        std::vector<wchar_t> path(strFolder.GetLength() + 32);
        if (!CCache::CreateUniqueFile(strFolder, L"Trl", L".dat", 0, &path[0], (UINT)path.size()))
            return FALSE;
        m_strFileName = &path[0];
    }
    if (!m_bRunning)
        return FALSE;
    int n;
    // Scenes from the cache make the download unnecessary; a cached file without scenes counts as
    // a miss.
    if (scenes.empty())
    {
        // Kind 0 takes its content from an address, so no page document is fetched for it.
        if (m_pOwner && pCategory && pCategory->GetSourceKind() != 0 && !pCategory->GetPageXml().IsEmpty())
        {
            try
            {
                IXMLDOMDocument* pDoc = NULL;
                if (SUCCEEDED(CXmlSource::CreateDocument(&pDoc)))
                {
                    IXMLDOMDocumentPtr doc(pDoc, false);
                    const HRESULT hr = LoadAddress(doc, pCategory->GetPageXml(), CXmlSource::RefuseDoctype);
                    if (hr == E_ABORT || !m_bRunning)
                        return FALSE;
                    IXMLDOMElementPtr root = doc->GetdocumentElement();
                    // LoadPageDocument must run before Refresh, because it can replace the sources
                    // that Refresh goes through. If the document fails to load, Refresh works with
                    // the sources the page already has.
                    if (root)
                        LoadPageDocument(root);
                    else if (!CXmlSource::IsParsed(doc))
                        error.SetParseError(doc->GetparseError());
                }
            }
            catch (...)
            {
            }
        }
        if (!m_bRunning)
            return FALSE;
        n = Refresh(m_sources, scenes, 0, &error);
    }
    else
    {
        n = (int)scenes.size();
    }
    if (m_bRunning && n != 0)
    {
        items.SetMark(m_nSeam == 1);
        for (const CScene& scene : scenes)
        {
            CMarqueeItem item;
            if (ConfigureItem(&scene, &item))
                items.Add(&item);
            // A stop part way drops the unfinished item list, which belongs to the caller and has
            // not been published.
            if (!m_bRunning)
                return FALSE;
            ::Sleep(1);
        }
        // The file is written before the index learns of it, so a failed save leaves no new entry
        // behind. A refresh of 30 is passed on as the lifetime 30; 0 or a negative one becomes
        // 600.
        if (m_bRunning && bCaching &&
            SaveScenes(m_strFileName, scenes, pCategory->GetSourceKind() == 1 ? this : NULL))
            pCache->Add(pCategory->GetCacheKey(), m_strFileName, m_nRefresh < 1 ? 600 : m_nRefresh);
        if (m_bRunning)
            return TRUE;
    }
    // A parse error counts only when nothing at all could be shown. If one of several sources
    // fails, the scenes of the others still make a successful load.
    if (n == 0 && error.GetErrorCode() != 0)
        throw CPageXMLException(error);
    return FALSE;
}

void CPageBase::LoadPageDocument(IXMLDOMElement* pRoot)
{
    // Each load reads the document into a fresh page and takes its scenes and settings whole, so
    // that a refresh never adds them again to those of the last one, and the window never reads
    // a setting half written.
    CPageInfo* pInfo = dynamic_cast<CPageInfo*>(this);
    // Kinds other than CPageInfo load in place, with the lock held throughout so that the window
    // does not see half-read settings.
    if (!pInfo)
    {
        const CPageLock lock = Guard();
        LoadFromXml(pRoot);
        return;
    }
    CPageInfo fresh;
    fresh.SetOwner(m_pOwner);
    fresh.SetCategory(m_pCategory);
    fresh.SetBaseURL(m_strBaseURL);
    // The fresh page has no worker of its own, so it watches this page's flag to know when to stop
    // parsing.
    fresh.WatchStop(&m_bRunning);
    fresh.LoadFromXml(pRoot);
    // A page being let go has its worker stopped first; a stopped worker touches no more of it.
    if (!m_bRunning)
        return;
    AdoptDocument(fresh, true);
    // The type belongs to CPageInfo, which AdoptDocument does not know, so it is carried over
    // separately.
    const CString strType = fresh.GetType();
    const CPageLock lock = Guard();
    pInfo->SetType(strType);
}

// Translates scene and page settings into what the marquee needs. The window's scroll mode comes
// first, then the page's method; the scene adds its level, filters and colours.
BOOL CPageBase::ConfigureItem(const CScene* pScene, CMarqueeItem* pItem) const
{
    if (!pScene || !pItem)
        return FALSE;
    CScene& scene = const_cast<CScene&>(*pScene);
    const int nWindowMode = m_pOwner ? m_pOwner->GetScrollMode() : -1;
    const int m = nWindowMode != -1 ? nWindowMode : m_nMethod;
    pItem->SetId(scene.GetNumber());
    pItem->SetLoop(scene.GetLoop());
    pItem->SetMode(m == MethodNone ? 0 : (m_nDirection == DirectionUp ? 1 : 4));

    bool bFadeIn = false, bFadeOut = false;
    // Fades are read from "alpha" filters in the page's and the scene's groups: alpha(startX=95)
    // asks for a fade in, alpha(startX=0) for a fade out, whichever group it stands in. The filter
    // name may have any case, but the key must be exactly "startX". Quality 0 skips the search, so
    // neither flag is set.
    if (m_pOwner && m_pOwner->GetQuality() != 0)
    {
        const CFilterGroup* groups[] = {&m_defaultGroup, &m_outGroup, scene.GetFilterGroup(L""),
                                        scene.GetFilterGroup(L"out")};
        for (const CFilterGroup* pGroup : groups)
        {
            for (const CFilter& filter : *pGroup)
            {
                if (filter.GetName().CompareNoCase(L"alpha") != 0)
                    continue;
                for (const CFilter::Argument& argument : filter)
                {
                    if (argument.first == L"startX" && argument.second == L"95")
                        bFadeIn = true;
                    else if (argument.first == L"startX" && argument.second == L"0")
                        bFadeOut = true;
                }
                if (bFadeIn && bFadeOut)
                    break;
            }
            if (bFadeIn && bFadeOut)
                break;
        }
    }

    const int level = scene.GetScrollLevel();
    // A level outside 1 to 5 sets no speed, and the item keeps the one it was made with. The check
    // also guards the table index.
    const bool bLevel = level >= 1 && level <= 5;
    if (m == MethodNone)
    {
        // When the window itself asks for no scrolling, its own rules hold: a fixed show time of
        // 3500, and fades by the window's setting. When the page asks for it, the page's pause
        // time and the fades found in the filters apply.
        const bool bWindowSet = nWindowMode == MethodNone;
        const int nShow = bWindowSet ? 3500 : m_nPauseTime;
        pItem->SetShowTime(nShow);
        // The pause is a quarter of the show time: 3500 gives 875.
        pItem->SetPauseTime(nShow / 4);
        pItem->SetStartPos(0);
        if (bWindowSet)
        {
            if (m_pOwner && m_pOwner->GetScrollFade() && m_pOwner->GetQuality() != 0)
            {
                pItem->SetFadeIn(0, 0.035);
                pItem->SetFadeOut(0, 0.035);
            }
        }
        else
        {
            if (bFadeIn)
                pItem->SetFadeIn(0, 0.035);
            if (bFadeOut)
                pItem->SetFadeOut(0, 0.035);
        }
    }
    else
    {
        const bool bUp = m_nDirection == DirectionUp;
        const bool bPause = m == MethodPause;
        pItem->SetPauseTime(bPause ? m_nPauseTime : 0);
        pItem->SetPausePos(bUp ? -1 : 0);
        // Upward movement has one table for both methods. Level 3 gives 0.012 upward, 0.6 for
        // paused left and 0.055 for flowing left.
        const Speeds& speeds = bUp ? kUp : (bPause ? kPauseLeft : kFlowsLeft);
        if (bLevel)
            pItem->SetSpeed(speeds.level[level - 1]);
        const int nWidth = bUp ? 4 : 20;
        const double dStep = bUp ? 0.13 : 0.05;
        if (bFadeIn)
            pItem->SetFadeIn(nWidth, dStep);
        if (bFadeOut)
            pItem->SetFadeOut(nWidth, dStep);
        if (bPause && !bUp)
        {
            pItem->AddSpeedRamp(100, 0, 0.1);
            pItem->AddSpeedRamp(-1, -20, 1.1);
        }
    }

    // Each colour falls back to the next wider one: title, scene, page, system window. A scene
    // with a background but no title colour uses its own background for both.
    const COLORREF crPage = IsSet(m_crBg) ? m_crBg : ::GetSysColor(COLOR_WINDOW);
    const COLORREF crText = IsSet(scene.GetBgColor()) ? scene.GetBgColor() : crPage;
    const COLORREF crTitle = IsSet(scene.GetTitle()->GetBgColor()) ? scene.GetTitle()->GetBgColor() : crText;
    pItem->SetTextBkColorRef(crText);
    pItem->SetTitleBkColorRef(crTitle);
    return TRUE;
}

} // namespace trellin
} // namespace tolmarch
