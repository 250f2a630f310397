/*
 * Keeps an ordered list of floating windows and copies it into a shared record after the changes
 * made here, so that readers of the record see the current list without asking the collection.
 * Until PublishTo has supplied the record, publishing does nothing and the collection merely holds
 * its elements. Methods that destroy or switch windows walk a copy, or take the element off the
 * list first, because such a call may come back and change the list.
 */
#include "BrowserWndCollection.h"

#include <new>

OBJECT_ENTRY_AUTO(CLSID_CBrowserWndCollection, CBrowserWndCollection)

void CBrowserWndCollection::PublishTo(std::shared_ptr<CPivletShared> spShared)
{
    m_spShared = std::move(spShared);
    Publish();
}

void CBrowserWndCollection::Publish()
{
    if (!m_spShared)
        return;
    // Without memory for the copy the record holds no windows: a measure then finds nothing to refuse.
    try {
        m_spShared->SetListedWindows(m_elements);
    } catch (const std::bad_alloc&) {
        m_spShared->SetListedWindows(Elements());
    }
}

void CBrowserWndCollection::FinalRelease()
{
    // The record outlives the collection in the windows that read it: it holds none of them now.
    if (m_spShared)
        m_spShared->SetListedWindows(Elements());
    m_spShared.reset();
}

STDMETHODIMP CBrowserWndCollection::add(IBrowserWnd* pElement)
{
    const HRESULT hr = CollectionBase::add(pElement);
    Publish();
    return hr;
}

STDMETHODIMP CBrowserWndCollection::ChangeBrowserThrough()
{
    const Elements elements = m_elements;
    for (const auto& spWindow : elements) {
        if (spWindow)
            spWindow->ChangeBrowserThrough();
    }
    return S_OK;
}

STDMETHODIMP CBrowserWndCollection::BrowserIDToIndex(GUID id, ULONG* pIndex)
{
    if (pIndex == NULL)
        return E_POINTER;
    for (size_t i = 0; i < m_elements.size(); ++i) {
        GUID own = GUID_NULL;
        if (m_elements[i] && SUCCEEDED(m_elements[i]->get_BrowserID(&own)) && IsEqualGUID(own, id)) {
            *pIndex = (ULONG)i;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

STDMETHODIMP CBrowserWndCollection::clear()
{
    // Emptied before anything is released, so that a release that calls back sees the new list.
    Elements elements;
    elements.swap(m_elements);
    Publish();
    elements.clear();
    return S_OK;
}

STDMETHODIMP CBrowserWndCollection::remove(GUID* id)
{
    if (id == NULL)
        return E_INVALIDARG;
    for (size_t i = 0; i < m_elements.size(); ++i) {
        GUID own = GUID_NULL;
        if (m_elements[i] && SUCCEEDED(m_elements[i]->get_BrowserID(&own)) && IsEqualGUID(own, *id)) {
            // This reference keeps the window usable for Destroy after the list has given up its
            // own. Returning straight afterwards matters too, since i no longer fits the shortened
            // list.
            CComPtr<IBrowserWnd> spWindow = m_elements[i];
            m_elements.erase(m_elements.begin() + i);
            Publish();
            spWindow->Destroy();
            return S_OK;
        }
    }
    return S_FALSE;
}

STDMETHODIMP CBrowserWndCollection::closeAll()
{
    // Nothing leaves the list here, unlike clearWithClose; the copy keeps the loop valid if
    // Destroy leads to a removal.
    const Elements elements = m_elements;
    for (const auto& spWindow : elements) {
        if (spWindow)
            spWindow->Destroy();
    }
    return S_OK;
}

STDMETHODIMP CBrowserWndCollection::clearWithClose()
{
    Elements elements;
    elements.swap(m_elements);
    Publish();
    for (const auto& spWindow : elements) {
        if (spWindow)
            spWindow->Destroy();
    }
    elements.clear();
    return S_OK;
}

bool CBrowserWndCollection::MoveElement(ULONG index, LONG move)
{
    const ULONG count = (ULONG)m_elements.size();
    // A negative move works through unsigned wraparound: index 2 with move -1 gives 1, while index
    // 0 with move -1 gives 0xFFFFFFFF, which the check against count refuses.
    const ULONG target = index + (ULONG)move;
    if (move == 0 || index >= count || target >= count)
        return false;
    CComPtr<IBrowserWnd> spWindow = m_elements[index];
    m_elements.erase(m_elements.begin() + index);
    // The target counts positions after the erase: moving A by 2 in A B C D leaves B C D, and
    // inserting at 2 gives B C A D.
    m_elements.insert(m_elements.begin() + target, spWindow);
    Publish();
    return true;
}
