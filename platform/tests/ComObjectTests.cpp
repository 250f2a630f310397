// COM objects built from the layer: identity and reference counts through every entry kind
// of an interface map, aggregation, construction failures, class factories and the module's
// lock count.
#include "ComTestModule.h"
#include <shlobj.h>
#include <docobj.h>
#include <gtest/gtest.h>

#include <thread>

namespace
{

// {8C5B30E4-4F0C-4B49-9D59-6B8C2F7A1D01}
const IID IID_IPersistAlias = {0x8c5b30e4, 0x4f0c, 0x4b49, {0x9d, 0x59, 0x6b, 0x8c, 0x2f, 0x7a, 0x1d, 0x01}};
// {8C5B30E4-4F0C-4B49-9D59-6B8C2F7A1D02}
const CLSID CLSID_Marker = {0x8c5b30e4, 0x4f0c, 0x4b49, {0x9d, 0x59, 0x6b, 0x8c, 0x2f, 0x7a, 0x1d, 0x02}};
// {8C5B30E4-4F0C-4B49-9D59-6B8C2F7A1D03}
const CLSID CLSID_ExeObject = {0x8c5b30e4, 0x4f0c, 0x4b49, {0x9d, 0x59, 0x6b, 0x8c, 0x2f, 0x7a, 0x1d, 0x03}};
// Only compared, never used as a window: getting this value back shows that the call reached
// GetWindow.
const HWND kMagicWindow = (HWND)0x1234;

// Counts destroyed CMultiObject instances. Other tests create them too, so a test that reads the
// counter resets it first.
int g_released = 0;

// The methods return results that differ by interface (the magic window, S_FALSE, the marker class
// ID), so a call that lands in the wrong vtable shows up as a wrong answer.
class ATL_NO_VTABLE CMultiObject : public CComObjectRootEx<CComSingleThreadModel>,
                                   public IDockingWindow,
                                   public IPersist,
                                   public IObjectWithSiteImpl<CMultiObject>
{
public:
    // IOleWindow is answered with the IDockingWindow pointer, which derives from it, and the alias
    // IID with the plain IPersist pointer. The NOINTERFACE entry refuses IOleCommandTarget
    // outright, while IStream is refused because no entry matches.
    BEGIN_COM_MAP(CMultiObject)
        COM_INTERFACE_ENTRY(IDockingWindow)
        COM_INTERFACE_ENTRY2(IOleWindow, IDockingWindow)
        COM_INTERFACE_ENTRY(IPersist)
        COM_INTERFACE_ENTRY_IID(IID_IPersistAlias, IPersist)
        COM_INTERFACE_ENTRY(IObjectWithSite)
        COM_INTERFACE_ENTRY_NOINTERFACE(IOleCommandTarget)
    END_COM_MAP()

    void FinalRelease() { g_released++; }

    STDMETHOD(GetWindow)(HWND* phwnd) override
    {
        *phwnd = kMagicWindow;
        return S_OK;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(ShowDW)(BOOL) override { return S_FALSE; }
    STDMETHOD(CloseDW)(DWORD) override { return S_FALSE; }
    STDMETHOD(ResizeBorderDW)(LPCRECT, IUnknown*, BOOL) override { return S_FALSE; }
    STDMETHOD(GetClassID)(CLSID* pClassID) override
    {
        *pClassID = CLSID_Marker;
        return S_OK;
    }
};

// Calls a method that only the right vtable answers as expected.
void ExpectWorkingInterface(REFIID iid, IUnknown* p)
{
    // IDockingWindow takes this branch and the next one: it inherits GetWindow and adds ShowDW, so
    // both parts of its vtable are tried.
    if (IsEqualGUID(iid, IID_IOleWindow) || IsEqualGUID(iid, IID_IDockingWindow))
    {
        HWND h = NULL;
        EXPECT_EQ(S_OK, static_cast<IOleWindow*>(p)->GetWindow(&h));
        EXPECT_EQ(kMagicWindow, h);
    }
    if (IsEqualGUID(iid, IID_IDockingWindow))
    {
        EXPECT_EQ(S_FALSE, static_cast<IDockingWindow*>(p)->ShowDW(TRUE));
    }
    if (IsEqualGUID(iid, IID_IPersist) || IsEqualGUID(iid, IID_IPersistAlias))
    {
        CLSID clsid = GUID_NULL;
        // This cast from IUnknown does not look up the interface again. It trusts that p already
        // points at the right part of the object, which is the very thing being tested.
        EXPECT_EQ(S_OK, static_cast<IPersist*>(p)->GetClassID(&clsid));
        EXPECT_TRUE(IsEqualGUID(CLSID_Marker, clsid));
    }
    if (IsEqualGUID(iid, IID_IObjectWithSite))
    {
        IUnknown* site = NULL;
        // The object has not been given a site, so GetSite must fail with E_FAIL and leave the
        // output null.
        EXPECT_EQ(E_FAIL, static_cast<IObjectWithSite*>(p)->GetSite(IID_IUnknown, (void**)&site));
        EXPECT_EQ(nullptr, site);
    }
}

TEST(ComObjectTest, EveryMapInterfaceSharesOneIdentityAndOneReferenceCount)
{
    const IID* iids[] = {&IID_IUnknown, &IID_IDockingWindow, &IID_IOleWindow, &IID_IPersist,
                         &IID_IPersistAlias, &IID_IObjectWithSite};
    const int n = sizeof(iids) / sizeof(iids[0]);
    g_released = 0;
    // The module may already be locked by something else, so the test compares against this
    // starting value and not against zero.
    LONG locksBefore = _pAtlModule->GetLockCount();
    CComObject<CMultiObject>* pObject = NULL;
    ASSERT_EQ(S_OK, CComObject<CMultiObject>::CreateInstance(&pObject));
    // A new object has no references yet, but it already locks the module. The first
    // QueryInterface below brings the count to 1.
    EXPECT_EQ(0, pObject->m_dwRef);
    EXPECT_EQ(locksBefore + 1, _pAtlModule->GetLockCount());

    IUnknown* held[n] = {};
    for (int i = 0; i < n; i++)
    {
        // These references are kept, one for each interface, so after index i the count is i + 1,
        // ending at 6.
        ASSERT_EQ(S_OK, pObject->QueryInterface(*iids[i], (void**)&held[i]));
        EXPECT_EQ(i + 1, pObject->m_dwRef);
    }
    IUnknown* identity = held[0];
    for (int i = 0; i < n; i++)
    {
        // Each of the 6 held interfaces is asked for all 6, giving 36 pairs. COM requires that the
        // answer not depend on the interface one starts from.
        for (int j = 0; j < n; j++)
        {
            IUnknown* p = NULL;
            ASSERT_EQ(S_OK, held[i]->QueryInterface(*iids[j], (void**)&p)) << i << "->" << j;
            ExpectWorkingInterface(*iids[j], p);
            IUnknown* unk = NULL;
            ASSERT_EQ(S_OK, p->QueryInterface(IID_IUnknown, (void**)&unk));
            EXPECT_EQ(identity, unk);
            // Release returns what is left: 6 held references plus p make 7, and after p goes 6
            // remain.
            EXPECT_EQ((ULONG)n + 1, unk->Release());
            EXPECT_EQ((ULONG)n, p->Release());
        }
        // Starting from a non-null value proves that a failed query writes null itself and does
        // not just leave the output alone.
        IUnknown* none = (IUnknown*)1;
        EXPECT_EQ(E_NOINTERFACE, held[i]->QueryInterface(IID_IOleCommandTarget, (void**)&none));
        EXPECT_EQ(nullptr, none);
        none = (IUnknown*)1;
        EXPECT_EQ(E_NOINTERFACE, held[i]->QueryInterface(IID_IStream, (void**)&none));
        EXPECT_EQ(nullptr, none);
        EXPECT_EQ(E_POINTER, held[i]->QueryInterface(IID_IPersist, NULL));
    }
    EXPECT_EQ(n, pObject->m_dwRef);
    // Release returns the new count, so the values run from 5 down to 0. The last one destroys the
    // object, which runs FinalRelease once and gives back its module lock.
    for (int i = n - 1; i >= 0; i--) EXPECT_EQ((ULONG)i, held[i]->Release());
    EXPECT_EQ(1, g_released);
    EXPECT_EQ(locksBefore, _pAtlModule->GetLockCount());
}

TEST(ComObjectTest, ObjectWithSiteHoldsOneSiteReferenceUntilTheSiteIsCleared)
{
    CComObject<CMultiObject>* pObject = NULL;
    ASSERT_EQ(S_OK, CComObject<CMultiObject>::CreateInstance(&pObject));
    CComPtr<IObjectWithSite> withSite;
    ASSERT_EQ(S_OK, pObject->QueryInterface(IID_IObjectWithSite, (void**)&withSite));
    CComObject<CMultiObject>* pSite = NULL;
    ASSERT_EQ(S_OK, CComObject<CMultiObject>::CreateInstance(&pSite));
    // GetUnknown does not add a reference but the smart pointer does, so the site object's count
    // is 1.
    CComPtr<IUnknown> site(pSite->GetUnknown());
    EXPECT_EQ(1, pSite->m_dwRef);

    EXPECT_EQ(S_OK, withSite->SetSite(site));
    EXPECT_EQ(2, pSite->m_dwRef);
    CComPtr<IOleWindow> window;
    ASSERT_EQ(S_OK, withSite->GetSite(IID_IOleWindow, (void**)&window));
    EXPECT_TRUE(window.IsEqualObject(site));
    // window is a reference to the site object itself. It has to go before the count is read
    // again, or clearing the site would leave 2 and not 1.
    window.Release();
    CComPtr<IUnknown> none;
    // GetSite passes the query on to the stored site, so this error is the site's own answer.
    EXPECT_EQ(E_NOINTERFACE, withSite->GetSite(IID_IStream, (void**)&none));
    EXPECT_EQ(E_POINTER, withSite->GetSite(IID_IUnknown, NULL));
    // Setting NULL is how a site is cleared: the stored reference is released, and GetSite answers
    // E_FAIL again as if no site had been set.
    EXPECT_EQ(S_OK, withSite->SetSite(NULL));
    EXPECT_EQ(1, pSite->m_dwRef);
    EXPECT_EQ(E_FAIL, withSite->GetSite(IID_IUnknown, (void**)&none));
}

// Parts of an aggregate: the inner object answers IPersist for the outer one.
int g_innerReleased = 0;
int g_outerReleased = 0;

// CComCoClass supplies the default creators, which build a plain object without an outer one and
// an aggregate when an outer is given. The tests use both ways, directly and through the class
// factory.
class ATL_NO_VTABLE CInner : public CComObjectRootEx<CComSingleThreadModel>,
                             public CComCoClass<CInner>,
                             public IPersist
{
public:
    DECLARE_NO_REGISTRY()
    BEGIN_COM_MAP(CInner)
        COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
    void FinalRelease() { g_innerReleased++; }
    STDMETHOD(GetClassID)(CLSID* pClassID) override
    {
        *pClassID = CLSID_Marker;
        return S_OK;
    }
};

// Implements IOleWindow itself and forwards requests for IPersist to m_spInner. To a client the
// two objects must look like one.
class ATL_NO_VTABLE COuter : public CComObjectRootEx<CComSingleThreadModel>, public IOleWindow
{
public:
    // Provides GetControllingUnknown, which yields the outermost object's IUnknown even if this
    // object is itself aggregated. The protection declared next keeps the count above zero while
    // the inner object is being built.
    DECLARE_GET_CONTROLLING_UNKNOWN()
    DECLARE_PROTECT_FINAL_CONSTRUCT()
    BEGIN_COM_MAP(COuter)
        COM_INTERFACE_ENTRY(IOleWindow)
        COM_INTERFACE_ENTRY_AGGREGATE(IID_IPersist, m_spInner.p)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        // An aggregate has to be created with IID_IUnknown, which returns the inner object's own,
        // non-delegating IUnknown. Holding that one does not add to the outer object's count, so
        // the two objects do not keep each other alive. A failure here makes the creation of the
        // outer object fail too.
        return CInner::_CreatorClass::CreateInstance(GetControllingUnknown(), IID_IUnknown, (void**)&m_spInner);
    }
    void FinalRelease()
    {
        // Dropping the last reference destroys the inner object here, while the outer one it
        // points back to still exists.
        m_spInner.Release();
        g_outerReleased++;
    }
    STDMETHOD(GetWindow)(HWND* phwnd) override
    {
        *phwnd = kMagicWindow;
        return S_OK;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }

    CComPtr<IUnknown> m_spInner;
};

TEST(ComObjectTest, AggregatedObjectDelegatesIdentityAndCountsToTheOuterObject)
{
    g_innerReleased = g_outerReleased = 0;
    LONG locksBefore = _pAtlModule->GetLockCount();
    CComObject<COuter>* pOuter = NULL;
    ASSERT_EQ(S_OK, CComObject<COuter>::CreateInstance(&pOuter));
    // Outer object and inner aggregate each lock the module.
    EXPECT_EQ(locksBefore + 2, _pAtlModule->GetLockCount());
    CComPtr<IUnknown> outer;
    ASSERT_EQ(S_OK, pOuter->QueryInterface(IID_IUnknown, (void**)&outer));
    EXPECT_EQ(1, pOuter->m_dwRef);

    CComPtr<IPersist> persist;
    ASSERT_EQ(S_OK, outer->QueryInterface(IID_IPersist, (void**)&persist));
    EXPECT_EQ(2, pOuter->m_dwRef);  // the inner interface counts on the outer object
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualGUID(CLSID_Marker, clsid));

