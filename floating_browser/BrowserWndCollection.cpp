#include "BrowserWndCollection.h"

OBJECT_ENTRY_AUTO(CLSID_CBrowserWndCollection, CBrowserWndCollection)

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
            CComPtr<IBrowserWnd> spWindow = m_elements[i];
            m_elements.erase(m_elements.begin() + i);
            spWindow->Destroy();
            return S_OK;
        }
    }
    return S_FALSE;
}

STDMETHODIMP CBrowserWndCollection::closeAll()
{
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
    const ULONG target = index + (ULONG)move;
    if (move == 0 || index >= count || target >= count)
        return false;
    CComPtr<IBrowserWnd> spWindow = m_elements[index];
    m_elements.erase(m_elements.begin() + index);
    m_elements.insert(m_elements.begin() + target, spWindow);
    return true;
}
