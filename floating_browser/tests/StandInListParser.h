// While it lives, the XML documents this thread makes from the class the browser lists are read
// with are real documents of the platform's own, whose loading either reads as usual and records the
// text it was given, or answers as the parser does when the system has no memory left. It stands in
// for the system's parser only; the plugin's list reader uses it as it uses the real one.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

class StandInListParser : public IClassFactory
{
public:
    enum Mode {
        Reads,           // load reads with the real parser; each text it is given is recorded
        LoadCallFails,   // load answers E_OUTOFMEMORY
        LoadReportsIt,   // load answers that it did not parse, with E_OUTOFMEMORY as the parse error
    };
    explicit StandInListParser(Mode mode);
    ~StandInListParser();
    StandInListParser(const StandInListParser&) = delete;
    StandInListParser& operator=(const StandInListParser&) = delete;

    bool Registered() const { return SUCCEEDED(m_hr) && m_spReal != NULL; }
    // Documents made while it lived, loads asked of them, and the texts given to them (Reads).
    int Documents() const { return m_nDocuments; }
    int Loads() const { return m_nLoads; }
    const std::vector<std::string>& Texts() const { return m_texts; }

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(CreateInstance)(IUnknown* pOuter, REFIID riid, void** ppv) override;
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }

    Mode GetMode() const { return m_mode; }
    void CountLoad(const std::string* pText)
    {
        ++m_nLoads;
        if (pText != NULL)
            m_texts.push_back(*pText);
    }

private:
    Mode m_mode;
    IClassFactory* m_spReal;
    HRESULT m_hr;
    DWORD m_cookie;
    int m_nDocuments;
    int m_nLoads;
    std::vector<std::string> m_texts;
};
