// Base of the ATL-style layer: smart COM pointers, BSTR and VARIANT wrappers, critical
// sections and thread models, registry keys, and the module objects (resource-instance list,
// lock count, object map, registration and type-library registration).
#pragma once

#include "atldef.h"
#include "statreg.h"
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace ATL
{

// ---------------------------------------------------------------------------------------------
// Critical sections and thread models

class CComCriticalSection
{
public:
    // Zeroing does not make the section usable: Init must run before the first Lock, and Term once
    // after the last Unlock. The derived classes below take over some or all of that duty.
    CComCriticalSection() throw() { memset(&m_sec, 0, sizeof(m_sec)); }
    // The lock methods return S_OK unconditionally; the HRESULT is there so that real and fake
    // sections share one signature and can replace each other in templates.
    HRESULT Lock() throw() { EnterCriticalSection(&m_sec); return S_OK; }
    HRESULT Unlock() throw() { LeaveCriticalSection(&m_sec); return S_OK; }
    HRESULT Init() throw() { InitializeCriticalSection(&m_sec); return S_OK; }
    HRESULT Term() throw() { DeleteCriticalSection(&m_sec); return S_OK; }
    CRITICAL_SECTION m_sec;
};

// Ties the section to the object's lifetime, so it is usable from construction to destruction.
// Copying is deleted because a CRITICAL_SECTION must stay at the address where it was initialised.
class CComAutoCriticalSection : public CComCriticalSection
{
public:
    CComAutoCriticalSection() { CComCriticalSection::Init(); }
    ~CComAutoCriticalSection() { CComCriticalSection::Term(); }
    CComAutoCriticalSection(const CComAutoCriticalSection&) = delete;
    CComAutoCriticalSection& operator=(const CComAutoCriticalSection&) = delete;
private:
    // Redeclared privately without a body, so that a call through this type fails to compile
    // instead of initialising or deleting the section a second time.
    HRESULT Init();  // not for use: the section lives exactly as long as the object
    HRESULT Term();
};

// Deletes the section only when it was initialised; safe to Term twice.
class CComSafeDeleteCriticalSection : public CComCriticalSection
{
public:
    CComSafeDeleteCriticalSection() : m_bInitialized(false) {}
    ~CComSafeDeleteCriticalSection() { Term(); }
    HRESULT Init() throw()
    {
        HRESULT hr = CComCriticalSection::Init();
        if (SUCCEEDED(hr)) m_bInitialized = true;
        return hr;
    }
    HRESULT Term() throw()
    {
        // The flag makes Term harmless both before Init and after an earlier Term;
        // DeleteCriticalSection itself must run exactly once for each initialisation.
        if (!m_bInitialized) return S_OK;
        m_bInitialized = false;
        return CComCriticalSection::Term();
    }
    HRESULT Lock() { return CComCriticalSection::Lock(); }
protected:
    bool m_bInitialized;
};

// Hides Term from users, while the base destructor still reaches its own Term because that call is
// bound in the base class. The owner must still call Init before locking.
class CComAutoDeleteCriticalSection : public CComSafeDeleteCriticalSection
{
private:
    HRESULT Term();  // deleted by the destructor only
};

// Has the interface of a real section and does nothing, so code written against a thread model
// pays for no locking when only one thread uses the object.
class CComFakeCriticalSection
{
public:
    HRESULT Lock() throw() { return S_OK; }
    HRESULT Unlock() throw() { return S_OK; }
    HRESULT Init() throw() { return S_OK; }
    HRESULT Term() throw() { return S_OK; }
};

// Holds a lock for the length of a scope, so that every return path gives it back. Works with any
// type that has Lock and Unlock, including the fake section.
template <class TLock>
class CComCritSecLock
{
public:
    explicit CComCritSecLock(TLock& cs, bool bInitialLock = true) : m_cs(cs), m_bLocked(false)
    {
        // With bInitialLock false the object starts unlocked, and the owner calls Lock later; the
        // destructor then unlocks only if that happened.
        if (bInitialLock) Lock();
    }
    ~CComCritSecLock() { if (m_bLocked) Unlock(); }
    HRESULT Lock()
    {
        HRESULT hr = m_cs.Lock();
        if (SUCCEEDED(hr)) m_bLocked = true;
        return hr;
    }
    // Call this only while the lock is held. Clearing the flag keeps the destructor from unlocking
    // again after an early release.
    void Unlock()
    {
        m_cs.Unlock();
        m_bLocked = false;
    }
    CComCritSecLock(const CComCritSecLock&) = delete;
    CComCritSecLock& operator=(const CComCritSecLock&) = delete;
private:
    // Only a reference, so the section must outlive this object.
    TLock& m_cs;
    // A flag and not a count: pair each Lock with one Unlock before locking again through the same
    // object.
    bool m_bLocked;
};

// Reference counts are interlocked, but the sections are fake: for objects that several threads
// may count while nothing else in them needs a lock.
class CComMultiThreadModelNoCS
{
public:
    static ULONG WINAPI Increment(LPLONG p) throw() { return InterlockedIncrement(p); }
    static ULONG WINAPI Decrement(LPLONG p) throw() { return InterlockedDecrement(p); }
    typedef CComFakeCriticalSection AutoCriticalSection;
    typedef CComFakeCriticalSection AutoDeleteCriticalSection;
    typedef CComFakeCriticalSection CriticalSection;
    typedef CComMultiThreadModelNoCS ThreadModelNoCS;
};

// Interlocked counts together with real sections. A plain CriticalSection still has to be
// initialised by its owner, while AutoCriticalSection does that itself.
class CComMultiThreadModel
{
public:
    static ULONG WINAPI Increment(LPLONG p) throw() { return InterlockedIncrement(p); }
    static ULONG WINAPI Decrement(LPLONG p) throw() { return InterlockedDecrement(p); }
    typedef CComAutoCriticalSection AutoCriticalSection;
    typedef CComAutoDeleteCriticalSection AutoDeleteCriticalSection;
    typedef CComCriticalSection CriticalSection;
    typedef CComMultiThreadModelNoCS ThreadModelNoCS;
};

// Counts with plain increments, which is correct only when a single thread touches the counter.
class CComSingleThreadModel
{
public:
    static ULONG WINAPI Increment(LPLONG p) throw() { return ++(*p); }
    static ULONG WINAPI Decrement(LPLONG p) throw() { return --(*p); }
    typedef CComFakeCriticalSection AutoCriticalSection;
    typedef CComFakeCriticalSection AutoDeleteCriticalSection;
    typedef CComFakeCriticalSection CriticalSection;
    typedef CComSingleThreadModel ThreadModelNoCS;
};

#if defined(_ATL_FREE_THREADED)
// Free-threaded build: objects as well as module-wide data may be used from any thread.
typedef CComMultiThreadModel CComObjectThreadModel;
typedef CComMultiThreadModel CComGlobalsThreadModel;
#elif defined(_ATL_APARTMENT_THREADED)
// An apartment's objects stay on one thread, but several apartments share the module's globals.
// That is why the two models differ here: CAtlModule counts its locks with the globals model.
typedef CComSingleThreadModel CComObjectThreadModel;
typedef CComMultiThreadModel CComGlobalsThreadModel;
#else
// With neither macro defined, both models are single-threaded, so the module's lock count is not
// interlocked either.
typedef CComSingleThreadModel CComObjectThreadModel;
typedef CComSingleThreadModel CComGlobalsThreadModel;
#endif

// ---------------------------------------------------------------------------------------------
// Smart interface pointers

inline bool InlineIsEqualUnknown(REFGUID rguid1) throw()
{
    return IsEqualGUID(rguid1, IID_IUnknown) != FALSE;
}

// What operator-> hands out: AddRef and Release are hidden so that a smart pointer's reference
// cannot be released behind its back.
template <class T>
class _NoAddRefReleaseOnCComPtr : public T
{
private:
    // Redeclared as private, so that p->AddRef() through a smart pointer does not compile. No
    // object of this class is ever created: operator-> only casts to it.
    STDMETHOD_(ULONG, AddRef)() = 0;
    STDMETHOD_(ULONG, Release)() = 0;
};

// Replaces the pointer in *pp with a counted reference to lp and returns lp. A null lp simply
// empties the target.
inline IUnknown* AtlComPtrAssign(IUnknown** pp, IUnknown* lp) throw()
{
    if (pp == NULL) return NULL;
    // The new reference is taken before the old one is dropped: when both are the same object, or
    // the old one keeps the new one alive, the reverse order could destroy lp.
    if (lp != NULL) lp->AddRef();
    if (*pp) (*pp)->Release();
    *pp = lp;
    return lp;
}

// Replaces the pointer in *pp with whatever lp returns for riid. When the interface is not
// supported the target ends up NULL, and the caller learns of it only from the returned pointer.
inline IUnknown* AtlComQIPtrAssign(IUnknown** pp, IUnknown* lp, REFIID riid) throw()
{
    if (pp == NULL) return NULL;
    IUnknown* pTemp = *pp;
    *pp = NULL;
    if (lp != NULL) lp->QueryInterface(riid, (void**)pp);
    // Released only after the query, because the old object may be what keeps lp alive.
    if (pTemp) pTemp->Release();
    return *pp;
}

// Declared ahead because CComPtrBase::Advise calls it; the definitions follow further down, as
// they use CComPtr themselves.
HRESULT AtlAdvise(IUnknown* pUnkCP, IUnknown* pUnk, const IID& iid, LPDWORD pdw);
HRESULT AtlUnadvise(IUnknown* pUnkCP, const IID& iid, DWORD dw);

// Owns one reference to a COM object or is empty. The constructors are protected, so it is used
// through CComPtr and CComQIPtr, which add assignment; this base has what needs no conversion
// between interfaces.
template <class T>
class CComPtrBase
{
protected:
    CComPtrBase() throw() : p(NULL) {}
    // Adds a reference of its own, so the caller still has to release the one it holds. To take
    // over an existing reference use Attach.
    CComPtrBase(T* lp) throw() : p(lp) { if (p != NULL) p->AddRef(); }
    // Exchanges the raw pointers without touching any count, since the number of owners stays the
    // same.
    void Swap(CComPtrBase& other) { T* t = p; p = other.p; other.p = t; }
public:
    typedef T _PtrClass;
    ~CComPtrBase() throw() { if (p) p->Release(); }
    // Hands out a borrowed pointer without AddRef; it is valid only as long as this object keeps
    // its reference.
    operator T*() const throw() { return p; }
    T& operator*() const { return *p; }
    // The pointer must be empty: the callee fills it without releasing an old value.
    T** operator&() throw() { ATLASSERT(p == NULL); return &p; }
    _NoAddRefReleaseOnCComPtr<T>* operator->() const throw()
    {
        return (_NoAddRefReleaseOnCComPtr<T>*)p;
    }
    bool operator!() const throw() { return p == NULL; }
    bool operator<(T* pT) const throw() { return p < pT; }
    bool operator!=(T* pT) const { return !operator==(pT); }
    bool operator==(T* pT) const throw() { return p == pT; }

    void Release() throw()
    {
        // The member is cleared before the release, because the object's destruction may run code
        // that reaches this same smart pointer. It then finds NULL instead of releasing twice.
        T* pTemp = p;
        if (pTemp)
        {
            p = NULL;
            pTemp->Release();
        }
    }
    // Compares COM identities: both sides are asked for IUnknown.
    bool IsEqualObject(IUnknown* pOther) throw()
    {
        if (p == NULL && pOther == NULL) return true;
        if (p == NULL || pOther == NULL) return false;
        // Interface pointers to one object may have different addresses, but COM requires the
        // query for IUnknown to return the same pointer each time, so only these two are compared.
        IUnknown* punk1 = NULL;
        IUnknown* punk2 = NULL;
        p->QueryInterface(IID_IUnknown, (void**)&punk1);
        pOther->QueryInterface(IID_IUnknown, (void**)&punk2);
        bool equal = punk1 == punk2;
        if (punk1) punk1->Release();
        if (punk2) punk2->Release();
        return equal;
    }
    // Takes over the caller's reference without AddRef; the caller must not release it afterwards.
    void Attach(T* p2) throw()
    {
        if (p) p->Release();
        p = p2;
    }
    // Gives the reference away without releasing it, so the caller becomes responsible for the
    // Release.
    T* Detach() throw()
    {
        T* pt = p;
        p = NULL;
        return pt;
    }
    // The receiver gets a reference of its own. An empty pointer is copied as NULL and still
    // counts as success.
    HRESULT CopyTo(T** ppT) throw()
    {
        if (ppT == NULL) return E_POINTER;
        *ppT = p;
        if (p) p->AddRef();
        return S_OK;
    }
    // Passes the site to the object when it supports IObjectWithSite; otherwise the failure of the
    // query is returned. The interface is needed only for this one call and is released at once.
    HRESULT SetSite(IUnknown* punkParent) throw()
    {
        IObjectWithSite* pSite = NULL;
        if (p == NULL) return E_POINTER;
        HRESULT hr = p->QueryInterface(IID_IObjectWithSite, (void**)&pSite);
        if (SUCCEEDED(hr))
        {
            hr = pSite->SetSite(punkParent);
            pSite->Release();
        }
        return hr;
    }
    HRESULT Advise(IUnknown* pUnk, const IID& iid, LPDWORD pdw) throw()
    {
        return AtlAdvise(p, pUnk, iid, pdw);
    }
    HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter = NULL,
                             DWORD dwClsContext = CLSCTX_ALL) throw()
    {
        // The new pointer is written straight into p, so an old reference would be lost. Call
        // Release first to reuse a filled pointer.
        ATLASSERT(p == NULL);
        return ::CoCreateInstance(rclsid, pUnkOuter, dwClsContext, __uuidof(T), (void**)&p);
    }
    // Looks the ProgID up to get its CLSID; when that fails nothing is created and the lookup's
    // error is returned.
    HRESULT CoCreateInstance(LPCOLESTR szProgID, LPUNKNOWN pUnkOuter = NULL,
                             DWORD dwClsContext = CLSCTX_ALL) throw()
    {
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(szProgID, &clsid);
        if (SUCCEEDED(hr))
            hr = ::CoCreateInstance(clsid, pUnkOuter, dwClsContext, __uuidof(T), (void**)&p);
        return hr;
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp) const throw()
    {
        if (pp == NULL) return E_POINTER;
        // The output is cleared as well, so a caller that looks only at the pointer sees NULL and
        // not an old value.
        if (p == NULL) { *pp = NULL; return E_POINTER; }
        return p->QueryInterface(__uuidof(Q), (void**)pp);
    }

    T* p;
};

