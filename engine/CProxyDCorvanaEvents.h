#pragma once
// Raises DCorvanaEvents on every sink advised on the engine's connection point.
#include <atlbase.h>
#include <atlcom.h>
#include <vector>
#include "CorvanaEngine.h"

const DISPID DISPID_ONLOCALECHANGED = 0x300;

template <class T>
class CProxyDCorvanaEvents : public IConnectionPointImpl<T, &DIID_DCorvanaEvents>
{
public:
    void Fire_OnLocaleChanged(LCID lcid)
    {
        // A sink may unadvise while it handles the event: call the ones advised now.
        std::vector<CComPtr<IUnknown>> sinks;
        T* owner = static_cast<T*>(this);
        owner->Lock();
        for (int i = 0; i < this->m_vec.GetSize(); ++i)
            if (IUnknown* sink = this->m_vec.GetAt(i))
                sinks.push_back(sink);
        owner->Unlock();

        for (CComPtr<IUnknown>& sink : sinks)
        {
            CComVariant argument(static_cast<long>(lcid));
            DISPPARAMS params = { &argument, nullptr, 1, 0 };
            IDispatch* dispatch = static_cast<IDispatch*>(sink.p);
            dispatch->Invoke(DISPID_ONLOCALECHANGED, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                             nullptr, nullptr, nullptr);
        }
    }
};
