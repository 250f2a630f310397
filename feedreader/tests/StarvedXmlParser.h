// While it lives, the XML documents this thread makes from the platform's class run short of
// memory: each is a real document of the platform's own, whose loading or whose element creation
// answers as the parser does when the system has no memory left. It stands in for the system's
// parser only; our readers and writers use it as they use the real one.
#pragma once

#include <windows.h>
#include <objbase.h>

class StarvedXmlParser : public IClassFactory
{
public:
    enum Mode {
        LoadCallFails,    // load answers E_OUTOFMEMORY
        LoadReportsIt,    // load answers that it did not parse, with E_OUTOFMEMORY as the parse error
        OneElementFails,  // creating the element of the given number (from 1, counted per document) fails
    };
    explicit StarvedXmlParser(Mode mode, int nFailingElement = 0);
    ~StarvedXmlParser();
    StarvedXmlParser(const StarvedXmlParser&) = delete;
    StarvedXmlParser& operator=(const StarvedXmlParser&) = delete;

    bool Registered() const { return SUCCEEDED(m_hr) && m_spReal != NULL; }
    // Documents made while it lived, and the element creations it failed.
    int Documents() const { return m_nDocuments; }
    int FailedElements() const { return m_nFailed; }

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(CreateInstance)(IUnknown* pOuter, REFIID riid, void** ppv) override;
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }

    void CountFailure() { ++m_nFailed; }

private:
    Mode m_mode;
    int m_nFailingElement;
    IClassFactory* m_spReal;
    HRESULT m_hr;
    DWORD m_cookie;
    int m_nDocuments;
    int m_nFailed;
};