template <class T>
class CComPtr : public CComPtrBase<T>
{
public:
    CComPtr() throw() {}
    CComPtr(T* lp) throw() : CComPtrBase<T>(lp) {}
    CComPtr(const CComPtr<T>& lp) throw() : CComPtrBase<T>(lp.p) {}
    // Takes the source's reference and empties the source, so no count changes and only one of the
    // two releases.
    CComPtr(CComPtr<T>&& lp) throw() { this->p = lp.p; lp.p = NULL; }
    T* operator=(T* lp) throw()
    {
        // Skips a needless AddRef and Release when the same pointer is assigned. The cast treats
        // T's pointer as an IUnknown pointer, so T has to be a COM interface.
        if (this->p != lp) AtlComPtrAssign((IUnknown**)&this->p, lp);
        return *this;
    }
    // Assignment from a pointer to another interface. When both refer to the same object the
    // present pointer is kept; otherwise the source is asked for T, and the result is NULL if it
    // does not have it.
    template <typename Q>
    T* operator=(const CComPtr<Q>& lp) throw()
    {
        if (!this->IsEqualObject(lp))
            AtlComQIPtrAssign((IUnknown**)&this->p, lp, __uuidof(T));
        return *this;
    }
    T* operator=(const CComPtr<T>& lp) throw()
    {
        if (this->p != lp.p) AtlComPtrAssign((IUnknown**)&this->p, lp);
        return *this;
    }
    CComPtr<T>& operator=(CComPtr<T>&& lp) throw()
    {
        // operator& hands out the inner pointer's address, so the object's own comes from addressof.
        if (this != std::addressof(lp))
        {
            // The old reference is released, then the source's is moved in without counting. The
            // self-move test above matters, because Release would otherwise empty the very pointer
            // about to be taken.
            this->Release();
            this->p = lp.p;
            lp.p = NULL;
        }
        return *this;
    }
};

// The IID *piid, or T's own when piid is null.
template <class T, const IID* piid>
struct _AtlIidOf
{
    static const IID& Get() throw() { return *piid; }
};
template <class T>
struct _AtlIidOf<T, nullptr>
{
    static const IID& Get() throw() { return __uuidof(T); }
};

// Pointer that asks the assigned object for its interface. The IID defaults to the interface
// type's own; a template argument gives another.
template <class T, const IID* piid = nullptr>
class CComQIPtr : public CComPtr<T>
{
public:
    static const IID& Iid() { return _AtlIidOf<T, piid>::Get(); }
    CComQIPtr() throw() {}
    // A pointer that already has type T is only counted, not queried.
    CComQIPtr(T* lp) throw() : CComPtr<T>(lp) {}
    CComQIPtr(const CComQIPtr<T, piid>& lp) throw() : CComPtr<T>(lp.p) {}
    // An untyped pointer is asked for the interface. The error code is dropped: a pointer that is
    // still NULL afterwards is the sign that the object does not support it.
    CComQIPtr(IUnknown* lp) throw()
    {
        if (lp != NULL) lp->QueryInterface(Iid(), (void**)&this->p);
    }
    // Takes smart pointers to other interfaces and queries them. The enable_if keeps this template
    // out when Q is T, where a query would be pointless.
    template <class Q, typename = typename std::enable_if<!std::is_same<Q, T>::value>::type>
    CComQIPtr(const CComPtr<Q>& lp) throw()
    {
        if (lp.p != NULL) lp.p->QueryInterface(Iid(), (void**)&this->p);
    }
    T* operator=(T* lp) throw()
    {
        if (this->p != lp) AtlComPtrAssign((IUnknown**)&this->p, lp);
        return *this;
    }
    T* operator=(const CComQIPtr<T, piid>& lp) throw()
    {
        if (this->p != lp.p) AtlComPtrAssign((IUnknown**)&this->p, lp.p);
        return *this;
    }
    // The counterpart of the querying constructor: the old reference goes, and the pointer is NULL
    // when the new object lacks the interface.
    T* operator=(IUnknown* lp) throw()
    {
        AtlComQIPtrAssign((IUnknown**)&this->p, lp, Iid());
        return *this;
    }
};

// Needs a specialisation because with T as IUnknown the general template would declare the
// constructor and the assignment for T* and for IUnknown* twice with the same signature.
template <>
class CComQIPtr<IUnknown, nullptr> : public CComPtr<IUnknown>
{
public:
    CComQIPtr() throw() {}
    // Asks for IUnknown, so the pointer held is the object's identity.
    CComQIPtr(IUnknown* lp) throw()
    {
        if (lp != NULL) lp->QueryInterface(IID_IUnknown, (void**)&p);
    }
    CComQIPtr(const CComQIPtr<IUnknown, nullptr>& lp) throw() : CComPtr<IUnknown>(lp.p) {}
    IUnknown* operator=(IUnknown* lp) throw()
    {
        AtlComQIPtrAssign((IUnknown**)&p, lp, IID_IUnknown);
        return *this;
    }
    IUnknown* operator=(const CComQIPtr<IUnknown, nullptr>& lp) throw()
    {
        if (p != lp.p) AtlComPtrAssign((IUnknown**)&p, lp.p);
        return *this;
    }
};

typedef CComQIPtr<IDispatch> CComDispatchDriver;

// Goes from the object to its connection point container, then to the point for iid, and connects
// pUnk there. Each step runs only if the one before succeeded, and the first failure is returned.
// The cookie stored in *pdw is what AtlUnadvise needs later.
inline HRESULT AtlAdvise(IUnknown* pUnkCP, IUnknown* pUnk, const IID& iid, LPDWORD pdw)
{
    if (pUnkCP == NULL) return E_INVALIDARG;
    CComPtr<IConnectionPointContainer> pCPC;
    CComPtr<IConnectionPoint> pCP;
    HRESULT hr = pUnkCP->QueryInterface(IID_IConnectionPointContainer, (void**)&pCPC);
    if (SUCCEEDED(hr)) hr = pCPC->FindConnectionPoint(iid, &pCP);
    if (SUCCEEDED(hr)) hr = pCP->Advise(pUnk, pdw);
    return hr;
}

// Finds the same connection point again and ends the connection; dw is the cookie that AtlAdvise
// stored.
inline HRESULT AtlUnadvise(IUnknown* pUnkCP, const IID& iid, DWORD dw)
{
    if (pUnkCP == NULL) return E_INVALIDARG;
    CComPtr<IConnectionPointContainer> pCPC;
    CComPtr<IConnectionPoint> pCP;
    HRESULT hr = pUnkCP->QueryInterface(IID_IConnectionPointContainer, (void**)&pCPC);
    if (SUCCEEDED(hr)) hr = pCPC->FindConnectionPoint(iid, &pCP);
    if (SUCCEEDED(hr)) hr = pCP->Unadvise(dw);
    return hr;
}

// ---------------------------------------------------------------------------------------------
// Module base: instance handles and the list of resource instances

class CAtlBaseModule
{
public:
    // Being constexpr, it lets the global object be initialised before any code runs, so static
    // constructors in other files can already use it. Null handles mean "use the default" in the
    // getters.
    constexpr CAtlBaseModule() throw()
        : cbSize(sizeof(CAtlBaseModule)), m_hInst(NULL), m_hInstResource(NULL),
          m_rgResourceInstance(NULL), m_nResourceInstances(0), m_nResourceCapacity(0), m_lock(0)
    {
    }
    ~CAtlBaseModule()
    {
        if (m_rgResourceInstance) HeapFree(GetProcessHeap(), 0, m_rgResourceInstance);
    }

    // The module (EXE or DLL) that this copy of the layer is linked into.
    HINSTANCE GetModuleInstance() const throw()
    {
        // __ImageBase is the linker's symbol for the start of the module, and that address is its
        // HINSTANCE. It serves until something, such as CComModule::Init, sets m_hInst.
        return m_hInst ? m_hInst : reinterpret_cast<HINSTANCE>(&__ImageBase);
    }
    HINSTANCE GetResourceInstance() const throw()
    {
        return m_hInstResource ? m_hInstResource : GetModuleInstance();
    }
    // Makes hInst the module's resource instance; returns the previous one.
    HINSTANCE SetResourceInstance(HINSTANCE hInst) throw()
    {
        Lock();
        // Read through the getter, so the first call returns the module's own instance and not
        // NULL. Passing NULL later restores that default.
        HINSTANCE old = GetResourceInstance();
        m_hInstResource = hInst;
        Unlock();
        return old;
    }
    bool AddResourceInstance(HINSTANCE hInst) throw()
    {
        // NULL cannot be stored: GetHInstanceAt uses it to mean the end of the list, so such an
        // entry would hide those after it.
        if (hInst == NULL) return false;
        Lock();
        bool ok = true;
        if (m_nResourceInstances == m_nResourceCapacity)
        {
            // The capacity starts at 4 and doubles when it is full: 4, 8, 16.
            int cap = m_nResourceCapacity ? m_nResourceCapacity * 2 : 4;
            void* mem = m_rgResourceInstance
                ? HeapReAlloc(GetProcessHeap(), 0, m_rgResourceInstance, cap * sizeof(HINSTANCE))
                : HeapAlloc(GetProcessHeap(), 0, cap * sizeof(HINSTANCE));
            // The result goes to a local first: when HeapReAlloc fails the old block is still
            // valid, so the list stays as it was and only the new entry is refused.
            if (mem)
            {
                m_rgResourceInstance = static_cast<HINSTANCE*>(mem);
                m_nResourceCapacity = cap;
            }
            else
                ok = false;
        }
        if (ok) m_rgResourceInstance[m_nResourceInstances++] = hInst;
        Unlock();
        return ok;
    }
    bool RemoveResourceInstance(HINSTANCE hInst) throw()
    {
        Lock();
        bool found = false;
        // Removes the first match only, so an instance added twice has to be removed twice. The
        // later entries move down to keep the order in which lookups ask them.
        for (int i = 0; i < m_nResourceInstances; i++)
        {
            if (m_rgResourceInstance[i] == hInst)
            {
                for (int j = i + 1; j < m_nResourceInstances; j++)
                    m_rgResourceInstance[j - 1] = m_rgResourceInstance[j];
                m_nResourceInstances--;
                found = true;
                break;
            }
        }
        Unlock();
        return found;
    }
    // Resource lookups walk these instances in order until one answers: first the added
    // instances, then the resource instance, last the module itself (when it differs).
    HINSTANCE GetHInstanceAt(int i) throw()
    {
        if (i < 0) return NULL;
        Lock();
        HINSTANCE h = NULL;
        // With two added instances, index 0 and 1 give those, 2 the resource instance, 3 the
        // module if it is a different one, and 4 gives NULL, which ends the caller's walk.
        if (i < m_nResourceInstances)
            h = m_rgResourceInstance[i];
        else if (i == m_nResourceInstances)
            h = GetResourceInstance();
        else if (i == m_nResourceInstances + 1 && GetResourceInstance() != GetModuleInstance())
            h = GetModuleInstance();
        Unlock();
        return h;
    }

    UINT cbSize;
    HINSTANCE m_hInst;
    HINSTANCE m_hInstResource;
    // Set when start-up failed, for example when CAtlExeModuleT could not initialise COM. WinMain
    // and DllMain check it and refuse to go on.
    static inline bool m_bInitFailed = false;

private:
    // A spin lock on one LONG needs no initialisation, which is what allows the constexpr
    // constructor. It is not recursive: code that holds it must not call another method that
    // locks. GetResourceInstance takes no lock and may be used inside.
    void Lock() const throw()
    {
        while (InterlockedCompareExchange(&m_lock, 1, 0) != 0) Sleep(0);
    }
    void Unlock() const throw() { InterlockedExchange(&m_lock, 0); }

    HINSTANCE* m_rgResourceInstance;
    int m_nResourceInstances;
    int m_nResourceCapacity;
    mutable LONG m_lock;
};

inline CAtlBaseModule _AtlBaseModule;

// A string table entry as it lies in the resource: length, then characters without NUL.
struct ATLSTRINGRESOURCEIMAGE
{
    // Counted in WCHARs, not bytes; 0 marks an unused slot.
    WORD nLength;
    // Only the start of the text; nLength characters follow directly in the resource.
    WCHAR achString[1];
};

// String resources are stored in blocks of 16. For id 100 the block is (100 >> 4) + 1 = 7 and the
// slot is 100 & 15 = 4, so four entries are skipped. The result points into the loaded resource:
// it has no NUL and is not to be freed. NULL means the string is not there.
inline const ATLSTRINGRESOURCEIMAGE* AtlGetStringResourceImage(HINSTANCE hInstance, UINT id,
                                                                WORD wLanguage = 0) throw()
{
    // The two functions take their arguments in a different order: FindResourceExW wants the type
    // before the name, FindResourceW the name before the type.
    HRSRC hResource = wLanguage
        ? FindResourceExW(hInstance, (LPCWSTR)RT_STRING, MAKEINTRESOURCEW((id >> 4) + 1), wLanguage)
        : FindResourceW(hInstance, MAKEINTRESOURCEW((id >> 4) + 1), (LPCWSTR)RT_STRING);
    if (hResource == NULL) return NULL;
    HGLOBAL hGlobal = LoadResource(hInstance, hResource);
    if (hGlobal == NULL) return NULL;
    const BYTE* pData = static_cast<const BYTE*>(LockResource(hGlobal));
    if (pData == NULL) return NULL;
    DWORD nResourceSize = SizeofResource(hInstance, hResource);
    const BYTE* pEnd = pData + nResourceSize;
    const ATLSTRINGRESOURCEIMAGE* pImage = reinterpret_cast<const ATLSTRINGRESOURCEIMAGE*>(pData);
    // Entries vary in length, so the slot can only be reached by walking: each step passes the
    // 2-byte length and 2 bytes for each character. The end of the resource is checked before a
    // length is read.
    for (UINT iIndex = id & 0x000f; iIndex > 0; iIndex--)
    {
        if (reinterpret_cast<const BYTE*>(pImage) + sizeof(WORD) > pEnd) return NULL;
        pImage = reinterpret_cast<const ATLSTRINGRESOURCEIMAGE*>(
            reinterpret_cast<const BYTE*>(pImage) + sizeof(WORD) + pImage->nLength * sizeof(WCHAR));
    }
    if (reinterpret_cast<const BYTE*>(pImage) + sizeof(WORD) > pEnd) return NULL;
    // An empty slot counts as missing, so that a search through several instances goes on to the
    // next one.
    if (pImage->nLength == 0) return NULL;
    if (reinterpret_cast<const BYTE*>(pImage->achString) + pImage->nLength * sizeof(WCHAR) > pEnd)
        return NULL;
    return pImage;
}