    CComPtr<IUnknown> identity;
    // persist comes from the inner object but delegates to the outer one, so its IUnknown is the
    // outer identity. IOleWindow, which the inner class does not implement, can be reached the
    // same way.
    ASSERT_EQ(S_OK, persist->QueryInterface(IID_IUnknown, (void**)&identity));
    EXPECT_EQ(outer.p, identity.p);
    CComPtr<IOleWindow> window;
    ASSERT_EQ(S_OK, persist->QueryInterface(IID_IOleWindow, (void**)&window));
    HWND h = NULL;
    EXPECT_EQ(S_OK, window->GetWindow(&h));
    EXPECT_EQ(kMagicWindow, h);
    // outer, persist, identity and window make 4. m_spInner is not among them, because it counts
    // on the inner object.
    EXPECT_EQ(4, pOuter->m_dwRef);

    // The inner object's own IUnknown is its identity for the outer object only.
    CComPtr<IUnknown> inner;
    ASSERT_EQ(S_OK, pOuter->m_spInner->QueryInterface(IID_IUnknown, (void**)&inner));
    EXPECT_EQ(pOuter->m_spInner.p, inner.p);
    EXPECT_NE(outer.p, inner.p);
    // This reference belongs to the inner object alone. Kept any longer, it would hold the inner
    // object alive after the outer one is gone, and the release and lock checks below would fail.
    inner.Release();

