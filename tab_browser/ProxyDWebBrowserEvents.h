// The connection point for the old browser event interface: clients may advise on it, but it
// carries no events.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <exdisp.h>

template <class T>
class CProxyDWebBrowserEvents : public IConnectionPointImpl<T, &DIID_DWebBrowserEvents, CComDynamicUnkArray>
{
};
