// COM objects: object roots and thread models, interface maps, object wrappers (plain,
// aggregated, polymorphic, cached), creators and class factories, coclasses with registry
// scripts, and automation: IDispatch over a type library, class information, connection
// points, event sinks bound from a type library or from explicit function information, and
// the object-with-site interface.
#pragma once

#include "atlbase.h"
#include <malloc.h>
#include <limits.h>

namespace ATL
{

// A pointer whose origin the optimiser forgets. Connection points and event sinks hand out
// parts of an object as interfaces the object's class does not derive from; without this the
// compiler may resolve a call through such a pointer by the object's static type.
template <class T>
inline T* _AtlLaunder(T* p) throw()
{
    // The empty assembly statement claims to read and rewrite p in a register, so the compiler
    // must treat the result as an unknown pointer. No instruction is emitted and the address stays
    // the same.
    __asm__("" : "+r"(p));
    return p;
}

// ---------------------------------------------------------------------------------------------
// Interface maps

typedef HRESULT(WINAPI _ATL_CREATORARGFUNC)(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR dw);

// One row of an interface map. A row whose pFunc is NULL ends the map, so piid alone cannot mark
// the end: it is NULL for blind rows too.
struct _ATL_INTMAP_ENTRY
{
    const IID* piid;  // NULL for blind entries, which are asked for every interface
    // Its meaning depends on pFunc: a byte offset from the object for simple rows, the offset of a
    // member pointer for _Delegate, the address of an _ATL_CHAINDATA for _Chain, or whatever a
    // custom function expects.
    DWORD_PTR dw;
    _ATL_CREATORARGFUNC* pFunc;  // _ATL_SIMPLEMAPENTRY: dw is the interface's offset
};

// A marker compared by value and never called. InternalQueryInterface has to test for it before it
// calls pFunc.
#define _ATL_SIMPLEMAPENTRY ((ATL::_ATL_CREATORARGFUNC*)1)

// What _Chain needs to search a base class's map: how far the base lies inside the derived object,
// and the function that returns the base's rows. The function is stored instead of the rows
// because the map is a static inside _GetEntries.
struct _ATL_CHAINDATA
{
    DWORD_PTR dwOffset;
    const _ATL_INTMAP_ENTRY*(WINAPI* pFunc)();
};

template <class base, class derived>
class _CComChainData
{
public:
    // One static instance exists per base and derived pair, so its address stays valid for the
    // life of the map row that keeps it in dw.
    static inline _ATL_CHAINDATA data = {offsetofclass(base, derived), base::_GetEntries};
};

// Holds the reference count and the default hooks that the creators call. The hooks are not
// virtual: creators and wrappers call them through the most derived type, so a class replaces one
// by declaring a member with the same name and a matching signature.
class CComObjectRootBase
{
public:
    CComObjectRootBase() throw() : m_dwRef(0L) {}
    ~CComObjectRootBase() throw() {}

    // The creators run the hooks in a fixed order: SetVoid, InternalFinalConstructAddRef,
    // _AtlInitialConstruct, FinalConstruct, _AtlFinalConstruct, InternalFinalConstructRelease. A
    // failing step skips the construct steps after it, but the closing release still runs.
    HRESULT FinalConstruct() throw() { return S_OK; }
    HRESULT _AtlFinalConstruct() throw() { return S_OK; }
    void FinalRelease() throw() {}
    void _AtlFinalRelease() throw() {}
    HRESULT _AtlInitialConstruct() throw() { return S_OK; }
    // Receives the pointer that was passed to the creator. It is ignored here; CComClassFactory
    // hides it to store its creation function.
    void SetVoid(void*) throw() {}
    void InternalFinalConstructAddRef() throw() {}
    void InternalFinalConstructRelease() throw() {}

    static void WINAPI ObjectMain(bool /*bStarting*/) throw() {}
    static const void* WINAPI GetCategoryMap() throw() { return NULL; }

    // These three forward to the outer object and are meaningful only when the union below holds
    // m_pOuterUnknown, which CComContainedObject sets. On an object that counts for itself they
    // would treat the count as a pointer.
    ULONG OuterAddRef() throw() { return m_pOuterUnknown->AddRef(); }
    ULONG OuterRelease() throw() { return m_pOuterUnknown->Release(); }
    HRESULT OuterQueryInterface(REFIID iid, void** ppvObject) throw()
    {
        return m_pOuterUnknown->QueryInterface(iid, ppvObject);
    }

    // Walks an interface map. IUnknown is always the first entry's interface, so every
    // interface of the object answers the same identity.
    static HRESULT WINAPI InternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries,
                                                 REFIID iid, void** ppvObject) throw()
    {
        if (ppvObject == NULL) return E_POINTER;
        *ppvObject = NULL;
        // *ppvObject has been cleared by now, so a caller sees NULL on this path and on the later
        // failures.
        if (pThis == NULL || pEntries == NULL) return E_INVALIDARG;
        if (InlineIsEqualUnknown(iid))
        {
            // The first row's dw is used as an offset without a look at its pFunc. The first row
            // of a map therefore has to be a simple entry, not a chain, delegate or function row.
            IUnknown* pUnk = (IUnknown*)((INT_PTR)pThis + pEntries->dw);
            pUnk->AddRef();
            *ppvObject = pUnk;
            return S_OK;
        }
        // Rows are tried in map order and the first success wins, so a row placed earlier takes
        // precedence over a chained base that offers the same interface.
        for (; pEntries->pFunc != NULL; pEntries++)
        {
            bool bBlind = pEntries->piid == NULL;
            if (!bBlind && !IsEqualGUID(*pEntries->piid, iid)) continue;
            if (pEntries->pFunc == _ATL_SIMPLEMAPENTRY)
            {
                // The offset leads to the base subobject for the requested interface. AddRef is
                // called through that subobject's vtable, so the wrapper class decides whether
                // this object or its outer object is counted.
                IUnknown* pUnk = (IUnknown*)((INT_PTR)pThis + pEntries->dw);
                pUnk->AddRef();
                *ppvObject = pUnk;
                return S_OK;
            }
            HRESULT hRes = pEntries->pFunc(pThis, iid, ppvObject, pEntries->dw);
            // Only S_OK ends the search with success. Another success code, such as S_FALSE, lets
            // the loop go on to the next row.
            if (hRes == S_OK) return S_OK;
            // A failure from a row that names the interface is final, which is how _NoInterface
            // hides an interface that a later row would supply. A failure from a blind row only
            // means that the search goes on.
            if (!bBlind && FAILED(hRes))
            {
                *ppvObject = NULL;
                return hRes;
            }
        }
        return E_NOINTERFACE;
    }

    static HRESULT WINAPI _Delegate(void* pv, REFIID iid, void** ppvObject, DWORD_PTR dw) throw()
    {
        // pv + dw is the address of a member that holds the inner object's IUnknown pointer, so it
        // is read through one more level. While that member is NULL the interface is simply not
        // offered.
        IUnknown* p = *(IUnknown**)((DWORD_PTR)pv + dw);
        return p != NULL ? p->QueryInterface(iid, ppvObject) : E_NOINTERFACE;
    }
    static HRESULT WINAPI _Chain(void* pv, REFIID iid, void** ppvObject, DWORD_PTR dw) throw()
    {
        // The search restarts in the base's map with pThis moved to the base subobject, because
        // the offsets in that map are relative to the base. IUnknown requests do not get this far:
        // the derived map's first row has already answered them.
        _ATL_CHAINDATA* pcd = (_ATL_CHAINDATA*)dw;
        void* p = (void*)((DWORD_PTR)pv + pcd->dwOffset);
        return InternalQueryInterface(p, pcd->pFunc(), iid, ppvObject);
    }
    static HRESULT WINAPI _NoInterface(void*, REFIID, void**, DWORD_PTR) throw()
    {
        return E_NOINTERFACE;
    }

    // Both members share storage. In a contained object the field is the outer pointer, so
    // InternalAddRef or InternalRelease on such an object would alter that pointer instead of
    // counting.
    union
    {
        long m_dwRef;
        IUnknown* m_pOuterUnknown;  // when contained in an aggregate
    };
};

template <class ThreadModel>
class CComObjectRootEx;

// Holds the object's lock for a scope.
template <class ThreadModel>
class CComObjectLockT
{
public:
    explicit CComObjectLockT(CComObjectRootEx<ThreadModel>* p) throw() : m_p(p)
    {
        // A NULL object is accepted, and then neither the constructor nor the destructor locks
        // anything.
        if (m_p) m_p->Lock();
    }
    ~CComObjectLockT() throw()
    {
        if (m_p) m_p->Unlock();
    }
    CComObjectLockT(const CComObjectLockT&) = delete;
    CComObjectLockT& operator=(const CComObjectLockT&) = delete;
private:
    CComObjectRootEx<ThreadModel>* m_p;
};

// With the single thread model there is nothing to lock, so this version ignores the pointer and
// stores no member.
template <>
class CComObjectLockT<CComSingleThreadModel>
{
public:
    explicit CComObjectLockT(CComObjectRootEx<CComSingleThreadModel>*) throw() {}
};

// Adds thread-model counting and the object's lock. The model chooses whether the count changes by
// interlocked or plain arithmetic and whether the critical section is real.
template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase
{
public:
    typedef ThreadModel _ThreadModel;
    typedef typename ThreadModel::AutoCriticalSection _CritSec;
    typedef typename ThreadModel::AutoDeleteCriticalSection _AutoDelCritSec;
    typedef CComObjectLockT<ThreadModel> ObjectLock;

    // These two change the count and nothing more. Deleting the object at zero is left to Release
    // in the wrapper classes, which is why the creators can bring the count back to 0 without
    // destroying the object.
    ULONG InternalAddRef() throw() { return ThreadModel::Increment(&m_dwRef); }
    ULONG InternalRelease() throw() { return ThreadModel::Decrement(&m_dwRef); }
    // The lock is initialised in this step and not in the constructor, so a failure can be
    // returned as an HRESULT. Lock must not be used before it; FinalConstruct may use it because
    // the creators call that afterwards.
    HRESULT _AtlInitialConstruct() throw() { return m_critsec.Init(); }
    void Lock() throw() { m_critsec.Lock(); }
    void Unlock() throw() { m_critsec.Unlock(); }

private:
    _AutoDelCritSec m_critsec;
};

typedef CComObjectRootEx<CComObjectThreadModel> CComObjectRoot;

