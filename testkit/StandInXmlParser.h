// While it lives, the XML documents this thread makes from the given class are real documents of
// the platform's own, whose loading either reads as usual and records the text it was given, or
// answers as the parser does when the system has no memory left; or whose element creation runs
// out of memory at one element, or whose selections run out of memory at one node or at the
// attributes of one element. It stands in for the system's parser only: our readers and writers
// use it as they use the real one.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

namespace testkit {

class StandInXmlParser : public IClassFactory
{
public:
    enum Mode {
        Reads,            // load reads with the real parser; each text it is given in a stream is recorded
        LoadCallFails,    // load answers E_OUTOFMEMORY
        LoadReportsIt,    // load answers that it did not parse, with E_OUTOFMEMORY as the parse error
        OneElementFails,  // reads as Reads; creating the element of the given number (from 1, counted
                          // per document) fails
        OneItemFails,     // reads as Reads; a list of nodes a selection gives answers no memory for its
                          // item of the given number (from 1), or for its length when the number is 0
        OneAttributeFails,  // reads as Reads; the element of the given number (from 1) in a list of nodes
                            // a selection gives answers no memory for every attribute asked of it
        OneReadFails,       // reads as Reads; the elements a selection gives, and their child elements,
                            // count every attribute and every list of children asked of them, and the
                            // read of the given number (from 1) answers no memory
    };
    // The class the documents are made from, as the code under test names it.
    StandInXmlParser(REFCLSID clsid, Mode mode, int nFailingElement = 0);
    ~StandInXmlParser();
    StandInXmlParser(const StandInXmlParser&) = delete;
    StandInXmlParser& operator=(const StandInXmlParser&) = delete;

    bool Registered() const { return SUCCEEDED(m_hr) && m_spReal != NULL; }
    // Documents made while it lived, loads asked of them, the texts given to them (Reads and
    // OneElementFails), and the element creations or node fetches it failed.
    int Documents() const { return m_nDocuments; }
    int Loads() const { return m_nLoads; }
    const std::vector<std::string>& Texts() const { return m_texts; }
    int FailedElements() const { return m_nFailed; }

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(CreateInstance)(IUnknown* pOuter, REFIID riid, void** ppv) override;
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }

    Mode GetMode() const { return m_mode; }
    int FailingElement() const { return m_nFailingElement; }
    void CountLoad(const std::string* pText)
    {
        ++m_nLoads;
        if (pText != NULL)
            m_texts.push_back(*pText);
    }
    void CountFailure() { ++m_nFailed; }
    // OneReadFails: counts one read; true when it is the one to fail.
    bool CountRead() { return ++m_nReads == m_nFailingElement; }

private:
    Mode m_mode;
    int m_nFailingElement;
    IClassFactory* m_spReal;
    HRESULT m_hr;
    DWORD m_cookie;
    int m_nDocuments;
    int m_nLoads;
    int m_nFailed;
    int m_nReads = 0;
    std::vector<std::string> m_texts;
};

} // namespace testkit
