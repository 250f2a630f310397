/*
 * Takes the place of the platform's XML parser inside the process and makes chosen calls fail for
 * lack of memory. StandInXmlParser registers itself as the class object of the given CLSID, so
 * documents created through COM come from its CreateInstance, which wraps a real document in a
 * StandInDocument. The wrappers pass calls on to the real objects except where the mode asks for a
 * failure; lists and elements are wrapped in turn, starting from the document's selectNodes.
 * Loads, reads and failures are reported to the one parser object through a plain pointer, so it
 * has to outlive the wrappers.
 */
#include "StandInXmlParser.h"

#include <msxml2.h>
#include <atlbase.h>

namespace testkit {

namespace {

// An object of one interface that counts its references and deletes itself with its last one.
template <class Interface>
class SelfCounted : public Interface
{
public:
    STDMETHOD_(ULONG, AddRef)() override { return (ULONG)InterlockedIncrement(&m_nRef); }
    STDMETHOD_(ULONG, Release)() override
    {
        // The count is kept in a local because the member is gone after the delete.
        const LONG n = InterlockedDecrement(&m_nRef);
        if (n == 0)
            delete this;
        return (ULONG)n;
    }

protected:
    // Virtual, so that deleting through this base also destroys the derived object's members, such
    // as its pointer to the real object; protected, so that outside code ends an object's life
    // through Release.
    virtual ~SelfCounted() = default;

private:
    // Starts at one: the reference belongs to whoever wrote new, so a fresh object goes straight
    // into an output argument without an AddRef.
    LONG m_nRef = 1;
};

// The parse error of a load that ran out of memory.
class OutOfMemoryError final : public SelfCounted<IXMLDOMParseError>
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        *ppv = NULL;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&
            !IsEqualIID(riid, IID_IXMLDOMParseError))
            return E_NOINTERFACE;
        *ppv = static_cast<IXMLDOMParseError*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD(GetTypeInfoCount)(UINT* p) override { *p = 0; return S_OK; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    // This code tells the caller that memory, not the document's syntax, made the load fail.
    STDMETHOD(get_errorCode)(long* p) override { *p = E_OUTOFMEMORY; return S_OK; }
    STDMETHOD(get_url)(BSTR* p) override { *p = NULL; return S_FALSE; }
    // A new string for each call, which the caller frees.
    STDMETHOD(get_reason)(BSTR* p) override { *p = ::SysAllocString(L"Not enough memory"); return S_OK; }
    STDMETHOD(get_srcText)(BSTR* p) override { *p = NULL; return S_FALSE; }
    STDMETHOD(get_line)(long* p) override { *p = 0; return S_OK; }
    STDMETHOD(get_linepos)(long* p) override { *p = 0; return S_OK; }
    STDMETHOD(get_filepos)(long* p) override { *p = 0; return S_OK; }
};

// The bytes of a stream from its start, the stream left at its start; false when it cannot be read.
bool StreamBytes(IStream* pStream, std::string& bytes)
{
    // Takes the size from Stat, rewinds and reads everything in one call; a short read counts as a
    // failure. Streams above 64 MB are refused before memory is set aside for them, and an empty
    // stream succeeds without a Read.
    LARGE_INTEGER zero = {};
    STATSTG stat = {};
    if (FAILED(pStream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > 64 * 1024 * 1024 ||
        FAILED(pStream->Seek(zero, STREAM_SEEK_SET, NULL)))
        return false;
    bytes.resize((size_t)stat.cbSize.QuadPart);
    ULONG read = 0;
    const bool ok = bytes.empty() || (SUCCEEDED(pStream->Read(&bytes[0], (ULONG)bytes.size(), &read)) &&
                                      read == bytes.size());
    // Rewound after a failed read too: load gives the same stream to the real parser next.
    pStream->Seek(zero, STREAM_SEEK_SET, NULL);
    return ok;
}

// The bytes of a one-dimensional byte array; false when it is none or cannot be read.
bool ArrayBytes(SAFEARRAY* psa, std::string& bytes)
{
    // The bounds are inclusive: 0 and 9 give 10 bytes, and an empty array with 0 and -1 gives
    // none. The element type is not looked at here; load has checked for VT_UI1 before it calls.
    LONG lower = 0, upper = -1;
    if (!psa || ::SafeArrayGetDim(psa) != 1 || FAILED(::SafeArrayGetLBound(psa, 1, &lower)) ||
        FAILED(::SafeArrayGetUBound(psa, 1, &upper)))
        return false;
    const LONG count = upper - lower + 1;
    if (count < 0 || count > 64 * 1024 * 1024)
        return false;
    void* pData = NULL;
    if (FAILED(::SafeArrayAccessData(psa, &pData)))
        return false;
    // The data pointer is good only between the access and unaccess calls, so the bytes are copied
    // in between.
    bytes.assign(static_cast<const char*>(pData), (size_t)count);
    ::SafeArrayUnaccessData(psa);
    return true;
}

// A real object of one dispatch interface whose type information and late-bound calls are the real one's.
template <class Interface>
class RealDispatch : public SelfCounted<Interface>
{
public:
    // The smart pointer takes its own reference, so the caller may release its pointer to the real
    // object afterwards.
    explicit RealDispatch(Interface* pReal) : m_spReal(pReal) {}

    // The whole signature stands inside STDMETHOD here; the parentheses of the parameter list keep
    // its commas from splitting the macro's argument.
    STDMETHOD(GetTypeInfoCount(UINT* a)) override { return m_spReal->GetTypeInfoCount(a); }
    STDMETHOD(GetTypeInfo(UINT a, LCID b, ITypeInfo** c)) override { return m_spReal->GetTypeInfo(a, b, c); }
    STDMETHOD(GetIDsOfNames(REFIID a, LPOLESTR* b, UINT c, LCID d, DISPID* e)) override { return m_spReal->GetIDsOfNames(a, b, c, d, e); }
    STDMETHOD(Invoke(DISPID a, REFIID b, LCID c, WORD d, DISPPARAMS* e, VARIANT* f, EXCEPINFO* g, UINT* h)) override { return m_spReal->Invoke(a, b, c, d, e, f, g, h); }

protected:
    CComPtr<Interface> m_spReal;
};

// A real node of one interface whose every node call is the real node's, for the stand-ins below to
// override only the calls they starve.
template <class Interface>
class RealNode : public RealDispatch<Interface>
{
public:
    explicit RealNode(Interface* pReal) : RealDispatch<Interface>(pReal) {}

    // m_spReal sits in a base class that depends on the template parameter, so it has to be named
    // through this->.
    STDMETHOD(get_nodeName(BSTR* a)) override { return this->m_spReal->get_nodeName(a); }
    STDMETHOD(get_nodeValue(VARIANT* a)) override { return this->m_spReal->get_nodeValue(a); }
    STDMETHOD(put_nodeValue(VARIANT a)) override { return this->m_spReal->put_nodeValue(a); }
    STDMETHOD(get_nodeType(DOMNodeType* a)) override { return this->m_spReal->get_nodeType(a); }
    STDMETHOD(get_parentNode(IXMLDOMNode** a)) override { return this->m_spReal->get_parentNode(a); }
    STDMETHOD(get_childNodes(IXMLDOMNodeList** a)) override { return this->m_spReal->get_childNodes(a); }
    STDMETHOD(get_firstChild(IXMLDOMNode** a)) override { return this->m_spReal->get_firstChild(a); }
    STDMETHOD(get_lastChild(IXMLDOMNode** a)) override { return this->m_spReal->get_lastChild(a); }
    STDMETHOD(get_previousSibling(IXMLDOMNode** a)) override { return this->m_spReal->get_previousSibling(a); }
    STDMETHOD(get_nextSibling(IXMLDOMNode** a)) override { return this->m_spReal->get_nextSibling(a); }
    STDMETHOD(get_attributes(IXMLDOMNamedNodeMap** a)) override { return this->m_spReal->get_attributes(a); }
    STDMETHOD(insertBefore(IXMLDOMNode* a, VARIANT b, IXMLDOMNode** c)) override { return this->m_spReal->insertBefore(a, b, c); }
    STDMETHOD(replaceChild(IXMLDOMNode* a, IXMLDOMNode* b, IXMLDOMNode** c)) override { return this->m_spReal->replaceChild(a, b, c); }
    STDMETHOD(removeChild(IXMLDOMNode* a, IXMLDOMNode** b)) override { return this->m_spReal->removeChild(a, b); }
    STDMETHOD(appendChild(IXMLDOMNode* a, IXMLDOMNode** b)) override { return this->m_spReal->appendChild(a, b); }
    STDMETHOD(hasChildNodes(VARIANT_BOOL* a)) override { return this->m_spReal->hasChildNodes(a); }
    // Answers the real document, so elements created through it bypass the count in
    // StandInDocument.
    STDMETHOD(get_ownerDocument(IXMLDOMDocument** a)) override { return this->m_spReal->get_ownerDocument(a); }
    STDMETHOD(cloneNode(VARIANT_BOOL a, IXMLDOMNode** b)) override { return this->m_spReal->cloneNode(a, b); }
    STDMETHOD(get_nodeTypeString(BSTR* a)) override { return this->m_spReal->get_nodeTypeString(a); }
    STDMETHOD(get_text(BSTR* a)) override { return this->m_spReal->get_text(a); }
    STDMETHOD(put_text(BSTR a)) override { return this->m_spReal->put_text(a); }
    STDMETHOD(get_specified(VARIANT_BOOL* a)) override { return this->m_spReal->get_specified(a); }
    STDMETHOD(get_definition(IXMLDOMNode** a)) override { return this->m_spReal->get_definition(a); }
    STDMETHOD(get_nodeTypedValue(VARIANT* a)) override { return this->m_spReal->get_nodeTypedValue(a); }
    STDMETHOD(put_nodeTypedValue(VARIANT a)) override { return this->m_spReal->put_nodeTypedValue(a); }
    STDMETHOD(get_dataType(VARIANT* a)) override { return this->m_spReal->get_dataType(a); }
    STDMETHOD(put_dataType(BSTR a)) override { return this->m_spReal->put_dataType(a); }
    STDMETHOD(get_xml(BSTR* a)) override { return this->m_spReal->get_xml(a); }
    STDMETHOD(transformNode(IXMLDOMNode* a, BSTR* b)) override { return this->m_spReal->transformNode(a, b); }
    STDMETHOD(selectNodes(BSTR a, IXMLDOMNodeList** b)) override { return this->m_spReal->selectNodes(a, b); }
    STDMETHOD(selectSingleNode(BSTR a, IXMLDOMNode** b)) override { return this->m_spReal->selectSingleNode(a, b); }
    STDMETHOD(get_parsed(VARIANT_BOOL* a)) override { return this->m_spReal->get_parsed(a); }
    STDMETHOD(get_namespaceURI(BSTR* a)) override { return this->m_spReal->get_namespaceURI(a); }
    STDMETHOD(get_prefix(BSTR* a)) override { return this->m_spReal->get_prefix(a); }
    STDMETHOD(get_baseName(BSTR* a)) override { return this->m_spReal->get_baseName(a); }
    STDMETHOD(transformNodeToObject(IXMLDOMNode* a, VARIANT b)) override { return this->m_spReal->transformNodeToObject(a, b); }

protected:
    // The stand-in itself for the node's interfaces and its own one; the real node for every other.
    HRESULT QueryNode(REFIID riid, REFIID own, void** ppv)
    {
        // IUnknown has to lead to the same pointer each time, since COM tells objects apart by it.
        // The interfaces form one line of inheritance, so a single cast serves all four.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IXMLDOMNode) ||
            IsEqualIID(riid, own)) {
            *ppv = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        return this->m_spReal->QueryInterface(riid, ppv);
    }
};

// A real element whose every element call is the real element's, for the stand-ins below to
// override only the reads they starve or count.
class RealElement : public RealNode<IXMLDOMElement>
{
public:
    explicit RealElement(IXMLDOMElement* pReal) : RealNode<IXMLDOMElement>(pReal) {}

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return QueryNode(riid, IID_IXMLDOMElement, ppv); }
    STDMETHOD(getAttribute(BSTR a, VARIANT* b)) override { return m_spReal->getAttribute(a, b); }
    STDMETHOD(get_tagName(BSTR* a)) override { return m_spReal->get_tagName(a); }
    STDMETHOD(setAttribute(BSTR a, VARIANT b)) override { return m_spReal->setAttribute(a, b); }
    STDMETHOD(removeAttribute(BSTR a)) override { return m_spReal->removeAttribute(a); }
    // The derived classes override getAttribute but not this call: a value read through the
    // attribute node, or through get_attributes, comes from the real element and neither fails nor
    // counts.
    STDMETHOD(getAttributeNode(BSTR a, IXMLDOMAttribute** b)) override { return m_spReal->getAttributeNode(a, b); }
    STDMETHOD(setAttributeNode(IXMLDOMAttribute* a, IXMLDOMAttribute** b)) override { return m_spReal->setAttributeNode(a, b); }
    STDMETHOD(removeAttributeNode(IXMLDOMAttribute* a, IXMLDOMAttribute** b)) override { return m_spReal->removeAttributeNode(a, b); }
    STDMETHOD(getElementsByTagName(BSTR a, IXMLDOMNodeList** b)) override { return m_spReal->getElementsByTagName(a, b); }
    STDMETHOD(normalize()) override { return m_spReal->normalize(); }
};

// A real element whose every attribute runs out of memory when asked for.
class StarvedElement final : public RealElement
{
public:
    StarvedElement(IXMLDOMElement* pReal, StandInXmlParser* pParser) : RealElement(pReal), m_pParser(pParser) {}