    window.Release();
    identity.Release();
    persist.Release();
    EXPECT_EQ(0, g_outerReleased);
    // The last outer reference sets off the whole chain: FinalRelease of the outer object frees
    // the inner one, and both module locks are returned.
    outer.Release();
    EXPECT_EQ(1, g_outerReleased);
    EXPECT_EQ(1, g_innerReleased);
    EXPECT_EQ(locksBefore, _pAtlModule->GetLockCount());
}

class ATL_NO_VTABLE CPolyInner : public CComObjectRootEx<CComSingleThreadModel>, public IPersist
{
public:
    // One object class serves both cases: without an outer object, the inner part delegates to the
    // IUnknown of the object that contains it.
    DECLARE_POLY_AGGREGATABLE(CPolyInner)
    BEGIN_COM_MAP(CPolyInner)
        COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
    void FinalRelease() { g_innerReleased++; }
    STDMETHOD(GetClassID)(CLSID* pClassID) override
    {
        *pClassID = CLSID_Marker;
        return S_OK;
    }
};

TEST(ComObjectTest, PolymorphicObjectWithoutOuterIsItsOwnIdentity)
{
    // The counter is shared with the aggregation test, so it starts again from zero here.
    g_innerReleased = 0;
    CComPtr<IUnknown> unk;
    ASSERT_EQ(S_OK, CPolyInner::_CreatorClass::CreateInstance(NULL, IID_IUnknown, (void**)&unk));
    CComPtr<IPersist> persist;
    ASSERT_EQ(S_OK, unk->QueryInterface(IID_IPersist, (void**)&persist));
    CComPtr<IUnknown> back;
    ASSERT_EQ(S_OK, persist->QueryInterface(IID_IUnknown, (void**)&back));
    EXPECT_EQ(unk.p, back.p);
    back.Release();
    persist.Release();
    // Once back and persist are gone this is the last reference, so FinalRelease must run now, and
    // just once.
    unk.Release();
    EXPECT_EQ(1, g_innerReleased);
}