// The first instance of the resource-instance list that holds string nID.
inline HINSTANCE AtlFindStringResourceInstance(UINT nID, WORD wLanguage = 0) throw()
{
    HINSTANCE hInst;
    for (int i = 0; (hInst = _AtlBaseModule.GetHInstanceAt(i)) != NULL; i++)
        if (AtlGetStringResourceImage(hInst, nID, wLanguage) != NULL) return hInst;
    return NULL;
}

// Searches the instance list first and then fetches the entry from the instance that was found.
inline const ATLSTRINGRESOURCEIMAGE* AtlGetStringResourceImage(UINT id, WORD wLanguage = 0) throw()
{
    HINSTANCE hInst = AtlFindStringResourceInstance(id, wLanguage);
    return hInst ? AtlGetStringResourceImage(hInst, id, wLanguage) : NULL;
}

// The first instance of the resource-instance list that holds the named resource.
inline HINSTANCE AtlFindResourceInstance(LPCWSTR lpName, LPCWSTR lpType, WORD wLanguage = 0) throw()
{
    HINSTANCE hInst;
    for (int i = 0; (hInst = _AtlBaseModule.GetHInstanceAt(i)) != NULL; i++)
    {
        // A language of 0 leaves the choice to the system's usual language search; any other value
        // asks for exactly that language.
        HRSRC h = wLanguage ? FindResourceExW(hInst, lpType, lpName, wLanguage)
                            : FindResourceW(hInst, lpName, lpType);
        if (h != NULL) return hInst;
    }
    return NULL;
}

inline HINSTANCE AtlFindResourceInstance(UINT nID, LPCWSTR lpType, WORD wLanguage = 0) throw()
{
    return AtlFindResourceInstance(MAKEINTRESOURCEW(nID), lpType, wLanguage);
}

// Loads string nID through the resource-instance list; returns the characters copied.
inline int AtlLoadString(UINT nID, LPWSTR lpBuffer, int nBufferMax) throw()
{
    if (lpBuffer == NULL || nBufferMax <= 0) return 0;
    const ATLSTRINGRESOURCEIMAGE* p = AtlGetStringResourceImage(nID);
    // A missing string still leaves a terminated, empty buffer.
    if (p == NULL) { lpBuffer[0] = 0; return 0; }
    // Text that is too long is cut to leave room for the NUL: a string of 25 characters in a
    // buffer of 10 gives 9 characters and returns 9.
    int n = p->nLength < nBufferMax - 1 ? p->nLength : nBufferMax - 1;
    memcpy(lpBuffer, p->achString, n * sizeof(WCHAR));
    lpBuffer[n] = 0;
    return n;
}

// ---------------------------------------------------------------------------------------------
// BSTR wrapper

class CComBSTR
{
public:
    // Owned by this object and freed with SysFreeString. NULL is a valid state and has length 0.
    BSTR m_str;

    CComBSTR() throw() : m_str(NULL) {}
    // Reserves nSize characters with undefined content for the caller to fill; the terminator
    // comes on top of them. A size of 0 gives NULL.
    CComBSTR(int nSize) { m_str = nSize == 0 ? NULL : ::SysAllocStringLen(NULL, nSize); }
    // Copies exactly nSize characters, including any NULs among them, so sz must have that many
    // readable.
    CComBSTR(int nSize, LPCOLESTR sz) { m_str = nSize == 0 ? NULL : ::SysAllocStringLen(sz, nSize); }
    CComBSTR(LPCOLESTR pSrc) { m_str = pSrc == NULL ? NULL : ::SysAllocString(pSrc); }
    CComBSTR(const CComBSTR& src) { m_str = src.Copy(); }
    CComBSTR(CComBSTR&& src) throw() : m_str(src.m_str) { src.m_str = NULL; }
    CComBSTR(REFGUID guid)
    {
        OLECHAR szGUID[64];
        // The text form of a GUID needs 39 characters with its NUL, so 64 is ample. A return of 0
        // means failure.
        int n = ::StringFromGUID2(guid, szGUID, 64);
        m_str = n ? ::SysAllocString(szGUID) : NULL;
    }
    CComBSTR(LPCSTR pSrc)
    {
        m_str = NULL;
        if (pSrc != NULL) AssignAnsi(pSrc, -1);
    }
    CComBSTR(int nSize, LPCSTR sz)
    {
        m_str = NULL;
        if (nSize != 0) AssignAnsi(sz, nSize);
    }
    ~CComBSTR() throw() { ::SysFreeString(m_str); }

    CComBSTR& operator=(const CComBSTR& src)
    {
        // Comparing the pointers catches self-assignment, where freeing first would destroy the
        // source.
        if (m_str != src.m_str)
        {
            ::SysFreeString(m_str);
            m_str = src.Copy();
        }
        return *this;
    }
    CComBSTR& operator=(CComBSTR&& src) throw()
    {
        if (m_str != src.m_str)
        {
            ::SysFreeString(m_str);
            m_str = src.m_str;
            src.m_str = NULL;
        }
        return *this;
    }
    CComBSTR& operator=(LPCOLESTR pSrc)
    {
        if (pSrc != m_str)
        {
            // The old string is freed only after the copy is made, since pSrc may point into it.
            BSTR old = m_str;
            m_str = pSrc ? ::SysAllocString(pSrc) : NULL;
            ::SysFreeString(old);
        }
        return *this;
    }
    CComBSTR& operator=(LPCSTR pSrc)
    {
        ::SysFreeString(m_str);
        m_str = NULL;
        if (pSrc) AssignAnsi(pSrc, -1);
        return *this;
    }

    operator BSTR() const throw() { return m_str; }
    // Gives out the address without freeing or checking the current string. Call Empty first when
    // the object may hold one, because a callee that stores a new BSTR does not free the old.
    BSTR* operator&() throw() { return &m_str; }
    bool operator!() const throw() { return m_str == NULL; }

    unsigned int Length() const throw() { return ::SysStringLen(m_str); }
    unsigned int ByteLength() const throw() { return ::SysStringByteLen(m_str); }
    // Copies by byte length, so embedded NULs and an odd number of bytes survive. The caller owns
    // the result; NULL means an empty source or no memory, which CopyTo tells apart.
    BSTR Copy() const throw()
    {
        if (m_str == NULL) return NULL;
        return ::SysAllocStringByteLen((const char*)m_str, ::SysStringByteLen(m_str));
    }
    HRESULT CopyTo(BSTR* pbstr) const throw()
    {
        if (pbstr == NULL) return E_POINTER;
        *pbstr = Copy();
        if (*pbstr == NULL && m_str != NULL) return E_OUTOFMEMORY;
        return S_OK;
    }
    // Overwrites pvarDest without clearing it, so it must not own a value at this point.
    HRESULT CopyTo(VARIANT* pvarDest) const throw()
    {
        if (pvarDest == NULL) return E_POINTER;
        pvarDest->vt = VT_BSTR;
        pvarDest->bstrVal = Copy();
        if (pvarDest->bstrVal == NULL && m_str != NULL) return E_OUTOFMEMORY;
        return S_OK;
    }
    // Takes over src without copying. It must be a real BSTR, because it will be freed with
    // SysFreeString.
    void Attach(BSTR src) throw()
    {
        if (m_str != src)
        {
            ::SysFreeString(m_str);
            m_str = src;
        }
    }
    // Hands the string to the caller, who must free it, and leaves this object empty.
    BSTR Detach() throw()
    {
        BSTR s = m_str;
        m_str = NULL;
        return s;
    }
    void Empty() throw()
    {
        ::SysFreeString(m_str);
        m_str = NULL;
    }
    HRESULT AssignBSTR(const BSTR bstrSrc) throw()
    {
        if (m_str == bstrSrc) return S_OK;
        BSTR copy = NULL;
        if (bstrSrc != NULL)
        {
            // The copy is made before the old string is freed, so running out of memory leaves the
            // present value untouched.
            copy = ::SysAllocStringByteLen((const char*)bstrSrc, ::SysStringByteLen(bstrSrc));
            if (copy == NULL) return E_OUTOFMEMORY;
        }
        ::SysFreeString(m_str);
        m_str = copy;
        return S_OK;
    }

    HRESULT Append(LPCOLESTR lpsz, int nLen) throw()
    {
        // Appending nothing to an existing string is a no-op, but a NULL string goes on and
        // becomes an allocated empty one.
        if (lpsz == NULL || (m_str != NULL && nLen == 0)) return S_OK;
        if (nLen < 0) return E_INVALIDARG;
        int n1 = Length();
        // Builds the joined text in a new block: "ab" and "cde" give 5 characters, with the second
        // part copied to offset 2. As the old string is freed last, lpsz may point into it.
        BSTR b = ::SysAllocStringLen(NULL, n1 + nLen);
        if (b == NULL) return E_OUTOFMEMORY;
        if (n1) memcpy(b, m_str, n1 * sizeof(OLECHAR));
        if (nLen) memcpy(b + n1, lpsz, nLen * sizeof(OLECHAR));
        b[n1 + nLen] = 0;
        ::SysFreeString(m_str);
        m_str = b;
        return S_OK;
    }
    HRESULT Append(const CComBSTR& bstrSrc) throw() { return AppendBSTR(bstrSrc.m_str); }
    HRESULT Append(LPCOLESTR lpsz) throw() { return lpsz ? Append(lpsz, (int)wcslen(lpsz)) : S_OK; }
    // Converts from the ANSI code page through a temporary, then appends the wide text.
    HRESULT Append(LPCSTR lpsz)
    {
        CComBSTR tmp(lpsz);
        return Append(tmp);
    }
    HRESULT Append(char ch)
    {
        char sz[2] = {ch, 0};
        return Append(sz);
    }
    // The address of one character is enough, as the length is passed and no NUL is looked for.
    HRESULT Append(wchar_t ch) throw() { return Append(&ch, 1); }
    // Takes the length from the BSTR itself, so text after an embedded NUL is appended too; the
    // form for plain strings stops at the first NUL.
    HRESULT AppendBSTR(BSTR p) throw()
    {
        if (p == NULL) return S_OK;
        return Append(p, ::SysStringLen(p));
    }
    // Joins raw bytes without any conversion. Lengths here are in bytes, so the result can have an
    // odd size, and Length then rounds down while ByteLength stays exact.
    HRESULT AppendBytes(const char* lpsz, int nLen) throw()
    {
        if (lpsz == NULL || nLen == 0) return S_OK;
        if (nLen < 0) return E_INVALIDARG;
        int n1 = ByteLength();
        BSTR b = ::SysAllocStringByteLen(NULL, n1 + nLen);
        if (b == NULL) return E_OUTOFMEMORY;
        if (n1) memcpy(b, m_str, n1);
        memcpy((char*)b + n1, lpsz, nLen);
        *((char*)b + n1 + nLen) = 0;
        ::SysFreeString(m_str);
        m_str = b;
        return S_OK;
    }
    CComBSTR& operator+=(const CComBSTR& bstrSrc) { AppendBSTR(bstrSrc.m_str); return *this; }
    CComBSTR& operator+=(LPCOLESTR pszSrc) { Append(pszSrc); return *this; }

    // Changes the characters in place; the length stays the same, so nothing is allocated. A NULL
    // string is left alone and still gives S_OK.
    HRESULT ToLower() throw()
    {
        if (m_str != NULL) CharLowerBuffW(m_str, Length());
        return S_OK;
    }
    HRESULT ToUpper() throw()
    {
        if (m_str != NULL) CharUpperBuffW(m_str, Length());
        return S_OK;
    }

    // Loads string nID through the resource-instance list.
    bool LoadString(UINT nID) throw()
    {
        const ATLSTRINGRESOURCEIMAGE* p = AtlGetStringResourceImage(nID);
        Empty();
        if (p == NULL) return false;
        // The resource text has no NUL, so the length must come from its entry. When the string is
        // missing, the object has already been emptied and false is returned.
        m_str = ::SysAllocStringLen(p->achString, p->nLength);
        return m_str != NULL;
    }
    bool LoadString(HINSTANCE hInst, UINT nID) throw()
    {
        const ATLSTRINGRESOURCEIMAGE* p = AtlGetStringResourceImage(hInst, nID);
        Empty();
        if (p == NULL) return false;
        m_str = ::SysAllocStringLen(p->achString, p->nLength);
        return m_str != NULL;
    }

    // Orders by the user's locale, not by character code. VarBstrCmp answers with VARCMP_
    // constants and not with a negative, zero or positive number, hence the comparison with a
    // named value.
    bool operator<(const CComBSTR& bstrSrc) const throw()
    {
        return ::VarBstrCmp(m_str, bstrSrc.m_str, LOCALE_USER_DEFAULT, 0) ==
               static_cast<HRESULT>(VARCMP_LT);
    }
    bool operator==(const CComBSTR& bstrSrc) const throw()
    {
        return ::VarBstrCmp(m_str, bstrSrc.m_str, LOCALE_USER_DEFAULT, 0) ==
               static_cast<HRESULT>(VARCMP_EQ);
    }
    bool operator!=(const CComBSTR& bstrSrc) const throw() { return !operator==(bstrSrc); }
    bool operator==(LPCOLESTR pszSrc) const
    {
        // A NULL string and an empty one are equal here, whichever side they are on.
        if (m_str == NULL || pszSrc == NULL) return (m_str == NULL || *m_str == 0) &&
                                                      (pszSrc == NULL || *pszSrc == 0);
        // wcscmp stops at the first NUL, so the lengths are compared too: a BSTR of "ab", NUL and
        // "c" has length 4 and is not equal to "ab".
        return wcscmp(m_str, pszSrc) == 0 && wcslen(pszSrc) == Length();
    }
    bool operator!=(LPCOLESTR pszSrc) const { return !operator==(pszSrc); }
    // Serves comparisons with NULL; the number itself is ignored. An allocated empty string is not
    // NULL and so compares unequal.
    bool operator==(int nNull) const throw() { (void)nNull; return m_str == NULL; }
    bool operator!=(int nNull) const throw() { (void)nNull; return m_str != NULL; }

private:
    // Expects m_str to be NULL or already freed, as it overwrites it. The first conversion call
    // only measures, the second writes.
    void AssignAnsi(LPCSTR psz, int nLen)
    {
        int n = ::MultiByteToWideChar(CP_ACP, 0, psz, nLen, NULL, 0);
        // A source of length 0 gives NULL; text that cannot be converted gives an empty string
        // instead.
        if (n <= 0) { m_str = nLen == 0 ? NULL : ::SysAllocString(L""); return; }
        // A length of -1 counts the terminating NUL, which the BSTR does not hold.
        int chars = nLen < 0 ? n - 1 : n;
        // For "abc" with length -1, n is 4 and chars is 3. The BSTR then has room for 3 characters
        // and its terminator, so writing n characters below still fits.
        m_str = ::SysAllocStringLen(NULL, chars);
        if (m_str)
        {
            ::MultiByteToWideChar(CP_ACP, 0, psz, nLen, m_str, n);
            // With an explicit length the conversion writes no terminator.
            m_str[chars] = 0;
        }
    }
};