    // The value is set to VT_EMPTY before failing, so that a caller who clears its VARIANT after
    // the error finds a valid one.
    STDMETHOD(getAttribute)(BSTR, VARIANT* pValue) override
    {
        ::VariantInit(pValue);
        m_pParser->CountFailure();
        return E_OUTOFMEMORY;
    }

private:
    StandInXmlParser* m_pParser;
};

// A real element whose attribute reads and child lists are counted, the one of the given number
// running out of memory; its child elements count in the same way.
class CountedElement final : public RealElement
{
public:
    CountedElement(IXMLDOMElement* pReal, StandInXmlParser* pParser) : RealElement(pReal), m_pParser(pParser) {}

    // The node itself, or a counted element in its place.
    static void Wrap(IXMLDOMNode** ppNode, StandInXmlParser* pParser)
    {
        // The new wrapper's first reference replaces the one the caller held on the real node.
        // spElement keeps the real element alive between the Release and the wrapper's own
        // reference. NULL and nodes that are no elements, such as text, stay as they are.
        CComPtr<IXMLDOMElement> spElement;
        if (*ppNode == NULL || FAILED((*ppNode)->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&spElement))))
            return;
        (*ppNode)->Release();
        *ppNode = new CountedElement(spElement, pParser);
    }

    STDMETHOD(getAttribute)(BSTR name, VARIANT* pValue) override
    {
        // A true CountRead makes this read the failing one. It is asked before the real element,
        // so the failing read does not reach it. Attribute reads and child lists of all counted
        // elements go through the same parser object and so share one numbering.
        if (m_pParser->CountRead()) {
            ::VariantInit(pValue);
            m_pParser->CountFailure();
            return E_OUTOFMEMORY;
        }
        return m_spReal->getAttribute(name, pValue);
    }
    STDMETHOD(get_childNodes)(IXMLDOMNodeList** ppList) override
    {
        if (m_pParser->CountRead()) {
            *ppList = NULL;
            m_pParser->CountFailure();
            return E_OUTOFMEMORY;
        }
        // The list is the real one and its items are not wrapped; children are counted when they
        // are reached through get_firstChild and get_nextSibling.
        return m_spReal->get_childNodes(ppList);
    }
    STDMETHOD(get_firstChild)(IXMLDOMNode** ppNode) override
    {
        const HRESULT hr = m_spReal->get_firstChild(ppNode);
        // An element without children answers S_FALSE and NULL, which also passes SUCCEEDED; Wrap
        // leaves the NULL alone.
        if (SUCCEEDED(hr))
            Wrap(ppNode, m_pParser);
        return hr;
    }
    STDMETHOD(get_nextSibling)(IXMLDOMNode** ppNode) override
    {
        const HRESULT hr = m_spReal->get_nextSibling(ppNode);
        // Wrapping the sibling as well keeps a walk of first child, next sibling and so on inside
        // the counted elements to its end.
        if (SUCCEEDED(hr))
            Wrap(ppNode, m_pParser);
        return hr;
    }

