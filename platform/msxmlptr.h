// The MSXML DOM interfaces with compiler-COM smart pointers (IXMLDOMDocumentPtr, IXMLDOMNodePtr
// ...) and the throwing form of each call, as a type-library import would give them:
//
//     IXMLDOMDocumentPtr doc(__uuidof(DOMDocument30));
//     IXMLDOMNodePtr node = doc->selectSingleNode(L"a/b");   // NULL when nothing matches
//     _bstr_t text = node->Gettext();                         // NULL node: _com_error(E_POINTER)
//
// A call whose HRESULT fails raises _com_error (with the object's IErrorInfo when it sets one);
// a call that succeeds with S_FALSE and a NULL result returns the empty pointer or VT_NULL
// value. Properties read as Getname() and write as Putname(value) (PutRefname for a
// reference). The interface's own methods stay reachable through the same pointer with their
// usual arguments (`doc->loadXML(bstr, &ok)` returns the HRESULT), and under raw_name as well.
//
// How: the smart pointer's -> reaches a call view of the interface (a class derived from it that
// adds only non-virtual members), chosen by _com_call_view in comip.h.
#pragma once

#include <windows.h>
#include <msxml2.h>

#include "comdef.h"

// IIDs and CLSIDs for __uuidof: the import library has only some of them as constants.
__CRT_UUID_DECL(IXMLDOMImplementation, 0x2933bf8f, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMNode, 0x2933bf80, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMDocument, 0x2933bf81, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMNodeList, 0x2933bf82, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMNamedNodeMap, 0x2933bf83, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMCharacterData, 0x2933bf84, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMAttribute, 0x2933bf85, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMElement, 0x2933bf86, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMText, 0x2933bf87, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMComment, 0x2933bf88, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMProcessingInstruction, 0x2933bf89, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMCDATASection, 0x2933bf8a, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMDocumentType, 0x2933bf8b, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMEntityReference, 0x2933bf8e, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMDocument2, 0x2933bf95, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMDocumentFragment, 0x3efaa413, 0x272f, 0x11d2, 0x83, 0x6f, 0x00, 0x00, 0xf8, 0x7a, 0x77, 0x82)
__CRT_UUID_DECL(IXMLDOMParseError, 0x3efaa426, 0x272f, 0x11d2, 0x83, 0x6f, 0x00, 0x00, 0xf8, 0x7a, 0x77, 0x82)
// The version-independent document class ("Msxml2.DOMDocument") and version 3.0.
__CRT_UUID_DECL(DOMDocument, 0xf6d90f11, 0x9c73, 0x11d3, 0xb3, 0x2e, 0x00, 0xc0, 0x4f, 0x99, 0x0b, 0xb4)
__CRT_UUID_DECL(DOMDocument30, 0xf5078f32, 0xc551, 0x11d3, 0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21)

// The same as constants, for code that names them (CoCreateInstance, QueryInterface, IID template
// arguments): the import library has none of these three. One copy per program (selectany).
EXTERN_C __declspec(selectany) const IID IID_IXMLDOMDocument2 = {
    0x2933bf95, 0x7b36, 0x11d2, { 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60 }
};
// These parts must equal those of the DOMDocument entry in the __uuidof declarations above.
// __uuidof(DOMDocument) reads that entry while code naming the constant reads this one, so a
// difference would make the two ask for different classes.
EXTERN_C __declspec(selectany) const CLSID CLSID_DOMDocument = {
    0xf6d90f11, 0x9c73, 0x11d3, { 0xb3, 0x2e, 0x00, 0xc0, 0x4f, 0x99, 0x0b, 0xb4 }
};
// Tied in the same way to the DOMDocument30 entry above; change both together.
EXTERN_C __declspec(selectany) const CLSID CLSID_DOMDocument30 = {
    0xf5078f32, 0xc551, 0x11d3, { 0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21 }
};

// The call views are declared before any smart pointer type is used, so that each pointer's ->
// finds its interface's view.
namespace msxmlcalls {
// Each template adds the checked calls of one interface on top of its base B, which is either the
// raw interface or another view. For an element the chain runs IXMLDOMElement, NodeCalls,
// ElementCalls. Just the names can be declared at this point, because the bodies use smart pointer
// types that come after the view table.
template <class B> class NodeCalls;
template <class B> class DocumentCalls;
template <class B> class Document2Calls;
template <class B> class ElementCalls;
template <class B> class AttributeCalls;
template <class B> class CharacterDataCalls;
template <class B> class TextCalls;
template <class B> class ProcessingInstructionCalls;
template <class B> class DocumentTypeCalls;
template <class B> class NodeListCalls;
template <class B> class NamedNodeMapCalls;
template <class B> class ParseErrorCalls;
template <class B> class ImplementationCalls;
// Text, comment and CDATA nodes share this pair of layers, so it gets a name. It is an alias, not
// a new class, and needs no body of its own later.
template <class I>
using CharacterDataView = CharacterDataCalls<NodeCalls<I>>;
} // namespace msxmlcalls

// Each interface's view stacks the calls of the interfaces it derives from.
#define MSXMLPTR_VIEW(Interface, ...)                                                          \
    template <>                                                                                \
    struct _com_call_view<Interface>                                                           \
    {                                                                                          \
        typedef __VA_ARGS__ type;                                                              \
    };
// These specialisations have to come before anything that instantiates _com_call_view for the same
// interface. The object behind a pointer was never constructed as its view class, so a view must
// add no data member and no virtual function: either would assume a layout that the COM object
// does not have.
MSXMLPTR_VIEW(IXMLDOMImplementation, msxmlcalls::ImplementationCalls<IXMLDOMImplementation>)
MSXMLPTR_VIEW(IXMLDOMNode, msxmlcalls::NodeCalls<IXMLDOMNode>)
MSXMLPTR_VIEW(IXMLDOMDocument, msxmlcalls::DocumentCalls<msxmlcalls::NodeCalls<IXMLDOMDocument>>)
MSXMLPTR_VIEW(IXMLDOMDocument2,
              msxmlcalls::Document2Calls<msxmlcalls::DocumentCalls<msxmlcalls::NodeCalls<IXMLDOMDocument2>>>)