// ---------------------------------------------------------------------------------------------
// VARIANT wrapper

class CComVariant : public tagVARIANT
{
public:
    // The class adds no members to tagVARIANT, so an object can be passed wherever a VARIANT* is
    // expected, and copying sizeof(VARIANT) bytes moves it whole.
    CComVariant() throw() { ::VariantInit(this); }
    ~CComVariant() throw() { Clear(); }
    CComVariant(const VARIANT& varSrc)
    {
        // VariantCopy clears its target first, so the type must say "empty" before the call; a
        // random type could make it free a random pointer.
        vt = VT_EMPTY;
        InternalCopy(&varSrc);
    }
    CComVariant(const CComVariant& varSrc) : tagVARIANT()
    {
        vt = VT_EMPTY;
        InternalCopy(&varSrc);
    }
    CComVariant(LPCOLESTR lpszSrc)
    {
        // The assignment clears the old value, so the object has to be a valid empty variant
        // first.
        vt = VT_EMPTY;
        *this = lpszSrc;
    }
    CComVariant(LPCSTR lpszSrc)
    {
        vt = VT_EMPTY;
        *this = lpszSrc;
    }
    CComVariant(const CComBSTR& bstr)
    {
        vt = VT_BSTR;
        bstrVal = bstr.Copy();
        // A constructor cannot return a failure, so it is stored in the variant as VT_ERROR. A
        // NULL source is no error and stays a null string.
        if (bstrVal == NULL && bstr.m_str != NULL) SetError(E_OUTOFMEMORY);
    }
    CComVariant(bool bSrc) throw()
    {
        vt = VT_BOOL;
        // Automation's true is -1 (VARIANT_TRUE), so a C++ true must not be stored as 1.
        boolVal = bSrc ? VARIANT_TRUE : VARIANT_FALSE;
    }
    // vtSrc only labels the bits, with no conversion, so it must name a type whose value fits in
    // the same bytes.
    CComVariant(int nSrc, VARTYPE vtSrc = VT_I4) throw()
    {
        vt = vtSrc;
        intVal = nSrc;
    }
    CComVariant(BYTE nSrc) throw()
    {
        vt = VT_UI1;
        bVal = nSrc;
    }
    CComVariant(short nSrc) throw()
    {
        vt = VT_I2;
        iVal = nSrc;
    }
    CComVariant(long nSrc, VARTYPE vtSrc = VT_I4) throw()
    {
        vt = vtSrc;
        lVal = nSrc;
    }
    CComVariant(float fltSrc) throw()
    {
        vt = VT_R4;
        fltVal = fltSrc;
    }
    // The type can be given because other types are stored as a double as well, VT_DATE being one.
    CComVariant(double dblSrc, VARTYPE vtSrc = VT_R8) throw()
    {
        vt = vtSrc;
        dblVal = dblSrc;
    }
    CComVariant(LONGLONG nSrc) throw()
    {
        vt = VT_I8;
        llVal = nSrc;
    }
    CComVariant(ULONGLONG nSrc) throw()
    {
        vt = VT_UI8;
        ullVal = nSrc;
    }
    CComVariant(CY cySrc) throw()
    {
        vt = VT_CY;
        cyVal = cySrc;
    }
    CComVariant(IDispatch* pSrc) throw()
    {
        vt = VT_DISPATCH;
        pdispVal = pSrc;
        // The reference taken here is given back by VariantClear in the destructor. A NULL pointer
        // is allowed and keeps the type VT_DISPATCH.
        if (pdispVal != NULL) pdispVal->AddRef();
    }
    CComVariant(IUnknown* pSrc) throw()
    {
        vt = VT_UNKNOWN;
        punkVal = pSrc;
        if (punkVal != NULL) punkVal->AddRef();
    }
    CComVariant(char cSrc) throw()
    {
        vt = VT_I1;
        cVal = cSrc;
    }
    CComVariant(unsigned short nSrc) throw()
    {
        vt = VT_UI2;
        uiVal = nSrc;
    }
    CComVariant(unsigned long nSrc) throw()
    {
        vt = VT_UI4;
        ulVal = nSrc;
    }
    CComVariant(unsigned int nSrc, VARTYPE vtSrc = VT_UI4) throw()
    {
        vt = vtSrc;
        uintVal = nSrc;
    }

    CComVariant& operator=(const CComVariant& varSrc)
    {
        if (this != &varSrc) InternalCopy(&varSrc);
        return *this;
    }
    CComVariant& operator=(const VARIANT& varSrc)
    {
        // The cast makes both sides plain VARIANT addresses, so assigning an object to itself
        // through a VARIANT reference is recognised.
        if (static_cast<VARIANT*>(this) != &varSrc) InternalCopy(&varSrc);
        return *this;
    }
    CComVariant& operator=(const CComBSTR& bstrSrc)
    {
        ClearThrow();
        vt = VT_BSTR;
        bstrVal = bstrSrc.Copy();
        if (bstrVal == NULL && bstrSrc.m_str != NULL) SetError(E_OUTOFMEMORY);
        return *this;
    }
    CComVariant& operator=(LPCOLESTR lpszSrc)
    {
        // Assigning the variant's own string back would free it before it is read.
        if (vt == VT_BSTR && bstrVal == lpszSrc) return *this;
        ClearThrow();
        vt = VT_BSTR;
        // A NULL source gives a VT_BSTR holding NULL, which Automation treats as an empty string,
        // and not an error.
        bstrVal = ::SysAllocString(lpszSrc);
        if (bstrVal == NULL && lpszSrc != NULL) SetError(E_OUTOFMEMORY);
        return *this;
    }
    CComVariant& operator=(LPCSTR lpszSrc)
    {
        ClearThrow();
        // The ANSI text is converted in a temporary, and Detach then hands that string over
        // without a second copy.
        CComBSTR b(lpszSrc);
        vt = VT_BSTR;
        bstrVal = b.Detach();
        return *this;
    }
    CComVariant& operator=(bool bSrc)
    {
        // Sets the type and frees an old string or interface if there was one; the value is
        // written after it, since clearing would wipe it. The numeric assignments below follow the
        // same order.
        SetScalar(VT_BOOL);
        boolVal = bSrc ? VARIANT_TRUE : VARIANT_FALSE;
        return *this;
    }
    CComVariant& operator=(int nSrc) throw()
    {
        SetScalar(VT_I4);
        intVal = nSrc;
        return *this;
    }
    CComVariant& operator=(BYTE nSrc) throw()
    {
        SetScalar(VT_UI1);
        bVal = nSrc;
        return *this;
    }
    CComVariant& operator=(short nSrc) throw()
    {
        SetScalar(VT_I2);
        iVal = nSrc;
        return *this;
    }
    CComVariant& operator=(long nSrc) throw()
    {
        SetScalar(VT_I4);
        lVal = nSrc;
        return *this;
    }
    CComVariant& operator=(float fltSrc) throw()
    {
        SetScalar(VT_R4);
        fltVal = fltSrc;
        return *this;
    }
    CComVariant& operator=(double dblSrc) throw()
    {
        SetScalar(VT_R8);
        dblVal = dblSrc;
        return *this;
    }
    CComVariant& operator=(LONGLONG nSrc) throw()
    {
        SetScalar(VT_I8);
        llVal = nSrc;
        return *this;
    }
    CComVariant& operator=(ULONGLONG nSrc) throw()
    {
        SetScalar(VT_UI8);
        ullVal = nSrc;
        return *this;
    }
    CComVariant& operator=(unsigned short nSrc) throw()
    {
        SetScalar(VT_UI2);
        uiVal = nSrc;
        return *this;
    }
    CComVariant& operator=(unsigned long nSrc) throw()
    {
        SetScalar(VT_UI4);
        ulVal = nSrc;
        return *this;
    }
    CComVariant& operator=(unsigned int nSrc) throw()
    {
        SetScalar(VT_UI4);
        uintVal = nSrc;
        return *this;
    }
    CComVariant& operator=(IDispatch* pSrc) throw()
    {
        // When the same pointer is assigned, clearing first might release the last reference
        // before the new one is taken.
        if (vt == VT_DISPATCH && pdispVal == pSrc) return *this;
        ClearThrow();
        vt = VT_DISPATCH;
        pdispVal = pSrc;
        if (pdispVal != NULL) pdispVal->AddRef();
        return *this;
    }
    CComVariant& operator=(IUnknown* pSrc) throw()
    {
        if (vt == VT_UNKNOWN && punkVal == pSrc) return *this;
        ClearThrow();
        vt = VT_UNKNOWN;
        punkVal = pSrc;
        if (punkVal != NULL) punkVal->AddRef();
        return *this;
    }

    bool operator==(const VARIANT& varSrc) const throw()
    {
        if (this == &varSrc) return true;
        // Values of different type are unequal even when their numbers match: a VT_I2 of 5 differs
        // from a VT_I4 of 5.
        if (vt != varSrc.vt) return false;
        // Two empty or two null variants are equal by type alone. This is settled here because
        // VarCmp answers VARCMP_NULL, not VARCMP_EQ, when null is involved.
        if (vt == VT_EMPTY || vt == VT_NULL) return true;
        return VarCmp(const_cast<VARIANT*>(static_cast<const VARIANT*>(this)),
                      const_cast<VARIANT*>(&varSrc), LOCALE_USER_DEFAULT, 0) ==
               static_cast<HRESULT>(VARCMP_EQ);
    }
    bool operator!=(const VARIANT& varSrc) const throw() { return !operator==(varSrc); }
    // Unlike equality, this does not require equal types; VarCmp decides how to compare them.
    bool operator<(const VARIANT& varSrc) const throw()
    {
        if (vt == VT_NULL && varSrc.vt == VT_NULL) return false;
        return VarCmp(const_cast<VARIANT*>(static_cast<const VARIANT*>(this)),
                      const_cast<VARIANT*>(&varSrc), LOCALE_USER_DEFAULT, 0) ==
               static_cast<HRESULT>(VARCMP_LT);
    }

    HRESULT Clear() { return ::VariantClear(this); }
    // Also wipes the bytes of the value, for callers that compare or store the whole structure.
    // All zeros is a valid VT_EMPTY.
    HRESULT ClearToZero()
    {
        HRESULT hr = ::VariantClear(this);
        if (SUCCEEDED(hr)) memset(static_cast<VARIANT*>(this), 0, sizeof(VARIANT));
        return hr;
    }
    HRESULT Copy(const VARIANT* pSrc)
    {
        return ::VariantCopy(this, const_cast<VARIANT*>(pSrc));
    }
    HRESULT CopyTo(BSTR* pstrDest) const
    {
        if (pstrDest == NULL) return E_POINTER;
        // Nothing is converted here: call ChangeType with VT_BSTR first when the variant may hold
        // another type.
        if (vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
        *pstrDest = ::SysAllocStringByteLen((char*)bstrVal, ::SysStringByteLen(bstrVal));
        if (*pstrDest == NULL && bstrVal != NULL) return E_OUTOFMEMORY;
        return S_OK;
    }
    // Moves the value in by copying its bits, so a string or interface is neither duplicated nor
    // counted.
    HRESULT Attach(VARIANT* pSrc)
    {
        if (pSrc == NULL) return E_INVALIDARG;
        HRESULT hr = Clear();
        if (SUCCEEDED(hr))
        {
            memcpy(static_cast<VARIANT*>(this), pSrc, sizeof(VARIANT));
            // The source is marked empty, because two variants owning the same string would free
            // it twice.
            pSrc->vt = VT_EMPTY;
        }
        return hr;
    }
    // pDest is cleared first, so it has to be an initialised variant; ownership then passes to it
    // and this one becomes empty.
    HRESULT Detach(VARIANT* pDest)
    {
        if (pDest == NULL) return E_POINTER;
        HRESULT hr = ::VariantClear(pDest);
        if (SUCCEEDED(hr))
        {
            memcpy(pDest, static_cast<VARIANT*>(this), sizeof(VARIANT));
            vt = VT_EMPTY;
        }
        return hr;
    }
    // Without a source the variant is converted in place; with one, the converted copy of the
    // source replaces the present value.
    HRESULT ChangeType(VARTYPE vtNew, const VARIANT* pSrc = NULL)
    {
        VARIANT* pVar = const_cast<VARIANT*>(pSrc);
        if (pVar == NULL) pVar = this;
        return ::VariantChangeType(this, pVar, 0, vtNew);
    }

private:
    void ClearThrow() { Clear(); }
    // When the type already matches there is nothing to free, as the scalar types own no memory.
    // Use it only for such types: a VT_BSTR would be overwritten without being freed.
    void SetScalar(VARTYPE vtNew)
    {
        if (vt != vtNew)
        {
            ClearThrow();
            vt = vtNew;
        }
    }
    // Replaces the value with an error code and does not clear first, so the variant must not own
    // anything when it is called. Callers find out by checking for VT_ERROR.
    void SetError(HRESULT hr)
    {
        vt = VT_ERROR;
        scode = hr;
    }
    void InternalCopy(const VARIANT* pSrc)
    {
        HRESULT hr = Copy(pSrc);
        if (FAILED(hr)) SetError(hr);
    }
};

// ---------------------------------------------------------------------------------------------
// Registry key

class CRegKey
{
public:
    // Closed by the destructor; NULL means that no key is open.
    HKEY m_hKey;