// A base with its own interface map, chained into the derived class's map.
template <class T>
class CPersistPart : public IPersist
{
public:
    // This map's offsets are relative to CPersistPart, not to the class that inherits it. The
    // class has no reference count of its own and depends on the derived object for AddRef,
    // Release and QueryInterface.
    BEGIN_COM_MAP(CPersistPart)
        COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
    STDMETHOD(GetClassID)(CLSID* pClassID) override
    {
        *pClassID = CLSID_Marker;
        return S_OK;
    }
};

// IOleWindow is placed before CPersistPart in the base list, so the chained part does not start
// where the interfaces do. The chain entry has to add that distance to the offsets of the base's
// map.
class ATL_NO_VTABLE CChained : public CComObjectRootEx<CComSingleThreadModel>,
                               public IOleWindow,
                               public CPersistPart<CChained>
{
public:
    BEGIN_COM_MAP(CChained)
        COM_INTERFACE_ENTRY(IOleWindow)
        COM_INTERFACE_ENTRY_CHAIN(CPersistPart<CChained>)
    END_COM_MAP()
    STDMETHOD(GetWindow)(HWND* phwnd) override
    {
        *phwnd = kMagicWindow;
        return S_OK;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
};

TEST(ComObjectTest, ChainedBaseMapAnswersThroughTheDerivedObject)
{
    CComObject<CChained>* p = NULL;
    ASSERT_EQ(S_OK, CComObject<CChained>::CreateInstance(&p));
    CComPtr<IOleWindow> window;
    ASSERT_EQ(S_OK, p->QueryInterface(IID_IOleWindow, (void**)&window));
    CComPtr<IPersist> persist;
    ASSERT_EQ(S_OK, window->QueryInterface(IID_IPersist, (void**)&persist));
    // With the wrong offset the query could still succeed but return a pointer into another part
    // of the object, so the address itself is compared.
    EXPECT_EQ(static_cast<IPersist*>(p), persist.p);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualGUID(CLSID_Marker, clsid));
    CComPtr<IUnknown> a, b;
    window->QueryInterface(IID_IUnknown, (void**)&a);
    persist->QueryInterface(IID_IUnknown, (void**)&b);
    EXPECT_EQ(a.p, b.p);
    // window, persist, a and b hold one reference each; p holds none.
    EXPECT_EQ(4, p->m_dwRef);
}

// Construction: a failing FinalConstruct, and one that hands itself around while it runs.
int g_failingReleased = 0;

// FinalConstruct fails every time, so no instance ever reaches a caller. FinalRelease still
// counts, which shows whether the half-built object was cleaned up.
class ATL_NO_VTABLE CFailing : public CComObjectRootEx<CComSingleThreadModel>,
                               public CComCoClass<CFailing>,
                               public IPersist
{
public:
    DECLARE_NO_REGISTRY()
    BEGIN_COM_MAP(CFailing)
        COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
    HRESULT FinalConstruct() { return E_ACCESSDENIED; }
    void FinalRelease() { g_failingReleased++; }
    STDMETHOD(GetClassID)(CLSID*) override { return E_NOTIMPL; }
};

class ATL_NO_VTABLE CSelfUsing : public CComObjectRootEx<CComMultiThreadModel>,
                                 public CComCoClass<CSelfUsing>,
                                 public IPersist
{
public:
    DECLARE_NO_REGISTRY()
    DECLARE_PROTECT_FINAL_CONSTRUCT()
    BEGIN_COM_MAP(CSelfUsing)
        COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
    // Takes and drops a reference to itself: without protection the count would reach zero
    // here and delete the object under construction.
    HRESULT FinalConstruct()
    {
        // self is released on return, after the query's result has been taken. With the protection
        // the count goes 1, 2, 1 and does not touch zero.
        CComPtr<IPersist> self;
        return QueryInterface(IID_IPersist, (void**)&self);
    }
    STDMETHOD(GetClassID)(CLSID* pClassID) override
    {
        *pClassID = CLSID_Marker;
        return S_OK;
    }
};