private:
    StandInXmlParser* m_pParser;
};

// A real list of nodes whose length, or one item, runs out of memory.
class StarvedNodeList final : public RealDispatch<IXMLDOMNodeList>
{
public:
    StarvedNodeList(IXMLDOMNodeList* pReal, StandInXmlParser* pParser)
        : RealDispatch<IXMLDOMNodeList>(pReal), m_pParser(pParser)
    {
    }

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IXMLDOMNodeList)) {
            *ppv = static_cast<IXMLDOMNodeList*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHOD(get_item)(long index, IXMLDOMNode** ppNode) override
    {
        // Every element taken by index is wrapped here, since the failing read may fall on any of
        // them; get_item itself does not count as a read.
        if (m_pParser->GetMode() == StandInXmlParser::OneReadFails) {
            const HRESULT hr = m_spReal->get_item(index, ppNode);
            if (SUCCEEDED(hr))
                CountedElement::Wrap(ppNode, m_pParser);
            return hr;
        }
        if (m_pParser->GetMode() == StandInXmlParser::OneAttributeFails) {
            const HRESULT hr = m_spReal->get_item(index, ppNode);
            CComPtr<IXMLDOMElement> spElement;
            if (SUCCEEDED(hr) && *ppNode != NULL)
                (*ppNode)->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&spElement));
            // The index starts at 0 and the failing number at 1: with FailingElement() at 3, the
            // item at index 2 is replaced by a starved element. A node that is no element leaves
            // spElement empty and is handed out unchanged. spElement holds the real element while
            // the caller's reference to it is given up.
            if (index + 1 == m_pParser->FailingElement() && spElement) {
                (*ppNode)->Release();
                *ppNode = new StarvedElement(spElement, m_pParser);
            }
            return hr;
        }
        // Left over is OneItemFails, since selectNodes makes this list in three modes only. The
        // chosen item fails each time it is asked for, not just once.
        if (index + 1 == m_pParser->FailingElement()) {
            *ppNode = NULL;
            m_pParser->CountFailure();
            return E_OUTOFMEMORY;
        }
        return m_spReal->get_item(index, ppNode);
    }
    STDMETHOD(get_length)(long* pLength) override
    {
        // Number 0 stands for the length: item numbers start at 1, so no valid index matches it in
        // get_item.
        if (m_pParser->GetMode() == StandInXmlParser::OneItemFails && m_pParser->FailingElement() == 0) {
            m_pParser->CountFailure();
            return E_OUTOFMEMORY;
        }
        return m_spReal->get_length(pLength);
    }
    // Walking by nextNode or by the enumerator yields real nodes and meets no failure; the
    // starving applies to access by index.
    STDMETHOD(nextNode)(IXMLDOMNode** ppNode) override { return m_spReal->nextNode(ppNode); }
    STDMETHOD(reset)() override { return m_spReal->reset(); }
    STDMETHOD(get__newEnum)(IUnknown** ppEnum) override { return m_spReal->get__newEnum(ppEnum); }