    CRegKey() throw() : m_hKey(NULL) {}
    // Copying moves the handle: the source, which is not const for this reason, is left empty, so
    // that only one object closes the key.
    CRegKey(CRegKey& key) throw() : m_hKey(NULL) { Attach(key.Detach()); }
    explicit CRegKey(HKEY hKey) throw() : m_hKey(hKey) {}
    ~CRegKey() throw() { Close(); }
    CRegKey& operator=(CRegKey& key) throw()
    {
        if (m_hKey != key.m_hKey)
        {
            Close();
            Attach(key.Detach());
        }
        return *this;
    }

    operator HKEY() const throw() { return m_hKey; }
    // Does not close a key that is already held; call Close or Detach before attaching another.
    void Attach(HKEY hKey) throw() { m_hKey = hKey; }
    HKEY Detach() throw()
    {
        HKEY h = m_hKey;
        m_hKey = NULL;
        return h;
    }
    // Clearing the handle makes a second Close do nothing and return success.
    LONG Close() throw()
    {
        LONG lRes = ERROR_SUCCESS;
        if (m_hKey != NULL)
        {
            lRes = RegCloseKey(m_hKey);
            m_hKey = NULL;
        }
        return lRes;
    }
    LONG Flush() throw() { return RegFlushKey(m_hKey); }

    // Opens the key or creates it when it is missing, and makes it this object's key.
    // lpdwDisposition tells which of the two happened.
    LONG Create(HKEY hKeyParent, LPCWSTR lpszKeyName, LPWSTR lpszClass = REG_NONE,
                DWORD dwOptions = REG_OPTION_NON_VOLATILE, REGSAM samDesired = KEY_READ | KEY_WRITE,
                LPSECURITY_ATTRIBUTES lpSecAttr = NULL, LPDWORD lpdwDisposition = NULL) throw()
    {
        DWORD dw;
        HKEY hKey = NULL;
        LONG lRes = RegCreateKeyExW(hKeyParent, lpszKeyName, 0, lpszClass, dwOptions, samDesired,
                                    lpSecAttr, &hKey, &dw);
        if (lpdwDisposition != NULL) *lpdwDisposition = dw;
        if (lRes == ERROR_SUCCESS)
        {
            // The old key is closed only now that the new one is open. So hKeyParent may be this
            // object's own key, and a failure leaves the present key in place.
            lRes = Close();
            m_hKey = hKey;
        }
        return lRes;
    }
    LONG Open(HKEY hKeyParent, LPCWSTR lpszKeyName, REGSAM samDesired = KEY_READ | KEY_WRITE) throw()
    {
        HKEY hKey = NULL;
        LONG lRes = RegOpenKeyExW(hKeyParent, lpszKeyName, 0, samDesired, &hKey);
        if (lRes == ERROR_SUCCESS)
        {
            // Closes the old key after the new one is open, as in Create, so an object can step
            // down into its own sub-key.
            lRes = Close();
            m_hKey = hKey;
        }
        return lRes;
    }

    // Returns the raw bytes and the type without judging them; the typed methods below also check
    // that the stored type fits.
    LONG QueryValue(LPCWSTR pszValueName, DWORD* pdwType, void* pData, ULONG* pnBytes) throw()
    {
        return RegQueryValueExW(m_hKey, pszValueName, NULL, pdwType, static_cast<LPBYTE>(pData),
                                pnBytes);
    }
    LONG QueryDWORDValue(LPCWSTR pszValueName, DWORD& dwValue) throw()
    {
        DWORD dwType;
        ULONG nBytes = sizeof(DWORD);
        LONG lRes = RegQueryValueExW(m_hKey, pszValueName, NULL, &dwType,
                                     reinterpret_cast<LPBYTE>(&dwValue), &nBytes);
        if (lRes != ERROR_SUCCESS) return lRes;
        // The value must be a DWORD by type and not only by size: a REG_BINARY of 4 bytes is
        // refused. dwValue may have been overwritten even then, so use it only on success.
        if (dwType != REG_DWORD || nBytes != sizeof(DWORD)) return ERROR_INVALID_DATA;
        return ERROR_SUCCESS;
    }
    LONG QueryQWORDValue(LPCWSTR pszValueName, ULONGLONG& qwValue) throw()
    {
        DWORD dwType;
        ULONG nBytes = sizeof(ULONGLONG);
        LONG lRes = RegQueryValueExW(m_hKey, pszValueName, NULL, &dwType,
                                     reinterpret_cast<LPBYTE>(&qwValue), &nBytes);
        if (lRes != ERROR_SUCCESS) return lRes;
        // Same rule as for a DWORD: both type and size must match, and qwValue counts only on
        // success.
        if (dwType != REG_QWORD || nBytes != sizeof(ULONGLONG)) return ERROR_INVALID_DATA;
        return ERROR_SUCCESS;
    }
    // pnBytes holds the buffer's size on entry and the size of the data on return.
    LONG QueryBinaryValue(LPCWSTR pszValueName, void* pValue, ULONG* pnBytes) throw()
    {
        DWORD dwType;
        LONG lRes = RegQueryValueExW(m_hKey, pszValueName, NULL, &dwType,
                                     reinterpret_cast<LPBYTE>(pValue), pnBytes);
        if (lRes != ERROR_SUCCESS) return lRes;
        if (dwType != REG_BINARY) return ERROR_INVALID_DATA;
        return ERROR_SUCCESS;
    }
    // pnChars: in, the buffer's size in characters; out, the characters stored including the
    // NUL. The stored text is always NUL-terminated, also when the value lacks the NUL.
    LONG QueryStringValue(LPCWSTR pszValueName, LPWSTR pszValue, ULONG* pnChars) throw()
    {
        if (pnChars == NULL) return ERROR_INVALID_PARAMETER;
        DWORD dwType;
        ULONG nBytes = *pnChars * sizeof(WCHAR);
        LONG lRes;
        if (pszValue != NULL && *pnChars > 0)
        {
            // Read into all but the last character so that a NUL can always be appended.
            nBytes = (*pnChars - 1) * sizeof(WCHAR);
            lRes = RegQueryValueExW(m_hKey, pszValueName, NULL, &dwType,
                                    reinterpret_cast<LPBYTE>(pszValue), &nBytes);
            // nBytes is now the size of the stored value. A value of 40 bytes reports 21
            // characters: a second call with 21 offers 20 * 2 = 40 bytes and keeps one character
            // for the NUL.
            if (lRes == ERROR_MORE_DATA)
            {
                *pnChars = nBytes / sizeof(WCHAR) + 1;
                return lRes;
            }
            if (lRes != ERROR_SUCCESS) return lRes;
            if (dwType != REG_SZ && dwType != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
            // With a buffer of 10 and "abc" stored with its NUL, 18 bytes are offered and 8 come
            // back, so n is 4. The stored NUL takes it to 3, and 4 characters are reported. Stored
            // without its NUL, n is 3 at once and the result is the same.
            ULONG n = nBytes / sizeof(WCHAR);
            pszValue[n] = 0;
            if (n > 0 && pszValue[n - 1] == 0) n--;
            *pnChars = n + 1;
            return ERROR_SUCCESS;
        }
        // Without a buffer only the size is asked for. The answer allows one extra character,
        // matching what the reading branch reserves for its NUL.
        lRes = RegQueryValueExW(m_hKey, pszValueName, NULL, &dwType, NULL, &nBytes);
        if (lRes != ERROR_SUCCESS) return lRes;
        if (dwType != REG_SZ && dwType != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
        *pnChars = nBytes / sizeof(WCHAR) + 1;
        return ERROR_SUCCESS;
    }
    // Sizes are in characters both ways: the buffer's on entry, the stored count on return. The
    // text is a series of NUL-terminated strings, ended by one more NUL.
    LONG QueryMultiStringValue(LPCWSTR pszValueName, LPWSTR pszValue, ULONG* pnChars) throw()
    {
        if (pnChars == NULL) return ERROR_INVALID_PARAMETER;
        DWORD dwType;
        ULONG nBytes = *pnChars * sizeof(WCHAR);
        // Starts the buffer as an empty list, so that a caller who ignores a failure such as a
        // missing value finds no strings in it.
        if (pszValue != NULL && *pnChars >= 2) pszValue[0] = pszValue[1] = 0;
        LONG lRes = RegQueryValueExW(m_hKey, pszValueName, NULL, &dwType,
                                     reinterpret_cast<LPBYTE>(pszValue), &nBytes);
        if (lRes != ERROR_SUCCESS) return lRes;
        if (dwType != REG_MULTI_SZ) return ERROR_INVALID_DATA;
        *pnChars = nBytes / sizeof(WCHAR);
        return ERROR_SUCCESS;
    }
    // The GUID is stored as text in the form that StringFromGUID2 writes, so it is read as a
    // string and then parsed. Text that does not parse counts as invalid data.
    LONG QueryGUIDValue(LPCWSTR pszValueName, GUID& guidValue) throw()
    {
        WCHAR szGUID[64];
        ULONG nCount = 64;
        // Set first, so that a missing or unreadable value leaves a defined result.
        guidValue = GUID_NULL;
        LONG lRes = QueryStringValue(pszValueName, szGUID, &nCount);
        if (lRes != ERROR_SUCCESS) return lRes;
        if (FAILED(::CLSIDFromString(szGUID, &guidValue))) return ERROR_INVALID_DATA;
        return ERROR_SUCCESS;
    }

    LONG SetValue(LPCWSTR pszValueName, DWORD dwType, const void* pValue, ULONG nBytes) throw()
    {
        return RegSetValueExW(m_hKey, pszValueName, 0, dwType, static_cast<const BYTE*>(pValue),
                              nBytes);
    }
    LONG SetDWORDValue(LPCWSTR pszValueName, DWORD dwValue) throw()
    {
        return SetValue(pszValueName, REG_DWORD, &dwValue, sizeof(DWORD));
    }
    LONG SetQWORDValue(LPCWSTR pszValueName, ULONGLONG qwValue) throw()
    {
        return SetValue(pszValueName, REG_QWORD, &qwValue, sizeof(ULONGLONG));
    }
    LONG SetBinaryValue(LPCWSTR pszValueName, const void* pValue, ULONG nBytes) throw()
    {
        return SetValue(pszValueName, REG_BINARY, pValue, nBytes);
    }
    LONG SetStringValue(LPCWSTR pszValueName, LPCWSTR pszValue, DWORD dwType = REG_SZ) throw()
    {
        if (pszValue == NULL) return ERROR_INVALID_DATA;
        // The size is in bytes and includes the NUL: "abc" is stored as 8 bytes.
        return SetValue(pszValueName, dwType, pszValue,
                        (ULONG)((wcslen(pszValue) + 1) * sizeof(WCHAR)));
    }
    LONG SetMultiStringValue(LPCWSTR pszValueName, LPCWSTR pszValue) throw()
    {
        if (pszValue == NULL) return ERROR_INVALID_DATA;
        LPCWSTR p = pszValue;
        ULONG nLength;
        // Looks for the empty string that ends the list. For "a", "bc" and the end, the steps are
        // 2, 3 and 1 characters, so 6 characters or 12 bytes are written, both final NULs
        // included.
        do
        {
            nLength = (ULONG)wcslen(p) + 1;
            p += nLength;
        } while (nLength != 1);
        return SetValue(pszValueName, REG_MULTI_SZ, pszValue, (ULONG)((p - pszValue) * sizeof(WCHAR)));
    }
    LONG SetGUIDValue(LPCWSTR pszValueName, REFGUID guidValue) throw()
    {
        WCHAR szGUID[64];
        ::StringFromGUID2(guidValue, szGUID, 64);
        return SetStringValue(pszValueName, szGUID);
    }
    // Creates the sub-key if needed, writes one string into it and closes it on return. Without a
    // value name the key's default value is set.
    LONG SetKeyValue(LPCWSTR lpszKeyName, LPCWSTR lpszValue, LPCWSTR lpszValueName = NULL) throw()
    {
        CRegKey key;
        LONG lRes = key.Create(m_hKey, lpszKeyName, REG_NONE, REG_OPTION_NON_VOLATILE, KEY_WRITE);
        if (lRes == ERROR_SUCCESS) lRes = key.SetStringValue(lpszValueName, lpszValue);
        return lRes;
    }

    LONG EnumKey(DWORD iIndex, LPWSTR pszName, LPDWORD pnNameLength, FILETIME* pftLastWriteTime = NULL) throw()
    {
        FILETIME ftLastWriteTime;
        // The caller may leave the time out; a local then receives it.
        if (pftLastWriteTime == NULL) pftLastWriteTime = &ftLastWriteTime;
        return RegEnumKeyExW(m_hKey, iIndex, pszName, pnNameLength, NULL, NULL, NULL,
                             pftLastWriteTime);
    }
    LONG DeleteValue(LPCWSTR lpszValue) throw() { return RegDeleteValueW(m_hKey, lpszValue); }
    // Fails when the key still has sub-keys; RecurseDeleteKey is the call for those.
    LONG DeleteSubKey(LPCWSTR lpszSubKey) throw() { return RegDeleteKeyW(m_hKey, lpszSubKey); }
    // Deletes the sub-key with everything below it.
    LONG RecurseDeleteKey(LPCWSTR lpszKey) throw()
    {
        CRegKey key;
        LONG lRes = key.Open(m_hKey, lpszKey, KEY_READ | KEY_WRITE);
        if (lRes != ERROR_SUCCESS) return lRes;
        // Key names have at most 255 characters, so 256 hold any of them with the NUL.
        WCHAR szBuffer[256];
        for (;;)
        {
            // Set again in each round, because the enumeration overwrites it with the length of
            // the name found.
            DWORD dwSize = 256;
            // Asks for index 0 each time: deleting a sub-key moves the others down, so counting up
            // would miss every second one.
            if (RegEnumKeyExW(key.m_hKey, 0, szBuffer, &dwSize, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
                break;
            lRes = key.RecurseDeleteKey(szBuffer);
            // Stops at the first child that cannot be deleted, which would otherwise come back at
            // index 0 for ever.
            if (lRes != ERROR_SUCCESS) return lRes;
        }
        // The handle is closed before the deletion, because a key that is still open is only
        // marked and goes away with its last handle.
        key.Close();
        return DeleteSubKey(lpszKey);
    }
    LONG NotifyChangeKeyValue(BOOL bWatchSubtree, DWORD dwNotifyFilter, HANDLE hEvent, BOOL bAsync = TRUE) throw()
    {
        return ::RegNotifyChangeKeyValue(m_hKey, bWatchSubtree, dwNotifyFilter, hEvent, bAsync);
    }
};

// ---------------------------------------------------------------------------------------------
// Type libraries in a module's TYPELIB resources

// Path of the module's file, with "\<index>" appended when an index is given.
inline HRESULT AtlGetTypeLibPath(HINSTANCE hInstTypeLib, LPCOLESTR lpszIndex, BSTR* pbstrPath)
{
    WCHAR szModule[MAX_PATH + 16];
    DWORD n = GetModuleFileNameW(hInstTypeLib, szModule, MAX_PATH);
    // A length of MAX_PATH means that the path was cut off, so it counts as a failure as well as 0
    // does.
    if (n == 0 || n >= MAX_PATH) return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_BUFFER_OVERFLOW);
    CComBSTR path(szModule);
    // For C:\app\srv.dll and index 2 the result is C:\app\srv.dll\2, the form in which LoadTypeLib
    // accepts one of several libraries in a file.
    if (lpszIndex != NULL && *lpszIndex)
    {
        path.Append(L"\\");
        path.Append(lpszIndex);
    }
    *pbstrPath = path.Detach();
    return *pbstrPath ? S_OK : E_OUTOFMEMORY;
}

// Returns both the library and the path it was loaded from. On success the caller owns both; on
// failure both are NULL and nothing has to be freed.
inline HRESULT AtlLoadTypeLib(HINSTANCE hInstTypeLib, LPCOLESTR lpszIndex, BSTR* pbstrPath,
                              ITypeLib** ppTypeLib)
{
    if (pbstrPath == NULL || ppTypeLib == NULL) return E_POINTER;
    *pbstrPath = NULL;
    *ppTypeLib = NULL;
    HRESULT hr = AtlGetTypeLibPath(hInstTypeLib, lpszIndex, pbstrPath);
    if (FAILED(hr)) return hr;
    hr = ::LoadTypeLib(*pbstrPath, ppTypeLib);
    // The path is useless without the library, so it is freed here to spare callers that only
    // check the result.
    if (FAILED(hr))
    {
        ::SysFreeString(*pbstrPath);
        *pbstrPath = NULL;
    }
    return hr;
}

// Loads the library from the module and registers it for the user or for the machine, depending on
// the per-user switch.
inline HRESULT AtlRegisterTypeLib(HINSTANCE hInstTypeLib, LPCOLESTR lpszIndex)
{
    CComBSTR bstrPath;
    CComPtr<ITypeLib> pTypeLib;
    HRESULT hr = AtlLoadTypeLib(hInstTypeLib, lpszIndex, &bstrPath, &pTypeLib);
    if (FAILED(hr)) return hr;
    // The help folder is the module's folder.
    WCHAR szDir[MAX_PATH + 16];
    lstrcpynW(szDir, bstrPath, MAX_PATH);
    WCHAR* pSlash = wcsrchr(szDir, L'\\');
    // With an index the last backslash stands before the index, so that part is cut first and the
    // next one then ends the folder: C:\app\srv.dll\2 becomes C:\app\srv.dll and then C:\app.
    if (lpszIndex != NULL && *lpszIndex && pSlash) { *pSlash = 0; pSlash = wcsrchr(szDir, L'\\'); }
    if (pSlash) *pSlash = 0;
    if (_AtlRegisterPerUser)
    {
        typedef HRESULT(WINAPI * PFNREGISTER)(ITypeLib*, LPOLESTR, LPOLESTR);
        // Looked up at run time, so the module still loads where the function does not exist; the
        // registration then falls through to the ordinary one.
        PFNREGISTER pfn = (PFNREGISTER)(void*)GetProcAddress(GetModuleHandleW(L"oleaut32.dll"),
                                                             "RegisterTypeLibForUser");
        if (pfn != NULL) return pfn(pTypeLib, bstrPath, szDir);
    }
    return ::RegisterTypeLib(pTypeLib, bstrPath, szDir);
}

// The identifiers to remove are read from the library itself, so the module must still contain it
// when this runs.
inline HRESULT AtlUnRegisterTypeLib(HINSTANCE hInstTypeLib, LPCOLESTR lpszIndex)
{
    CComBSTR bstrPath;
    CComPtr<ITypeLib> pTypeLib;
    HRESULT hr = AtlLoadTypeLib(hInstTypeLib, lpszIndex, &bstrPath, &pTypeLib);
    if (FAILED(hr)) return hr;
    TLIBATTR* ptla = NULL;
    hr = pTypeLib->GetLibAttr(&ptla);
    if (FAILED(hr)) return hr;
    if (_AtlRegisterPerUser)
    {
        typedef HRESULT(WINAPI * PFNUNREGISTER)(REFGUID, WORD, WORD, LCID, SYSKIND);
        PFNUNREGISTER pfn = (PFNUNREGISTER)(void*)GetProcAddress(
            GetModuleHandleW(L"oleaut32.dll"), "UnRegisterTypeLibForUser");
        if (pfn != NULL)
        {
            hr = pfn(ptla->guid, ptla->wMajorVerNum, ptla->wMinorVerNum, ptla->lcid, ptla->syskind);
            // The attributes belong to the library and must be given back to it on every path,
            // after their last use.
            pTypeLib->ReleaseTLibAttr(ptla);
            return hr;
        }
    }
    hr = ::UnRegisterTypeLib(ptla->guid, ptla->wMajorVerNum, ptla->wMinorVerNum, ptla->lcid,
                             ptla->syskind);
    pTypeLib->ReleaseTLibAttr(ptla);
    return hr;
}


// ---------------------------------------------------------------------------------------------
// Object map

typedef HRESULT(WINAPI _ATL_CREATORFUNC)(void* pv, REFIID riid, LPVOID* ppv);
typedef LPCTSTR(WINAPI _ATL_DESCRIPTIONFUNC)();
typedef const void*(WINAPI _ATL_CATMAPFUNC)();
typedef void(__stdcall _ATL_TERMFUNC)(DWORD_PTR dw);

// Describes one COM class of the module: how to write its registry script, make its class object
// and create instances. The macros at the end of this file fill it by position, so the order of
// the members must not change. A null pclsid ends an explicit map.
struct _ATL_OBJMAP_ENTRY
{
    const CLSID* pclsid;
    // May be NULL, in which case registration passes over the entry.
    HRESULT(WINAPI* pfnUpdateRegistry)(BOOL bRegister);
    _ATL_CREATORFUNC* pfnGetClassObject;
    // Never called directly here: it is handed to pfnGetClassObject, so that the class object
    // knows how to create its instances.
    _ATL_CREATORFUNC* pfnCreateInstance;
    IUnknown* pCF;      // the class object, created on first request
    DWORD dwRegister;   // cookie of CoRegisterClassObject
    _ATL_DESCRIPTIONFUNC* pfnGetObjectDescription;
    _ATL_CATMAPFUNC* pfnGetCategoryMap;
    // Called with true when the module starts and with false when it ends; may be NULL.
    void(WINAPI* pfnObjectMain)(bool bStarting);
    _ATL_OBJMAP_ENTRY* pNextAuto;  // link of the entries made by OBJECT_ENTRY_AUTO
};

// Entries of OBJECT_ENTRY_AUTO, in the order of their construction. Constant-initialised, so
// they are ready before any static constructor adds to them.
inline _ATL_OBJMAP_ENTRY* _pAtlAutoObjMapFirst = nullptr;
// The tail is kept so that a new entry is appended directly and the order of construction is
// preserved.
inline _ATL_OBJMAP_ENTRY* _pAtlAutoObjMapLast = nullptr;

struct _AtlAutoObjMapRegistrar
{
    // Runs while static objects are constructed. It links the entry itself into the list, so
    // nothing is allocated and the entry must live as long as the module.
    explicit _AtlAutoObjMapRegistrar(_ATL_OBJMAP_ENTRY* pEntry) throw()
    {
        pEntry->pNextAuto = NULL;
        if (_pAtlAutoObjMapLast)
            _pAtlAutoObjMapLast->pNextAuto = pEntry;
        else
            _pAtlAutoObjMapFirst = pEntry;
        _pAtlAutoObjMapLast = pEntry;
    }
};

// Walks an explicit object map (may be NULL) and then the automatic entries.
template <class F>
inline HRESULT _AtlForEachObject(_ATL_OBJMAP_ENTRY* pExplicitMap, F f)
{
    // Stops at the first failing result and returns it, which callers also use on purpose to end a
    // search early. Successes such as S_FALSE are not passed on: a complete walk returns S_OK.
    HRESULT hr = S_OK;
    if (pExplicitMap != NULL)
        for (_ATL_OBJMAP_ENTRY* p = pExplicitMap; p->pclsid != NULL; p++)
            if (FAILED(hr = f(p))) return hr;
    for (_ATL_OBJMAP_ENTRY* p = _pAtlAutoObjMapFirst; p != NULL; p = p->pNextAuto)
        if (FAILED(hr = f(p))) return hr;
    return S_OK;
}

inline CComAutoCriticalSection& _AtlObjMapLock()
{
    // Constructed on first use, so the lock is ready even when a static constructor of another
    // file needs it.
    static CComAutoCriticalSection cs;
    return cs;
}

inline HRESULT _AtlGetClassObject(_ATL_OBJMAP_ENTRY* pExplicitMap, REFCLSID rclsid, REFIID riid,
                                  LPVOID* ppv)
{
    if (ppv == NULL) return E_POINTER;
    *ppv = NULL;
    // The answer travels in hr, which the lambda sets; the walk's own result is ignored, because
    // E_ABORT only means that the search has ended. If no entry matches, this value remains.
    HRESULT hr = CLASS_E_CLASSNOTAVAILABLE;
    _AtlForEachObject(pExplicitMap, [&](_ATL_OBJMAP_ENTRY* p) -> HRESULT {
        if (p->pfnGetClassObject == NULL || !IsEqualGUID(rclsid, *p->pclsid)) return S_OK;
        if (p->pCF == NULL)
        {
            // Two threads may ask for the same class at once. The pointer is tested again under
            // the lock so that only one class object is made; it stays cached in the entry until
            // the module releases it.
            CComCritSecLock<CComAutoCriticalSection> lock(_AtlObjMapLock());
            if (p->pCF == NULL)
            {
                hr = p->pfnGetClassObject((void*)p->pfnCreateInstance, IID_IUnknown, (LPVOID*)&p->pCF);
                // hr already holds the creator's error and reaches the caller; the abort only
                // stops the walk.
                if (FAILED(hr)) return E_ABORT;
            }
        }
        hr = p->pCF->QueryInterface(riid, ppv);
        return E_ABORT;  // found: stop walking
    });
    return hr;
}

// Registers a class object of its own with COM (COM holds the only reference, so a
// registered class object does not keep the module locked). S_FALSE: nothing to register.
inline HRESULT _AtlRegisterClassObject(_ATL_OBJMAP_ENTRY* p, DWORD dwClsContext, DWORD dwFlags)
{
    // A cookie other than 0 means the entry is already registered, so calling this twice does not
    // register it twice.
    if (p->pfnGetClassObject == NULL || p->dwRegister != 0) return S_FALSE;
    IUnknown* pUnk = NULL;
    HRESULT hr = p->pfnGetClassObject((void*)p->pfnCreateInstance, IID_IUnknown, (LPVOID*)&pUnk);
    if (FAILED(hr)) return hr;
    hr = ::CoRegisterClassObject(*p->pclsid, pUnk, dwClsContext, dwFlags, &p->dwRegister);
    pUnk->Release();
    return hr;
}

inline void _AtlReleaseClassObjects(_ATL_OBJMAP_ENTRY* pExplicitMap)
{
    _AtlForEachObject(pExplicitMap, [](_ATL_OBJMAP_ENTRY* p) -> HRESULT {
        if (p->pCF != NULL)
        {
            IUnknown* pCF = p->pCF;
            // Cleared before the release, so that code run by the release cannot find a pointer to
            // a dying object.
            p->pCF = NULL;
            pCF->Release();
        }
        return S_OK;
    });
}

// ---------------------------------------------------------------------------------------------
// COM module: the object map's registration and the type library

class CAtlComModule
{
public:
    // NULL means that the type library is in the module itself; set it when the library is in
    // another one.
    HINSTANCE m_hInstTypeLib = NULL;

    HINSTANCE GetTypeLibInstance() const
    {
        return m_hInstTypeLib ? m_hInstTypeLib : _AtlBaseModule.GetModuleInstance();
    }

    // Runs the registry script of each class, or only of the one named by pCLSID. The walk stops
    // at the first failure, and the type library is registered only when all scripts succeeded.
    HRESULT RegisterServer(BOOL bRegTypeLib = FALSE, const CLSID* pCLSID = NULL,
                           _ATL_OBJMAP_ENTRY* pExplicitMap = NULL)
    {
        HRESULT hr = _AtlForEachObject(pExplicitMap, [&](_ATL_OBJMAP_ENTRY* p) -> HRESULT {
            if (pCLSID != NULL && !IsEqualGUID(*pCLSID, *p->pclsid)) return S_OK;
            return p->pfnUpdateRegistry ? p->pfnUpdateRegistry(TRUE) : S_OK;
        });
        if (SUCCEEDED(hr) && bRegTypeLib) hr = RegisterTypeLib();
        return hr;
    }
    // Same walk with the scripts run in removal mode; what was removed before a failure is not
    // restored.
    HRESULT UnregisterServer(BOOL bUnRegTypeLib, const CLSID* pCLSID = NULL,
                             _ATL_OBJMAP_ENTRY* pExplicitMap = NULL)
    {
        HRESULT hr = _AtlForEachObject(pExplicitMap, [&](_ATL_OBJMAP_ENTRY* p) -> HRESULT {
            if (pCLSID != NULL && !IsEqualGUID(*pCLSID, *p->pclsid)) return S_OK;
            return p->pfnUpdateRegistry ? p->pfnUpdateRegistry(FALSE) : S_OK;
        });
        if (SUCCEEDED(hr) && bUnRegTypeLib) hr = UnRegisterTypeLib();
        return hr;
    }
    HRESULT RegisterTypeLib() { return AtlRegisterTypeLib(GetTypeLibInstance(), NULL); }
    HRESULT RegisterTypeLib(LPCTSTR lpszIndex) { return AtlRegisterTypeLib(GetTypeLibInstance(), lpszIndex); }
    HRESULT UnRegisterTypeLib() { return AtlUnRegisterTypeLib(GetTypeLibInstance(), NULL); }
    HRESULT UnRegisterTypeLib(LPCTSTR lpszIndex) { return AtlUnRegisterTypeLib(GetTypeLibInstance(), lpszIndex); }
};

inline CAtlComModule _AtlComModule;

// ---------------------------------------------------------------------------------------------
// Module object: lock count, termination functions, registry scripts

class CAtlModule;
// The module that static code without a module at hand goes through, such as the AppID
// registration macro below.
inline CAtlModule* _pAtlModule = nullptr;

// Whether a loaded module is a library (its file header says so) rather than a program.
inline bool _AtlIsDllModule(HINSTANCE hInst) throw()
{
    // A module handle is the address at which the file is mapped, so its headers can be read
    // there. Both signatures are checked before the flags are used.
    const IMAGE_DOS_HEADER* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(hInst);
    if (pDos == NULL || pDos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    const IMAGE_NT_HEADERS* pNt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const BYTE*>(pDos) + pDos->e_lfanew);
    return pNt->Signature == IMAGE_NT_SIGNATURE && (pNt->FileHeader.Characteristics & IMAGE_FILE_DLL) != 0;
}

class CAtlModule
{
public:
    // Static, so that InitLibId can set it from a static function and every module object sees the
    // same library.
    static inline GUID m_libid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

    CAtlModule() throw() : m_nLockCnt(0), m_pTermFuncs(NULL)
    {
        // The first module object of the program is the one objects lock.
        if (_pAtlModule == NULL) _pAtlModule = this;
    }
    virtual ~CAtlModule() throw()
    {
        Term();
        // Only the module that set the pointer clears it; a second module object may go without
        // disturbing the first.
        if (_pAtlModule == this) _pAtlModule = NULL;
    }
    CAtlModule(const CAtlModule&) = delete;
    CAtlModule& operator=(const CAtlModule&) = delete;

    // Runs the termination functions, last added first. They release what the module keeps from
    // COM (cached type information), so they run while COM is still up: when the module's last
    // lock goes, before a program module ends COM, and last in the destructor for what is left.
    void Term() throw()
    {
        // Repeats until the list is found empty, because a termination function may itself add
        // another one.
        for (;;)
        {
            _TermFunc* pList = NULL;
            {
                // The lock covers only the moment in which the list is taken. The functions run
                // outside it, so they can take their time or call back without blocking other
                // threads.
                CComCritSecLock<CComCriticalSection> lock(m_csTerm);
                pList = m_pTermFuncs;
                m_pTermFuncs = NULL;
            }
            if (pList == NULL) break;
            while (pList != NULL)
            {
                _TermFunc* p = pList;
                // The next node is read before this one is deleted.
                pList = p->pNext;
                p->pFunc(p->dw);
                delete p;
            }
        }
    }
    // Adds to the head of the list, which gives the last-in, first-out order of Term. On
    // E_OUTOFMEMORY the function will not be called, so the caller must clean up itself.
    HRESULT AddTermFunc(_ATL_TERMFUNC* pFunc, DWORD_PTR dw) throw()
    {
        // The non-throwing form is used because the method promises not to throw.
        _TermFunc* p = new (std::nothrow) _TermFunc{pFunc, dw, NULL};
        if (p == NULL) return E_OUTOFMEMORY;
        CComCritSecLock<CComCriticalSection> lock(m_csTerm);
        p->pNext = m_pTermFuncs;
        m_pTermFuncs = p;
        return S_OK;
    }

    virtual LONG Lock() throw() { return CComGlobalsThreadModel::Increment(&m_nLockCnt); }
    // With the last lock the module's objects are gone: what it cached from COM goes with them
    // (and is loaded again when an object asks), not at the end of the process after COM ended.
    virtual LONG Unlock() throw()
    {
        // The result of the decrement is kept and tested; reading the counter again could show
        // another thread's change, and two threads might both see 0.
        LONG n = CComGlobalsThreadModel::Decrement(&m_nLockCnt);
        if (n == 0) CAtlModule::Term();
        return n;
    }
    virtual LONG GetLockCount() throw() { return m_nLockCnt; }

    // Replacements every registry script of the module sees besides %MODULE%.
    virtual HRESULT AddCommonRGSReplacements(CRegObject* pRegistrar) throw() = 0;

    // Prepares the %NAME% replacements and runs the registry script in the resource lpszRes. First
    // come the module's common ones, then the caller's list, which ends at a null key, and last
    // the path of the module.
    HRESULT UpdateRegistryFromResource(LPCTSTR lpszRes, BOOL bRegister,
                                       struct _ATL_REGMAP_ENTRY* pMapEntries = NULL) throw()
    {
        CRegObject ro;
        HRESULT hr = AddCommonRGSReplacements(&ro);
        if (FAILED(hr)) return hr;
        for (_ATL_REGMAP_ENTRY* p = pMapEntries; p != NULL && p->szKey != NULL; p++)
            ro.AddReplacement(p->szKey, p->szData);
        WCHAR szModule[MAX_PATH + 2];
        HINSTANCE hInst = _AtlBaseModule.GetModuleInstance();
        DWORD n = GetModuleFileNameW(hInst, szModule, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return E_FAIL;
        // The path without quotes, whatever the module is, for scripts that need the bare file
        // name.
        ro.AddReplacement(L"MODULE_RAW", szModule);
        // A program's path is quoted when it holds a space, so that a command line built
        // from it finds the program.
        if (!_AtlIsDllModule(hInst) && wcschr(szModule, L' ') != NULL)
        {
            // Room for the longest path, two quotes and the NUL. C:\My App\srv.exe becomes "C:\My
            // App\srv.exe"; a library's path stays as it is, since it is loaded as a file and not
            // run as a command.
            WCHAR szQuoted[MAX_PATH + 4];
            szQuoted[0] = L'"';
            lstrcpyW(szQuoted + 1, szModule);
            lstrcatW(szQuoted, L"\"");
            ro.AddReplacement(L"MODULE", szQuoted);
        }
        else
            ro.AddReplacement(L"MODULE", szModule);
        return bRegister ? ro.ResourceRegister(hInst, lpszRes, L"REGISTRY")
                         : ro.ResourceUnregister(hInst, lpszRes, L"REGISTRY");
    }
    HRESULT UpdateRegistryFromResource(UINT nResID, BOOL bRegister,
                                       struct _ATL_REGMAP_ENTRY* pMapEntries = NULL) throw()
    {
        return UpdateRegistryFromResource(MAKEINTRESOURCEW(nResID), bRegister, pMapEntries);
    }
    // This and the form after it do the same as the plain call; the registration code can use any
    // of the three names.
    HRESULT UpdateRegistryFromResourceS(UINT nResID, BOOL bRegister,
                                        struct _ATL_REGMAP_ENTRY* pMapEntries = NULL) throw()
    {
        return UpdateRegistryFromResource(nResID, bRegister, pMapEntries);
    }
    HRESULT UpdateRegistryFromResourceD(UINT nResID, BOOL bRegister,
                                        struct _ATL_REGMAP_ENTRY* pMapEntries = NULL) throw()
    {
        return UpdateRegistryFromResource(nResID, bRegister, pMapEntries);
    }

    // The objects and server locks that keep the module in use; DllCanUnloadNow reads it through
    // GetLockCount.
    LONG m_nLockCnt;

private:
    // One registered function with its argument, allocated by AddTermFunc and deleted by Term
    // after the call.
    struct _TermFunc
    {
        _ATL_TERMFUNC* pFunc;
        DWORD_PTR dw;
        _TermFunc* pNext;
    };
    _TermFunc* m_pTermFuncs;
    CComAutoCriticalSection m_csTerm;
};

// Hides the empty InitLibId of CAtlModuleT, whose constructor then calls this one through the
// derived class.
#define DECLARE_LIBID(libid) \
    static void InitLibId() throw() { ATL::CAtlModule::m_libid = libid; }

// Gives the module class an AppID and the script that registers it, by hiding the defaults of
// CAtlModuleT. The script sees the id as %APPID%. The call goes through _pAtlModule, so a module
// object must exist.
#define DECLARE_REGISTRY_APPID_RESOURCEID(resid, appid)                                     \
    static LPCOLESTR GetAppId() throw() { return OLESTR(appid); }                           \
    static TCHAR* GetAppIdT() throw() { return const_cast<TCHAR*>(_T(appid)); }             \
    static HRESULT WINAPI UpdateRegistryAppId(BOOL bRegister) throw()                       \
    {                                                                                       \
        ATL::_ATL_REGMAP_ENTRY aMapEntries[] = {{OLESTR("APPID"), GetAppId()}, {NULL, NULL}}; \
        return ATL::_pAtlModule->UpdateRegistryFromResource(resid, bRegister, aMapEntries); \
    }

// T is the module class derived from this template. Calls through T pick up what the derived class
// redefines, without virtual functions.
template <class T>
class CAtlModuleT : public CAtlModule
{
public:
    // T itself is not constructed yet at this point, so its InitLibId must be static.
    CAtlModuleT() throw() { T::InitLibId(); }

    // Defaults for a module that declares no library and no AppID; the macros above replace them
    // in T.
    static void InitLibId() throw() {}
    static LPCOLESTR GetAppId() throw() { return L""; }
    static HRESULT WINAPI UpdateRegistryAppId(BOOL /*bRegister*/) throw() { return S_OK; }

    HRESULT RegisterServer(BOOL bRegTypeLib = FALSE, const CLSID* pCLSID = NULL) throw()
    {
        return _AtlComModule.RegisterServer(bRegTypeLib, pCLSID);
    }
    HRESULT UnregisterServer(BOOL bUnRegTypeLib, const CLSID* pCLSID = NULL) throw()
    {
        return _AtlComModule.UnregisterServer(bUnRegTypeLib, pCLSID);
    }
    HRESULT RegisterAppId() throw() { return T::UpdateRegistryAppId(TRUE); }
    HRESULT UnregisterAppId() throw() { return T::UpdateRegistryAppId(FALSE); }

    HRESULT AddCommonRGSReplacements(CRegObject* pRegistrar) throw() override
    {
        // Makes the AppID available to the registry scripts of all classes in the module.
        return pRegistrar->AddReplacement(L"APPID", T::GetAppId());
    }
};

// In-process server: the four exports forward to these members.
template <class T>
class CAtlDllModuleT : public CAtlModuleT<T>
{
public:
    BOOL WINAPI DllMain(DWORD dwReason, LPVOID /*lpReserved*/) throw()
    {
        if (dwReason == DLL_PROCESS_ATTACH)
        {
            if (CAtlBaseModule::m_bInitFailed) return FALSE;
            // Only process attach and detach matter here, so the calls for each new thread are
            // switched off.
            DisableThreadLibraryCalls(_AtlBaseModule.GetModuleInstance());
            // Tells each class that the module has started. This runs while the system's loader
            // lock is held, so an ObjectMain must not load libraries or wait for other threads.
            _AtlForEachObject(NULL, [](_ATL_OBJMAP_ENTRY* p) -> HRESULT {
                if (p->pfnObjectMain) p->pfnObjectMain(true);
                return S_OK;
            });
        }
        else if (dwReason == DLL_PROCESS_DETACH)
        {
            _AtlForEachObject(NULL, [](_ATL_OBJMAP_ENTRY* p) -> HRESULT {
                if (p->pfnObjectMain) p->pfnObjectMain(false);
                return S_OK;
            });
        }
        return TRUE;
    }
    // S_OK when no object, no extra class-object reference and no server lock is left.
    HRESULT DllCanUnloadNow() throw() { return this->GetLockCount() > 0 ? S_FALSE : S_OK; }
    HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) throw()
    {
        // Goes through T so that a derived module can supply its own GetClassObject.
        return static_cast<T*>(this)->GetClassObject(rclsid, riid, ppv);
    }
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) throw()
    {
        return _AtlGetClassObject(NULL, rclsid, riid, ppv);
    }
    // The AppID is registered before the classes; DllUnregisterServer goes the opposite way. Each
    // step runs only if the one before succeeded.
    HRESULT DllRegisterServer(BOOL bRegTypeLib = TRUE) throw()
    {
        T* pT = static_cast<T*>(this);
        HRESULT hr = pT->RegisterAppId();
        if (SUCCEEDED(hr)) hr = pT->RegisterServer(bRegTypeLib);
        return hr;
    }
    HRESULT DllUnregisterServer(BOOL bUnRegTypeLib = TRUE) throw()
    {
        T* pT = static_cast<T*>(this);
        HRESULT hr = pT->UnregisterServer(bUnRegTypeLib);
        if (SUCCEEDED(hr)) hr = pT->UnregisterAppId();
        return hr;
    }
    // The cached class objects go first, while the base part of the module, with its lock count
    // and termination functions, still exists.
    ~CAtlDllModuleT() throw() { _AtlReleaseClassObjects(NULL); }
};

// The exports of an in-process server, forwarded to its module object (the .def file names
// them). DEFINE_DLL_MODULE_EXPORTS gives DllMain, DllCanUnloadNow and DllGetClassObject;
// DEFINE_DLL_REGISTRATION_EXPORTS gives DllRegisterServer and DllUnregisterServer, which
// register the objects and the type library. A server whose registration does more writes
// those two itself.
#define DEFINE_DLL_MODULE_EXPORTS(module)                                      \
    extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID lpReserved) \
    {                                                                          \
        return (module).DllMain(dwReason, lpReserved);                         \
    }                                                                          \
    STDAPI DllCanUnloadNow() { return (module).DllCanUnloadNow(); }            \
    STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)        \
    {                                                                          \
        return (module).DllGetClassObject(rclsid, riid, ppv);                  \
    }

#define DEFINE_DLL_REGISTRATION_EXPORTS(module)                          \
    STDAPI DllRegisterServer() { return (module).DllRegisterServer(); }     \
    STDAPI DllUnregisterServer() { return (module).DllUnregisterServer(); }

// Local server / program module: registration switches on the command line, class objects
// registered for the run of the message loop.
template <class T>
class CAtlExeModuleT : public CAtlModuleT<T>
{
public:
    DWORD m_dwMainThreadID;

