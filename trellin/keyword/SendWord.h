#pragma once

#include "HostChecker.h"

#include <msxmlptr.h>
#include <vector>

namespace tolmarch {
namespace trellin {
namespace keyword {

// One item of a send-word list: a rule or an include of a further list.
class ISendWord
{
public:
    virtual ~ISendWord() {}
    virtual BOOL IsInclude() const = 0;
    virtual int GetCompare() const = 0;
};

// A rule: when one of its words fits one of the page's keyword candidates (or one of its hosts is
// the page's host), its variable is the keyword sent to the page server.
class CSendWord : public ISendWord
{
public:
    enum
    {
        CompareInclude = 0,
        ComparePrefix = 1,
        CompareSuffix = 2,
        CompareExact = 3,
        CompareNone = 4,
        CompareHost = 5,
    };
    typedef std::vector<CString> Words;
    typedef std::vector<CHostChecker> Hosts;

    CSendWord();
    CSendWord(const CSendWord& source) { Copy(source); }
    CSendWord& operator=(const CSendWord& source)
    {
        Copy(source);
        return *this;
    }
    virtual ~CSendWord() {}
    BOOL IsInclude() const override { return FALSE; }
    int GetCompare() const override { return m_nCompare; }

    void Copy(const CSendWord& source);
    CString GetVar() const { return m_strVar; }
    BOOL SetVar(LPCWSTR pszVar);
    BOOL SetCompare(int nCompare)
    {
        m_nCompare = nCompare;
        return TRUE;
    }
    Words& GetWords() { return m_words; }
    const Words& GetWords() const { return m_words; }
    Hosts& GetHosts() { return m_hosts; }
    const Hosts& GetHosts() const { return m_hosts; }
    // Normalised, duplicates left out.
    BOOL SetWords(LPCWSTR pszText);

    HRESULT LoadFromXml(IXMLDOMElement* pElement, BOOL bOptimized);
    // *pbRunning must stay 1 for the match to go on; pPage may be null (no host rule matches then).
    BOOL Match(volatile BOOL* pbRunning, const Words& candidates, const CHostChecker* pPage) const;
    // Whether the candidate fits the word in this rule's mode.
    BOOL Fits(const CString& strCandidate, const CString& strWord) const;

private:
    CString m_strVar;
    int m_nCompare;
    Words m_words;
    Hosts m_hosts;
};

} // namespace keyword
} // namespace trellin
} // namespace tolmarch