MSXMLPTR_VIEW(IXMLDOMNodeList, msxmlcalls::NodeListCalls<IXMLDOMNodeList>)
MSXMLPTR_VIEW(IXMLDOMNamedNodeMap, msxmlcalls::NamedNodeMapCalls<IXMLDOMNamedNodeMap>)
MSXMLPTR_VIEW(IXMLDOMCharacterData, msxmlcalls::CharacterDataView<IXMLDOMCharacterData>)
MSXMLPTR_VIEW(IXMLDOMAttribute, msxmlcalls::AttributeCalls<msxmlcalls::NodeCalls<IXMLDOMAttribute>>)
MSXMLPTR_VIEW(IXMLDOMElement, msxmlcalls::ElementCalls<msxmlcalls::NodeCalls<IXMLDOMElement>>)
MSXMLPTR_VIEW(IXMLDOMText, msxmlcalls::TextCalls<msxmlcalls::CharacterDataView<IXMLDOMText>>)
MSXMLPTR_VIEW(IXMLDOMComment, msxmlcalls::CharacterDataView<IXMLDOMComment>)
MSXMLPTR_VIEW(IXMLDOMCDATASection, msxmlcalls::TextCalls<msxmlcalls::CharacterDataView<IXMLDOMCDATASection>>)
MSXMLPTR_VIEW(IXMLDOMProcessingInstruction,
              msxmlcalls::ProcessingInstructionCalls<msxmlcalls::NodeCalls<IXMLDOMProcessingInstruction>>)
MSXMLPTR_VIEW(IXMLDOMDocumentType, msxmlcalls::DocumentTypeCalls<msxmlcalls::NodeCalls<IXMLDOMDocumentType>>)
MSXMLPTR_VIEW(IXMLDOMEntityReference, msxmlcalls::NodeCalls<IXMLDOMEntityReference>)
MSXMLPTR_VIEW(IXMLDOMDocumentFragment, msxmlcalls::NodeCalls<IXMLDOMDocumentFragment>)
MSXMLPTR_VIEW(IXMLDOMParseError, msxmlcalls::ParseErrorCalls<IXMLDOMParseError>)
#undef MSXMLPTR_VIEW

_COM_SMARTPTR_TYPEDEF(IXMLDOMImplementation, __uuidof(IXMLDOMImplementation));
// Each line defines the interface's name with Ptr appended. They stand before the view bodies
// because those use the pointer types as return types, and such names do not depend on B, so the
// compiler looks them up as soon as it reads the template.
_COM_SMARTPTR_TYPEDEF(IXMLDOMNode, __uuidof(IXMLDOMNode));
_COM_SMARTPTR_TYPEDEF(IXMLDOMDocument, __uuidof(IXMLDOMDocument));
_COM_SMARTPTR_TYPEDEF(IXMLDOMDocument2, __uuidof(IXMLDOMDocument2));
_COM_SMARTPTR_TYPEDEF(IXMLDOMNodeList, __uuidof(IXMLDOMNodeList));
_COM_SMARTPTR_TYPEDEF(IXMLDOMNamedNodeMap, __uuidof(IXMLDOMNamedNodeMap));
_COM_SMARTPTR_TYPEDEF(IXMLDOMCharacterData, __uuidof(IXMLDOMCharacterData));
_COM_SMARTPTR_TYPEDEF(IXMLDOMAttribute, __uuidof(IXMLDOMAttribute));
_COM_SMARTPTR_TYPEDEF(IXMLDOMElement, __uuidof(IXMLDOMElement));
_COM_SMARTPTR_TYPEDEF(IXMLDOMText, __uuidof(IXMLDOMText));
_COM_SMARTPTR_TYPEDEF(IXMLDOMComment, __uuidof(IXMLDOMComment));
_COM_SMARTPTR_TYPEDEF(IXMLDOMProcessingInstruction, __uuidof(IXMLDOMProcessingInstruction));
_COM_SMARTPTR_TYPEDEF(IXMLDOMCDATASection, __uuidof(IXMLDOMCDATASection));
_COM_SMARTPTR_TYPEDEF(IXMLDOMDocumentType, __uuidof(IXMLDOMDocumentType));
_COM_SMARTPTR_TYPEDEF(IXMLDOMEntityReference, __uuidof(IXMLDOMEntityReference));
_COM_SMARTPTR_TYPEDEF(IXMLDOMDocumentFragment, __uuidof(IXMLDOMDocumentFragment));
_COM_SMARTPTR_TYPEDEF(IXMLDOMParseError, __uuidof(IXMLDOMParseError));

