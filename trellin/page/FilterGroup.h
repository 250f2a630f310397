#pragma once

#include "Filter.h"

namespace tolmarch {
namespace trellin {

// The "filter" element: a target ("in", "out", "title") and its filters in order.
class CFilterGroup
{
public:
    typedef std::vector<CFilter> Filters;
    // The filters one group takes from a document at most.
    enum { MaxFilters = 64 };

    CFilterGroup() {}
    explicit CFilterGroup(LPCWSTR pszTarget) : m_strTarget(pszTarget ? pszTarget : L"") {}
    CFilterGroup(const CFilterGroup& source) : m_filters(source.m_filters), m_strTarget(source.m_strTarget) {}
    CFilterGroup& operator=(const CFilterGroup& source)
    {
        Assign(&source);
        return *this;
    }
    virtual ~CFilterGroup() {}
    // Throws _com_error when the group element cannot be made; a filter that cannot is left out.
    virtual IXMLDOMElementPtr SaveToXml(IXMLDOMDocument* pDoc, LPCWSTR pszName);
    virtual BOOL LoadFromXml(IXMLDOMElement* pElement);

    BOOL Assign(const CFilterGroup* pSource);
    BOOL Add(const CFilter& filter);
    BOOL Remove(const CFilter& filter);
    BOOL Contains(const CFilter& filter) const;
    int CopyByName(LPCWSTR pszName, Filters* pList) const;
    int GetCount() const { return (int)m_filters.size(); }
    BOOL Clear();
    CString GetTarget() const { return m_strTarget; }
    BOOL SetTarget(LPCWSTR pszTarget);
    CString GetExpression() const;
    Filters::const_iterator begin() const { return m_filters.begin(); }
    Filters::const_iterator end() const { return m_filters.end(); }

private:
    Filters m_filters;
    CString m_strTarget;
};

} // namespace trellin
} // namespace tolmarch
