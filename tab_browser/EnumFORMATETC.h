// An enumerator over a list of clipboard formats, for the data objects of URL drags.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <vector>

class CEnumFORMATETC : public IEnumFORMATETC
{
public:
    CEnumFORMATETC();
    virtual ~CEnumFORMATETC() {}

    // Appends a record; the position stays on the same record.
    void Add(const FORMATETC& format);

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(Next)(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) override;
    STDMETHOD(Skip)(ULONG celt) override;
    STDMETHOD(Reset)() override;
    STDMETHOD(Clone)(IEnumFORMATETC** ppenum) override;

private:
    LONG m_refs;
    std::vector<FORMATETC> m_formats;
    size_t m_next;
};