namespace msxmlcalls {

// Common end of the checked calls: the views' _Check members pass their HRESULT here. The object
// and the interface ID go along so that the raised error can carry the details the object
// recorded, which a bare HRESULT cannot.
inline void Check(HRESULT hr, IUnknown* self, REFIID iid)
{
    // FAILED looks at the sign bit, so success codes other than S_OK pass. S_FALSE (1) returns
    // normally, while E_INVALIDARG (0x80070057) raises. The "nothing found" results of the views
    // below depend on this.
    if (FAILED(hr))
        _com_issue_errorex(hr, self, iid);
}

// Property readers and writers of one shape each.
#define MSXMLPTR_GET_PTR(PtrType, RawType, Name)                                               \
    PtrType Get##Name()                                                                        \
    {                                                                                          \
        RawType* p = NULL;                                                                     \
        _Check(this->get_##Name(&p));                                                          \
        return PtrType(p, false);                                                              \
    }
// The getter hands over a BSTR that the caller must free, and false makes _bstr_t take that string
// instead of copying it; with true the original would leak. A NULL string gives an object whose
// length() is 0 and for which operator! is true.
#define MSXMLPTR_GET_BSTR(Name)                                                                \
    _bstr_t Get##Name()                                                                        \
    {                                                                                          \
        BSTR s = NULL;                                                                         \
        _Check(this->get_##Name(&s));                                                          \
        return _bstr_t(s, false);                                                              \
    }
// v starts as VT_EMPTY and is written in place, so whatever the getter stores is owned by v at
// once and is cleared by its destructor if _Check raises.
#define MSXMLPTR_GET_VARIANT(Name)                                                             \
    _variant_t Get##Name()                                                                     \
    {                                                                                          \
        _variant_t v;                                                                          \
        _Check(this->get_##Name(&v));                                                          \
        return v;                                                                              \
    }
// Type() sets the value to zero before the call, so a getter that succeeds without writing yields
// 0 rather than stack contents. For VARIANT_BOOL properties true is -1, so test against
// VARIANT_FALSE and not for equality with TRUE, which is 1.
#define MSXMLPTR_GET_VALUE(Type, Name)                                                         \
    Type Get##Name()                                                                           \
    {                                                                                          \
        Type v = Type();                                                                       \
        _Check(this->get_##Name(&v));                                                          \
        return v;                                                                              \
    }
// Type is what the caller may pass, not what the interface takes. A _bstr_t converts to the BSTR
// the setter wants, and a const _variant_t& is passed as a bitwise VARIANT copy that owns nothing.
// The caller's object, or the temporary made for it, keeps the memory until the call is over.
#define MSXMLPTR_PUT(Type, Name)                                                               \
    void Put##Name(Type value) { _Check(this->put_##Name(value)); }
// Each view defines its own private _Check, which hides the one in the view below it. An error
// therefore carries the ID of the interface that declares the failing method: a failed appendChild
// on an element reports IXMLDOMNode, a failed setAttribute IXMLDOMElement. A view that left this
// out would find its base's private member and not compile.
#define MSXMLPTR_CHECK(Interface)                                                              \
    void _Check(HRESULT hr) { Check(hr, this, __uuidof(Interface)); }

// Calls common to every node type. The wrappers reuse the interface's method names, which would
// hide the originals, so the using lines bring those back as overloads. The out parameter tells
// them apart: appendChild(n) is the checked wrapper and appendChild(n, &p) the interface's own.
// Methods of B are called through this-> because B is a template parameter and an unqualified name
// would not be looked up in it.
template <class B>
class NodeCalls : public B
{
public:
    using B::appendChild;
    using B::cloneNode;
    using B::hasChildNodes;
    using B::insertBefore;
    using B::removeChild;
    using B::replaceChild;
    using B::selectNodes;
    using B::selectSingleNode;
    using B::transformNode;

    // Pointer properties may come back empty, such as GetparentNode() of the document or
    // GetfirstChild() of a node without children, so test the result before using ->.
    // GetnodeValue() of an element is VT_NULL, since elements have no value of their own; their
    // content is read with Gettext().
    MSXMLPTR_GET_BSTR(nodeName)
    MSXMLPTR_GET_VARIANT(nodeValue)
    MSXMLPTR_PUT(const _variant_t&, nodeValue)
    MSXMLPTR_GET_VALUE(DOMNodeType, nodeType)
    MSXMLPTR_GET_PTR(IXMLDOMNodePtr, IXMLDOMNode, parentNode)
    MSXMLPTR_GET_PTR(IXMLDOMNodeListPtr, IXMLDOMNodeList, childNodes)
    MSXMLPTR_GET_PTR(IXMLDOMNodePtr, IXMLDOMNode, firstChild)
    MSXMLPTR_GET_PTR(IXMLDOMNodePtr, IXMLDOMNode, lastChild)
    MSXMLPTR_GET_PTR(IXMLDOMNodePtr, IXMLDOMNode, previousSibling)
    MSXMLPTR_GET_PTR(IXMLDOMNodePtr, IXMLDOMNode, nextSibling)
    MSXMLPTR_GET_PTR(IXMLDOMNamedNodeMapPtr, IXMLDOMNamedNodeMap, attributes)
    MSXMLPTR_GET_PTR(IXMLDOMDocumentPtr, IXMLDOMDocument, ownerDocument)
    MSXMLPTR_GET_BSTR(nodeTypeString)
    MSXMLPTR_GET_BSTR(text)
    MSXMLPTR_PUT(_bstr_t, text)
    MSXMLPTR_GET_VALUE(VARIANT_BOOL, specified)
    MSXMLPTR_GET_PTR(IXMLDOMNodePtr, IXMLDOMNode, definition)
    MSXMLPTR_GET_VARIANT(nodeTypedValue)
    MSXMLPTR_PUT(const _variant_t&, nodeTypedValue)
    MSXMLPTR_GET_VARIANT(dataType)
    MSXMLPTR_PUT(_bstr_t, dataType)
    MSXMLPTR_GET_BSTR(xml)
    MSXMLPTR_GET_VALUE(VARIANT_BOOL, parsed)
    MSXMLPTR_GET_BSTR(namespaceURI)
    MSXMLPTR_GET_BSTR(prefix)
    MSXMLPTR_GET_BSTR(baseName)

    // refChild: the node to insert before, or an empty/NULL value to append.
    IXMLDOMNodePtr insertBefore(IXMLDOMNode* newChild, const _variant_t& refChild)
    {
        // Starting from NULL means that a call which succeeds without storing a node gives an
        // empty pointer instead of wrapping garbage.
        IXMLDOMNode* p = NULL;
        // refChild is sliced to a plain VARIANT by value: the bits are copied with no added
        // reference, so the caller's _variant_t must outlive the call, as a reference parameter
        // ensures. A node pointer turned into a _variant_t becomes VT_DISPATCH, because
        // IXMLDOMNode derives from IDispatch.
        _Check(this->insertBefore(newChild, refChild, &p));
        // The out parameter arrives with a reference already counted for the caller. Passing false
        // makes the smart pointer take over that reference; adding another would keep the node
        // alive for good. The other pointer-returning wrappers follow the same pattern.
        return IXMLDOMNodePtr(p, false);
    }
    // The result is the node that was taken out, oldChild, not the one put in. It stays alive as
    // long as a pointer to it is held and can be inserted elsewhere.
    IXMLDOMNodePtr replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild)
    {
        IXMLDOMNode* p = NULL;
        _Check(this->replaceChild(newChild, oldChild, &p));
        return IXMLDOMNodePtr(p, false);
    }
    // Returns the detached node, so it can be moved to another place. Ignoring the result just
    // releases that reference.
    IXMLDOMNodePtr removeChild(IXMLDOMNode* childNode)
    {
        IXMLDOMNode* p = NULL;
        _Check(this->removeChild(childNode, &p));
        return IXMLDOMNodePtr(p, false);
    }
    // A node that already has a parent is moved, not copied; call cloneNode first to keep the
    // original in place. Appending a document fragment moves its children and leaves the fragment
    // empty.
    IXMLDOMNodePtr appendChild(IXMLDOMNode* newChild)
    {
        IXMLDOMNode* p = NULL;
        _Check(this->appendChild(newChild, &p));
        return IXMLDOMNodePtr(p, false);
    }
    // The result is a VARIANT_BOOL, so a plain truth test works, but comparing it with TRUE fails:
    // VARIANT_TRUE is -1.
    VARIANT_BOOL hasChildNodes()
    {
        VARIANT_BOOL b = VARIANT_FALSE;
        _Check(this->hasChildNodes(&b));
        return b;
    }
    // VARIANT_TRUE copies the whole subtree, VARIANT_FALSE the node without its children. Pass
    // those constants: a C++ true would reach the interface as 1, not as -1. The copy has no
    // parent until it is inserted.
    IXMLDOMNodePtr cloneNode(VARIANT_BOOL deep)
    {
        IXMLDOMNode* p = NULL;
        _Check(this->cloneNode(deep, &p));
        return IXMLDOMNodePtr(p, false);
    }
    // The output is returned as one string held in memory, which the _bstr_t takes over and frees.
    _bstr_t transformNode(IXMLDOMNode* stylesheet)
    {
        BSTR s = NULL;
        _Check(this->transformNode(stylesheet, &s));
        return _bstr_t(s, false);
    }
    // Taking _bstr_t by value lets callers pass wide text, ANSI text or an existing _bstr_t; the
    // temporary holds a real BSTR for the length of the call. A query that matches nothing gives a
    // list of length 0, whereas one that cannot be parsed raises.
    IXMLDOMNodeListPtr selectNodes(_bstr_t queryString)
    {
        IXMLDOMNodeList* p = NULL;
        _Check(this->selectNodes(queryString, &p));
        return IXMLDOMNodeListPtr(p, false);
    }
    // No match: S_FALSE and a NULL pointer, which is returned, not raised.
    IXMLDOMNodePtr selectSingleNode(_bstr_t queryString)
    {
        IXMLDOMNode* p = NULL;
        // With two arguments this picks the interface's method; the wrapper takes one, so the call
        // cannot come back here.
        _Check(this->selectSingleNode(queryString, &p));
        return IXMLDOMNodePtr(p, false);
    }

    // The raw_ methods forward their arguments and return the HRESULT untouched, so nothing is
    // raised and the caller has to test it. A pointer or string stored through an out parameter
    // belongs to the caller, who must release or free it, unlike the results of the checked forms.
    HRESULT raw_insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild)
    {
        return this->insertBefore(newChild, refChild, outNewChild);
    }
    HRESULT raw_replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild)
    {
        return this->replaceChild(newChild, oldChild, outOldChild);
    }
    HRESULT raw_removeChild(IXMLDOMNode* childNode, IXMLDOMNode** oldChild)
    {
        return this->removeChild(childNode, oldChild);
    }
    HRESULT raw_appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild)
    {
        return this->appendChild(newChild, outNewChild);
    }
    HRESULT raw_hasChildNodes(VARIANT_BOOL* hasChild) { return this->hasChildNodes(hasChild); }
    HRESULT raw_cloneNode(VARIANT_BOOL deep, IXMLDOMNode** cloneRoot) { return this->cloneNode(deep, cloneRoot); }
    HRESULT raw_transformNode(IXMLDOMNode* stylesheet, BSTR* xmlString)
    {
        return this->transformNode(stylesheet, xmlString);
    }
    // queryString must be a real BSTR here. No _bstr_t is built on the way, so a plain wide
    // literal is not accepted as it is by the checked form.
    HRESULT raw_selectNodes(BSTR queryString, IXMLDOMNodeList** resultList)
    {
        return this->selectNodes(queryString, resultList);
    }
    HRESULT raw_selectSingleNode(BSTR queryString, IXMLDOMNode** resultNode)
    {
        return this->selectSingleNode(queryString, resultNode);
    }

private:
    // The node-level ID is used whichever interface B is in the end.
    MSXMLPTR_CHECK(IXMLDOMNode)
};

// Calls of a document, stacked on NodeCalls, so one pointer offers both sets. The factory methods
// create nodes that belong to this document but have no place in its tree until they are inserted
// with appendChild, insertBefore or, for attributes, setAttributeNode.
template <class B>
class DocumentCalls : public B
{
public:
    using B::createAttribute;
    using B::createCDATASection;
    using B::createComment;
    using B::createDocumentFragment;
    using B::createElement;
    using B::createEntityReference;
    using B::createNode;
    using B::createProcessingInstruction;
    using B::createTextNode;
    using B::getElementsByTagName;
    using B::load;
    using B::loadXML;
    using B::nodeFromID;
    using B::save;

    // The document type is an empty pointer when the document has no DOCTYPE.
    MSXMLPTR_GET_PTR(IXMLDOMDocumentTypePtr, IXMLDOMDocumentType, doctype)
    MSXMLPTR_GET_PTR(IXMLDOMImplementationPtr, IXMLDOMImplementation, implementation)
    // A document that has not loaded or did not parse: S_FALSE and NULL.
    MSXMLPTR_GET_PTR(IXMLDOMElementPtr, IXMLDOMElement, documentElement)
    void PutRefdocumentElement(IXMLDOMElement* element) { _Check(this->putref_documentElement(element)); }
    // The settings among these properties act on later loads, so write them before load or
    // loadXML. In particular call Putasync(VARIANT_FALSE) first when the code after load expects a
    // finished tree. GetparseError() gives an object even after a successful load; its error code
    // is then 0.
    MSXMLPTR_GET_VALUE(long, readyState)
    MSXMLPTR_GET_PTR(IXMLDOMParseErrorPtr, IXMLDOMParseError, parseError)
    MSXMLPTR_GET_BSTR(url)
    MSXMLPTR_GET_VALUE(VARIANT_BOOL, async)
    MSXMLPTR_PUT(VARIANT_BOOL, async)
    MSXMLPTR_GET_VALUE(VARIANT_BOOL, validateOnParse)
    MSXMLPTR_PUT(VARIANT_BOOL, validateOnParse)
    MSXMLPTR_GET_VALUE(VARIANT_BOOL, resolveExternals)
    MSXMLPTR_PUT(VARIANT_BOOL, resolveExternals)
    MSXMLPTR_GET_VALUE(VARIANT_BOOL, preserveWhiteSpace)
    MSXMLPTR_PUT(VARIANT_BOOL, preserveWhiteSpace)