TEST(ComObjectTest, FailedFinalConstructReturnsItsErrorAndLeavesNothingBehind)
{
    g_failingReleased = 0;
    LONG locksBefore = _pAtlModule->GetLockCount();
    CComObject<CFailing>* p = (CComObject<CFailing>*)1;
    EXPECT_EQ(E_ACCESSDENIED, CComObject<CFailing>::CreateInstance(&p));
    EXPECT_EQ(nullptr, p);
    IPersist* persist = (IPersist*)1;
    // The first attempt went through CComObject, this one through the creator that CComCoClass
    // supplies. Both must pass on the error from FinalConstruct and set the output to null.
    EXPECT_EQ(E_ACCESSDENIED, CFailing::CreateInstance(&persist));
    EXPECT_EQ(nullptr, persist);
    // One for each attempt: FinalRelease runs even though FinalConstruct failed, so a class must
    // be able to clean up members that were not set.
    EXPECT_EQ(2, g_failingReleased);
    EXPECT_EQ(locksBefore, _pAtlModule->GetLockCount());
}

TEST(ComObjectTest, ProtectedFinalConstructSurvivesReferencesToItself)
{
    CComPtr<IPersist> persist;
    ASSERT_EQ(S_OK, CSelfUsing::CreateInstance(&persist));
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualGUID(CLSID_Marker, clsid));
}

TEST(ComObjectTest, ClassFactoryAggregationRulesAndServerLocks)
{
    LONG locksBefore = _pAtlModule->GetLockCount();
    CComPtr<IClassFactory> factory;
    // The class factory's creator takes, in the place of an outer object, the address of the
    // function that creates the instances. The factory calls it for every CreateInstance.
    ASSERT_EQ(S_OK, CInner::_ClassFactoryCreatorClass::CreateInstance((void*)CInner::_CreatorClass::CreateInstance,
                                                                      IID_IClassFactory, (void**)&factory));
    // One reference: a cached class object does not lock the module for its first holder.
    EXPECT_EQ(locksBefore, _pAtlModule->GetLockCount());
    // A plain pointer, so AddRef and Release can be called by hand: going from 1 to 2 locks the
    // module, and going back to 1 unlocks it.
    IClassFactory* second = factory;
    second->AddRef();
    EXPECT_EQ(locksBefore + 1, _pAtlModule->GetLockCount());
    second->Release();
    EXPECT_EQ(locksBefore, _pAtlModule->GetLockCount());

    // LockServer calls must come in pairs, because each TRUE adds a module lock that stays until a
    // matching FALSE.
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(locksBefore + 1, _pAtlModule->GetLockCount());
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(locksBefore, _pAtlModule->GetLockCount());

    CComObject<COuter>* pOuter = NULL;
    ASSERT_EQ(S_OK, CComObject<COuter>::CreateInstance(&pOuter));
    CComPtr<IUnknown> outer(pOuter->GetUnknown());
    IUnknown* p = (IUnknown*)1;
    // With an outer object the first interface must be IUnknown, since the outer needs the inner
    // object's own identity to control it. Any other IID is refused, and the output is set to
    // null.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer, IID_IPersist, (void**)&p));
    EXPECT_EQ(nullptr, p);
    // The same outer object is accepted with IID_IUnknown. p is then the inner object's own
    // reference, so releasing it destroys the inner object and leaves outer alone.
    ASSERT_EQ(S_OK, factory->CreateInstance(outer, IID_IUnknown, (void**)&p));
    p->Release();
    ASSERT_EQ(S_OK, factory->CreateInstance(NULL, IID_IPersist, (void**)&p));
    p->Release();
    EXPECT_EQ(E_POINTER, factory->CreateInstance(NULL, IID_IPersist, NULL));
}