private:
    StandInXmlParser* m_pParser;
};

// A real document of the platform whose loading is recorded or runs out of memory, or whose element
// creation runs out of memory; every other call is the real document's.
class StandInDocument final : public RealNode<IXMLDOMDocument>
{
public:
    StandInDocument(IXMLDOMDocument* pReal, StandInXmlParser* pParser) : RealNode<IXMLDOMDocument>(pReal), m_pParser(pParser) {}

    // Settings and saving go to the real document.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return QueryNode(riid, IID_IXMLDOMDocument, ppv); }

    STDMETHOD(load)(VARIANT source, VARIANT_BOOL* pOk) override
    {
        // The two load modes end here without touching the real document. The load is still
        // counted, with NULL because no bytes were read.
        switch (m_pParser->GetMode()) {
        case StandInXmlParser::LoadCallFails:
            m_pParser->CountLoad(NULL);
            *pOk = VARIANT_FALSE;
            return E_OUTOFMEMORY;
        case StandInXmlParser::LoadReportsIt:
            m_pParser->CountLoad(NULL);
            // Makes get_parseError answer with the out-of-memory error. Nothing resets it, so it
            // holds for the rest of this document's life.
            m_bReported = true;
            *pOk = VARIANT_FALSE;
            // S_FALSE passes SUCCEEDED: a caller that tests the result with FAILED alone learns of
            // the failure from pOk or the parse error.
            return S_FALSE;
        // These modes load for real; their failures come later, from createElement or from what
        // selectNodes hands out.
        case StandInXmlParser::Reads:
        case StandInXmlParser::OneElementFails:
        case StandInXmlParser::OneItemFails:
        case StandInXmlParser::OneAttributeFails:
        case StandInXmlParser::OneReadFails:
            break;
        }
        // The bytes come as a stream or as one array of them.
        CComQIPtr<IStream> spStream(source.vt == VT_UNKNOWN ? source.punkVal : NULL);
        // Filled just for the record. A source of another kind, such as a file name, or one that
        // cannot be read is counted with NULL, and the real document still loads it and decides
        // the result. The pointer given to CountLoad refers to this local, so it is good only
        // until load returns.
        std::string text;
        if ((spStream && StreamBytes(spStream, text)) ||
            (source.vt == (VT_ARRAY | VT_UI1) && ArrayBytes(source.parray, text)))
            m_pParser->CountLoad(&text);
        else
            m_pParser->CountLoad(NULL);
        return m_spReal->load(source, pOk);
    }
    STDMETHOD(loadXML)(BSTR text, VARIANT_BOOL* pOk) override
    {
        const StandInXmlParser::Mode mode = m_pParser->GetMode();
        if (mode == StandInXmlParser::LoadCallFails || mode == StandInXmlParser::LoadReportsIt) {
            // In these two modes load returns before it looks at the source, so an empty one will
            // do. Going through load keeps the count, the flag and the results the same for both
            // ways of loading.
            VARIANT source;
            source.vt = VT_EMPTY;
            return load(source, pOk);
        }
        // The load is counted, but its text is not recorded.
        m_pParser->CountLoad(NULL);
        return m_spReal->loadXML(text, pOk);
    }
    STDMETHOD(get_parseError)(IXMLDOMParseError** ppError) override
    {
        if (m_bReported) {
            *ppError = new OutOfMemoryError;
            return S_OK;
        }
        return m_spReal->get_parseError(ppError);
    }
    STDMETHOD(createElement)(BSTR name, IXMLDOMElement** ppElement) override
    {
        // The count moves only in OneElementFails, because && skips the increment otherwise. With
        // FailingElement() at 2, the first element is created, the second fails and the third is
        // created again, as the numbers are compared for equality. Elements made through
        // createNode are not counted.
        if (m_pParser->GetMode() == StandInXmlParser::OneElementFails &&
            ++m_nElements == m_pParser->FailingElement()) {
            *ppElement = NULL;
            m_pParser->CountFailure();
            return E_OUTOFMEMORY;
        }
        return m_spReal->createElement(name, ppElement);
    }