    IXMLDOMElementPtr createElement(_bstr_t tagName)
    {
        // This wrapper takes just a name; use createNode for an element that belongs to a
        // namespace.
        IXMLDOMElement* p = NULL;
        _Check(this->createElement(tagName, &p));
        return IXMLDOMElementPtr(p, false);
    }
    // A fragment is a loose container: build several siblings in it, then insert them with a
    // single appendChild, which moves the children and not the fragment itself.
    IXMLDOMDocumentFragmentPtr createDocumentFragment()
    {
        IXMLDOMDocumentFragment* p = NULL;
        _Check(this->createDocumentFragment(&p));
        return IXMLDOMDocumentFragmentPtr(p, false);
    }
    // Pass the text unescaped. Characters such as < and & are escaped when the tree is written
    // out, so escaping them beforehand would show up twice in the result.
    IXMLDOMTextPtr createTextNode(_bstr_t data)
    {
        IXMLDOMText* p = NULL;
        _Check(this->createTextNode(data, &p));
        return IXMLDOMTextPtr(p, false);
    }
    IXMLDOMCommentPtr createComment(_bstr_t data)
    {
        IXMLDOMComment* p = NULL;
        _Check(this->createComment(data, &p));
        return IXMLDOMCommentPtr(p, false);
    }
    // The content is written out without escaping, so it must not contain the sequence ]]> that
    // ends the section.
    IXMLDOMCDATASectionPtr createCDATASection(_bstr_t data)
    {
        IXMLDOMCDATASection* p = NULL;
        _Check(this->createCDATASection(data, &p));
        return IXMLDOMCDATASectionPtr(p, false);
    }
    // For a node written as <?a b?>, target is "a" and data is "b".
    IXMLDOMProcessingInstructionPtr createProcessingInstruction(_bstr_t target, _bstr_t data)
    {
        IXMLDOMProcessingInstruction* p = NULL;
        _Check(this->createProcessingInstruction(target, data, &p));
        return IXMLDOMProcessingInstructionPtr(p, false);
    }
    // The attribute starts without a value: set it with Putvalue and attach it with
    // setAttributeNode. For a simple name and value, ElementCalls::setAttribute does it all in one
    // step.
    IXMLDOMAttributePtr createAttribute(_bstr_t name)
    {
        IXMLDOMAttribute* p = NULL;
        _Check(this->createAttribute(name, &p));
        return IXMLDOMAttributePtr(p, false);
    }
    IXMLDOMEntityReferencePtr createEntityReference(_bstr_t name)
    {
        IXMLDOMEntityReference* p = NULL;
        _Check(this->createEntityReference(name, &p));
        return IXMLDOMEntityReferencePtr(p, false);
    }
    // Searches the whole document and returns matches in document order; L"*" matches all
    // elements. No match gives an empty list, not an empty pointer.
    IXMLDOMNodeListPtr getElementsByTagName(_bstr_t tagName)
    {
        IXMLDOMNodeList* p = NULL;
        _Check(this->getElementsByTagName(tagName, &p));
        return IXMLDOMNodeListPtr(p, false);
    }
    // type: a DOMNodeType number or its name.
    IXMLDOMNodePtr createNode(const _variant_t& type, _bstr_t name, _bstr_t namespaceURI)
    {
        // The type goes through _variant_t, so the number 1 arrives as VT_INT and L"element" as
        // VT_BSTR, and both ask for an element. The namespace has to be given here, as a node's
        // namespace cannot be changed once it exists.
        IXMLDOMNode* p = NULL;
        _Check(this->createNode(type, name, namespaceURI, &p));
        return IXMLDOMNodePtr(p, false);
    }
    // Finds elements through attributes declared as type ID in a DTD or schema; an attribute that
    // merely happens to be called "id" does not count. Without a match the pointer is empty.
    IXMLDOMNodePtr nodeFromID(_bstr_t idString)
    {
        IXMLDOMNode* p = NULL;
        _Check(this->nodeFromID(idString, &p));
        return IXMLDOMNodePtr(p, false);
    }
    // A source that does not load or parse answers VARIANT_FALSE (S_FALSE), not an error: the
    // reason is in GetparseError().
    VARIANT_BOOL load(const _variant_t& xmlSource)
    {
        // Starting from VARIANT_FALSE means that a call which succeeds without writing a result
        // still reads as "not loaded".
        VARIANT_BOOL ok = VARIANT_FALSE;
        // A string source becomes a VT_BSTR holding a path or URL, not XML text, which goes to
        // loadXML. _Check does not raise for malformed XML, so the caller must test the result.
        // While async is on, the call can return before parsing has finished.
        _Check(this->load(xmlSource, &ok));
        return ok;
    }
    // ANSI text passed here is widened by _bstr_t using CP_ACP. Bytes in any other encoding would
    // be garbled before the parser sees them, whatever their XML declaration says, so widen such
    // text first and pass it as wide characters.
    VARIANT_BOOL loadXML(_bstr_t bstrXML)
    {
        VARIANT_BOOL ok = VARIANT_FALSE;
        _Check(this->loadXML(bstrXML, &ok));
        return ok;
    }
    HRESULT save(const _variant_t& destination)
    {
        // Both save overloads take one argument, so the cast does the choosing: a VARIANT matches
        // the interface's method exactly. Without it the argument would match this wrapper and the
        // call would recurse without end. The VARIANT is a bitwise copy with no destructor, so
        // destination still owns the value.
        HRESULT hr = this->save(static_cast<VARIANT>(destination));
        _Check(hr);
        // Reached just with a success code; failures have raised, so callers need not test the
        // result. A caller who passes a plain VARIANT instead of a _variant_t gets the interface's
        // method, which reports failure in the HRESULT alone.
        return hr;
    }

    // Unchecked forms, with the same rules as in NodeCalls: test the HRESULT and release what the
    // out parameter receives.
    HRESULT raw_createElement(BSTR tagName, IXMLDOMElement** element) { return this->createElement(tagName, element); }
    HRESULT raw_createDocumentFragment(IXMLDOMDocumentFragment** docFrag) { return this->createDocumentFragment(docFrag); }
    HRESULT raw_createTextNode(BSTR data, IXMLDOMText** text) { return this->createTextNode(data, text); }
    HRESULT raw_createComment(BSTR data, IXMLDOMComment** comment) { return this->createComment(data, comment); }
    HRESULT raw_createCDATASection(BSTR data, IXMLDOMCDATASection** cdata)
    {
        return this->createCDATASection(data, cdata);
    }
    HRESULT raw_createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi)
    {
        return this->createProcessingInstruction(target, data, pi);
    }
    HRESULT raw_createAttribute(BSTR name, IXMLDOMAttribute** attribute) { return this->createAttribute(name, attribute); }
    HRESULT raw_createEntityReference(BSTR name, IXMLDOMEntityReference** entityRef)
    {
        return this->createEntityReference(name, entityRef);
    }
    HRESULT raw_getElementsByTagName(BSTR tagName, IXMLDOMNodeList** resultList)
    {
        return this->getElementsByTagName(tagName, resultList);
    }
    HRESULT raw_createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node)
    {
        return this->createNode(type, name, namespaceURI, node);
    }
    HRESULT raw_nodeFromID(BSTR idString, IXMLDOMNode** node) { return this->nodeFromID(idString, node); }
    HRESULT raw_load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) { return this->load(xmlSource, isSuccessful); }
    HRESULT raw_loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) { return this->loadXML(bstrXML, isSuccessful); }
    // destination is a plain VARIANT, so overload resolution picks the interface's save and not
    // the checked wrapper. Changing the parameter to _variant_t would make this method raise.
    HRESULT raw_save(VARIANT destination) { return this->save(destination); }
    // abort has no checked wrapper; under either name its failure shows in the returned HRESULT.
    HRESULT raw_abort() { return this->abort(); }

private:
    MSXMLPTR_CHECK(IXMLDOMDocument)
};

// Adds the three calls below to a complete document view. The interface's other additions, such as
// its schema collection, have no wrapper here and are used in their get_ form with an explicit
// HRESULT test.
template <class B>
class Document2Calls : public B
{
public:
    using B::getProperty;
    using B::setProperty;
    using B::validate;