TEST(ComObjectTest, NotAggregatableClassRefusesAnOuterObject)
{
    CComObject<COuter>* pOuter = NULL;
    ASSERT_EQ(S_OK, CComObject<COuter>::CreateInstance(&pOuter));
    CComPtr<IUnknown> outer(pOuter->GetUnknown());
    IUnknown* p = (IUnknown*)1;
    // CComCreator2 uses the first creator when there is no outer object and the second when there
    // is one. The second builds nothing and just returns its error code.
    typedef CComCreator2<CComCreator<CComObject<CMultiObject>>, CComFailCreator<CLASS_E_NOAGGREGATION>> Creator;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, Creator::CreateInstance(outer, IID_IUnknown, (void**)&p));
    EXPECT_EQ(nullptr, p);
}

// A class the program's module registers as a class object while it runs.
class ATL_NO_VTABLE CExeObject : public CComObjectRootEx<CComSingleThreadModel>,
                                 public CComCoClass<CExeObject, &CLSID_ExeObject>,
                                 public IPersist
{
public:
    DECLARE_NO_REGISTRY()
    BEGIN_COM_MAP(CExeObject)
        COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
    STDMETHOD(GetClassID)(CLSID* pClassID) override
    {
        *pClassID = CLSID_ExeObject;
        return S_OK;
    }
};

} // namespace

// Adds the class to the module's object map at link time, so RegisterClassObjects finds it without
// being told about it.
OBJECT_ENTRY_AUTO(CLSID_ExeObject, CExeObject)

namespace
{

TEST(ComObjectTest, ProgramModuleRegistersAndRevokesItsClassObjects)
{
    CComPtr<IClassFactory> factory;
    // Fails because the class has neither a registry entry nor a registered class object yet. This
    // shows that the later success comes from RegisterClassObjects.
    EXPECT_TRUE(FAILED(CoGetClassObject(CLSID_ExeObject, CLSCTX_INPROC_SERVER, NULL, IID_IClassFactory, (void**)&factory)));
    // factory must be empty before its address is passed again, because operator& of CComPtr
    // expects a null pointer and would otherwise lose a reference.
    factory.Release();
    LONG locksBefore = _pAtlModule->GetLockCount();
    // CLSCTX_INPROC_SERVER makes the class object visible inside this process, which is where
    // CoGetClassObject looks for it below.
    ASSERT_EQ(S_OK, _AtlModule.RegisterClassObjects(CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE));
    // A registered class object alone keeps nothing locked.
    EXPECT_EQ(locksBefore, _pAtlModule->GetLockCount());
    ASSERT_EQ(S_OK, CoGetClassObject(CLSID_ExeObject, CLSCTX_INPROC_SERVER, NULL, IID_IClassFactory, (void**)&factory));
    CComPtr<IPersist> persist;
    ASSERT_EQ(S_OK, factory->CreateInstance(NULL, IID_IPersist, (void**)&persist));
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualGUID(CLSID_ExeObject, clsid));
    // The instance and the factory are both released before the lock count is compared and before
    // the class object is revoked.
    persist.Release();
    factory.Release();
    EXPECT_EQ(locksBefore, _pAtlModule->GetLockCount());
    ASSERT_EQ(S_OK, _AtlModule.RevokeClassObjects());
    EXPECT_TRUE(FAILED(CoGetClassObject(CLSID_ExeObject, CLSCTX_INPROC_SERVER, NULL, IID_IClassFactory, (void**)&factory)));
}

// The program module's command-line switches, with registration itself recorded.
class CSwitchProbeModule : public CAtlExeModuleT<CSwitchProbeModule>
{
public:
    // The base template calls these through the derived class given as its parameter, so they
    // replace the real registration without being virtual. Nothing is written to the registry;
    // calls records what ran and in which order.
    HRESULT RegisterAppId() { calls += L"regapp;"; return S_OK; }
    HRESULT UnregisterAppId() { calls += L"unregapp;"; return S_OK; }
    HRESULT RegisterServer(BOOL bRegTypeLib)
    {
        calls += bRegTypeLib ? L"reg+tlb" : L"reg";
        calls += PerUser() ? L"(user);" : L";";
        // S_FALSE is a success code that differs from S_OK, so the test can tell that the result
        // of this call was handed on.
        return S_FALSE;
    }
    HRESULT UnregisterServer(BOOL bUnRegTypeLib)
    {
        calls += bUnRegTypeLib ? L"unreg+tlb" : L"unreg";
        calls += PerUser() ? L"(user);" : L";";
        return S_FALSE;
    }
    static bool PerUser()
    {
        // The per-user setting belongs to the process, not to the module object. Reading it during
        // the call shows whether the switch set it before registration started.
        bool b = false;
        AtlGetPerUserRegistration(&b);
        return b;
    }
    std::wstring calls;
};

