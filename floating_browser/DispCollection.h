// The list behind both of the plugin's collections: elements kept with a reference, in order,
// offered to scripts as item, add, length and _newEnum.
#pragma once

#include <new>

#include <atlbase.h>
#include <atlcom.h>

#include <vector>

// Implements the collection methods that TBase declares, over one vector of counted pointers.
// Scripts reach an element through item, which converts the index with IndexOf, or through an
// enumerator that works on its own copy of the list. Elements leave as IDispatch references that
// the receiver must release.
template <class TBase, class TElement>
class ATL_NO_VTABLE CDispCollection : public TBase
{
public:
    typedef std::vector<CComPtr<TElement>> Elements;

    STDMETHOD(item)(VARIANT index, VARIANT* pItem) override
    {
        if (pItem == NULL)
            return E_POINTER;
        ULONG n = 0;
        // A negative index needs no test of its own: -1 becomes 0xFFFFFFFF and fails the size
        // comparison.
        if (!IndexOf(index, &n) || n >= m_elements.size())
            return E_INVALIDARG;
        ::VariantInit(pItem);
        CComPtr<IDispatch> spDispatch;
        if (m_elements[n])
            m_elements[n]->QueryInterface(IID_IDispatch, (void**)&spDispatch);
        // An element without IDispatch yields VT_DISPATCH with a null pointer, still with S_OK.
        // Detach hands the reference to the caller.
        pItem->vt = VT_DISPATCH;
        pItem->pdispVal = spDispatch.Detach();
        return S_OK;
    }
    STDMETHOD(add)(TElement* pElement) override
    {
        if (pElement == NULL)
            return E_INVALIDARG;
        // No C++ exception may cross the COM boundary. When the vector cannot grow, the list stays
        // as it was.
        try {
            m_elements.push_back(pElement);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    STDMETHOD(get_length)(long* pVal) override
    {
        if (pVal == NULL)
            return E_POINTER;
        *pVal = (long)m_elements.size();
        return S_OK;
    }
    STDMETHOD(get__newEnum)(IUnknown** pVal) override
    {
        if (pVal == NULL)
            return E_POINTER;
        *pVal = NULL;
        typedef CComObject<CComEnum<IEnumVARIANT, &IID_IEnumVARIANT, VARIANT, _Copy<VARIANT>>> Enum;
        // The enumerator gets a snapshot, so a later add does not change a running enumeration. An
        // empty list still allocates one slot, but Init is then given an empty range.
        VARIANT* pCopies = new (std::nothrow) VARIANT[m_elements.empty() ? 1 : m_elements.size()];
        if (pCopies == NULL)
            return E_OUTOFMEMORY;
        for (size_t i = 0; i < m_elements.size(); ++i) {
            ::VariantInit(&pCopies[i]);
            CComPtr<IDispatch> spDispatch;
            if (m_elements[i])
                m_elements[i]->QueryInterface(IID_IDispatch, (void**)&spDispatch);
            pCopies[i].vt = VT_DISPATCH;
            pCopies[i].pdispVal = spDispatch.Detach();
        }
        Enum* pEnum = NULL;
        HRESULT hr = Enum::CreateInstance(&pEnum);
        // AtlFlagTakeOwnership makes the enumerator clear the copies and free the array with
        // delete[], which is why it is allocated with new[].
        if (SUCCEEDED(hr))
            hr = pEnum->Init(pCopies, pCopies + m_elements.size(), NULL, AtlFlagTakeOwnership);
        if (FAILED(hr)) {
            if (pEnum != NULL) {
                delete pEnum;   // owns the copies once Init ran
            } else {
                for (size_t i = 0; i < m_elements.size(); ++i)
                    ::VariantClear(&pCopies[i]);
                delete[] pCopies;
            }
            return hr;
        }
        // CreateInstance leaves the reference count at zero, so this QueryInterface takes the
        // first reference; the failure path above uses delete for the same reason.
        return pEnum->QueryInterface(IID_IUnknown, (void**)pVal);
    }

    // The index a script gave: any whole-number type, of which the low 32 bits count.
    static bool IndexOf(const VARIANT& index, ULONG* pn)
    {
        // Strings, floating-point numbers and by-reference variants are refused, which item
        // reports as E_INVALIDARG.
        switch (index.vt) {
        case VT_I2: *pn = (ULONG)(LONG)index.iVal; return true;
        case VT_I4: *pn = (ULONG)index.lVal; return true;
        case VT_UI1: *pn = index.bVal; return true;
        case VT_UI2: *pn = index.uiVal; return true;
        case VT_UI4: *pn = index.ulVal; return true;
        case VT_I8: *pn = (ULONG)(index.llVal & 0xFFFFFFFF); return true;
        case VT_UI8: *pn = (ULONG)(index.ullVal & 0xFFFFFFFF); return true;
        case VT_INT: *pn = (ULONG)index.intVal; return true;
        case VT_UINT: *pn = index.uintVal; return true;
        default: return false;
        }
    }

    Elements m_elements;
};