    // A document that breaks its DTD or schema is no failed HRESULT, so nothing is raised for it.
    // Read GeterrorCode() of the returned object: 0 means valid, any other value comes with a
    // reason. What does raise is a call that cannot be carried out, for example before the
    // document has finished loading.
    IXMLDOMParseErrorPtr validate()
    {
        IXMLDOMParseError* p = NULL;
        _Check(this->validate(&p));
        return IXMLDOMParseErrorPtr(p, false);
    }
    // An unknown property name, or a value the parser refuses, raises.
    HRESULT setProperty(_bstr_t name, const _variant_t& value)
    {
        // The casts select the interface's method, which has the same number of parameters as the
        // wrappers. With name and value passed as they are, this overload would be the better
        // match and would call itself.
        HRESULT hr = this->setProperty(static_cast<BSTR>(name), static_cast<VARIANT>(value));
        _Check(hr);
        return hr;
    }
    // A constant name takes this one rather than the interface's own method, which wants a BSTR.
    HRESULT setProperty(LPCWSTR name, const _variant_t& value) { return setProperty(_bstr_t(name), value); }
    // The LPCWSTR form is not needed here: the interface's getProperty has a second parameter, so
    // a constant name can match just this one and is converted to _bstr_t.
    _variant_t getProperty(_bstr_t name)
    {
        // Being VT_EMPTY, v holds nothing that could be lost when the callee overwrites it.
        _variant_t v;
        _Check(this->getProperty(static_cast<BSTR>(name), &v));
        return v;
    }

    HRESULT raw_validate(IXMLDOMParseError** errorObj) { return this->validate(errorObj); }
    // The argument types equal those of the interface's method, which is therefore chosen over the
    // checked overloads; a failure is returned, not raised.
    HRESULT raw_setProperty(BSTR name, VARIANT value) { return this->setProperty(name, value); }
    HRESULT raw_getProperty(BSTR name, VARIANT* value) { return this->getProperty(name, value); }

private:
    MSXMLPTR_CHECK(IXMLDOMDocument2)
};

// Calls of an element, on top of NodeCalls. Attributes can be reached as plain values
// (getAttribute, setAttribute) or as nodes (the ...AttributeNode calls). Namespaced attributes are
// looked up through Getattributes() and the map's getQualifiedItem.
template <class B>
class ElementCalls : public B
{
public:
    using B::getAttribute;
    using B::getAttributeNode;
    using B::getElementsByTagName;
    using B::removeAttribute;
    using B::removeAttributeNode;
    using B::setAttribute;
    using B::setAttributeNode;

    MSXMLPTR_GET_BSTR(tagName)

    // An attribute that is not there: S_FALSE and VT_NULL, which is returned, not raised.
    _variant_t getAttribute(_bstr_t name)
    {
        // Check the result for VT_NULL before using it as text. Building a _bstr_t from a VT_NULL
        // value goes through VariantChangeType, which refuses that conversion, so a missing
        // attribute would raise there and not in this call.
        _variant_t v;
        _Check(this->getAttribute(static_cast<BSTR>(name), &v));
        return v;
    }
    // Creates the attribute or overwrites the value it has. Because value is a _variant_t, numbers
    // can be passed directly: setAttribute(L"n", 5) sends a VT_INT and the parser turns it into
    // text.
    HRESULT setAttribute(_bstr_t name, const _variant_t& value)
    {
        // Cast for the same reason as in Document2Calls::setProperty: the interface's method has
        // the same parameter count, and without exact types the wrapper would call itself.
        HRESULT hr = this->setAttribute(static_cast<BSTR>(name), static_cast<VARIANT>(value));
        _Check(hr);
        return hr;
    }
    HRESULT removeAttribute(_bstr_t name)
    {
        // The cast to BSTR is what reaches the interface; a _bstr_t argument would select this
        // wrapper again.
        HRESULT hr = this->removeAttribute(static_cast<BSTR>(name));
        _Check(hr);
        return hr;
    }
    // A constant name takes these rather than the interface's own methods, which want a BSTR.
    HRESULT setAttribute(LPCWSTR name, const _variant_t& value) { return setAttribute(_bstr_t(name), value); }
    // The explicit _bstr_t leads to the overload above. Passing name on unchanged would select
    // this same function and recurse.
    HRESULT removeAttribute(LPCWSTR name) { return removeAttribute(_bstr_t(name)); }
    // Gives an empty pointer when the element has no such attribute, where getAttribute gives
    // VT_NULL.
    IXMLDOMAttributePtr getAttributeNode(_bstr_t name)
    {
        IXMLDOMAttribute* p = NULL;
        _Check(this->getAttributeNode(static_cast<BSTR>(name), &p));
        return IXMLDOMAttributePtr(p, false);
    }
    // Returns the attribute of the same name that was replaced, or an empty pointer if there was
    // none; it does not return the one just set. An attribute still attached to another element is
    // refused and raises, so remove or clone it first.
    IXMLDOMAttributePtr setAttributeNode(IXMLDOMAttribute* attribute)
    {
        IXMLDOMAttribute* p = NULL;
        _Check(this->setAttributeNode(attribute, &p));
        return IXMLDOMAttributePtr(p, false);
    }
    // Takes the attribute node itself, not a name. The returned node is detached and may be set on
    // another element.
    IXMLDOMAttributePtr removeAttributeNode(IXMLDOMAttribute* attribute)
    {
        IXMLDOMAttribute* p = NULL;
        _Check(this->removeAttributeNode(attribute, &p));
        return IXMLDOMAttributePtr(p, false);
    }
    // Searches the descendants of this element, not the whole document as the call of the same
    // name in DocumentCalls does.
    IXMLDOMNodeListPtr getElementsByTagName(_bstr_t tagName)
    {
        IXMLDOMNodeList* p = NULL;
        _Check(this->getElementsByTagName(static_cast<BSTR>(tagName), &p));
        return IXMLDOMNodeListPtr(p, false);
    }

    // Unchecked forms. A missing attribute shows as S_FALSE, which SUCCEEDED() accepts, so compare
    // with S_OK to tell whether a value was found.
    HRESULT raw_getAttribute(BSTR name, VARIANT* value) { return this->getAttribute(name, value); }
    HRESULT raw_setAttribute(BSTR name, VARIANT value) { return this->setAttribute(name, value); }
    HRESULT raw_removeAttribute(BSTR name) { return this->removeAttribute(name); }
    HRESULT raw_getAttributeNode(BSTR name, IXMLDOMAttribute** attributeNode)
    {
        return this->getAttributeNode(name, attributeNode);
    }
    HRESULT raw_setAttributeNode(IXMLDOMAttribute* domAttribute, IXMLDOMAttribute** attributeNode)
    {
        return this->setAttributeNode(domAttribute, attributeNode);
    }
    HRESULT raw_removeAttributeNode(IXMLDOMAttribute* domAttribute, IXMLDOMAttribute** attributeNode)
    {
        return this->removeAttributeNode(domAttribute, attributeNode);
    }
    HRESULT raw_getElementsByTagName(BSTR tagName, IXMLDOMNodeList** resultList)
    {
        return this->getElementsByTagName(tagName, resultList);
    }
    // normalize has no checked wrapper, so test the HRESULT it returns.
    HRESULT raw_normalize() { return this->normalize(); }

private:
    MSXMLPTR_CHECK(IXMLDOMElement)
};