// Opens the map and defines what wrappers need from the class: GetUnknown, _InternalQueryInterface
// and _GetEntries. _ComMapClass names the class for the row macros, so offsets are computed from
// x. The rows live in a function-local static that END_COM_MAP closes.
#define BEGIN_COM_MAP(x)                                                                      \
public:                                                                                       \
    typedef x _ComMapClass;                                                                   \
    IUnknown* _GetRawUnknown() throw()                                                        \
    {                                                                                         \
        return (IUnknown*)((INT_PTR)this + _GetEntries()->dw);                                \
    }                                                                                         \
    IUnknown* GetUnknown() throw() { return _GetRawUnknown(); }                               \
    HRESULT _InternalQueryInterface(REFIID iid, void** ppvObject) throw()                     \
    {                                                                                         \
        return this->InternalQueryInterface(this, _GetEntries(), iid, ppvObject);            \
    }                                                                                         \
    static const ATL::_ATL_INTMAP_ENTRY* WINAPI _GetEntries() throw()                         \
    {                                                                                         \
        static const ATL::_ATL_INTMAP_ENTRY _entries[] = {

#define COM_INTERFACE_ENTRY(x) {&_ATL_IIDOF(x), offsetofclass(x, _ComMapClass), _ATL_SIMPLEMAPENTRY},
// The row stores the address of iid, so iid has to be an object with static lifetime and not a
// temporary.
#define COM_INTERFACE_ENTRY_IID(iid, x) {&iid, offsetofclass(x, _ComMapClass), _ATL_SIMPLEMAPENTRY},
// Interface x reached through its base x2 (when x is a base of several of the class's bases).
#define COM_INTERFACE_ENTRY2(x, x2)                                                           \
    {&_ATL_IIDOF(x),                                                                          \
     (DWORD_PTR)((x*)(x2*)((_ComMapClass*)_ATL_PACKING)) - _ATL_PACKING, _ATL_SIMPLEMAPENTRY},
// The offset is found by casting a made-up non-null address and subtracting it again. Starting
// from NULL would not work, because a null pointer stays null through base class casts and the
// offset would come out as 0.
#define COM_INTERFACE_ENTRY2_IID(iid, x, x2)                                                  \
    {&iid, (DWORD_PTR)((x*)(x2*)((_ComMapClass*)_ATL_PACKING)) - _ATL_PACKING,                \
     _ATL_SIMPLEMAPENTRY},
#define COM_INTERFACE_ENTRY_IMPL(x) COM_INTERFACE_ENTRY_IID(_ATL_IIDOF(x), x##Impl<_ComMapClass>)
// func is called with the object, the requested IID, the output pointer and dw. A failure it
// returns for this row ends the whole search; the blind form below lets the search go on.
#define COM_INTERFACE_ENTRY_FUNC(iid, dw, func) {&iid, dw, func},
#define COM_INTERFACE_ENTRY_FUNC_BLIND(dw, func) {NULL, dw, func},
// Place it before a chain or a blind row that would supply x: the failure of a row with an IID
// stops the search.
#define COM_INTERFACE_ENTRY_NOINTERFACE(x) {&_ATL_IIDOF(x), 0, _NoInterface},
// dw is the offset of the member punk itself and not of the object it points to, because _Delegate
// reads the pointer at query time. The member may be filled in later, for instance in
// FinalConstruct.
#define COM_INTERFACE_ENTRY_AGGREGATE(iid, punk)                                              \
    {&iid, (DWORD_PTR)(&((_ComMapClass*)_ATL_PACKING)->punk) - _ATL_PACKING, _Delegate},
#define COM_INTERFACE_ENTRY_AGGREGATE_BLIND(punk)                                             \
    {NULL, (DWORD_PTR)(&((_ComMapClass*)_ATL_PACKING)->punk) - _ATL_PACKING, _Delegate},
// A blind row, so when the base does not have the interface the rows after it are still tried. The
// base must have a map of its own, since _CComChainData takes the address of base::_GetEntries.
#define COM_INTERFACE_ENTRY_CHAIN(classname)                                                  \
    {NULL, (DWORD_PTR)&ATL::_CComChainData<classname, _ComMapClass>::data, _Chain},

// Adds the terminating row and declares the three IUnknown methods pure. The class stays abstract
// until a wrapper such as CComObject or CComContainedObject implements them, so it cannot be
// created directly with new.
#define END_COM_MAP()                                                                         \
    {NULL, 0, NULL}};                                                                         \
        return _entries;                                                                      \
    }                                                                                         \
    virtual ULONG STDMETHODCALLTYPE AddRef() throw() = 0;                                     \
    virtual ULONG STDMETHODCALLTYPE Release() throw() = 0;                                    \
    STDMETHOD(QueryInterface)(REFIID, void**) throw() = 0;

// Holds one reference while FinalConstruct runs. Without it, code there that hands out the object
// takes the count 0, 1, 0 and the last Release deletes it; with it the count goes 1, 2, 1.
// InternalRelease then returns it to 0 without deleting.
#define DECLARE_PROTECT_FINAL_CONSTRUCT()                                                     \
    void InternalFinalConstructAddRef() { this->InternalAddRef(); }                           \
    void InternalFinalConstructRelease() { this->InternalRelease(); }

// Virtual, so that CComContainedObject replaces it with the outer unknown when the class is
// aggregated. A class that creates inner objects can then pass the right unknown in either case.
#define DECLARE_GET_CONTROLLING_UNKNOWN()                                                     \
public:                                                                                       \
    virtual IUnknown* GetControllingUnknown() throw() { return this->GetUnknown(); }

// ---------------------------------------------------------------------------------------------
// Object wrappers

inline void _AtlModuleLock() throw()
{
    // _pAtlModule may be NULL, for instance when no module object exists; then no lock count is
    // kept.
    if (_pAtlModule) _pAtlModule->Lock();
}
inline void _AtlModuleUnlock() throw()
{
    if (_pAtlModule) _pAtlModule->Unlock();
}

// The usual object: counts its own references and keeps the module locked while it lives.
template <class Base>
class CComObject : public Base
{
public:
    typedef Base _BaseClass;
    // The unnamed argument lets CComCreator pass its pointer to any wrapper through one
    // constructor form. This class has no use for it, since it has no outer object.
    CComObject(void* = NULL) throw() { _AtlModuleLock(); }
    virtual ~CComObject() throw()
    {
        // A large negative count keeps the object from being deleted twice. If FinalRelease hands
        // out this object, AddRef and Release move the count near -1073741823 and Release does not
        // see 0.
        this->m_dwRef = -(LONG_MAX / 2);
        this->FinalRelease();
        _AtlModuleUnlock();
    }
    STDMETHOD_(ULONG, AddRef)() throw() { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() throw()
    {
        // The result is kept in a local because no member may be read once delete has run.
        ULONG l = this->InternalRelease();
        if (l == 0) delete this;
        return l;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) throw()
    {
        return this->_InternalQueryInterface(iid, ppvObject);
    }
    template <class Q>
    HRESULT STDMETHODCALLTYPE QueryInterface(Q** pp) throw()
    {
        return QueryInterface(__uuidof(Q), (void**)pp);
    }

    // Creates an object with a reference count of 0 (FinalConstruct has run).
    static HRESULT WINAPI CreateInstance(CComObject<Base>** pp) throw();
};

template <class Base>
HRESULT WINAPI CComObject<Base>::CreateInstance(CComObject<Base>** pp) throw()
{
    if (pp == NULL) return E_POINTER;
    *pp = NULL;
    HRESULT hRes = E_OUTOFMEMORY;
    // Uses the non-throwing new, so a failed allocation leaves hRes at E_OUTOFMEMORY instead of
    // raising an exception through a COM method.
    CComObject<Base>* p = new (std::nothrow) CComObject<Base>();
    if (p != NULL)
    {
        p->SetVoid(NULL);
        // Comes before every construct step so that the count is already held if FinalConstruct
        // hands out the object. It only touches the count and does not need the lock that
        // _AtlInitialConstruct sets up.
        p->InternalFinalConstructAddRef();
        hRes = p->_AtlInitialConstruct();
        if (SUCCEEDED(hRes)) hRes = p->FinalConstruct();
        if (SUCCEEDED(hRes)) hRes = p->_AtlFinalConstruct();
        p->InternalFinalConstructRelease();
        // Deleting runs the destructor and with it FinalRelease, even when FinalConstruct failed
        // or was skipped. FinalRelease therefore has to cope with members that were not set up. On
        // success the caller gets the object with count 0 and must take the first reference
        // itself.
        if (FAILED(hRes))
        {
            delete p;
            p = NULL;
        }
    }
    *pp = p;
    return hRes;
}

// An object that does not lock the module (for objects whose life the module controls).
template <class Base>
class CComObjectNoLock : public Base
{
public:
    typedef Base _BaseClass;
    CComObjectNoLock(void* = NULL) throw() {}
    virtual ~CComObjectNoLock() throw()
    {
        // Gives the same protection against a second delete during FinalRelease as in CComObject.
        this->m_dwRef = -(LONG_MAX / 2);
        this->FinalRelease();
    }
    STDMETHOD_(ULONG, AddRef)() throw() { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() throw()
    {
        ULONG l = this->InternalRelease();
        if (l == 0) delete this;
        return l;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) throw()
    {
        return this->_InternalQueryInterface(iid, ppvObject);
    }
};

// Class objects kept by the module: the module's own reference does not lock it, every
// further reference does.
template <class Base>
class CComObjectCached : public Base
{
public:
    typedef Base _BaseClass;
    CComObjectCached(void* = NULL) throw() {}
    virtual ~CComObjectCached() throw()
    {
        this->m_dwRef = -(LONG_MAX / 2);
        this->FinalRelease();
    }
    STDMETHOD_(ULONG, AddRef)() throw()
    {
        // Going from 1 to 2 means that somebody besides the holder of the first reference now uses
        // the object. A third or later reference changes nothing, so the module is locked once
        // however many clients there are.
        ULONG l = this->InternalAddRef();
        if (l == 2) _AtlModuleLock();
        return l;
    }
    STDMETHOD_(ULONG, Release)() throw()
    {
        // The mirror of AddRef: falling from 2 to 1 gives back the single module lock, and falling
        // to 0 deletes the object without touching the lock, since the first reference did not
        // take one.
        ULONG l = this->InternalRelease();
        if (l == 0)
            delete this;
        else if (l == 1)
            _AtlModuleUnlock();
        return l;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) throw()
    {
        return this->_InternalQueryInterface(iid, ppvObject);
    }
};

// The inner part of an aggregate: every IUnknown call goes to the outer object.
template <class Base>
class CComContainedObject : public Base
{
public:
    typedef Base _BaseClass;
    // The outer pointer is stored without AddRef. The outer object owns this one, so a counted
    // reference would form a cycle that keeps both alive.
    CComContainedObject(void* pv) throw() { this->m_pOuterUnknown = (IUnknown*)pv; }
    STDMETHOD_(ULONG, AddRef)() throw() { return this->OuterAddRef(); }
    STDMETHOD_(ULONG, Release)() throw() { return this->OuterRelease(); }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) throw()
    {
        return this->OuterQueryInterface(iid, ppvObject);
    }
    template <class Q>
    HRESULT STDMETHODCALLTYPE QueryInterface(Q** pp) throw()
    {
        return QueryInterface(__uuidof(Q), (void**)pp);
    }
    // Hides the GetUnknown-based version from DECLARE_GET_CONTROLLING_UNKNOWN, so an aggregated
    // class reports its outer object as the controlling one.
    IUnknown* GetControllingUnknown() throw() { return this->m_pOuterUnknown; }
};

// The outer IUnknown shared by aggregated and polymorphic objects: it counts references, keeps
// the module locked and answers IUnknown itself; every other interface comes from the contained
// object, whose own interfaces delegate to the outer unknown it was given.
template <class contained>
class _CComOuterObject : public IUnknown,
                         public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS>
{
public:
    typedef contained _BaseClass;
    // pv is the outer unknown; with bSelfWhenAlone and no outer object, this object is its own.
    _CComOuterObject(void* pv, bool bSelfWhenAlone) throw()
        : m_contained(pv != NULL || !bSelfWhenAlone ? pv : static_cast<void*>(this))
    {
        // The contained object does not lock the module, so the pair of calls in this constructor
        // and destructor accounts for both objects.
        _AtlModuleLock();
    }
    virtual ~_CComOuterObject() throw()
    {
        // Guards against a second delete while the contained object's FinalRelease passes out
        // references. For a polymorphic object that stands alone those references are counted
        // right here.
        this->m_dwRef = -(LONG_MAX / 2);
        FinalRelease();
        _AtlModuleUnlock();
    }
    HRESULT _AtlInitialConstruct() throw()
    {
        // The contained object's lock is set up first, as its FinalConstruct may use it. The outer
        // part uses the model's ThreadModelNoCS variant, because it needs counting and no critical
        // section of its own.
        HRESULT hr = m_contained._AtlInitialConstruct();
        if (SUCCEEDED(hr))
            hr = CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS>::_AtlInitialConstruct();
        return hr;
    }
    // The inner object's count is held up while it constructs, whatever the contained class
    // declares (its own count field holds the outer pointer).
    void InternalFinalConstructAddRef() throw() { this->InternalAddRef(); }
    // InternalRelease is used instead of Release so that the count can return to 0 before the
    // first real reference exists.
    void InternalFinalConstructRelease() throw() { this->InternalRelease(); }
    // This and the next two forward the hooks to the contained class, whose code is the part that
    // really constructs and releases something.
    HRESULT FinalConstruct() throw() { return m_contained.FinalConstruct(); }
    HRESULT _AtlFinalConstruct() throw() { return m_contained._AtlFinalConstruct(); }
    void FinalRelease() throw() { m_contained.FinalRelease(); }

    STDMETHOD_(ULONG, AddRef)() throw() { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() throw()
    {
        ULONG l = this->InternalRelease();
        if (l == 0) delete this;
        return l;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) throw()
    {
        if (ppvObject == NULL) return E_POINTER;
        *ppvObject = NULL;
        if (InlineIsEqualUnknown(iid))
        {
            *ppvObject = (void*)(IUnknown*)this;
            // IUnknown is answered with this object and not with the contained one. It is the one
            // pointer by which the outer object can count and query the aggregate itself.
            AddRef();
            return S_OK;
        }
        // The contained map finds the interface and calls AddRef through it. That call is
        // forwarded to the outer unknown, so the reference is counted on the object that the
        // client sees.
        return m_contained._InternalQueryInterface(iid, ppvObject);
    }

    template <class Q>
    HRESULT STDMETHODCALLTYPE QueryInterface(Q** pp) throw()
    {
        return QueryInterface(__uuidof(Q), (void**)pp);
    }

    // Held by value, so both parts share one allocation and one lifetime.
    CComContainedObject<contained> m_contained;
};

// An object created inside an outer object: its own IUnknown (given to the outer object
// only) counts references; the interfaces of its map delegate to the outer object.
template <class contained>
class CComAggObject : public _CComOuterObject<contained>
{
public:
    // Passes false so that pv is used as it comes. It must be a real outer unknown, because the
    // contained object calls through it without a test.
    CComAggObject(void* pv) throw() : _CComOuterObject<contained>(pv, false) {}
    static HRESULT WINAPI CreateInstance(LPUNKNOWN pUnkOuter, CComAggObject<contained>** pp) throw();
};

template <class contained>
HRESULT WINAPI CComAggObject<contained>::CreateInstance(LPUNKNOWN pUnkOuter,
                                                        CComAggObject<contained>** pp) throw()
{
    if (pp == NULL) return E_POINTER;
    *pp = NULL;
    HRESULT hRes = E_OUTOFMEMORY;
    CComAggObject<contained>* p = new (std::nothrow) CComAggObject<contained>(pUnkOuter);
    if (p != NULL)
    {
        p->SetVoid(NULL);
        // The same sequence and ownership rules as in CComObject::CreateInstance: on success the
        // count is 0, and the first AddRef or QueryInterface must come from the caller before any
        // Release.
        p->InternalFinalConstructAddRef();
        hRes = p->_AtlInitialConstruct();
        if (SUCCEEDED(hRes)) hRes = p->FinalConstruct();
        if (SUCCEEDED(hRes)) hRes = p->_AtlFinalConstruct();
        p->InternalFinalConstructRelease();
        if (FAILED(hRes))
        {
            delete p;
            p = NULL;
        }
    }
    *pp = p;
    return hRes;
}

// Aggregatable or not, decided per instance: without an outer object it is its own outer.
template <class contained>
class CComPolyObject : public _CComOuterObject<contained>
{
public:
    // With pv NULL the outer pointer is this object itself, so the contained object's AddRef,
    // Release and QueryInterface come straight back here. One class thus covers both cases at the
    // price of an indirect call when it stands alone.
    CComPolyObject(void* pv) throw() : _CComOuterObject<contained>(pv, true) {}
};

// ---------------------------------------------------------------------------------------------
// Creators and class factories

template <class T1>
class CComCreator
{
public:
    static HRESULT WINAPI CreateInstance(void* pv, REFIID riid, LPVOID* ppv) throw()
    {
        if (ppv == NULL) return E_POINTER;
        *ppv = NULL;
        HRESULT hRes = E_OUTOFMEMORY;
        // pv is the outer unknown for aggregated wrappers and the creation function for class
        // factories. Wrappers that need neither ignore it.
        T1* p = new (std::nothrow) T1(pv);
        if (p != NULL)
        {
            p->SetVoid(pv);
            p->InternalFinalConstructAddRef();
            hRes = p->_AtlInitialConstruct();
            if (SUCCEEDED(hRes)) hRes = p->FinalConstruct();
            if (SUCCEEDED(hRes)) hRes = p->_AtlFinalConstruct();
            p->InternalFinalConstructRelease();
            // The count is 0 at this point, and a successful QueryInterface takes the first
            // reference, so the caller ends up as the sole owner. No extra Release is needed.
            if (SUCCEEDED(hRes)) hRes = p->QueryInterface(riid, ppv);
            // A failed QueryInterface leaves no reference behind, so the object is deleted
            // directly. Release would take the count below 0 and would not delete it.
            if (FAILED(hRes)) delete p;
        }
        return hRes;
    }
};

// Without an outer object T1 makes it, with one T2.
template <class T1, class T2>
class CComCreator2
{
public:
    static HRESULT WINAPI CreateInstance(void* pv, REFIID riid, LPVOID* ppv) throw()
    {
        // Only the choice is made here; the chosen creator validates ppv. Pairing a real creator
        // with CComFailCreator is how the aggregation macros refuse one of the two cases.
        return pv == NULL ? T1::CreateInstance(NULL, riid, ppv) : T2::CreateInstance(pv, riid, ppv);
    }
};

// Stands in for a creator that must refuse. It still clears *ppv, so the caller does not read a
// stale pointer after the failure.
template <HRESULT hr>
class CComFailCreator
{
public:
    static HRESULT WINAPI CreateInstance(void*, REFIID, LPVOID* ppv) throw()
    {
        if (ppv == NULL) return E_POINTER;
        *ppv = NULL;
        return hr;
    }
};

// The generic class object. It knows its coclass only through m_pfnCreateInstance, which
// CComCreator delivers by way of SetVoid, so one factory class serves every coclass.
class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComGlobalsThreadModel>
{
public:
    BEGIN_COM_MAP(CComClassFactory)
        COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    virtual ~CComClassFactory() {}

    STDMETHOD(CreateInstance)(LPUNKNOWN pUnkOuter, REFIID riid, void** ppvObj) override
    {
        if (ppvObj == NULL) return E_POINTER;
        *ppvObj = NULL;
        // An aggregated object can hand out only its inner IUnknown.
        if (pUnkOuter != NULL && !InlineIsEqualUnknown(riid)) return CLASS_E_NOAGGREGATION;
        // The pointer is NULL when the factory was created without a creation function, that is,
        // with pv NULL.
        if (m_pfnCreateInstance == NULL) return E_UNEXPECTED;
        return m_pfnCreateInstance(pUnkOuter, riid, ppvObj);
    }
    STDMETHOD(LockServer)(BOOL fLock) override
    {
        // A client's lock counts on the module just as a living object does. Each call with TRUE
        // needs one with FALSE, since nothing here remembers who locked.
        if (fLock)
            _AtlModuleLock();
        else
            _AtlModuleUnlock();
        return S_OK;
    }
    // Hides the empty SetVoid of the root class. The creator calls it right after construction,
    // before a client can reach CreateInstance.
    void SetVoid(void* pv) { m_pfnCreateInstance = (_ATL_CREATORFUNC*)pv; }

    _ATL_CREATORFUNC* m_pfnCreateInstance = NULL;
};

// The factory is wrapped in CComObjectCached, so a class object kept by the module does not by
// itself hold the module locked. A custom factory cf has to accept the creation function through
// SetVoid, as CComClassFactory does.
#define DECLARE_CLASSFACTORY_EX(cf) typedef ATL::CComCreator<ATL::CComObjectCached<cf>> _ClassFactoryCreatorClass;
#define DECLARE_CLASSFACTORY() DECLARE_CLASSFACTORY_EX(ATL::CComClassFactory)

// Each of these four macros defines _CreatorClass, the type through which the class is created.
// This one refuses an outer object with CLASS_E_NOAGGREGATION.
#define DECLARE_NOT_AGGREGATABLE(x)                                                           \
public:                                                                                       \
    typedef ATL::CComCreator2<ATL::CComCreator<ATL::CComObject<x>>,                           \
                              ATL::CComFailCreator<CLASS_E_NOAGGREGATION>>                    \
        _CreatorClass;
// Two wrapper classes are instantiated: CComObject when there is no outer object and CComAggObject
// when there is one.
#define DECLARE_AGGREGATABLE(x)                                                               \
public:                                                                                       \
    typedef ATL::CComCreator2<ATL::CComCreator<ATL::CComObject<x>>,                           \
                              ATL::CComCreator<ATL::CComAggObject<x>>>                        \
        _CreatorClass;
// Creation without an outer object fails with E_FAIL.
#define DECLARE_ONLY_AGGREGATABLE(x)                                                          \
public:                                                                                       \
    typedef ATL::CComCreator2<ATL::CComFailCreator<E_FAIL>,                                   \
                              ATL::CComCreator<ATL::CComAggObject<x>>>                        \
        _CreatorClass;
// One wrapper, CComPolyObject, handles both cases, so the class is instantiated once instead of
// twice.
#define DECLARE_POLY_AGGREGATABLE(x)                                                          \
public:                                                                                       \
    typedef ATL::CComCreator<ATL::CComPolyObject<x>> _CreatorClass;

// Runs the registry script held in the resource with id x, to register or unregister according to
// bRegister. The module object must exist by then, because _pAtlModule is used without a test.
#define DECLARE_REGISTRY_RESOURCEID(x)                                                        \
    static HRESULT WINAPI UpdateRegistry(BOOL bRegister) throw()                              \
    {                                                                                         \
        return ATL::_pAtlModule->UpdateRegistryFromResource(x, bRegister);                    \
    }
// The same as above, except that x is turned into a string and names the resource.
#define DECLARE_REGISTRY_RESOURCE(x)                                                          \
    static HRESULT WINAPI UpdateRegistry(BOOL bRegister) throw()                              \
    {                                                                                         \
        return ATL::_pAtlModule->UpdateRegistryFromResource(_T(#x), bRegister);               \
    }
// For classes that are created but have no registry entries; reporting S_OK lets registration of
// the rest continue.
#define DECLARE_NO_REGISTRY()                                                                 \
    static HRESULT WINAPI UpdateRegistry(BOOL /*bRegister*/) throw() { return S_OK; }

#define DECLARE_OBJECT_DESCRIPTION(x)                                                         \
    static LPCTSTR WINAPI GetObjectDescription() throw() { return _T(x); }

// Sets the thread's error information (for ISupportErrorInfo callers) and returns hRes, or
// DISP_E_EXCEPTION when hRes is 0.
inline HRESULT WINAPI AtlReportError(const CLSID& clsid, LPCOLESTR lpszDesc, const IID& iid = GUID_NULL,
                                     HRESULT hRes = 0) throw()
{
    // Setting the error information is best effort. If any step fails the function still returns
    // the same code, so the caller's result does not depend on it.
    CComPtr<ICreateErrorInfo> pICEI;
    if (SUCCEEDED(CreateErrorInfo(&pICEI)))
    {
        pICEI->SetGUID(iid);
        LPOLESTR lpsz = NULL;
        // The source is the class's ProgID. A class without a registered one leaves the source
        // unset and the description is still recorded.
        if (SUCCEEDED(ProgIDFromCLSID(clsid, &lpsz)) && lpsz != NULL)
        {
            pICEI->SetSource(lpsz);
            CoTaskMemFree(lpsz);
        }
        pICEI->SetDescription(const_cast<LPOLESTR>(lpszDesc));
        CComQIPtr<IErrorInfo> pErrorInfo(pICEI);
        // Argument 0 is the reserved value that SetErrorInfo requires. It replaces any error
        // object the thread already had.
        if (pErrorInfo != NULL) SetErrorInfo(0, pErrorInfo);
    }
    return hRes == 0 ? DISP_E_EXCEPTION : hRes;
}

// Supplies a coclass with its CLSID, default creators and error helpers. T is the derived class
// itself, so the static helpers can reach what T declares.
template <class T, const CLSID* pclsid = &CLSID_NULL>
class CComCoClass
{
public:
    // These are defaults. A class that uses another of the macros hides the name declared here,
    // and CreateInstance picks that up because it asks for T::_CreatorClass.
    DECLARE_CLASSFACTORY()
    DECLARE_AGGREGATABLE(T)
    typedef T _CoClass;

    static const CLSID& WINAPI GetObjectCLSID() { return *pclsid; }
    static LPCTSTR WINAPI GetObjectDescription() { return NULL; }
    static HRESULT WINAPI Error(LPCOLESTR lpszDesc, const IID& iid = GUID_NULL, HRESULT hRes = 0)
    {
        return AtlReportError(GetObjectCLSID(), lpszDesc, iid, hRes);
    }
    static HRESULT WINAPI Error(UINT nID, const IID& iid = GUID_NULL, HRESULT hRes = 0)
    {
        // The text comes from the string table. When nothing is loaded, m_str is NULL and an empty
        // description is passed instead of a null pointer.
        CComBSTR desc;
        desc.LoadString(nID);
        return AtlReportError(GetObjectCLSID(), desc.m_str ? desc.m_str : L"", iid, hRes);
    }
    template <class Q>
    static HRESULT CreateInstance(IUnknown* punkOuter, Q** pp)
    {
        // Going through T's creator applies the class's aggregation rule: a non-NULL punkOuter
        // fails for a class that is declared not aggregatable.
        return T::_CreatorClass::CreateInstance(punkOuter, __uuidof(Q), (void**)pp);
    }
    template <class Q>
    static HRESULT CreateInstance(Q** pp)
    {
        return T::_CreatorClass::CreateInstance(NULL, __uuidof(Q), (void**)pp);
    }
};

// ---------------------------------------------------------------------------------------------
// Type information

inline CComAutoCriticalSection& _AtlTypeInfoLock()
{
    // One lock serves all type information holders. As a local static it is built at first use, so
    // holders can be used during static initialisation without relying on the order between source
    // files.
    static CComAutoCriticalSection cs;
    return cs;
}

// The newest registered minor version, not below wMinor, of a type library's major version
// wMajor (wMinor itself when none is registered): a library registered as 1.1 serves a request
// for 1.0, whichever way the system's own lookup treats minor versions.
inline WORD _AtlNewestRegTypeLibMinor(REFGUID libid, WORD wMajor, WORD wMinor) throw()
{
    // A GUID in braces takes 38 characters and a terminator, so 40 is enough. The key path adds
    // the 8 characters of TypeLib and its backslash, 47 in all, which fits the 64 below.
    OLECHAR szLibid[40];
    if (::StringFromGUID2(libid, szLibid, 40) == 0) return wMinor;
    WCHAR szKey[64];
    ::swprintf(szKey, 64, L"TypeLib\\%ls", szLibid);
    HKEY hKey = NULL;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, szKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return wMinor;
    WORD wBest = wMinor;
    WCHAR szVersion[64];
    for (DWORD i = 0;; i++)
    {
        // The call overwrites cch with the length of the name it found, so the full size has to be
        // set again for each subkey.
        DWORD cch = 64;
        if (::RegEnumKeyExW(hKey, i, szVersion, &cch, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        unsigned int major = 0, minor = 0;
        // Version subkeys are hexadecimal. For a request for 1.0 with 1.1, 1.a and 2.0 registered,
        // wBest goes from 0 to 1 and then to 10, and 2.0 is skipped for its major number. Names
        // that do not have both parts are ignored.
        if (::swscanf(szVersion, L"%x.%x", &major, &minor) == 2 && major == wMajor && minor > wBest &&
            minor <= 0xFFFF)
            wBest = (WORD)minor;
    }
    ::RegCloseKey(hKey);
    return wBest;
}

// Loads and caches the type information of one interface or coclass of a type library. The
// library is looked up in the registry (a newer minor version of the same major one when the
// asked one is not registered); a library that is not registered is read from the module's own
// TYPELIB resource when that resource holds it.
class CComTypeInfoHolder
{
public:
    // The holders are filled by brace lists in the order GUID, library, major, minor, NULL. Keep
    // the order of these members and add no constructor, or those initialisers stop matching.
    const GUID* m_pguid;
    const GUID* m_plibid;
    WORD m_wMajor;
    WORD m_wMinor;
    // The cached pointer, which owns one reference. It is set in GetTI and taken back by Cleanup,
    // both under _AtlTypeInfoLock.
    ITypeInfo* m_pInfo;

    // A reference of the caller's own: the module may let its cached one go at any time (its
    // last lock going), even while a call through the type information is under way.
    HRESULT GetTI(LCID lcid, ITypeInfo** ppInfo) throw()
    {
        if (ppInfo == NULL) return E_POINTER;
        *ppInfo = NULL;
        // The loading call takes and drops the lock by itself, so Cleanup may run before the lock
        // is taken again below. That is why m_pInfo is tested again: if it has gone, a successful
        // hr becomes E_FAIL and *ppInfo stays NULL.
        HRESULT hr = GetTI(lcid);
        CComCritSecLock<CComAutoCriticalSection> lock(_AtlTypeInfoLock());
        if (m_pInfo != NULL)
        {
            m_pInfo->AddRef();
            *ppInfo = m_pInfo;
            hr = S_OK;
        }
        else if (SUCCEEDED(hr))
            hr = E_FAIL;
        return hr;
    }
    HRESULT GetTI(LCID lcid) throw()
    {
        // Once something is cached lcid plays no part, so the locale of the first successful load
        // holds until Cleanup runs.
        if (m_pInfo != NULL) return S_OK;
        CComCritSecLock<CComAutoCriticalSection> lock(_AtlTypeInfoLock());
        // Another thread may have finished loading while this one waited for the lock. Without
        // this second test the library would be loaded again and the first pointer would be
        // overwritten and leaked.
        if (m_pInfo != NULL) return S_OK;
        CComPtr<ITypeLib> spTypeLib;
        HRESULT hr = LoadRegTypeLib(*m_plibid, m_wMajor, m_wMinor, lcid, &spTypeLib);
        if (FAILED(hr))
        {
            WORD wMinor = _AtlNewestRegTypeLibMinor(*m_plibid, m_wMajor, m_wMinor);
            // Tried only when a higher minor version was found; for an equal one the same call
            // would merely fail again.
            if (wMinor != m_wMinor)
                hr = LoadRegTypeLib(*m_plibid, m_wMajor, wMinor, lcid, &spTypeLib);
        }
        if (FAILED(hr))
        {
            CComBSTR path;
            CComPtr<ITypeLib> spOwn;
            // The last resort needs no registration: the library stored in the module's own file.
            if (SUCCEEDED(AtlLoadTypeLib(_AtlComModule.GetTypeLibInstance(), NULL, &path, &spOwn)))
            {
                TLIBATTR* pAttr = NULL;
                if (SUCCEEDED(spOwn->GetLibAttr(&pAttr)))
                {
                    // The module's resource may hold some other library, so it is accepted only
                    // when its GUID matches. The version is not compared here.
                    if (IsEqualGUID(pAttr->guid, *m_plibid))
                    {
                        spTypeLib = spOwn;
                        hr = S_OK;
                    }
                    spOwn->ReleaseTLibAttr(pAttr);
                }
            }
        }
        if (FAILED(hr)) return hr;
        CComPtr<ITypeInfo> spInfo;
        // m_pguid may name an interface or a coclass. A GUID that the library does not contain
        // fails here and nothing is cached, so a later call tries again.
        hr = spTypeLib->GetTypeInfoOfGuid(*m_pguid, &spInfo);
        if (FAILED(hr)) return hr;
        // The dispatch view of a dual interface is turned into its interface view, through
        // which ITypeInfo::Invoke calls the object's own methods.
        TYPEATTR* pta = NULL;
        if (SUCCEEDED(spInfo->GetTypeAttr(&pta)))
        {
            // A dual interface is reported as TKIND_DISPATCH with the dual flag. The flag is read
            // into a local because pta is invalid after ReleaseTypeAttr.
            bool dual = pta->typekind == TKIND_DISPATCH && (pta->wTypeFlags & TYPEFLAG_FDUAL);
            spInfo->ReleaseTypeAttr(pta);
            if (dual)
            {
                // Index -1 asks a dual dispatch interface for its partner, the interface with the
                // full vtable. If either call fails, the dispatch view is kept.
                HREFTYPE hRef;
                CComPtr<ITypeInfo> spVtbl;
                if (SUCCEEDED(spInfo->GetRefTypeOfImplType(-1, &hRef)) &&
                    SUCCEEDED(spInfo->GetRefTypeInfo(hRef, &spVtbl)))
                    spInfo = spVtbl;
            }
        }
        // Detach hands spInfo's reference to the cache, so nothing is released at the end of the
        // scope.
        m_pInfo = spInfo.Detach();
        // The module calls Cleanup when it runs its termination functions. Each successful load
        // registers again, because Cleanup empties the cache and a later GetTI may fill it anew.
        if (_pAtlModule != NULL) _pAtlModule->AddTermFunc(Cleanup, (DWORD_PTR)this);
        return S_OK;
    }
    static void __stdcall Cleanup(DWORD_PTR dw) throw()
    {
        CComTypeInfoHolder* p = (CComTypeInfoHolder*)dw;
        ITypeInfo* pInfo = NULL;
        {
            // The pointer is taken out under the lock and released after it, so the type library's
            // code does not run while other holders wait. Callers that got their own reference
            // from GetTI are not affected.
            CComCritSecLock<CComAutoCriticalSection> lock(_AtlTypeInfoLock());
            pInfo = p->m_pInfo;
            p->m_pInfo = NULL;
        }
        if (pInfo != NULL) pInfo->Release();
    }

    HRESULT GetTypeInfo(UINT itinfo, LCID lcid, ITypeInfo** pptinfo) throw()
    {
        if (pptinfo == NULL) return E_POINTER;
        *pptinfo = NULL;
        // One type description is available per object, so index 0 is the only valid one.
        if (itinfo != 0) return DISP_E_BADINDEX;
        return GetTI(lcid, pptinfo);
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgdispid) throw()
    {
        CComPtr<ITypeInfo> spInfo;
        HRESULT hr = GetTI(lcid, &spInfo);
        // The test is on the pointer and not on hr, as the pointer is what the next line uses.
        // GetTI leaves it NULL on each of its failures.
        if (spInfo == NULL) return hr;
        return spInfo->GetIDsOfNames(rgszNames, cNames, rgdispid);
    }
    HRESULT Invoke(IDispatch* p, DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags,
                   DISPPARAMS* pdispparams, VARIANT* pvarResult, EXCEPINFO* pexcepinfo,
                   UINT* puArgErr) throw()
    {
        // The IDispatch contract reserves riid, which must be IID_NULL.
        if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        CComPtr<ITypeInfo> spInfo;
        HRESULT hr = GetTI(lcid, &spInfo);
        if (spInfo == NULL) return hr;
        // spInfo is a reference of this call's own, so it outlives a Cleanup that runs while the
        // object's method is executing.
        return spInfo->Invoke(p, dispidMember, wFlags, pdispparams, pvarResult, pexcepinfo, puArgErr);
    }
};

// IDispatch of a dual interface T, described by the type library plibid (by default the
// module's, DECLARE_LIBID). The IID defaults to T's own.
template <class T, const IID* piid = nullptr, const GUID* plibid = &CAtlModule::m_libid,
          WORD wMajor = 1, WORD wMinor = 0, class tihclass = CComTypeInfoHolder>
class IDispatchImpl : public T
{
public:
    typedef tihclass _tihclass;
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override
    {
        if (pctinfo == NULL) return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT itinfo, LCID lcid, ITypeInfo** pptinfo) override
    {
        return Tih().GetTypeInfo(itinfo, lcid, pptinfo);
    }
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                             DISPID* rgdispid) override
    {
        return Tih().GetIDsOfNames(riid, rgszNames, cNames, lcid, rgdispid);
    }
    STDMETHOD(Invoke)(DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags,
                      DISPPARAMS* pdispparams, VARIANT* pvarResult, EXCEPINFO* pexcepinfo,
                      UINT* puArgErr) override
    {
        // ITypeInfo::Invoke calls through the vtable described by the type library, so it must get
        // exactly the T part of the object. A pointer to another base would make it call wrong
        // slots.
        return Tih().Invoke(static_cast<T*>(this), dispidMember, riid, lcid, wFlags, pdispparams,
                            pvarResult, pexcepinfo, puArgErr);
    }

protected:
    static tihclass& Tih()
    {
        // Built at first use, and shared by all objects whose class uses the same template
        // arguments. The type information is therefore loaded once for all of them and not once
        // per object.
        static tihclass tih = {&_AtlIidOf<T, piid>::Get(), plibid, wMajor, wMinor, NULL};
        return tih;
    }
};

template <const CLSID* pcoclsid, const GUID* plibid = &CAtlModule::m_libid, WORD wMajor = 1,
          WORD wMinor = 0, class tihclass = CComTypeInfoHolder>
class IProvideClassInfoImpl : public IProvideClassInfo
{
public:
    STDMETHOD(GetClassInfo)(ITypeInfo** pptinfo) override { return _tih.GetTypeInfo(0, LANG_NEUTRAL, pptinfo); }

protected:
    // Here the GUID to look up is the coclass's CLSID, so GetClassInfo returns the description of
    // the coclass and not that of an interface.
    static inline tihclass _tih = {pcoclsid, plibid, wMajor, wMinor, NULL};
};

template <const CLSID* pcoclsid, const IID* psrcid, const GUID* plibid = &CAtlModule::m_libid,
          WORD wMajor = 1, WORD wMinor = 0, class tihclass = CComTypeInfoHolder>
class IProvideClassInfo2Impl : public IProvideClassInfo2
{
public:
    STDMETHOD(GetClassInfo)(ITypeInfo** pptinfo) override { return _tih.GetTypeInfo(0, LANG_NEUTRAL, pptinfo); }
    STDMETHOD(GetGUID)(DWORD dwGuidKind, GUID* pGUID) override
    {
        if (pGUID == NULL) return E_POINTER;
        const IID* pSource = psrcid;
        // Only the default source interface can be asked for. Another kind, or a class with no
        // source interface, yields GUID_NULL and E_FAIL.
        if (dwGuidKind == GUIDKIND_DEFAULT_SOURCE_DISP_IID && pSource != NULL)
        {
            *pGUID = *psrcid;
            return S_OK;
        }
        *pGUID = GUID_NULL;
        return E_FAIL;
    }

protected:
    static inline tihclass _tih = {pcoclsid, plibid, wMajor, wMinor, NULL};
};

template <const IID* piid>
class ISupportErrorInfoImpl : public ISupportErrorInfo
{
public:
    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override
    {
        // S_FALSE, not an error, is the answer for interfaces that give no error information.
        // Callers have to compare with S_OK instead of using SUCCEEDED.
        return IsEqualGUID(riid, *piid) ? S_OK : S_FALSE;
    }
};

// ---------------------------------------------------------------------------------------------
// Enumerators

template <class T>
class _Copy
{
public:
    // A byte copy with nothing to release afterwards, so it suits plain data only. An item type
    // that owns memory or references needs a specialisation such as those below.
    static HRESULT copy(T* p1, const T* p2) { memcpy(p1, p2, sizeof(T)); return S_OK; }
    static void init(T*) {}
    static void destroy(T*) {}
};

template <>
class _Copy<VARIANT>
{
public:
    static HRESULT copy(VARIANT* p1, const VARIANT* p2)
    {
        // VariantCopy clears its target first. The target may be uninitialised memory, and marking
        // it empty prevents the release of garbage.
        p1->vt = VT_EMPTY;
        return VariantCopy(p1, const_cast<VARIANT*>(p2));
    }
    static void init(VARIANT* p) { p->vt = VT_EMPTY; }
    static void destroy(VARIANT* p) { VariantClear(p); }
};

template <>
class _Copy<CONNECTDATA>
{
public:
    // A copied connection owns one more reference on its sink, which destroy gives back. The
    // cookie is a plain number and needs no care.
    static HRESULT copy(CONNECTDATA* p1, const CONNECTDATA* p2)
    {
        *p1 = *p2;
        if (p1->pUnk) p1->pUnk->AddRef();
        return S_OK;
    }
    static void init(CONNECTDATA*) {}
    static void destroy(CONNECTDATA* p)
    {
        if (p->pUnk) p->pUnk->Release();
    }
};

// The copy policy for arrays of interface pointers: copying adds a reference, destroying releases
// it, and NULL entries are allowed.
template <class T>
class _CopyInterface
{
public:
    static HRESULT copy(T** p1, T* const* p2)
    {
        *p1 = *p2;
        if (*p1) (*p1)->AddRef();
        return S_OK;
    }
    static void init(T**) {}
    static void destroy(T** p)
    {
        if (*p) (*p)->Release();
    }
};

enum CComEnumFlags
{
    // The caller keeps ownership of the array, and it has to outlive the enumerator. Pass an owner
    // in pUnk when something must be kept alive for that.
    AtlFlagNoCopy = 0,
    AtlFlagTakeOwnership = 2,  // the enumerator deletes the array (allocated with new[])
    AtlFlagCopy = 3            // the enumerator copies the items and owns the copy
};

// Walks an array from m_begin to m_end, with m_iter at the next item to return. Copy decides how
// items are duplicated and destroyed. Base supplies the vtable, and Clone is left to the derived
// class.
template <class Base, const IID* piid, class T, class Copy>
class CComEnumImpl : public Base
{
public:
    CComEnumImpl() : m_begin(NULL), m_end(NULL), m_iter(NULL), m_bOwn(false) {}
    virtual ~CComEnumImpl()
    {
        // Items and array are freed only when owned. The array must come from new[], for both
        // owning flags.
        if (m_bOwn)
        {
            for (T* p = m_begin; p != m_end; p++) Copy::destroy(p);
            delete[] m_begin;
        }
    }
    STDMETHOD(Next)(ULONG celt, T* rgelt, ULONG* pceltFetched) override
    {
        if (pceltFetched != NULL) *pceltFetched = 0;
        // The fetched count may be left out only when a single item is asked for; with more, the
        // caller could not tell how many slots were filled.
        if (rgelt == NULL || (celt > 1 && pceltFetched == NULL)) return E_POINTER;
        ULONG nRem = (ULONG)(m_end - m_iter);
        // With 3 items left and celt 5, nMin is 3: three items are copied, the count reports 3 and
        // the result is S_FALSE. Exactly 3 asked for gives S_OK.
        HRESULT hRes = nRem < celt ? S_FALSE : S_OK;
        ULONG nMin = celt < nRem ? celt : nRem;
        for (ULONG i = 0; i < nMin; i++)
        {
            // The caller's buffer may hold garbage, so each slot is initialised before it is
            // copied into.
            Copy::init(&rgelt[i]);
            HRESULT hr = Copy::copy(&rgelt[i], m_iter);
            if (FAILED(hr))
            {
                // Gives back what was already copied. The caller gets an error with a fetched
                // count of 0 and must not free anything.
                for (ULONG j = 0; j < i; j++) Copy::destroy(&rgelt[j]);
                return hr;
            }
            m_iter++;
        }
        if (pceltFetched != NULL) *pceltFetched = nMin;
        return hRes;
    }
    STDMETHOD(Skip)(ULONG celt) override
    {
        ULONG nRem = (ULONG)(m_end - m_iter);
        // Stops at the end instead of running past it: with 3 left, Skip(5) moves by 3 and returns
        // S_FALSE.
        ULONG nSkip = celt < nRem ? celt : nRem;
        m_iter += nSkip;
        return celt == nSkip ? S_OK : S_FALSE;
    }
    STDMETHOD(Reset)() override
    {
        m_iter = m_begin;
        return S_OK;
    }

    // Meant to be called once on a new enumerator; it does not release an array owned from an
    // earlier call. With AtlFlagTakeOwnership the array belongs to the enumerator from here on.
    HRESULT Init(T* begin, T* end, IUnknown* pUnk, CComEnumFlags flags = AtlFlagNoCopy)
    {
        if (flags == AtlFlagCopy)
        {
            size_t n = end - begin;
            // At least one element is allocated, so an empty range still gives a valid array and
            // the enumerator simply starts at its end.
            T* copy = new (std::nothrow) T[n ? n : 1];
            if (copy == NULL) return E_OUTOFMEMORY;
            for (size_t i = 0; i < n; i++)
            {
                Copy::init(&copy[i]);
                HRESULT hr = Copy::copy(&copy[i], &begin[i]);
                if (FAILED(hr))
                {
                    // Only the items before the failing one were copied. The members have not been
                    // touched yet, so after a failure the enumerator remains empty and its
                    // destructor frees nothing.
                    for (size_t j = 0; j < i; j++) Copy::destroy(&copy[j]);
                    delete[] copy;
                    return hr;
                }
            }
            begin = copy;
            end = copy + n;
        }
        m_begin = m_iter = begin;
        m_end = end;
        // The owning flags 2 and 3 are treated alike from now on, as with AtlFlagCopy the range
        // has already been replaced by the private copy.
        m_bOwn = flags != AtlFlagNoCopy;
        m_spUnk = pUnk;
        return S_OK;
    }

    CComPtr<IUnknown> m_spUnk;  // keeps the owner of the items alive
    T* m_begin;
    T* m_end;
    T* m_iter;
    bool m_bOwn;
};

template <class Base, const IID* piid, class T, class Copy, class ThreadModel = CComObjectThreadModel>
class CComEnum : public CComEnumImpl<Base, piid, T, Copy>, public CComObjectRootEx<ThreadModel>
{
public:
    typedef CComEnum<Base, piid, T, Copy, ThreadModel> _CComEnum;
    typedef CComEnumImpl<Base, piid, T, Copy> _CComEnumBase;
    // The map is built on _CComEnum, while the row takes its offset from _CComEnumBase, the part
    // that carries the Base vtable.
    BEGIN_COM_MAP(_CComEnum)
        COM_INTERFACE_ENTRY_IID(*piid, _CComEnumBase)
    END_COM_MAP()

    // A clone shares the items and keeps their owner (this enumerator or its owner) alive.
    STDMETHOD(Clone)(Base** ppEnum) override
    {
        if (ppEnum == NULL) return E_POINTER;
        *ppEnum = NULL;
        CComObject<_CComEnum>* p = NULL;
        HRESULT hr = CComObject<_CComEnum>::CreateInstance(&p);
        if (FAILED(hr)) return hr;
        // If this enumerator owns the array, it has to stay alive itself. Otherwise the clone
        // takes over the same owner, so cloning a clone refers to the first owner directly and
        // builds no chain.
        IUnknown* pOwner = this->m_bOwn ? this->GetUnknown() : (IUnknown*)this->m_spUnk;
        hr = p->Init(this->m_begin, this->m_end, pOwner, AtlFlagNoCopy);
        if (SUCCEEDED(hr))
        {
            // The position is carried over as a distance from the beginning, so the clone
            // continues at the same item.
            p->m_iter = p->m_begin + (this->m_iter - this->m_begin);
            // Takes the clone's first reference, as CreateInstance returned it with count 0. If
            // the query fails the clone still has no reference and is deleted directly below.
            hr = p->_InternalQueryInterface(*piid, (void**)ppEnum);
        }
        if (FAILED(hr)) delete p;
        return hr;
    }
};

// ---------------------------------------------------------------------------------------------
// Connection points

// Sinks of one connection point. Removed sinks leave empty (NULL) slots, so a caller that
// walks the array while a sink unadvises sees each remaining sink once. Cookies are never
// reused.
class CComDynamicUnkArray
{
public:
    // Cookies begin at 1, because 0 stands for no connection. The array stores plain pointers and
    // counts no references; that is left to IConnectionPointImpl.
    CComDynamicUnkArray() throw() : m_nSize(0), m_ppUnk(NULL), m_pCookies(NULL), m_dwNextCookie(1) {}
    ~CComDynamicUnkArray() throw()
    {
        free(m_ppUnk);
        free(m_pCookies);
    }
    CComDynamicUnkArray(const CComDynamicUnkArray&) = delete;
    CComDynamicUnkArray& operator=(const CComDynamicUnkArray&) = delete;

    // Returns the new connection's cookie, or 0 when out of memory.
    DWORD Add(IUnknown* pUnk) throw()
    {
        // An empty slot is reused before the array grows: with sinks in slots 0 and 2 and slot 1
        // empty, the new sink goes into slot 1. The order of slots is therefore not the order of
        // connecting.
        int slot = -1;
        for (int i = 0; i < m_nSize; i++)
            if (m_ppUnk[i] == NULL)
            {
                slot = i;
                break;
            }
        if (slot < 0)
        {
            // The capacity goes 4, 8, 16 and so on. Growing may move the block, so a pointer
            // obtained from begin or end must not be used after an Add.
            int n = m_nSize == 0 ? 4 : m_nSize * 2;
            IUnknown** pp = (IUnknown**)realloc(m_ppUnk, n * sizeof(IUnknown*));
            if (pp == NULL) return 0;
            m_ppUnk = pp;
            DWORD* pc = (DWORD*)realloc(m_pCookies, n * sizeof(DWORD));
            // The pointer array may already be larger at this point. m_nSize still has its old
            // value, so both arrays remain consistent and the next Add can try again.
            if (pc == NULL) return 0;
            m_pCookies = pc;
            // The whole new part is cleared, since realloc leaves it undefined and a NULL pointer
            // is what marks a slot as free.
            for (int i = m_nSize; i < n; i++)
            {
                m_ppUnk[i] = NULL;
                m_pCookies[i] = 0;
            }
            slot = m_nSize;
            m_nSize = n;
        }
        DWORD cookie = m_dwNextCookie++;
        // After the highest 32-bit value the counter would become 0, the value reserved for
        // failure, so it is skipped.
        if (m_dwNextCookie == 0) m_dwNextCookie = 1;
        m_ppUnk[slot] = pUnk;
        m_pCookies[slot] = cookie;
        return cookie;
    }
    BOOL Remove(DWORD dwCookie) throw()
    {
        int i = Find(dwCookie);
        if (i < 0) return FALSE;
        // Only forgets the pointer. The caller has to fetch it with GetUnknown first if it must
        // release the sink.
        m_ppUnk[i] = NULL;
        m_pCookies[i] = 0;
        return TRUE;
    }
    IUnknown* GetUnknown(DWORD dwCookie) throw()
    {
        int i = Find(dwCookie);
        return i < 0 ? NULL : m_ppUnk[i];
    }
    DWORD GetCookie(IUnknown** ppFind) throw()
    {
        for (int i = 0; i < m_nSize; i++)
            if (m_ppUnk[i] != NULL && m_ppUnk[i] == *ppFind) return m_pCookies[i];
        return 0;
    }
    // The range covers all slots including empty ones, so walkers have to test each pointer for
    // NULL. GetSize likewise gives the number of slots, not of sinks.
    IUnknown** begin() throw() { return m_ppUnk; }
    IUnknown** end() throw() { return m_ppUnk + m_nSize; }
    int GetSize() const throw() { return m_nSize; }
    IUnknown* GetAt(int nIndex) throw() { return (nIndex >= 0 && nIndex < m_nSize) ? m_ppUnk[nIndex] : NULL; }

private:
    int Find(DWORD dwCookie) const throw()
    {
        // Free slots have cookie 0, so without this test a search for 0 would find an empty slot.
        if (dwCookie == 0) return -1;
        for (int i = 0; i < m_nSize; i++)
            if (m_pCookies[i] == dwCookie) return i;
        return -1;
    }
    int m_nSize;
    IUnknown** m_ppUnk;
    DWORD* m_pCookies;
    DWORD m_dwNextCookie;
};

// The connection point's own vtable begins like IUnknown's with a query function of its own;
// AddRef and Release are the containing object's.
template <const IID* piid>
class _ICPLocator
{
public:
    // The separate name keeps the object's own QueryInterface from overriding this slot, while
    // AddRef and Release are overridden by the object's. Because piid is a template argument, each
    // connection point of a class is a distinct base that the connection map can locate.
    STDMETHOD(_LocCPQueryInterface)(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

// One connection point of object T for the outgoing interface *piid. T's sinks are in m_vec;
// the object's own Fire helpers walk it.
template <class T, const IID* piid, class CDV = CComDynamicUnkArray>
class IConnectionPointImpl : public _ICPLocator<piid>
{
    typedef CComEnum<IEnumConnections, &IID_IEnumConnections, CONNECTDATA, _Copy<CONNECTDATA>> CComEnumConnections;

public:
    typedef CDV _CDV;
    ~IConnectionPointImpl()
    {
        // Releases sinks that were still connected when the object went away. Each remaining
        // pointer holds the reference taken in Advise.
        for (IUnknown** pp = m_vec.begin(); pp < m_vec.end(); pp++)
            if (*pp != NULL) (*pp)->Release();
    }
    // Slots in the order of IConnectionPoint.
    STDMETHOD(_LocCPQueryInterface)(REFIID riid, void** ppvObject) override
    {
        if (ppvObject == NULL) return E_POINTER;
        *ppvObject = NULL;
        // The connection point answers for two interfaces only and does not offer those of its
        // container. A client gets there through GetConnectionPointContainer.
        if (IsEqualGUID(riid, IID_IConnectionPoint) || InlineIsEqualUnknown(riid))
        {
            *ppvObject = _AtlLaunder(this);
            // Counts on the containing object, so a client that holds the connection point keeps
            // the whole object alive.
            this->AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // This method and the four after it must stay virtual and in this order. Together with the
    // three slots of _ICPLocator they form the vtable that clients call as IConnectionPoint, so
    // nothing virtual may be inserted between them.
    STDMETHOD(GetConnectionInterface)(IID* piid2)
    {
        if (piid2 == NULL) return E_POINTER;
        *piid2 = *piid;
        return S_OK;
    }
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC)
    {
        if (ppCPC == NULL) return E_POINTER;
        T* pT = static_cast<T*>(this);
        return pT->QueryInterface(IID_IConnectionPointContainer, (void**)ppCPC);
    }
    STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie)
    {
        if (pdwCookie == NULL) return E_POINTER;
        *pdwCookie = 0;
        if (pUnkSink == NULL) return E_POINTER;
        T* pT = static_cast<T*>(this);
        IUnknown* p = NULL;
        // The sink is asked for the outgoing interface before the lock is taken, because this
        // calls foreign code. The reference it returns is the one that the array keeps until
        // Unadvise or destruction.
        HRESULT hRes = pUnkSink->QueryInterface(*piid, (void**)&p);
        if (SUCCEEDED(hRes))
        {
            pT->Lock();
            *pdwCookie = m_vec.Add(p);
            // Add returns 0 when it cannot grow, which is reported as the limit having been
            // reached. The sink's reference is then given back below.
            hRes = *pdwCookie != 0 ? S_OK : CONNECT_E_ADVISELIMIT;
            pT->Unlock();
            if (hRes != S_OK) p->Release();
        }
        else if (hRes == E_NOINTERFACE)
            hRes = CONNECT_E_CANNOTCONNECT;
        return hRes;
    }
    STDMETHOD(Unadvise)(DWORD dwCookie)
    {
        T* pT = static_cast<T*>(this);
        pT->Lock();
        // The pointer has to be read before Remove clears the slot. An unknown cookie gives NULL
        // here and CONNECT_E_NOCONNECTION from the next line.
        IUnknown* p = m_vec.GetUnknown(dwCookie);
        HRESULT hRes = m_vec.Remove(dwCookie) ? S_OK : CONNECT_E_NOCONNECTION;
        pT->Unlock();
        // Released after the lock is dropped, since the sink may be destroyed by this call and its
        // code may call back into the object.
        if (hRes == S_OK && p != NULL) p->Release();
        return hRes;
    }
    STDMETHOD(EnumConnections)(IEnumConnections** ppEnum)
    {
        if (ppEnum == NULL) return E_POINTER;
        *ppEnum = NULL;
        T* pT = static_cast<T*>(this);
        // One lock spans both the counting and the copying, so the number of sinks cannot change
        // between them and the array is exactly large enough.
        pT->Lock();
        int n = 0;
        for (IUnknown** pp = m_vec.begin(); pp < m_vec.end(); pp++)
            if (*pp != NULL) n++;
        CONNECTDATA* pcd = new (std::nothrow) CONNECTDATA[n ? n : 1];
        if (pcd == NULL)
        {
            pT->Unlock();
            return E_OUTOFMEMORY;
        }
        int i = 0;
        for (IUnknown** pp = m_vec.begin(); pp < m_vec.end(); pp++)
        {
            if (*pp == NULL) continue;
            (*pp)->AddRef();
            pcd[i].pUnk = *pp;
            pcd[i].dwCookie = m_vec.GetCookie(pp);
            i++;
        }
        pT->Unlock();
        CComObject<CComEnumConnections>* pEnum = NULL;
        HRESULT hr = CComObject<CComEnumConnections>::CreateInstance(&pEnum);
        // Passes the array and its references to the enumerator. _Copy<CONNECTDATA>::destroy
        // releases the sinks when the enumerator goes.
        if (SUCCEEDED(hr)) hr = pEnum->Init(pcd, pcd + n, NULL, AtlFlagTakeOwnership);
        if (SUCCEEDED(hr)) hr = pEnum->_InternalQueryInterface(IID_IEnumConnections, (void**)ppEnum);
        if (FAILED(hr))
        {
            // CreateInstance leaves pEnum NULL on failure, so a non-NULL pointer means that Init
            // has run, and Init has no way to fail with this flag. Exactly one of the two branches
            // therefore frees the array.
            if (pEnum != NULL)
                delete pEnum;  // owns the array when Init ran
            else
            {
                for (int j = 0; j < n; j++) pcd[j].pUnk->Release();
                delete[] pcd;
            }
        }
        return hr;
    }

    CDV m_vec;
};

struct _ATL_CONNMAP_ENTRY
{
    DWORD_PTR dwOffset;  // from the container interface to the connection point; -1 ends
};

template <class T>
class IConnectionPointContainerImpl : public IConnectionPointContainer
{
    typedef CComEnum<IEnumConnectionPoints, &IID_IEnumConnectionPoints, IConnectionPoint*,
                     _CopyInterface<IConnectionPoint>>
        CComEnumConnectionPoints;

public:
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override
    {
        if (ppEnum == NULL) return E_POINTER;
        *ppEnum = NULL;
        int nCPCount = 0;
        // The count leaves out the terminating row, so the array has one slot for each real
        // connection point.
        const _ATL_CONNMAP_ENTRY* pEntry = T::GetConnMap(&nCPCount);
        IConnectionPoint** ppCP = new (std::nothrow) IConnectionPoint*[nCPCount ? nCPCount : 1];
        if (ppCP == NULL) return E_OUTOFMEMORY;
        int i = 0;
        for (; pEntry->dwOffset != (DWORD_PTR)-1; pEntry++)
        {
            // Offsets are relative to this base and not to the start of the object. A connection
            // point that lies before it has a negative offset stored as a large unsigned value,
            // and the addition wraps round to the right address.
            ppCP[i] = _AtlLaunder((IConnectionPoint*)((INT_PTR)this + pEntry->dwOffset));
            ppCP[i]->AddRef();
            i++;
        }
        CComObject<CComEnumConnectionPoints>* pEnum = NULL;
        HRESULT hr = CComObject<CComEnumConnectionPoints>::CreateInstance(&pEnum);
        if (SUCCEEDED(hr)) hr = pEnum->Init(ppCP, ppCP + i, NULL, AtlFlagTakeOwnership);
        if (SUCCEEDED(hr)) hr = pEnum->_InternalQueryInterface(IID_IEnumConnectionPoints, (void**)ppEnum);
        if (FAILED(hr))
        {
            // The same ownership split as in EnumConnections: once the enumerator exists it owns
            // the array and the references.
            if (pEnum != NULL)
                delete pEnum;
            else
            {
                for (int j = 0; j < i; j++) ppCP[j]->Release();
                delete[] ppCP;
            }
        }
        return hr;
    }
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override
    {
        if (ppCP == NULL) return E_POINTER;
        *ppCP = NULL;
        for (const _ATL_CONNMAP_ENTRY* pEntry = T::GetConnMap(NULL); pEntry->dwOffset != (DWORD_PTR)-1; pEntry++)
        {
            IConnectionPoint* pCP = _AtlLaunder((IConnectionPoint*)((INT_PTR)this + pEntry->dwOffset));
            IID iid;
            // The map holds no IIDs; each connection point is asked for its own. The first one
            // that matches is returned with a new reference.
            if (SUCCEEDED(pCP->GetConnectionInterface(&iid)) && IsEqualGUID(riid, iid))
            {
                *ppCP = pCP;
                pCP->AddRef();
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }
};

// The IID of a connection point entry must be a constant with an address (IID_x / DIID_x).
#define BEGIN_CONNECTION_POINT_MAP(x)                                                         \
    typedef x _atl_conn_classtype;                                                            \
    static const ATL::_ATL_CONNMAP_ENTRY* GetConnMap(int* pnEntries)                          \
    {                                                                                         \
        static const ATL::_ATL_CONNMAP_ENTRY _entries[] = {
// Finds the base by its locator type, so the class must derive from the IConnectionPointImpl for
// the same iid. Both offsets are taken within the class, and their difference leads from the
// container to the point.
#define CONNECTION_POINT_ENTRY(iid)                                                           \
    {offsetofclass(ATL::_ICPLocator<&iid>, _atl_conn_classtype) -                             \
     offsetofclass(ATL::IConnectionPointContainerImpl<_atl_conn_classtype>, _atl_conn_classtype)},
// The end value -1 cannot be a real distance, as both bases are aligned for a vtable pointer.
// pnEntries may be NULL when only the rows are wanted.
#define END_CONNECTION_POINT_MAP()                                                            \
    {(DWORD_PTR)-1}};                                                                         \
        if (pnEntries) *pnEntries = (int)(sizeof(_entries) / sizeof(ATL::_ATL_CONNMAP_ENTRY) - 1); \
        return _entries;                                                                      \
    }

// ---------------------------------------------------------------------------------------------
// Event sinks

#ifndef _ATL_MAX_VARTYPES
#define _ATL_MAX_VARTYPES 8
#endif

// The signature of an event handler in the form DispCallFunc needs: calling convention, return
// type and parameter types in declared order. The object pointer is not counted in nParams.
struct _ATL_FUNC_INFO
{
    CALLCONV cc;
    VARTYPE vtReturn;
    SHORT nParams;
    VARTYPE pVarTypes[_ATL_MAX_VARTYPES];
};

template <class T>
struct _ATL_EVENT_ENTRY
{
    // Has to equal the nID of the sink base that receives the event, so one map can serve several
    // sources.
    UINT nControlID;
    const IID* piid;  // NULL ends the map; IID_NULL matches the sink's own interface
    int nOffset;
    DISPID dispid;
    // Handlers of any signature are stored under this one pointer type. They are called through
    // their raw address with the types from pInfo, so a wrong signature is not caught by the
    // compiler.
    void(__stdcall T::*pfn)();
    _ATL_FUNC_INFO* pInfo;  // NULL: taken from the sink's type information
};

// A sink's dispatch interface, as the source sees it: its vtable begins like IUnknown's with
// a query function of its own.
class _IDispEvent
{
public:
    // The cookie value 0xFEFEFEFE is what the sink holds while it is not connected;
    // DispEventUnadvise puts it back.
    _IDispEvent() throw() : m_libid(GUID_NULL), m_iid(IID_NULL), m_wMajorVerNum(0), m_wMinorVerNum(0),
                            m_dwEventCookie(0xFEFEFEFE) {}
    STDMETHOD(_LocDEQueryInterface)(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

    HRESULT DispEventAdvise(IUnknown* pUnk, const IID* piid) throw()
    {
        // Passes this part of the object as an IUnknown, which works because the first three
        // vtable slots match. There is one cookie per sink, so a second advise before an unadvise
        // would overwrite the first connection's cookie.
        return AtlAdvise(pUnk, _AtlLaunder((IUnknown*)this), *piid, &m_dwEventCookie);
    }
    HRESULT DispEventUnadvise(IUnknown* pUnk, const IID* piid) throw()
    {
        // The cookie is reset even when AtlUnadvise fails. The interface must be the same one that
        // was used for advising.
        HRESULT hr = AtlUnadvise(pUnk, *piid, m_dwEventCookie);
        m_dwEventCookie = 0xFEFEFEFE;
        return hr;
    }

    GUID m_libid;
    IID m_iid;
    unsigned short m_wMajorVerNum;
    unsigned short m_wMinorVerNum;
    DWORD m_dwEventCookie;
};

// Adds nothing but a distinct type for each pair of nID and piid, so a class can derive from
// several sinks without their bases clashing.
template <UINT nID, const IID* piid>
class _IDispEventLocator : public _IDispEvent
{
};

// Calls a __stdcall member handler with the arguments of an event.
HRESULT _AtlInvokeSinkHandler(void* pThis, const void* pPmf, const _ATL_FUNC_INFO& info,
                              DISPPARAMS* pdispparams, VARIANT* pvarResult);

// Sink for dispatch interface *pdiid whose handlers' signatures are given in the sink map
// (SINK_ENTRY_INFO). T's sink map routes each DISPID to a __stdcall member of T.
template <UINT nID, class T, const IID* pdiid>
class IDispEventSimpleImpl : public _IDispEventLocator<nID, pdiid>
{
public:
    IDispEventSimpleImpl() throw() { this->m_iid = *pdiid; }

    STDMETHOD(_LocDEQueryInterface)(REFIID riid, void** ppvObject) override
    {
        if (ppvObject == NULL) return E_POINTER;
        *ppvObject = NULL;
        // Comes before the comparison with m_iid, which the _IDispEvent constructor sets to
        // IID_NULL; a query for IID_NULL would otherwise match such a sink.
        if (IsEqualGUID(riid, IID_NULL)) return E_NOINTERFACE;
        if (IsEqualGUID(riid, this->m_iid) || InlineIsEqualUnknown(riid) ||
            IsEqualGUID(riid, IID_IDispatch))
        {
            *ppvObject = _AtlLaunder(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The sink lives as long as its owner, which unadvises before it goes.
    virtual ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    virtual ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // These four methods have to follow the three inherited slots in this order, since the source
    // calls the sink as an IDispatch. GetFuncInfoFromId is virtual too and is declared after them
    // for that reason.
    STDMETHOD(GetTypeInfoCount)(UINT*) { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID dispidMember, REFIID /*riid*/, LCID lcid, WORD /*wFlags*/,
                      DISPPARAMS* pdispparams, VARIANT* pvarResult, EXCEPINFO* /*pexcepinfo*/,
                      UINT* /*puArgErr*/)
    {
        const _ATL_EVENT_ENTRY<T>* pFound = NULL;
        for (const _ATL_EVENT_ENTRY<T>* pMap = T::_GetSinkMap(); pMap->piid != NULL; pMap++)
        {
            // The first matching row wins. A row with IID_NULL fits whatever interface the sink
            // has, so it must come after a more specific row for the same id and DISPID.
            if (pMap->nControlID == nID && pMap->dispid == dispidMember &&
                (IsEqualGUID(*pMap->piid, this->m_iid) || IsEqualGUID(*pMap->piid, IID_NULL)))
            {
                pFound = pMap;
                break;
            }
        }
        if (pFound == NULL) return S_OK;  // an event nobody handles
        _ATL_FUNC_INFO info;
        const _ATL_FUNC_INFO* pInfo = pFound->pInfo;
        if (pInfo == NULL)
        {
            // Without a readable signature the handler cannot be called. The event then counts as
            // unhandled and the source still gets S_OK.
            if (FAILED(GetFuncInfoFromId(IID_NULL, dispidMember, lcid, info))) return S_OK;
            pInfo = &info;
        }
        // The cast moves from the sink base to the start of T, because the stored member pointer
        // is relative to T.
        T* pT = static_cast<T*>(this);
        return _AtlInvokeSinkHandler(pT, &pFound->pfn, *pInfo, pdispparams, pvarResult);
    }
    // This version has no type library, so a map row without pInfo is skipped by Invoke.
    // IDispEventImpl overrides it to read the signature.
    virtual HRESULT GetFuncInfoFromId(const IID& /*iid*/, DISPID /*dispidMember*/, LCID /*lcid*/,
                                      _ATL_FUNC_INFO& /*info*/)
    {
        return E_NOTIMPL;
    }

    HRESULT DispEventAdvise(IUnknown* pUnk, const IID* piid = pdiid) throw()
    {
        return _IDispEvent::DispEventAdvise(pUnk, piid);
    }
    HRESULT DispEventUnadvise(IUnknown* pUnk, const IID* piid = pdiid) throw()
    {
        return _IDispEvent::DispEventUnadvise(pUnk, piid);
    }
};

// Converts a type description to the VARTYPE a handler receives.
inline HRESULT _AtlVarTypeFromTypeDesc(ITypeInfo* pTI, const TYPEDESC* ptd, VARTYPE& vt, int depth = 0)
{
    // Limits how far aliases and pointers are followed, so a type that refers to itself ends in an
    // error instead of endless recursion.
    if (depth > 8) return E_FAIL;
    if (ptd->vt == VT_USERDEFINED)
    {
        CComPtr<ITypeInfo> spRef;
        HRESULT hr = pTI->GetRefTypeInfo(ptd->hreftype, &spRef);
        if (FAILED(hr)) return hr;
        TYPEATTR* pta = NULL;
        hr = spRef->GetTypeAttr(&pta);
        if (FAILED(hr)) return hr;
        switch (pta->typekind)
        {
        // An enum parameter arrives as a 32-bit integer.
        case TKIND_ENUM: vt = VT_I4; break;
        // The alias is resolved through spRef, since type references are only valid in the type
        // information they came from.
        case TKIND_ALIAS: hr = _AtlVarTypeFromTypeDesc(spRef, &pta->tdescAlias, vt, depth + 1); break;
        case TKIND_DISPATCH: vt = VT_DISPATCH; break;
        // A dual interface arrives as the IDispatch it is.
        case TKIND_INTERFACE: vt = (pta->wTypeFlags & TYPEFLAG_FDISPATCHABLE) ? VT_DISPATCH : VT_UNKNOWN; break;
        case TKIND_COCLASS: vt = VT_UNKNOWN; break;
        default: hr = E_FAIL; break;
        }
        // Has to come after the switch: the alias case works on tdescAlias, which is part of the
        // memory freed here.
        spRef->ReleaseTypeAttr(pta);
        return hr;
    }
    if (ptd->vt == VT_PTR)
    {
        VARTYPE inner;
        // For a long* inner is VT_I4 and the result VT_BYREF | VT_I4. For a pointer to a
        // user-defined dispatch interface the result is plain VT_DISPATCH. One more level of
        // pointer sees VT_PTR below it instead of VT_USERDEFINED and gives VT_BYREF | VT_DISPATCH.
        HRESULT hr = _AtlVarTypeFromTypeDesc(pTI, ptd->lptdesc, inner, depth + 1);
        if (FAILED(hr)) return hr;
        // A pointer to an interface is the interface itself.
        if ((inner == VT_DISPATCH || inner == VT_UNKNOWN) && ptd->lptdesc->vt == VT_USERDEFINED)
            vt = inner;
        else
            vt = VT_BYREF | inner;
        return S_OK;
    }
    vt = ptd->vt;
    // The machine-sized integers are mapped to their 32-bit types so that the comparison with an
    // argument's type in _AtlInvokeSinkHandler does not force a needless conversion.
    if (vt == VT_INT) vt = VT_I4;
    if (vt == VT_UINT) vt = VT_UI4;
    return S_OK;
}

// Sink for dispatch interface *pdiid whose handlers' signatures are read from the registered
// type library plibid.
template <UINT nID, class T, const IID* pdiid, const GUID* plibid = &GUID_NULL, WORD wMajor = 0,
          WORD wMinor = 0, class tihclass = CComTypeInfoHolder>
class IDispEventImpl : public IDispEventSimpleImpl<nID, T, pdiid>
{
public:
    typedef tihclass _tihclass;
    IDispEventImpl() throw()
    {
        this->m_libid = *plibid;
        this->m_iid = *pdiid;
        this->m_wMajorVerNum = wMajor;
        this->m_wMinorVerNum = wMinor;
    }
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override
    {
        if (pctinfo == NULL) return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT itinfo, LCID lcid, ITypeInfo** pptinfo) override
    {
        return _tih.GetTypeInfo(itinfo, lcid, pptinfo);
    }
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgdispid) override
    {
        return _tih.GetIDsOfNames(riid, rgszNames, cNames, lcid, rgdispid);
    }
    // Builds the signature from the function description whose member id equals the DISPID. It is
    // run for each such event and its result is not cached, although the type information itself
    // is.
    HRESULT GetFuncInfoFromId(const IID& /*iid*/, DISPID dispidMember, LCID lcid, _ATL_FUNC_INFO& info) override
    {
        CComPtr<ITypeInfo> spTypeInfo;
        HRESULT hr = _tih.GetTI(lcid, &spTypeInfo);
        if (FAILED(hr)) return hr;
        TYPEATTR* pta = NULL;
        hr = spTypeInfo->GetTypeAttr(&pta);
        if (FAILED(hr)) return hr;
        UINT cFuncs = pta->cFuncs;
        spTypeInfo->ReleaseTypeAttr(pta);
        for (UINT i = 0; i < cFuncs; i++)
        {
            FUNCDESC* pfd = NULL;
            // A description that cannot be read is skipped, and the search goes on with the next
            // function.
            if (FAILED(spTypeInfo->GetFuncDesc(i, &pfd))) continue;
            if (pfd->memid != dispidMember)
            {
                spTypeInfo->ReleaseFuncDesc(pfd);
                continue;
            }
            hr = S_OK;
            info.cc = CC_STDCALL;
            // pVarTypes has _ATL_MAX_VARTYPES elements, so a longer parameter list is refused
            // before the loop below could write past its end.
            if (pfd->cParams > _ATL_MAX_VARTYPES) hr = E_FAIL;
            if (SUCCEEDED(hr))
                hr = _AtlVarTypeFromTypeDesc(spTypeInfo, &pfd->elemdescFunc.tdesc, info.vtReturn);
            // VT_HRESULT is a type library notation and not a type that a VARIANT can carry;
            // VT_ERROR is its counterpart there. In the same way VT_EMPTY tells DispCallFunc that
            // nothing is returned.
            if (SUCCEEDED(hr) && info.vtReturn == VT_HRESULT) info.vtReturn = VT_ERROR;
            if (SUCCEEDED(hr) && info.vtReturn == VT_VOID) info.vtReturn = VT_EMPTY;
            info.nParams = pfd->cParams;
            for (int j = 0; SUCCEEDED(hr) && j < pfd->cParams; j++)
                hr = _AtlVarTypeFromTypeDesc(spTypeInfo, &pfd->lprgelemdescParam[j].tdesc, info.pVarTypes[j]);
            // Runs on success and on failure alike, after the last use of pfd. The first function
            // with this id decides the result.
            spTypeInfo->ReleaseFuncDesc(pfd);
            return hr;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

protected:
    // Shared by all objects with the same template arguments, so the library is loaded once for
    // them.
    static inline tihclass _tih = {pdiid, plibid, wMajor, wMinor, NULL};
};

inline HRESULT _AtlInvokeSinkHandler(void* pThis, const void* pPmf, const _ATL_FUNC_INFO& info,
                                     DISPPARAMS* pdispparams, VARIANT* pvarResult)
{
    // A pointer to member: the function (or 1 + its vtable offset) and the adjustment of
    // the object pointer.
    struct Pmf
    {
        // An odd value marks a virtual handler, which works because function addresses are even. A
        // value of 9, for example, means the entry 8 bytes into the vtable.
        UINT_PTR ptr;
        INT_PTR adj;
    } pmf;
    memcpy(&pmf, pPmf, sizeof(pmf));
    // The adjustment comes first, because for a virtual handler the vtable pointer is read from
    // the adjusted object. The handler also expects this adjusted address as its object pointer.
    char* pObject = (char*)pThis + pmf.adj;
    UINT_PTR fn = pmf.ptr;
    if (fn & 1) fn = *(UINT_PTR*)(*(char**)pObject + (fn - 1));

    int nParams = info.nParams;
    if (nParams < 0 || nParams > _ATL_MAX_VARTYPES) return E_INVALIDARG;
    UINT cArgs = pdispparams ? pdispparams->cArgs : 0;
    // Arguments beyond those declared are tolerated and ignored. A NULL pdispparams counts as no
    // arguments and passes only for a handler without parameters, so the loop below does not read
    // it.
    if (cArgs < (UINT)nParams) return DISP_E_BADPARAMCOUNT;

    // The handler gets the object pointer first, then the event's arguments (which arrive
    // last to first) converted to the declared types.
    VARIANTARG argThis;
    VariantInit(&argThis);
    argThis.vt = VT_UI4;
    argThis.ulVal = (ULONG)(UINT_PTR)pObject;
    // One element more than the parameter limit, as slot 0 is taken by the object pointer. temps
    // needs no such extra slot.
    VARTYPE vts[_ATL_MAX_VARTYPES + 1];
    VARIANTARG* args[_ATL_MAX_VARTYPES + 1];
    VARIANTARG temps[_ATL_MAX_VARTYPES];
    vts[0] = VT_UI4;
    args[0] = &argThis;
    HRESULT hr = S_OK;
    int nTemps = 0;
    for (int i = 0; i < nParams && SUCCEEDED(hr); i++)
    {
        // With 3 arguments, i = 0 reads rgvarg[2] and i = 2 reads rgvarg[0], which restores the
        // declared order.
        VARIANTARG* pArg = &pdispparams->rgvarg[cArgs - 1 - i];
        VARTYPE want = info.pVarTypes[i];
        vts[i + 1] = want;
        args[i + 1] = pArg;
        // An argument that already has the right type is passed as it is, without a copy. A
        // VT_VARIANT parameter takes the whole VARIANT, whatever it holds.
        if (want == VT_VARIANT || pArg->vt == want) continue;
        VARIANTARG* pTemp = &temps[nTemps++];
        // Initialised right after it is counted, so the cleanup loop can clear it even when the
        // conversion fails.
        VariantInit(pTemp);
        if (want == (VT_BYREF | VT_VARIANT))
        {
            pTemp->vt = VT_BYREF | VT_VARIANT;
            // Points at the caller's own argument, so what the handler writes through the
            // reference reaches the source of the event.
            pTemp->pvarVal = pArg;
        }
        else if (want & VT_BYREF)
            hr = DISP_E_TYPEMISMATCH;  // a reference of another type cannot be passed on
        else
            hr = VariantChangeType(pTemp, pArg, 0, want);
        args[i + 1] = pTemp;
    }
    // Receives the handler's return value when the caller did not ask for one, and releases it at
    // the end of the scope.
    CComVariant result;
    if (SUCCEEDED(hr))
        hr = DispCallFunc(NULL, fn, info.cc, info.vtReturn, nParams + 1, vts, args,
                          pvarResult ? pvarResult : &result);
    // Frees converted strings and other owned values. Temporaries that only refer to another
    // VARIANT leave it untouched, and the caller's arguments are not cleared.
    for (int i = 0; i < nTemps; i++) VariantClear(&temps[i]);
    return hr;
}

// Sink maps: handler names are members of the class that holds the map.
#define BEGIN_SINK_MAP(_class)                                                                \
    typedef _class _atl_event_classtype;                                                      \
    static const ATL::_ATL_EVENT_ENTRY<_class>* _GetSinkMap()                                 \
    {                                                                                         \
        static const ATL::_ATL_EVENT_ENTRY<_class> map[] = {
// info has to describe fn exactly, because the cast removes its real signature. iid needs a
// constant with an address, and id has to match the nID of the sink base.
#define SINK_ENTRY_INFO(id, iid, dispid, fn, info)                                            \
    {id, &iid, 0, dispid,                                                                     \
     (void(__stdcall _atl_event_classtype::*)())&_atl_event_classtype::fn, info},
#define SINK_ENTRY_EX(id, iid, dispid, fn) SINK_ENTRY_INFO(id, iid, dispid, fn, NULL)
// Leaves out the interface and the signature: it fits any interface of the sink with this id, and
// the signature comes from the type library, so it needs an IDispEventImpl base to be called.
#define SINK_ENTRY(id, dispid, fn) SINK_ENTRY_EX(id, IID_NULL, dispid, fn)
// The NULL piid is what ends the search in Invoke, so a row with a NULL piid must not appear
// before it.
#define END_SINK_MAP()                                                                        \
    {0, NULL, 0, 0, NULL, NULL}};                                                             \
        return map;                                                                           \
    }

// ---------------------------------------------------------------------------------------------
// Object with site

template <class T>
class IObjectWithSiteImpl : public IObjectWithSite
{
public:
    STDMETHOD(SetSite)(IUnknown* pUnkSite) override
    {
        // The smart pointer takes a reference on the new site and releases the old one. Passing
        // NULL lets the site go, which also breaks a cycle when the site in turn holds this
        // object.
        m_spUnkSite = pUnkSite;
        return S_OK;
    }
    STDMETHOD(GetSite)(REFIID riid, void** ppvSite) override
    {
        if (ppvSite == NULL) return E_POINTER;
        *ppvSite = NULL;
        // Without a site the result is E_FAIL, which callers can tell apart from a site that lacks
        // the interface.
        if (m_spUnkSite == NULL) return E_FAIL;
        return m_spUnkSite->QueryInterface(riid, ppvSite);
    }

    CComPtr<IUnknown> m_spUnkSite;
};

} // namespace ATL

#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif
