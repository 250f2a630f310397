/*
 * Splits a page address once, when the location object is made, and answers later reads from the
 * stored pieces. Of does the splitting, and the getters pass their piece to Give, which logs the
 * call and allocates the string. An address without a colon leaves the pieces empty, and just the
 * full address can be read.
 */
#include "FakeHtmlLocation.h"

#include "FakeComObject.h"

namespace testkit {

CComPtr<IHTMLLocation> CFakeHtmlLocation::Of(const std::wstring& url, const std::shared_ptr<CFakeCallLog>& log)
{
    // Holds the object while it is used through a raw pointer. The returned CComPtr takes its own
    // reference before this one is let go.
    CComPtr<IUnknown> keeper;
    auto* object = CFakeComObject<CFakeHtmlLocation>::New(log, keeper);
    object->m_url = url;
    const size_t colon = url.find(L':');
    if (colon != std::wstring::npos)
    {
        object->m_protocol = url.substr(0, colon + 1);
        size_t rest = colon + 1;
        if (url.compare(rest, 2, L"//") == 0)
        {
            rest += 2;
            const size_t slash = url.find(L'/', rest);
            const std::wstring host = url.substr(rest, slash == std::wstring::npos ? std::wstring::npos : slash - rest);
            const size_t portColon = host.rfind(L':');
            // A host with a closing bracket, such as "[::1]", is kept whole, because its last
            // colon is part of the address and starts no port.
            if (portColon != std::wstring::npos && host.find(L']') == std::wstring::npos)
            {
                object->m_hostname = host.substr(0, portColon);
                object->m_port = host.substr(portColon + 1);
            }
            else
            {
                object->m_hostname = host;
            }
            object->m_pathname = slash == std::wstring::npos ? L"/" : url.substr(slash);
        }
        else
        {
            // With no "//" there is no host: "about:blank" gives the protocol "about:" and the
            // path "blank".
            object->m_pathname = url.substr(rest);
        }
    }
    return CComPtr<IHTMLLocation>(static_cast<IHTMLLocation*>(object));
}

HRESULT CFakeHtmlLocation::Give(LPCWSTR member, const std::wstring& text, BSTR* p)
{
    Log(member);
    if (p == NULL) return E_POINTER;
    *p = ::SysAllocString(text.c_str());
    return S_OK;
}

STDMETHODIMP CFakeHtmlLocation::get_href(BSTR* p) { return Give(L"IHTMLLocation.get_href", m_url, p); }
STDMETHODIMP CFakeHtmlLocation::get_protocol(BSTR* p) { return Give(L"IHTMLLocation.get_protocol", m_protocol, p); }
STDMETHODIMP CFakeHtmlLocation::get_host(BSTR* p)
{
    // The colon is joined on just when there is a port, so a plain host does not end in one.
    return Give(L"IHTMLLocation.get_host", m_port.empty() ? m_hostname : m_hostname + L":" + m_port, p);
}
STDMETHODIMP CFakeHtmlLocation::get_hostname(BSTR* p) { return Give(L"IHTMLLocation.get_hostname", m_hostname, p); }
STDMETHODIMP CFakeHtmlLocation::get_port(BSTR* p) { return Give(L"IHTMLLocation.get_port", m_port, p); }
STDMETHODIMP CFakeHtmlLocation::get_pathname(BSTR* p) { return Give(L"IHTMLLocation.get_pathname", m_pathname, p); }

} // namespace testkit