// An attribute is also a node, so NodeCalls below it supplies Gettext and the rest. Its parent is
// empty, though: attributes are not children of their element.
template <class B>
class AttributeCalls : public B
{
public:
    // The value is a variant and becomes a _bstr_t by plain assignment. The name can be read but
    // not written; renaming means creating a new attribute.
    MSXMLPTR_GET_BSTR(name)
    MSXMLPTR_GET_VARIANT(value)
    MSXMLPTR_PUT(const _variant_t&, value)

private:
    MSXMLPTR_CHECK(IXMLDOMAttribute)
};

// Editing calls shared by text, comment and CDATA nodes. Offsets and counts are in UTF-16 code
// units and start at 0, so a character outside the basic plane takes two, and an offset between
// its halves would split it.
template <class B>
class CharacterDataCalls : public B
{
public:
    using B::appendData;
    using B::deleteData;
    using B::insertData;
    using B::replaceData;
    using B::substringData;

    // Putdata replaces the whole content; the calls below change part of it in place.
    MSXMLPTR_GET_BSTR(data)
    MSXMLPTR_PUT(_bstr_t, data)
    MSXMLPTR_GET_VALUE(long, length)

    _bstr_t substringData(long offset, long count)
    {
        // On "abcdef", offset 2 and count 3 give "cde". An offset beyond the end raises.
        BSTR s = NULL;
        _Check(this->substringData(offset, count, &s));
        return _bstr_t(s, false);
    }
    HRESULT appendData(_bstr_t data)
    {
        // The interface's appendData also has one parameter, so the cast to BSTR keeps this from
        // calling itself; insertData and replaceData need it too.
        HRESULT hr = this->appendData(static_cast<BSTR>(data));
        _Check(hr);
        return hr;
    }
    // The new text goes in front of the unit at offset: "abcd" with offset 1 and "X" becomes
    // "aXbcd". An offset equal to the length appends.
    HRESULT insertData(long offset, _bstr_t data)
    {
        HRESULT hr = this->insertData(offset, static_cast<BSTR>(data));
        _Check(hr);
        return hr;
    }
    // The replacement need not be as long as the part it replaces: "abcdef" with offset 1, count 2
    // and "X" becomes "aXdef".
    HRESULT replaceData(long offset, long count, _bstr_t data)
    {
        HRESULT hr = this->replaceData(offset, count, static_cast<BSTR>(data));
        _Check(hr);
        return hr;
    }
    // Constant text takes these rather than the interface's own methods, which want a BSTR.
    HRESULT appendData(LPCWSTR data) { return appendData(_bstr_t(data)); }
    // As with appendData, the _bstr_t built here leads to the checked overload above; data alone
    // would select this function again.
    HRESULT insertData(long offset, LPCWSTR data) { return insertData(offset, _bstr_t(data)); }
    HRESULT replaceData(long offset, long count, LPCWSTR data) { return replaceData(offset, count, _bstr_t(data)); }

    HRESULT raw_substringData(long offset, long count, BSTR* data)
    {
        return this->substringData(offset, count, data);
    }
    HRESULT raw_appendData(BSTR data) { return this->appendData(data); }
    HRESULT raw_insertData(long offset, BSTR data) { return this->insertData(offset, data); }
    // deleteData is not wrapped in a checked form, so under either name the caller has to look at
    // the HRESULT.
    HRESULT raw_deleteData(long offset, long count) { return this->deleteData(offset, count); }
    HRESULT raw_replaceData(long offset, long count, BSTR data) { return this->replaceData(offset, count, data); }

private:
    MSXMLPTR_CHECK(IXMLDOMCharacterData)
};

// Adds the one call that text and CDATA nodes have beyond character data. Comments cannot be
// split, so their view stops one layer below.
template <class B>
class TextCalls : public B
{
public:
    using B::splitText;

    // Splitting "abcdef" at 2 leaves "ab" in this node and returns a new node holding "cdef",
    // which becomes the next sibling if this node has a parent. Code walking the siblings will
    // therefore meet the new node next.
    IXMLDOMTextPtr splitText(long offset)
    {
        IXMLDOMText* p = NULL;
        _Check(this->splitText(offset, &p));
        return IXMLDOMTextPtr(p, false);
    }
    HRESULT raw_splitText(long offset, IXMLDOMText** rightHandTextNode)
    {
        return this->splitText(offset, rightHandTextNode);
    }

private:
    // CDATA nodes report their splitText errors under this interface as well, since it is the one
    // that declares the method.
    MSXMLPTR_CHECK(IXMLDOMText)
};

template <class B>
class ProcessingInstructionCalls : public B
{
public:
    // The target is fixed when the node is created; data can be replaced.
    MSXMLPTR_GET_BSTR(target)
    MSXMLPTR_GET_BSTR(data)
    MSXMLPTR_PUT(_bstr_t, data)

private:
    MSXMLPTR_CHECK(IXMLDOMProcessingInstruction)
};

template <class B>
class DocumentTypeCalls : public B
{
public:
    // Both maps are for reading; entities and notations come from the DTD and are not added
    // through this interface.
    MSXMLPTR_GET_BSTR(name)
    MSXMLPTR_GET_PTR(IXMLDOMNamedNodeMapPtr, IXMLDOMNamedNodeMap, entities)
    MSXMLPTR_GET_PTR(IXMLDOMNamedNodeMapPtr, IXMLDOMNamedNodeMap, notations)

private:
    MSXMLPTR_CHECK(IXMLDOMDocumentType)
};

// A list can be read by index or with nextNode. The nextNode position is kept in the list object,
// not in the smart pointer, so copies of the pointer advance together; call reset to start over.
template <class B>
class NodeListCalls : public B
{
public:
    using B::nextNode;

    // An index past the end: S_FALSE and NULL.
    IXMLDOMNodePtr Getitem(long index)
    {
        // Indexes start at 0: with Getlength() 3 the valid ones are 0 to 2. The list from
        // GetchildNodes() follows the tree, so removing item 0 makes the former item 1 the new
        // item 0; delete from the end or keep taking item 0.
        IXMLDOMNode* p = NULL;
        // Written out by hand because get_item takes an index, which the property macros have no
        // place for.
        _Check(this->get_item(index, &p));
        return IXMLDOMNodePtr(p, false);
    }
    MSXMLPTR_GET_VALUE(long, length)
    // After the last node: S_FALSE and NULL.
    IXMLDOMNodePtr nextNode()
    {
        // The empty pointer at the end is what stops a loop such as while ((node =
        // list->nextNode()) != NULL), so running off the end raises nothing.
        IXMLDOMNode* p = NULL;
        _Check(this->nextNode(&p));
        return IXMLDOMNodePtr(p, false);
    }