    STDMETHOD(selectNodes(BSTR a, IXMLDOMNodeList** b)) override
    {
        const HRESULT hr = m_spReal->selectNodes(a, b);
        if (SUCCEEDED(hr) && *b != NULL && (m_pParser->GetMode() == StandInXmlParser::OneItemFails ||
                                            m_pParser->GetMode() == StandInXmlParser::OneAttributeFails ||
                                            m_pParser->GetMode() == StandInXmlParser::OneReadFails)) {
            // The wrapper takes its own reference on the real list before the caller's is
            // released; the other order could destroy the list in between. An empty result is
            // wrapped too, so its length can fail as well.
            IXMLDOMNodeList* pStarved = new StarvedNodeList(*b, m_pParser);
            (*b)->Release();
            *b = pStarved;
        }
        return hr;
    }
    STDMETHOD(get_doctype(IXMLDOMDocumentType** a)) override { return m_spReal->get_doctype(a); }
    STDMETHOD(get_implementation(IXMLDOMImplementation** a)) override { return m_spReal->get_implementation(a); }
    // The root element is the real one, as are the lists of getElementsByTagName: code that starts
    // from them meets no starved or counted node.
    STDMETHOD(get_documentElement(IXMLDOMElement** a)) override { return m_spReal->get_documentElement(a); }
    STDMETHOD(putref_documentElement(IXMLDOMElement* a)) override { return m_spReal->putref_documentElement(a); }
    STDMETHOD(createDocumentFragment(IXMLDOMDocumentFragment** a)) override { return m_spReal->createDocumentFragment(a); }
    STDMETHOD(createTextNode(BSTR a, IXMLDOMText** b)) override { return m_spReal->createTextNode(a, b); }
    STDMETHOD(createComment(BSTR a, IXMLDOMComment** b)) override { return m_spReal->createComment(a, b); }
    STDMETHOD(createCDATASection(BSTR a, IXMLDOMCDATASection** b)) override { return m_spReal->createCDATASection(a, b); }
    STDMETHOD(createProcessingInstruction(BSTR a, BSTR b, IXMLDOMProcessingInstruction** c)) override { return m_spReal->createProcessingInstruction(a, b, c); }
    STDMETHOD(createAttribute(BSTR a, IXMLDOMAttribute** b)) override { return m_spReal->createAttribute(a, b); }
    STDMETHOD(createEntityReference(BSTR a, IXMLDOMEntityReference** b)) override { return m_spReal->createEntityReference(a, b); }
    STDMETHOD(getElementsByTagName(BSTR a, IXMLDOMNodeList** b)) override { return m_spReal->getElementsByTagName(a, b); }
    STDMETHOD(createNode(VARIANT a, BSTR b, BSTR c, IXMLDOMNode** d)) override { return m_spReal->createNode(a, b, c, d); }
    STDMETHOD(nodeFromID(BSTR a, IXMLDOMNode** b)) override { return m_spReal->nodeFromID(a, b); }
    STDMETHOD(get_readyState(long* a)) override { return m_spReal->get_readyState(a); }
    STDMETHOD(get_url(BSTR* a)) override { return m_spReal->get_url(a); }
    STDMETHOD(get_async(VARIANT_BOOL* a)) override { return m_spReal->get_async(a); }
    STDMETHOD(put_async(VARIANT_BOOL a)) override { return m_spReal->put_async(a); }
    STDMETHOD(abort()) override { return m_spReal->abort(); }
    STDMETHOD(save(VARIANT a)) override { return m_spReal->save(a); }
    STDMETHOD(get_validateOnParse(VARIANT_BOOL* a)) override { return m_spReal->get_validateOnParse(a); }
    STDMETHOD(put_validateOnParse(VARIANT_BOOL a)) override { return m_spReal->put_validateOnParse(a); }
    STDMETHOD(get_resolveExternals(VARIANT_BOOL* a)) override { return m_spReal->get_resolveExternals(a); }
    STDMETHOD(put_resolveExternals(VARIANT_BOOL a)) override { return m_spReal->put_resolveExternals(a); }
    STDMETHOD(get_preserveWhiteSpace(VARIANT_BOOL* a)) override { return m_spReal->get_preserveWhiteSpace(a); }
    STDMETHOD(put_preserveWhiteSpace(VARIANT_BOOL a)) override { return m_spReal->put_preserveWhiteSpace(a); }
    STDMETHOD(put_onreadystatechange(VARIANT a)) override { return m_spReal->put_onreadystatechange(a); }
    STDMETHOD(put_ondataavailable(VARIANT a)) override { return m_spReal->put_ondataavailable(a); }
    STDMETHOD(put_ontransformnode(VARIANT a)) override { return m_spReal->put_ontransformnode(a); }

private:
    StandInXmlParser* m_pParser;
    // Kept per document, so the numbering of created elements starts again with each new one.
    int m_nElements = 0;
    bool m_bReported = false;
};

} // namespace