TEST(ComObjectTest, ProgramModuleHandlesRegistrationSwitches)
{
    // goOn is the expected result of ParseCommandLine: true lets the program start normally, false
    // means that a switch was handled and the program should end. calls is the expected record.
    struct Case
    {
        const wchar_t* commandLine;
        bool goOn;
        const wchar_t* calls;
    };
    // Switches start with a slash or a dash, ignore case and must match as a whole word, so
    // RegServerX is no switch. Dashes and slashes inside the program's path must not count either,
    // as in the first row and in the folder named -RegServer.
    const Case cases[] = {
        {L"\"C:\\a-b\\/prog.exe\" /RegServer", false, L"regapp;reg+tlb;"},
        {L"prog.exe -regserver", false, L"regapp;reg+tlb;"},
        {L"prog.exe /UnregServer", false, L"unregapp;unreg+tlb;"},
        {L"prog.exe /RegServerPerUser", false, L"regapp;reg+tlb(user);"},
        {L"prog.exe -UNREGSERVERPERUSER", false, L"unregapp;unreg+tlb(user);"},
        {L"prog.exe /background", true, L""},
        {L"prog.exe /RegServerX", true, L""},
        {L"C:\\-RegServer\\prog.exe", true, L""},
        {L"prog.exe", true, L""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::string(c.commandLine, c.commandLine + wcslen(c.commandLine)));
        // A new probe for each row, so that calls starts out empty.
        CSwitchProbeModule probe;
        HRESULT hr = E_FAIL;
        EXPECT_EQ(c.goOn, probe.ParseCommandLine(c.commandLine, &hr));
        // hr starts as E_FAIL, so the check also proves that it was written: S_OK when the program
        // goes on, S_FALSE from the recorded registration otherwise.
        EXPECT_EQ(c.goOn ? S_OK : S_FALSE, hr);
        EXPECT_EQ(std::wstring(c.calls), probe.calls);
        // The per-user switch must not outlast its own command line, or registrations made later
        // in the same process would become per-user as well.
        EXPECT_FALSE(CSwitchProbeModule::PerUser());
    }
    // Only the first module object is the one objects lock.
    EXPECT_EQ(static_cast<CAtlModule*>(&_AtlModule), _pAtlModule);
}

// Two flags, so that a function that did not run can be told apart from one that ran too late. The
// worker thread writes them, and the test reads them after the join.
struct ComStateAtTerm
{
    bool ran = false;
    bool comUp = false;
};

// A term function that notes whether COM was still up on its thread when it ran.
void __stdcall NoteComStateAtTerm(DWORD_PTR dw)
{
    ComStateAtTerm* state = reinterpret_cast<ComStateAtTerm*>(dw);
    state->ran = true;
    // CoInitialize answers S_FALSE if COM is already running on this thread in the same mode, and
    // S_OK if this very call started it. Both count as success and need a matching CoUninitialize.
    const HRESULT hr = CoInitialize(NULL);
    state->comUp = hr == S_FALSE;
    if (SUCCEEDED(hr)) CoUninitialize();
}

// A program module starts COM on its thread and ends it in its destructor; its term functions,
// which release what it keeps from COM (cached type information), run before that, never after.
TEST(ComObjectTest, ProgramModuleRunsItsTermFunctionsBeforeItEndsCom)
{
    ComStateAtTerm state;
    // COM is started per thread, and the test's own thread may already have it running, which
    // would hide a wrong order. On a new thread, COM is up only if the module started it.
    std::thread thread([&state] {
        CSwitchProbeModule module;
        // The state's address travels as the function's DWORD_PTR argument. The module is
        // destroyed when the lambda ends, which runs the function, so state must outlive the
        // thread.
        module.AddTermFunc(NoteComStateAtTerm, reinterpret_cast<DWORD_PTR>(&state));
    });
    thread.join();
    EXPECT_TRUE(state.ran);
    EXPECT_TRUE(state.comUp) << "the term functions ran after the module had ended COM";
}

} // namespace
