#pragma once

#include <windows.h>
#include <atlstr.h>
#include <msxmlptr.h>
#include <utility>
#include <vector>

namespace tolmarch {
namespace trellin {

// A named expression with key and value arguments: alpha(startX=95).
class CFilter
{
public:
    typedef std::pair<CString, CString> Argument;
    typedef std::vector<Argument> Arguments;
    // The arguments one filter takes from a document at most.
    enum { MaxArguments = 32 };

    CFilter() {}
    CFilter(const CFilter& source) : m_strName(source.m_strName), m_arguments(source.m_arguments) {}
    CFilter& operator=(const CFilter& source)
    {
        Assign(&source);
        return *this;
    }
    virtual ~CFilter() {}
    // A null element when the document refuses it (a key that is no attribute name).
    virtual IXMLDOMElementPtr SaveToXml(IXMLDOMDocument* pDoc);
    virtual BOOL LoadFromXml(IXMLDOMElement* pElement);

    CString GetName() const { return m_strName; }
    BOOL SetName(LPCWSTR pszName);
    BOOL AddArgument(LPCWSTR pszKey, LPCWSTR pszValue);
    BOOL AddArgument(const Argument& argument);
    static BOOL ClearArguments(Arguments* pArguments);
    BOOL Assign(const CFilter* pSource);
    bool IsEqual(const CFilter& other) const;
    CString GetExpression() const;
    const Arguments& GetArguments() const { return m_arguments; }
    Arguments::const_iterator begin() const { return m_arguments.begin(); }
    Arguments::const_iterator end() const { return m_arguments.end(); }

private:
    CString m_strName;
    Arguments m_arguments;
};

} // namespace trellin
} // namespace tolmarch
