#pragma once
// A fake's COM object: a CComObject that answers no interface its control's log withholds.
#include <atlbase.h>
#include <atlcom.h>

namespace testkit {

template <class Base>
class CFakeComObject : public CComObject<Base>
{
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) throw() override
    {
        if (ppv == NULL) return E_POINTER;
        if (!InlineIsEqualUnknown(iid) && this->m_log->IsWithheld(iid))
        {
            *ppv = NULL;
            return E_NOINTERFACE;
        }
        return CComObject<Base>::QueryInterface(iid, ppv);
    }

    // A new object that logs into the given log (a new log when none); keeper holds it.
    static CFakeComObject<Base>* New(const std::shared_ptr<CFakeCallLog>& log, CComPtr<IUnknown>& keeper)
    {
        auto* object = new CFakeComObject<Base>();
        if (log) object->m_log = log;
        keeper = object->GetUnknown();
        object->FinalConstruct();
        return object;
    }
};

} // namespace testkit