    HRESULT raw_nextNode(IXMLDOMNode** nextItem) { return this->nextNode(nextItem); }
    // reset is reached with its plain HRESULT; it puts the position in front of the first node.
    HRESULT raw_reset() { return this->reset(); }

private:
    MSXMLPTR_CHECK(IXMLDOMNodeList)
};

// Access by name to a set of nodes, typically the attributes that Getattributes() returns. That
// call gives an empty pointer for node types without attributes, so test it before asking for
// items.
template <class B>
class NamedNodeMapCalls : public B
{
public:
    using B::getNamedItem;
    using B::getQualifiedItem;
    using B::nextNode;
    using B::removeNamedItem;
    using B::removeQualifiedItem;
    using B::setNamedItem;

    // A name that is not there: S_FALSE and NULL.
    IXMLDOMNodePtr getNamedItem(_bstr_t name)
    {
        // An item found is returned as a general node; assign it to an IXMLDOMAttributePtr to use
        // the attribute's own calls, which queries for that interface.
        IXMLDOMNode* p = NULL;
        _Check(this->getNamedItem(static_cast<BSTR>(name), &p));
        return IXMLDOMNodePtr(p, false);
    }
    // An item that already has the same name is replaced, so a map does not hold duplicates.
    IXMLDOMNodePtr setNamedItem(IXMLDOMNode* newItem)
    {
        IXMLDOMNode* p = NULL;
        _Check(this->setNamedItem(newItem, &p));
        return IXMLDOMNodePtr(p, false);
    }
    // Returns the node removed, or an empty pointer if the name was not there, so removing a
    // missing name does not raise.
    IXMLDOMNodePtr removeNamedItem(_bstr_t name)
    {
        IXMLDOMNode* p = NULL;
        _Check(this->removeNamedItem(static_cast<BSTR>(name), &p));
        return IXMLDOMNodePtr(p, false);
    }
    // Indexes run from 0 to Getlength() - 1, with an empty pointer beyond. The order of a map
    // carries no meaning, so use the index for visiting items, not for identifying them.
    IXMLDOMNodePtr Getitem(long index)
    {
        IXMLDOMNode* p = NULL;
        _Check(this->get_item(index, &p));
        return IXMLDOMNodePtr(p, false);
    }
    MSXMLPTR_GET_VALUE(long, length)
    IXMLDOMNodePtr getQualifiedItem(_bstr_t baseName, _bstr_t namespaceURI)
    {
        // baseName is the name without its prefix. Matching by namespace finds the item whichever
        // prefix the document chose, where getNamedItem needs the name as written.
        IXMLDOMNode* p = NULL;
        _Check(this->getQualifiedItem(static_cast<BSTR>(baseName), static_cast<BSTR>(namespaceURI), &p));
        return IXMLDOMNodePtr(p, false);
    }
    IXMLDOMNodePtr removeQualifiedItem(_bstr_t baseName, _bstr_t namespaceURI)
    {
        IXMLDOMNode* p = NULL;
        _Check(this->removeQualifiedItem(static_cast<BSTR>(baseName), static_cast<BSTR>(namespaceURI), &p));
        return IXMLDOMNodePtr(p, false);
    }
    // Uses a position stored in the map object, with the same sharing and the same empty pointer
    // at the end as the list's nextNode.
    IXMLDOMNodePtr nextNode()
    {
        IXMLDOMNode* p = NULL;
        _Check(this->nextNode(&p));
        return IXMLDOMNodePtr(p, false);
    }

    // Unchecked forms: a name not found is S_FALSE with a NULL pointer, so a SUCCEEDED() test
    // alone does not show that there is an item to use.
    HRESULT raw_getNamedItem(BSTR name, IXMLDOMNode** namedItem) { return this->getNamedItem(name, namedItem); }
    HRESULT raw_setNamedItem(IXMLDOMNode* newItem, IXMLDOMNode** nameItem) { return this->setNamedItem(newItem, nameItem); }
    HRESULT raw_removeNamedItem(BSTR name, IXMLDOMNode** namedItem) { return this->removeNamedItem(name, namedItem); }
    HRESULT raw_getQualifiedItem(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** qualifiedItem)
    {
        return this->getQualifiedItem(baseName, namespaceURI, qualifiedItem);
    }
    HRESULT raw_removeQualifiedItem(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** qualifiedItem)
    {
        return this->removeQualifiedItem(baseName, namespaceURI, qualifiedItem);
    }
    HRESULT raw_nextNode(IXMLDOMNode** nextItem) { return this->nextNode(nextItem); }
    HRESULT raw_reset() { return this->reset(); }

private:
    MSXMLPTR_CHECK(IXMLDOMNamedNodeMap)
};

// Read-only details of the last load or validation, reached through GetparseError() or validate().
// It stands on the bare interface, not on NodeCalls, as an error is not a node.
template <class B>
class ParseErrorCalls : public B
{
public:
    // Look at the error code first: 0 means no error, and the other values then describe nothing.
    // Getline() and Getlinepos() locate the fault within the text, Getfilepos() counts from the
    // start of the file.
    MSXMLPTR_GET_VALUE(long, errorCode)
    MSXMLPTR_GET_BSTR(url)
    MSXMLPTR_GET_BSTR(reason)
    MSXMLPTR_GET_BSTR(srcText)
    MSXMLPTR_GET_VALUE(long, line)
    MSXMLPTR_GET_VALUE(long, linepos)
    MSXMLPTR_GET_VALUE(long, filepos)

private:
    MSXMLPTR_CHECK(IXMLDOMParseError)
};

template <class B>
class ImplementationCalls : public B
{
public:
    using B::hasFeature;

    // Asks whether the parser supports a DOM feature in a given version. An unknown feature
    // answers VARIANT_FALSE and does not raise.
    VARIANT_BOOL hasFeature(_bstr_t feature, _bstr_t version)
    {
        VARIANT_BOOL b = VARIANT_FALSE;
        _Check(this->hasFeature(static_cast<BSTR>(feature), static_cast<BSTR>(version), &b));
        return b;
    }
    HRESULT raw_hasFeature(BSTR feature, BSTR version, VARIANT_BOOL* hasFeature)
    {
        // The parameter hasFeature hides the method of the same name, so this-> is needed to call
        // the method while the last argument still means the pointer.
        return this->hasFeature(feature, version, hasFeature);
    }

private:
    MSXMLPTR_CHECK(IXMLDOMImplementation)
};

#undef MSXMLPTR_GET_PTR
#undef MSXMLPTR_GET_BSTR
#undef MSXMLPTR_GET_VARIANT
#undef MSXMLPTR_GET_VALUE
#undef MSXMLPTR_PUT
#undef MSXMLPTR_CHECK

} // namespace msxmlcalls