// m_hr starts as a failure and changes only through the registration, so the destructor can tell
// whether there is something to revoke.
StandInXmlParser::StandInXmlParser(REFCLSID clsid, Mode mode, int nFailingElement)
    : m_mode(mode)
    , m_nFailingElement(nFailingElement)
    , m_spReal(NULL)
    , m_hr(E_FAIL)
    , m_cookie(0)
    , m_nDocuments(0)
    , m_nLoads(0)
    , m_nFailed(0)
{
    // The platform's own class object first: the stand-in documents are made from it.
    if (FAILED(::CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, NULL, IID_IClassFactory,
                                  reinterpret_cast<void**>(&m_spReal))))
        m_spReal = NULL;
    // Registering before the real class object was fetched would make COM hand back this object,
    // and CreateInstance would then call itself. Without the real one nothing is registered, and
    // the platform's parser is left in place. REGCLS_MULTIPLEUSE lets one registration serve any
    // number of documents.
    if (m_spReal != NULL)
        m_hr = ::CoRegisterClassObject(clsid, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
}

StandInXmlParser::~StandInXmlParser()
{
    // Revoked first, so that COM sends no further CreateInstance here once the real class object
    // is released.
    if (SUCCEEDED(m_hr))
        ::CoRevokeClassObject(m_cookie);
    if (m_spReal != NULL)
        m_spReal->Release();
}

STDMETHODIMP StandInXmlParser::QueryInterface(REFIID riid, void** ppv)
{
    *ppv = NULL;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory))
        return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
}

STDMETHODIMP StandInXmlParser::CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv)
{
    *ppv = NULL;
    if (pOuter != NULL)
        return CLASS_E_NOAGGREGATION;
    // The real document is always asked for as IXMLDOMDocument, the interface the wrapper holds;
    // riid matters only for the query on the wrapper below.
    CComPtr<IXMLDOMDocument> spReal;
    HRESULT hr = m_spReal->CreateInstance(NULL, IID_IXMLDOMDocument, reinterpret_cast<void**>(&spReal));
    if (FAILED(hr))
        return hr;
    // Counts only documents whose real counterpart could be made.
    ++m_nDocuments;
    StandInDocument* pDoc = new StandInDocument(spReal, this);
    // The wrapper starts with one reference, the query adds the caller's and Release drops the
    // first. If riid is an interface the wrapper does not answer itself, such as IXMLDOMDocument2,
    // the query hands out the real document; Release then deletes the wrapper, and the caller
    // works with the real parser alone.
    hr = pDoc->QueryInterface(riid, ppv);
    pDoc->Release();
    return hr;
}

} // namespace testkit