    // COM is initialised as part of construction, so it is up before any other method runs. A
    // constructor cannot return the error, so it is left in m_bInitFailed, and WinMain then
    // returns -1.
    CAtlExeModuleT() throw() : m_dwMainThreadID(GetCurrentThreadId()), m_bComInitialized(false)
    {
        HRESULT hr = T::InitializeCom();
        if (FAILED(hr))
            CAtlBaseModule::m_bInitFailed = true;
        else
            m_bComInitialized = true;
    }
    ~CAtlExeModuleT() throw()
    {
        // The order matters: class objects and cached COM data are released first, and COM is shut
        // down last, only if it was started here. The base destructor calls Term again and finds
        // nothing left.
        _AtlReleaseClassObjects(NULL);
        // What the module keeps from COM goes while COM is still up.
        this->CAtlModule::Term();
        if (m_bComInitialized) T::UninitializeCom();
    }

    // Joins the main thread to a single-threaded apartment. A derived module that wants another
    // model defines its own pair, which the constructor and destructor find through T.
    static HRESULT InitializeCom() throw() { return ::CoInitialize(NULL); }
    static void UninitializeCom() throw() { ::CoUninitialize(); }

    int WinMain(int nShowCmd) throw()
    {
        if (CAtlBaseModule::m_bInitFailed) return -1;
        T* pT = static_cast<T*>(this);
        HRESULT hr = S_OK;
        LPCWSTR lpCmdLine = GetCommandLineW();
        // Runs the server unless a registration switch was handled; in that case its result
        // becomes the exit code.
        if (pT->ParseCommandLine(lpCmdLine, &hr) == true) hr = pT->Run(nShowCmd);
        return hr;
    }

    // Handles "RegServer", "UnregServer", "RegServerPerUser" and "UnregServerPerUser" after
    // '/' or '-' (any case). Returns false when one was handled and the program should end
    // with *pnRetCode; true to go on running.
    bool ParseCommandLine(LPCWSTR lpCmdLine, HRESULT* pnRetCode) throw()
    {
        *pnRetCode = S_OK;
        if (lpCmdLine == NULL) return true;
        // The first token is the program itself, whose path may hold '-' or '/'.
        LPCWSTR p = lpCmdLine;
        while (*p == L' ' || *p == L'\t') p++;
        if (*p == L'"')
        {
            p++;
            while (*p && *p != L'"') p++;
            if (*p) p++;
        }
        else
            while (*p && *p != L' ' && *p != L'\t') p++;

        T* pT = static_cast<T*>(this);
        for (; *p; p++)
        {
            // Each '-' or '/' is tried as the start of a switch and anything else is passed over,
            // so unknown switches are ignored.
            if (*p != L'-' && *p != L'/') continue;
            LPCWSTR word = p + 1;
            // The four switches can be tested in any order, because a whole word has to match.
            if (WordCmpI(word, L"UnregServerPerUser"))
            {
                // The per-user mode applies only to the calls in between and is switched off again
                // before returning, also when they fail.
                AtlSetPerUserRegistration(true);
                *pnRetCode = pT->UnregisterAppId();
                if (SUCCEEDED(*pnRetCode)) *pnRetCode = pT->UnregisterServer(TRUE);
                AtlSetPerUserRegistration(false);
                return false;
            }
            if (WordCmpI(word, L"RegServerPerUser"))
            {
                AtlSetPerUserRegistration(true);
                *pnRetCode = pT->RegisterAppId();
                if (SUCCEEDED(*pnRetCode)) *pnRetCode = pT->RegisterServer(TRUE);
                AtlSetPerUserRegistration(false);
                return false;
            }
            if (WordCmpI(word, L"UnregServer"))
            {
                *pnRetCode = pT->UnregisterAppId();
                if (SUCCEEDED(*pnRetCode)) *pnRetCode = pT->UnregisterServer(TRUE);
                return false;
            }
            if (WordCmpI(word, L"RegServer"))
            {
                *pnRetCode = pT->RegisterAppId();
                if (SUCCEEDED(*pnRetCode)) *pnRetCode = pT->RegisterServer(TRUE);
                return false;
            }
        }
        return true;
    }

    HRESULT PreMessageLoop(int /*nShowCmd*/) throw()
    {
        T* pT = static_cast<T*>(this);
        // The classes are registered as suspended, so that no client can create an object before
        // all of them are known to COM.
        HRESULT hr = pT->RegisterClassObjects(CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED);
        // Opens all registered classes to clients at once. A module without classes to serve skips
        // the call and still runs its loop.
        if (SUCCEEDED(hr) && m_nRegistered > 0) hr = ::CoResumeClassObjects();
        return hr;
    }
    HRESULT PostMessageLoop() throw() { return static_cast<T*>(this)->RevokeClassObjects(); }
    void RunMessageLoop() throw()
    {
        MSG msg;
        // GetMessageW returns 0 for WM_QUIT and -1 on an error; testing for more than 0 ends the
        // loop in both cases.
        while (GetMessageW(&msg, NULL, 0, 0) > 0)
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Each step is called through T, so a derived module can replace one of them and keep the
    // others. The loop and the clean-up run only when the preparation succeeded.
    HRESULT Run(int nShowCmd = SW_HIDE) throw()
    {
        T* pT = static_cast<T*>(this);
        HRESULT hr = pT->PreMessageLoop(nShowCmd);
        if (SUCCEEDED(hr))
        {
            pT->RunMessageLoop();
            hr = pT->PostMessageLoop();
        }
        return hr;
    }

    HRESULT RegisterClassObjects(DWORD dwClsContext, DWORD dwFlags) throw()
    {
        return _AtlForEachObject(NULL, [&](_ATL_OBJMAP_ENTRY* p) -> HRESULT {
            HRESULT hr = _AtlRegisterClassObject(p, dwClsContext, dwFlags);
            // Entries with nothing to register return S_FALSE and are not counted; PreMessageLoop
            // uses the count to decide whether to resume.
            if (hr == S_OK) m_nRegistered++;
            return hr;
        });
    }
    HRESULT RevokeClassObjects() throw()
    {
        return _AtlForEachObject(NULL, [&](_ATL_OBJMAP_ENTRY* p) -> HRESULT {
            if (p->dwRegister == 0) return S_OK;
            HRESULT hr = ::CoRevokeClassObject(p->dwRegister);
            // The cookie is cleared whatever the result was, so the same registration is not
            // revoked twice.
            p->dwRegister = 0;
            m_nRegistered--;
            return hr;
        });
    }
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) throw()
    {
        return _AtlGetClassObject(NULL, rclsid, riid, ppv);
    }

private:
    // True when the word at p is pszWord (without case), followed by the end or white space.
    static bool WordCmpI(LPCWSTR p, LPCWSTR pszWord) throw()
    {
        // For the word RegServerPerUser and pszWord RegServer the first 9 characters match, but
        // the next one is P and not an end or blank, so the result is false.
        size_t n = wcslen(pszWord);
        if (_wcsnicmp(p, pszWord, n) != 0) return false;
        WCHAR c = p[n];
        return c == 0 || c == L' ' || c == L'\t';
    }
    // Remembers that this object started COM, so that the destructor balances exactly that call.
    bool m_bComInitialized;
    int m_nRegistered = 0;
};

// Module of the older style: an explicit object map handed to Init, as frameworks built on
// it (the application module of the window layer) expect.
class CComModule : public CAtlModuleT<CComModule>
{
public:
    // Only borrowed: the map has to stay alive until Term. NULL means no explicit map, and the
    // automatic entries are used alone.
    _ATL_OBJMAP_ENTRY* m_pObjMap = NULL;

    // Call this before the module registers or serves its explicit objects. A null library id or
    // instance leaves the present setting alone. Each class in the map is told that the module has
    // started.
    HRESULT Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const GUID* plibid = NULL) throw()
    {
        if (plibid != NULL) m_libid = *plibid;
        if (h != NULL) _AtlBaseModule.m_hInst = h;
        m_pObjMap = p;
        if (p != NULL)
            for (_ATL_OBJMAP_ENTRY* e = p; e->pclsid != NULL; e++)
                if (e->pfnObjectMain) e->pfnObjectMain(true);
        return S_OK;
    }
    // Safe to call more than once (the program's own call and the destructor's).
    void Term() throw()
    {
        // The map is dropped at the end of this block, so a second call does not notify or release
        // the objects again.
        if (m_pObjMap != NULL)
        {
            for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid != NULL; e++)
            {
                if (e->pfnObjectMain) e->pfnObjectMain(false);
                if (e->pCF != NULL)
                {
                    e->pCF->Release();
                    e->pCF = NULL;
                }
            }
            m_pObjMap = NULL;
        }
        // Comes last, so that what the classes cached is released after they were told of the end.
        CAtlModule::Term();
    }
    // Needed besides the base destructor, which would run only the termination functions and leave
    // the object map alone.
    ~CComModule() throw() { Term(); }

    HINSTANCE GetModuleInstance() throw() { return _AtlBaseModule.GetModuleInstance(); }
    HINSTANCE GetResourceInstance() throw() { return _AtlBaseModule.GetResourceInstance(); }
    HINSTANCE GetTypeLibInstance() throw() { return _AtlComModule.GetTypeLibInstance(); }

    // Passes the explicit map along, here and in the methods below, so its entries are searched
    // before the automatic ones.
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) throw()
    {
        return _AtlGetClassObject(m_pObjMap, rclsid, riid, ppv);
    }
    HRESULT RegisterServer(BOOL bRegTypeLib = FALSE, const CLSID* pCLSID = NULL) throw()
    {
        return _AtlComModule.RegisterServer(bRegTypeLib, pCLSID, m_pObjMap);
    }
    HRESULT UnregisterServer(BOOL bUnRegTypeLib, const CLSID* pCLSID = NULL) throw()
    {
        return _AtlComModule.UnregisterServer(bUnRegTypeLib, pCLSID, m_pObjMap);
    }
    // Removes the classes only and leaves the type library registered.
    HRESULT UnregisterServer(const CLSID* pCLSID = NULL) throw()
    {
        return _AtlComModule.UnregisterServer(FALSE, pCLSID, m_pObjMap);
    }
    HRESULT RegisterTypeLib() throw() { return _AtlComModule.RegisterTypeLib(); }
    HRESULT UnRegisterTypeLib() throw() { return _AtlComModule.UnRegisterTypeLib(); }

    // Keeps no count, unlike the program module: a caller that passes REGCLS_SUSPENDED has to
    // resume the classes itself.
    HRESULT RegisterClassObjects(DWORD dwClsContext, DWORD dwFlags) throw()
    {
        return _AtlForEachObject(m_pObjMap, [&](_ATL_OBJMAP_ENTRY* p) -> HRESULT {
            return _AtlRegisterClassObject(p, dwClsContext, dwFlags);
        });
    }
    // Takes back what RegisterClassObjects registered; entries without a cookie are passed over,
    // so calling it twice is harmless.
    HRESULT RevokeClassObjects() throw()
    {
        return _AtlForEachObject(m_pObjMap, [](_ATL_OBJMAP_ENTRY* p) -> HRESULT {
            if (p->dwRegister == 0) return S_OK;
            HRESULT hr = ::CoRevokeClassObject(p->dwRegister);
            p->dwRegister = 0;
            return hr;
        });
    }
};

} // namespace ATL

// Object map of the older style, handed to CComModule::Init.
#define BEGIN_OBJECT_MAP(x) static ATL::_ATL_OBJMAP_ENTRY x[] = {
// The entry with a null class id is what ends every walk over the map, so a map without it would
// be read past its end.
#define END_OBJECT_MAP() {NULL, NULL, NULL, NULL, NULL, 0, NULL, NULL, NULL, NULL}};
// The values follow the member order of _ATL_OBJMAP_ENTRY. The class object and the cookie start
// empty and are filled at run time.
#define OBJECT_ENTRY(clsid, class)                                                             \
    {&clsid, class::UpdateRegistry, class::_ClassFactoryCreatorClass::CreateInstance,          \
     class::_CreatorClass::CreateInstance, NULL, 0, class::GetObjectDescription,               \
     class::GetCategoryMap, class::ObjectMain, NULL},
// For a class that only has a registry script: without a creator function, requests for class
// objects and COM registration pass over it.
#define OBJECT_ENTRY_NON_CREATEABLE(class)                                                     \
    {&CLSID_NULL, class::UpdateRegistry, NULL, NULL, NULL, 0, NULL, class::GetCategoryMap,     \
     class::ObjectMain, NULL},
// As above but with the class's own id, so that registration can be limited to it through pCLSID.
#define OBJECT_ENTRY_NON_CREATEABLE_EX(clsid, class)                                           \
    {&clsid, class::UpdateRegistry, NULL, NULL, NULL, 0, NULL, class::GetCategoryMap,          \
     class::ObjectMain, NULL},

// Adds a class to the module's objects: its class object is served by DllGetClassObject (or
// registered by an EXE module) and its registry script runs on (un)registration. Place it at
// namespace scope of a file that is linked into the module (an object file of a static
// library that nothing else references would be left out by the linker).
#define OBJECT_ENTRY_AUTO(clsid, class)                                                        \
    inline ATL::_ATL_OBJMAP_ENTRY __objMap_##class = {                                         \
        &clsid, class::UpdateRegistry, class::_ClassFactoryCreatorClass::CreateInstance,       \
        class::_CreatorClass::CreateInstance, NULL, 0, class::GetObjectDescription,            \
        class::GetCategoryMap, class::ObjectMain, NULL};                                       \
    inline ATL::_AtlAutoObjMapRegistrar __objMapReg_##class{&__objMap_##class};

// The automatic form for a class that clients cannot create. Both variables are inline, so a
// header that several files include still yields one entry, linked once.
#define OBJECT_ENTRY_NON_CREATEABLE_EX_AUTO(clsid, class)                                      \
    inline ATL::_ATL_OBJMAP_ENTRY __objMap_##class = {                                         \
        &clsid, class::UpdateRegistry, NULL, NULL, NULL, 0, NULL, class::GetCategoryMap,       \
        class::ObjectMain, NULL};                                                              \
    inline ATL::_AtlAutoObjMapRegistrar __objMapReg_##class{&__objMap_##class};

#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif
