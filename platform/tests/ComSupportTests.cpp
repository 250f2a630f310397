// Compiler COM support: _bstr_t and _variant_t conversions, _com_ptr_t's queries, _com_error, and
// the MSXML smart pointers' throwing calls on the system's own parser.
#include "ComTestModule.h"
#include "TempFolder.h"
#include <comdef.h>
#include <msxmlptr.h>
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

namespace
{

// A null string becomes "(null)", which keeps it apart from an empty one in expectations and
// traces. The length comes from the BSTR, so NULs inside the text survive.
std::wstring Wide(const _bstr_t& s)
{
    const wchar_t* p = s;
    return p ? std::wstring(p, s.length()) : std::wstring(L"(null)");
}

// The HRESULT that a call raises as _com_error, or S_OK when it raises nothing.
HRESULT RaisedBy(const std::function<void()>& call)
{
    // Only _com_error is turned into a return value; an exception of another type passes through
    // to the caller.
    try
    {
        call();
    }
    catch (const _com_error& e)
    {
        return e.Error();
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// _bstr_t

TEST(BstrTest, ConversionTable)
{
    // The explicit length of 3 keeps the NUL as a character; SysAllocString would stop at it and
    // give just "a".
    BSTR embedded = SysAllocStringLen(L"a\0b", 3);
    struct Row
    {
        const char* what;
        _bstr_t value;
        const wchar_t* wide;  // NULL: no string
        const char* narrow;
        unsigned int length;
        bool isNull;
    };
    const Row rows[] = {
        { "null wide", _bstr_t(static_cast<const wchar_t*>(NULL)), NULL, NULL, 0, true },
        { "null narrow", _bstr_t(static_cast<const char*>(NULL)), NULL, NULL, 0, true },
        { "default", _bstr_t(), NULL, NULL, 0, true },
        { "empty wide", _bstr_t(L""), L"", "", 0, false },
        { "empty narrow", _bstr_t(""), L"", "", 0, false },
        { "wide", _bstr_t(L"Trellin"), L"Trellin", "Trellin", 7, false },
        { "narrow", _bstr_t("Trellin"), L"Trellin", "Trellin", 7, false },
        { "BSTR copied with its NUL", _bstr_t(embedded, true), L"a\0b", "a\0b", 3, false },
        { "variant I4", _bstr_t(_variant_t(42L)), L"42", "42", 2, false },
        { "variant INT", _bstr_t(_variant_t(-7)), L"-7", "-7", 2, false },
        { "variant empty", _bstr_t(_variant_t()), L"", "", 0, false },
        { "variant BSTR", _bstr_t(_variant_t(L"x y")), L"x y", "x y", 3, false },
        { "sum", _bstr_t(L"ab") + "cd" + _bstr_t(), L"abcd", "abcd", 4, false },
        { "sum from the left", L"<" + _bstr_t("a") + L">", L"<a>", "<a>", 3, false },
    };
    // The row built from this BSTR asked for a copy (true), so the original is still owned here
    // and can go before the loop reads the rows.
    SysFreeString(embedded);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Both conversions return pointers into the row's own string object, so nothing is freed
        // here and they are valid as long as the row is.
        const wchar_t* wide = row.value;
        const char* narrow = row.value;
        EXPECT_EQ(row.length, row.value.length());
        EXPECT_EQ(row.isNull, !row.value);
        // Null rows end here, because the checks below index the pointers and build strings from
        // them.
        if (row.wide == NULL)
        {
            EXPECT_TRUE(wide == NULL);
            EXPECT_TRUE(narrow == NULL);
            continue;
        }
        ASSERT_TRUE(wide != NULL);
        ASSERT_TRUE(narrow != NULL);
        // Comparing by length covers all 3 characters of the row with a NUL inside; a C-string
        // comparison would stop after "a".
        EXPECT_EQ(std::wstring(row.wide, row.length), std::wstring(wide, row.length));
        EXPECT_EQ(std::string(row.narrow, row.length), std::string(narrow, row.length));
        // The terminator lies just past the counted length, so for the row with the inner NUL it
        // is at index 3, not 1.
        EXPECT_EQ(L'\0', wide[row.length]);
        EXPECT_EQ('\0', narrow[row.length]);
    }

    // A VARIANT that has no text raises the conversion's error.
    _variant_t null;
    // Writing the type tag directly is enough: the fresh variant is empty, and VT_NULL carries no
    // value to set or release.
    V_VT(&null) = VT_NULL;
    // The object needs a name here: the statement _bstr_t(null); would declare a new variable
    // called null instead of converting the outer one.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, RaisedBy([&] { _bstr_t s(null); }));
}

TEST(BstrTest, ComparisonIsOrdinalAndNullEqualsEmpty)
{
    struct Row
    {
        _bstr_t a, b;
        int order;  // sign of a - b
    };
    // Upper case sorts first because the comparison goes by code: "A" is 0x41 and "a" is 0x61,
    // hence -1. "ab" is greater than its own prefix "a".
    const Row rows[] = {
        { _bstr_t(), _bstr_t(L""), 0 },     { _bstr_t(L"a"), _bstr_t("a"), 0 },
        { _bstr_t(L"a"), _bstr_t(L"b"), -1 }, { _bstr_t(L"ab"), _bstr_t(L"a"), 1 },
        { _bstr_t(L"A"), _bstr_t(L"a"), -1 }, { _bstr_t(), _bstr_t(L"a"), -1 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(Wide(row.a) + L" vs " + Wide(row.b));
        EXPECT_EQ(row.order == 0, row.a == row.b);
        EXPECT_EQ(row.order != 0, row.a != row.b);
        EXPECT_EQ(row.order < 0, row.a < row.b);
        EXPECT_EQ(row.order > 0, row.a > row.b);
        EXPECT_EQ(row.order <= 0, row.a <= row.b);
        EXPECT_EQ(row.order >= 0, row.a >= row.b);
        // Text on either side compares as text, not as a pointer.
        const wchar_t* wideA = row.a;
        // In the rows where a is null, wideA is a NULL pointer, so the comparisons with it on the
        // left also check that NULL text counts as empty.
        const wchar_t* wideB = row.b;
        const char* narrowB = row.b;
        EXPECT_EQ(row.order == 0, row.a == wideB);
        EXPECT_EQ(row.order != 0, wideA != row.b);
        EXPECT_EQ(row.order < 0, wideA < row.b);
        EXPECT_EQ(row.order > 0, row.a > wideB);
        EXPECT_EQ(row.order == 0, row.a == narrowB);
        EXPECT_EQ(row.order >= 0, row.a >= narrowB);
    }
    EXPECT_TRUE(_bstr_t(L"Trellin") == L"Trellin");
    EXPECT_TRUE("Trellin" == _bstr_t(L"Trellin"));
}

TEST(BstrTest, CopiesShareOneStringUntilOneChanges)
{
    _bstr_t a(L"one");
    _bstr_t b = a;
    // Equal addresses, not just equal text, show that the copy holds the same buffer.
    EXPECT_EQ(static_cast<const wchar_t*>(a), static_cast<const wchar_t*>(b));

    // Appending builds a new string for b alone, so a, which shared the old one, must still read
    // "one".
    b += L"+two";
    EXPECT_EQ(L"one", Wide(a));
    EXPECT_EQ(L"one+two", Wide(b));

    // Detaching a shared string hands out a copy: the other holder keeps its own.
    _bstr_t c = a;
    // Both a and c hold the string at this point. The detached BSTR belongs to the caller, who has
    // to free it.
    BSTR detached = c.Detach();
    EXPECT_TRUE(!c);
    EXPECT_NE(static_cast<const wchar_t*>(a), detached);
    EXPECT_STREQ(L"one", detached);
    EXPECT_EQ(L"one", Wide(a));
    SysFreeString(detached);

    // Detaching the only holder hands out the string itself.
    const wchar_t* own = a;
    // b has moved to another string and c has let go, so a is the only holder and no copy is
    // needed; the address stays the same.
    detached = a.Detach();
    EXPECT_EQ(own, detached);

    // Attach takes ownership back, which is why this BSTR is not freed here as the earlier one
    // was.
    a.Attach(detached);
    EXPECT_EQ(own, static_cast<const wchar_t*>(a));
    // Sharing is set up again so that the Assign below has another holder to leave undisturbed.
    b = a;
    _bstr_t three(L"three");
    b.Assign(three);  // a keeps "one"
    EXPECT_EQ(L"one", Wide(a));
    EXPECT_EQ(L"three", Wide(b));

    // An [out] BSTR written through GetAddress replaces the string.
    *b.GetAddress() = SysAllocString(L"four");
    EXPECT_EQ(L"four", Wide(b));
    // copy() allocates a new BSTR that the caller must free.
    BSTR copied = b.copy();
    EXPECT_NE(static_cast<const wchar_t*>(b), copied);
    EXPECT_STREQ(L"four", copied);
    SysFreeString(copied);
    // With false, copy returns the BSTR that b still owns, so it must not be freed.
    EXPECT_EQ(static_cast<BSTR>(b), b.copy(false));
}

// ---------------------------------------------------------------------------------------------
// _variant_t

TEST(VariantTest, ConstructorsSetTheTypeOfTheValue)
{
    // Zeroing the record also makes scale and sign 0, so with Lo32 at 5 the decimal is plain 5.
    DECIMAL dec = {};
    dec.Lo32 = 5;
    // A CY counts ten-thousandths, so 12345 stands for 1.2345.
    CY cy = {};
    cy.int64 = 12345;
    struct Row
    {
        const char* what;
        _variant_t value;
        VARTYPE vt;
    };
    // Rows 2 and 9 are read by index after the loop, so a new row belongs at the end, or those
    // indexes must move with it.
    const Row rows[] = {
        { "default", _variant_t(), VT_EMPTY },
        { "short", _variant_t(static_cast<short>(1)), VT_I2 },
        { "short as bool", _variant_t(static_cast<short>(1), VT_BOOL), VT_BOOL },
        { "long", _variant_t(1L), VT_I4 },
        { "long as error", _variant_t(1L, VT_ERROR), VT_ERROR },
        { "float", _variant_t(1.5f), VT_R4 },
        { "double", _variant_t(1.5), VT_R8 },
        { "double as date", _variant_t(1.5, VT_DATE), VT_DATE },
        { "currency", _variant_t(cy), VT_CY },
        { "decimal", _variant_t(dec), VT_DECIMAL },
        { "_bstr_t", _variant_t(_bstr_t(L"x")), VT_BSTR },
        { "wide text", _variant_t(L"x"), VT_BSTR },
        { "narrow text", _variant_t("x"), VT_BSTR },
        { "bool", _variant_t(true), VT_BOOL },
        { "BYTE", _variant_t(static_cast<BYTE>(1)), VT_UI1 },
        { "char", _variant_t('x'), VT_I1 },
        { "unsigned short", _variant_t(static_cast<unsigned short>(1)), VT_UI2 },
        { "unsigned long", _variant_t(1UL), VT_UI4 },
        { "int", _variant_t(1), VT_INT },
        { "unsigned int", _variant_t(1U), VT_UINT },
        { "__int64", _variant_t(static_cast<__int64>(1)), VT_I8 },
        { "unsigned __int64", _variant_t(static_cast<unsigned __int64>(1)), VT_UI8 },
        { "null IDispatch", _variant_t(static_cast<IDispatch*>(NULL)), VT_DISPATCH },
        { "null IUnknown", _variant_t(static_cast<IUnknown*>(NULL)), VT_UNKNOWN },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.vt, V_VT(&row.value));
    }
    // A DECIMAL overlays the whole VARIANT, type tag included, so this checks that setting the tag
    // left the number intact.
    EXPECT_EQ(5u, V_DECIMAL(&rows[9].value).Lo32);
    // The short 1 is normalised: a true VARIANT_BOOL is -1, not 1.
    EXPECT_EQ(VARIANT_TRUE, V_BOOL(&rows[2].value));

    // Only the documented second types are accepted.
    EXPECT_EQ(E_INVALIDARG, RaisedBy([] { _variant_t v(static_cast<short>(1), VT_I4); }));
    EXPECT_EQ(E_INVALIDARG, RaisedBy([] { _variant_t v(1L, VT_R8); }));
    EXPECT_EQ(E_INVALIDARG, RaisedBy([] { _variant_t v(1.0, VT_I4); }));
}

TEST(VariantTest, ExtractorsConvertOrRaise)
{
    _variant_t null;
    V_VT(&null) = VT_NULL;
    struct Row
    {
        const char* what;
        // Each extraction is wrapped in a call so that RaisedBy can run it; its result goes to a
        // local captured by reference and is checked after the loop.
        std::function<void()> extract;
        HRESULT raised;
    };
    long l = 0;
    short s = 0;
    double d = 0;
    bool b = false;
    BYTE by = 0;
    // Failing rows reuse the variables of earlier rows. 70000 exceeds a short's 32767 and 256
    // exceeds a BYTE's 255.
    const Row rows[] = {
        { "text to long", [&] { l = _variant_t(L"42"); }, S_OK },
        { "text to short", [&] { s = _variant_t(L"-42"); }, S_OK },
        { "text to double", [&] { d = _variant_t(L"42"); }, S_OK },
        { "long to bool", [&] { b = _variant_t(5L); }, S_OK },
        { "long to BYTE", [&] { by = _variant_t(200L); }, S_OK },
        { "not a number", [&] { l = _variant_t(L"abc"); }, DISP_E_TYPEMISMATCH },
        { "too big for short", [&] { s = _variant_t(L"70000"); }, DISP_E_OVERFLOW },
        { "too big for BYTE", [&] { by = _variant_t(256L); }, DISP_E_OVERFLOW },
        { "null to long", [&] { l = null; }, DISP_E_TYPEMISMATCH },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.raised, RaisedBy(row.extract));
    }
    // A failed extraction raises before its assignment, so l, s and by still hold what the
    // successful rows stored, such as 42 from the first row and not something from "abc".
    EXPECT_EQ(42, l);
    EXPECT_EQ(-42, s);
    EXPECT_EQ(42.0, d);
    EXPECT_TRUE(b);
    EXPECT_EQ(200, by);
    // VARIANT_TRUE is -1, so true read as a long gives -1 rather than 1.
    EXPECT_EQ(-1L, static_cast<long>(_variant_t(true)));
    // An empty variant converts to 0, whereas the VT_NULL one in the table raises.
    EXPECT_EQ(0L, static_cast<long>(_variant_t()));
    EXPECT_FALSE(static_cast<bool>(_variant_t(0L)));
}

TEST(VariantTest, AssignmentKeepsBoolErrorAndDateTypes)
{
    _variant_t v(static_cast<short>(0), VT_BOOL);
    // A plain number assigned to a VT_BOOL variant keeps the type and is reduced to true or false,
    // so 3 is stored as VARIANT_TRUE.
    v = static_cast<short>(3);
    EXPECT_EQ(VT_BOOL, V_VT(&v));
    EXPECT_EQ(VARIANT_TRUE, V_BOOL(&v));
    v = 3L;
    EXPECT_EQ(VT_BOOL, V_VT(&v));

    // Assigning a whole _variant_t replaces type and value together, which is how v leaves
    // VT_BOOL; only plain numbers adapt to the type already held.
    v = _variant_t(0L, VT_ERROR);
    v = 7L;
    EXPECT_EQ(VT_ERROR, V_VT(&v));
    EXPECT_EQ(7, V_ERROR(&v));

    v = _variant_t(0.0, VT_DATE);
    // A double is stored unchanged in a VT_DATE variant, since a date is itself a double that
    // counts days.
    v = 2.5;
    EXPECT_EQ(VT_DATE, V_VT(&v));
    EXPECT_EQ(2.5, V_DATE(&v));

    v = L"text";  // any other type is replaced
    v = static_cast<short>(3);
    EXPECT_EQ(VT_I2, V_VT(&v));
    v = 3L;
    EXPECT_EQ(VT_I4, V_VT(&v));
    v = 2.5;
    EXPECT_EQ(VT_R8, V_VT(&v));
}

TEST(VariantTest, EqualityOwnershipAndChangeType)
{
    // The two variants own separate BSTRs, so equality here has to come from the text and not from
    // the pointers.
    EXPECT_TRUE(_variant_t(L"same") == _variant_t(L"same"));
    EXPECT_TRUE(_variant_t(L"same") != _variant_t(L"Same"));
    EXPECT_TRUE(_variant_t(1L) != _variant_t(static_cast<short>(1)));  // types differ
    EXPECT_TRUE(_variant_t(1.5) == _variant_t(1.5));
    EXPECT_TRUE(_variant_t() == _variant_t());

    _variant_t v(L"12");
    // Without a source argument the variant is converted in place.
    v.ChangeType(VT_I4);
    EXPECT_EQ(VT_I4, V_VT(&v));
    EXPECT_EQ(12, V_I4(&v));
    _variant_t text;
    // With a source argument the converted value lands in text, and v keeps its VT_I4 value 12.
    text.ChangeType(VT_BSTR, &v);
    EXPECT_EQ(VT_BSTR, V_VT(&text));
    EXPECT_STREQ(L"12", V_BSTR(&text));
    EXPECT_EQ(DISP_E_TYPEMISMATCH, RaisedBy([] {
                  _variant_t word(L"word");
                  word.ChangeType(VT_I4);
              }));

    // Detach and Attach move the value without copying it.
    BSTR own = V_BSTR(&text);
    // raw is a plain VARIANT with no destructor, so the string would leak if nothing took it over
    // afterwards.
    VARIANT raw = text.Detach();
    EXPECT_EQ(VT_EMPTY, V_VT(&text));
    EXPECT_EQ(own, V_BSTR(&raw));
    _variant_t holder;
    holder.Attach(raw);
    EXPECT_EQ(VT_EMPTY, V_VT(&raw));
    EXPECT_EQ(own, V_BSTR(&holder));
    // Passing false makes the constructor take the value over and empty the source. One owner
    // remains after each step, so the BSTR is freed once, by taken.
    _variant_t taken(holder.GetVARIANT(), false);
    EXPECT_EQ(VT_EMPTY, V_VT(&holder));
    EXPECT_EQ(own, V_BSTR(&taken));
}

// ---------------------------------------------------------------------------------------------
// _com_ptr_t

// An object with two interfaces whose reference count the tests read.
class ATL_NO_VTABLE CTwoFaced : public CComObjectRootEx<CComSingleThreadModel>, public IPersist, public IOleWindow
{
public:
    // The first entry supplies the object's IUnknown identity. IStream is left out, and the query
    // test below relies on that query failing.
    BEGIN_COM_MAP(CTwoFaced)
        COM_INTERFACE_ENTRY(IPersist)
        COM_INTERFACE_ENTRY(IOleWindow)
    END_COM_MAP()
    STDMETHOD(GetClassID)(CLSID* p) override
    {
        *p = GUID_NULL;
        return S_OK;
    }
    // The tests compare IOleWindow pointers and count references but do not call through them, so
    // both of its methods can just refuse.
    STDMETHOD(GetWindow)(HWND*) override { return E_NOTIMPL; }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
};

// Defines IOleWindowPtr, a _com_ptr_t that queries for this IID when it is given some other
// interface.
_COM_SMARTPTR_TYPEDEF(IOleWindow, __uuidof(IOleWindow));

// CreateInstance hands the object back with a count of 0. Without the AddRef the first smart
// pointer to let go would destroy it, and the count checks would read freed memory.
CComObject<CTwoFaced>* NewTwoFaced()
{
    CComObject<CTwoFaced>* p = NULL;
    CComObject<CTwoFaced>::CreateInstance(&p);
    p->AddRef();  // the test's own reference
    return p;
}

TEST(ComPtrTest, AssigningAnotherInterfaceQueriesForIt)
{
    CComObject<CTwoFaced>* obj = NewTwoFaced();
    // These are ordinary base-class conversions and add no reference; the two addresses differ
    // because each interface has its own place in the object.
    IPersist* persist = obj;
    IOleWindow* window = obj;
    {
        // Constructing from a raw pointer of the same interface adds a reference: 1 held by the
        // test plus 1 for p.
        IPersistPtr p(persist);
        EXPECT_EQ(2, obj->m_dwRef);

        IOleWindowPtr w = p;  // QueryInterface
        EXPECT_EQ(window, w.GetInterfacePtr());
        EXPECT_EQ(3, obj->m_dwRef);

        // Only a missing interface (E_NOINTERFACE) is turned into NULL here; other query failures
        // raise.
        IStreamPtr s = p;  // the object has no IStream: NULL, nothing raised
        EXPECT_TRUE(s == NULL);
        EXPECT_EQ(3, obj->m_dwRef);

        // Assigning a null pointer of another interface releases what w held, taking the count
        // from 3 to 2.
        w = s;
        EXPECT_TRUE(!w);
        EXPECT_EQ(2, obj->m_dwRef);
        w = persist;  // a raw pointer of another interface is queried too
        EXPECT_EQ(window, w.GetInterfacePtr());
        EXPECT_EQ(3, obj->m_dwRef);
        w = window;  // the same pointer again changes nothing
        EXPECT_EQ(3, obj->m_dwRef);

        // Comparison is by object identity across interfaces.
        EXPECT_TRUE(p == w);
        // Both sides are queried for IUnknown and those pointers are compared, since the IPersist
        // and IOleWindow addresses differ. The references taken for this are released again.
        EXPECT_TRUE(window == p);
        IUnknownPtr unknown = w;
        EXPECT_TRUE(unknown == p);
        EXPECT_FALSE(unknown == s);

        // From a VARIANT that holds the object.
        _variant_t var(static_cast<IUnknown*>(unknown));
        // The IUnknown inside the variant is queried for IOleWindow, which gives the same address
        // as the direct conversion.
        IOleWindowPtr fromVariant(var);
        EXPECT_EQ(window, fromVariant.GetInterfacePtr());
        // The six references are the test's own and those of p, w, unknown, var and fromVariant; s
        // is null and adds none.
        EXPECT_EQ(6, obj->m_dwRef);
    }
    // Leaving the block released the smart pointers and the variant, so just the test's own
    // reference remains.
    EXPECT_EQ(1, obj->m_dwRef);

    {
        IPersistPtr p;
        // Attach adds no reference by default, so one is added by hand for p to own; otherwise p
        // would release the test's.
        persist->AddRef();
        p.Attach(persist);  // takes over the reference
        EXPECT_EQ(2, obj->m_dwRef);
        // Taking the address releases the held interface and sets it to NULL first, so that an
        // [out] parameter cannot overwrite a live reference. The count drops from 2 to 1.
        IPersist** out = &p;  // lets the interface go for an [out] parameter
        EXPECT_EQ(1, obj->m_dwRef);
        EXPECT_TRUE(*out == NULL);
        // With true, Attach adds the reference itself, so no AddRef comes before it.
        p.Attach(persist, true);
        EXPECT_EQ(2, obj->m_dwRef);
        // Detach gives the reference up without releasing it: the count stays 2 and the caller
        // must call Release.
        IPersist* detached = p.Detach();
        EXPECT_EQ(persist, detached);
        EXPECT_EQ(2, obj->m_dwRef);
        detached->Release();
    }
    // The last reference goes here and the object deletes itself, so obj must not be used
    // afterwards.
    obj->Release();
}

TEST(ComPtrTest, NullPointerRaisesPointerError)
{
    IPersistPtr none;
    CLSID clsid;
    // The arrow operator checks for NULL and raises before the method is reached, so clsid is
    // never written.
    EXPECT_EQ(E_POINTER, RaisedBy([&] { none->GetClassID(&clsid); }));
    EXPECT_EQ(E_POINTER, RaisedBy([&] { (*none).GetClassID(&clsid); }));
    EXPECT_EQ(E_POINTER, RaisedBy([&] { none.AddRef(); }));
    // The integer constructor exists so that NULL or 0 can be passed; any other number raises
    // E_POINTER.
    EXPECT_EQ(E_POINTER, RaisedBy([] { IPersistPtr notNull(1); }));
}

TEST(ComPtrTest, CreatesInstancesByClassIdProgIdAndText)
{
    const CLSID clsid = __uuidof(DOMDocument30);
    IXMLDOMDocumentPtr doc;
    // CreateInstance reports through its HRESULT and does not raise. COM must already be
    // initialised on this thread.
    EXPECT_EQ(S_OK, doc.CreateInstance(clsid));
    EXPECT_TRUE(doc != NULL);
    // Reusing doc is fine: each call releases the document it held before creating the next.
    EXPECT_EQ(S_OK, doc.CreateInstance(L"Msxml2.DOMDocument.3.0"));
    EXPECT_EQ(S_OK, doc.CreateInstance("Msxml2.DOMDocument.3.0"));
    // Text that starts with a brace is parsed as a class ID; other text is looked up as a ProgID.
    EXPECT_EQ(S_OK, doc.CreateInstance(L"{F5078F32-C551-11D3-89B9-0000F81FE221}"));
    EXPECT_TRUE(doc != NULL);

    EXPECT_TRUE(FAILED(doc.CreateInstance(L"Corvana.NoSuchClass.1")));
    // The old document was let go before the failed attempt, so doc ends up NULL instead of
    // keeping it.
    EXPECT_TRUE(doc == NULL);
    // A constructor has no HRESULT to return, so here the same failure is raised.
    EXPECT_TRUE(FAILED(RaisedBy([] { IXMLDOMDocumentPtr none(L"Corvana.NoSuchClass.1"); })));

    IXMLDOMDocumentPtr constructed(__uuidof(DOMDocument));
    EXPECT_TRUE(constructed != NULL);
}

// ---------------------------------------------------------------------------------------------
// _com_error

// Fails GetClassID with an error object, which it says it supports for IPersist only.
class ATL_NO_VTABLE CFailing : public CComObjectRootEx<CComSingleThreadModel>, public IPersist, public ISupportErrorInfo
{
public:
    // ISupportErrorInfo has to be in the map, because the raising helper queries the object for it
    // before it trusts any error object.
    BEGIN_COM_MAP(CFailing)
        COM_INTERFACE_ENTRY(IPersist)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()
    STDMETHOD(GetClassID)(CLSID*) override
    {
        ICreateErrorInfoPtr create;
        CreateErrorInfo(&create);
        create->SetDescription(const_cast<LPOLESTR>(L"the disk is full"));
        create->SetSource(const_cast<LPOLESTR>(L"Corvana.Test"));
        create->SetHelpContext(7);
        create->SetGUID(__uuidof(IPersist));
        // The creator object is queried for IErrorInfo, the interface under which it is published
        // and read.
        IErrorInfoPtr info = create;
        // The error object is set for the calling thread, which keeps its own reference, so create
        // and info may go out of scope.
        SetErrorInfo(0, info);
        return STG_E_MEDIUMFULL;
    }
    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override
    {
        // S_FALSE means that an error object left on the thread does not describe this interface.
        return riid == __uuidof(IPersist) ? S_OK : S_FALSE;
    }
};

TEST(ComErrorTest, CarriesTheObjectsErrorInfoWhenItSupportsOne)
{
    CComObject<CFailing>* obj = NULL;
    CComObject<CFailing>::CreateInstance(&obj);
    // The new object has a count of 0 and p takes the first reference, so it lives as long as p
    // and needs no Release of its own.
    IPersistPtr p(static_cast<IPersist*>(obj));

    struct Row
    {
        const char* what;
        const IID* iid;
        const wchar_t* description;
    };
    const Row rows[] = {
        { "supported", &__uuidof(IPersist), L"the disk is full" },
        { "other interface", &__uuidof(IStream), L"(null)" },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        CLSID clsid;
        try
        {
            HRESULT hr = p->GetClassID(&clsid);
            // The helper asks the object whether it supports error info for the row's IID, fetches
            // the thread's error object only if it does, and then throws. Both rows raise the same
            // HRESULT and differ only in that detail.
            _com_issue_errorex(hr, p, *row.iid);
        }
        catch (const _com_error& e)
        {
            EXPECT_EQ(STG_E_MEDIUMFULL, e.Error());
            // Without an error object the description is a null string, which Wide turns into the
            // "(null)" of the second row.
            EXPECT_EQ(row.description, Wide(e.Description()));
            // ErrorInfo returns a pointer that already has a reference for the caller; false makes
            // info take it over instead of adding another, which would leak.
            IErrorInfoPtr info(e.ErrorInfo(), false);
            EXPECT_EQ(row.iid == rows[0].iid, info != NULL);
            if (info != NULL)
            {
                EXPECT_EQ(L"Corvana.Test", Wide(e.Source()));
                EXPECT_EQ(7u, e.HelpContext());
                EXPECT_TRUE(e.GUID() == __uuidof(IPersist));
                // A copy shares the error object.
                _com_error copy = e;
                EXPECT_EQ(L"the disk is full", Wide(copy.Description()));
            }
            else
            {
                EXPECT_EQ(0u, e.HelpContext());
                EXPECT_TRUE(e.GUID() == GUID_NULL);
            }
        }
        // The second row leaves the error object unread on the thread, so it is cleared to keep it
        // from turning up in a later check.
        SetErrorInfo(0, NULL);
    }
}

TEST(ComErrorTest, MessagesForSystemDispatchAndUnknownCodes)
{
    // The text belongs to the temporary _com_error and dies with it at the end of this statement,
    // so it is copied into a string.
    std::wstring system = _com_error(E_OUTOFMEMORY).ErrorMessage();
    EXPECT_FALSE(system.empty());
    // System messages end in a line break, which ErrorMessage strips.
    EXPECT_EQ(std::wstring::npos, system.find_first_of(L"\r\n"));

    // The code is added to 0x80040200, so 42 becomes 0x8004022A, and WCode subtracts the same base
    // again.
    const HRESULT dispatch = _com_error::WCodeToHRESULT(42);
    EXPECT_EQ(42, _com_error(dispatch).WCode());
    // E_FAIL is 0x80004005, outside the range used for dispatch codes, so it has no WCode and
    // gives 0.
    EXPECT_EQ(0, _com_error(E_FAIL).WCode());
    EXPECT_STREQ(L"IDispatch error #42", _com_error(dispatch).ErrorMessage());
    // Codes from 0xFE00 up share one HRESULT, 0x8004FFFF, because adding the base 0x200 to them
    // would run past the 16-bit code field.
    EXPECT_EQ(_com_error::WCodeToHRESULT(0xFE00), _com_error::WCodeToHRESULT(0xFFFF));

    // This value is neither a dispatch code nor one with a system message, so the text falls back
    // to the number in hex.
    EXPECT_STREQ(L"Unknown error 0xA0041234", _com_error(static_cast<HRESULT>(0xA0041234)).ErrorMessage());
}

// ---------------------------------------------------------------------------------------------
// MSXML through the smart pointers, on the system's MSXML 3 parser

TEST(MsxmlPtrTest, InterfaceIdsMatchTheSystemsOwn)
{
    struct Row
    {
        const char* what;
        // The first is the IID attached to the type in the header, which smart pointers query
        // with; the second is the linked constant. A mismatch would make queries fail at run time,
        // not at build time.
        const IID& declared;
        const IID& library;
    };
    const Row rows[] = {
        { "IXMLDOMNode", __uuidof(IXMLDOMNode), IID_IXMLDOMNode },
        { "IXMLDOMDocument", __uuidof(IXMLDOMDocument), IID_IXMLDOMDocument },
        { "IXMLDOMNodeList", __uuidof(IXMLDOMNodeList), IID_IXMLDOMNodeList },
        { "IXMLDOMNamedNodeMap", __uuidof(IXMLDOMNamedNodeMap), IID_IXMLDOMNamedNodeMap },
        { "IXMLDOMCharacterData", __uuidof(IXMLDOMCharacterData), IID_IXMLDOMCharacterData },
        { "IXMLDOMAttribute", __uuidof(IXMLDOMAttribute), IID_IXMLDOMAttribute },
        { "IXMLDOMElement", __uuidof(IXMLDOMElement), IID_IXMLDOMElement },
        { "IXMLDOMText", __uuidof(IXMLDOMText), IID_IXMLDOMText },
        { "IXMLDOMComment", __uuidof(IXMLDOMComment), IID_IXMLDOMComment },
        { "IXMLDOMProcessingInstruction", __uuidof(IXMLDOMProcessingInstruction), IID_IXMLDOMProcessingInstruction },
        { "IXMLDOMCDATASection", __uuidof(IXMLDOMCDATASection), IID_IXMLDOMCDATASection },
        { "IXMLDOMDocumentType", __uuidof(IXMLDOMDocumentType), IID_IXMLDOMDocumentType },
        { "IXMLDOMEntityReference", __uuidof(IXMLDOMEntityReference), IID_IXMLDOMEntityReference },
        { "IXMLDOMDocumentFragment", __uuidof(IXMLDOMDocumentFragment), IID_IXMLDOMDocumentFragment },
        { "IXMLDOMParseError", __uuidof(IXMLDOMParseError), IID_IXMLDOMParseError },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(row.declared == row.library);
    }
    CLSID clsid;
    // This lookup goes through the registry, so the declared class IDs are checked against the
    // parser installed on the machine.
    ASSERT_EQ(S_OK, CLSIDFromProgID(L"Msxml2.DOMDocument.3.0", &clsid));
    EXPECT_TRUE(clsid == __uuidof(DOMDocument30));
    EXPECT_TRUE(clsid == CLSID_DOMDocument30);
    ASSERT_EQ(S_OK, CLSIDFromProgID(L"Msxml2.DOMDocument", &clsid));
    EXPECT_TRUE(clsid == __uuidof(DOMDocument));
    EXPECT_TRUE(clsid == CLSID_DOMDocument);
    IXMLDOMDocument2* raw = NULL;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DOMDocument, NULL, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                                     reinterpret_cast<void**>(&raw)));
    raw->Release();
    // The parser's objects answer the interfaces that the import library has no constant for
    // (or, for IXMLDOMImplementation, a wrong one) by their declared IIDs.
    IXMLDOMDocumentPtr doc(__uuidof(DOMDocument30));
    // The assignment queries for the newer interface and would leave doc2 NULL if the parser did
    // not offer it.
    IXMLDOMDocument2Ptr doc2 = doc;
    EXPECT_TRUE(doc2 != NULL);
    IXMLDOMImplementationPtr implementation = doc->Getimplementation();
    ASSERT_TRUE(implementation != NULL);
    // Every COM interface begins with IUnknown's methods, so this type is enough to receive the
    // answer and release it.
    IUnknown* answered = NULL;
    EXPECT_EQ(S_OK, implementation->QueryInterface(__uuidof(IXMLDOMImplementation), reinterpret_cast<void**>(&answered)));
    if (answered)
        answered->Release();
}

// A document set up for data from outside: no DTD where the parser knows how to refuse one, no
// external entities, no validation; loads complete before returning.
class MsxmlDocumentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, doc.CreateInstance(L"Msxml2.DOMDocument.3.0"));
        doc->Putasync(VARIANT_FALSE);
        doc->PutvalidateOnParse(VARIANT_FALSE);
        doc->PutresolveExternals(VARIANT_FALSE);
        // The raw_ form returns its HRESULT, which is ignored here; setProperty would raise on a
        // parser that does not know the name and fail the set-up.
        doc->raw_setProperty(_bstr_t(L"ProhibitDTD"), _variant_t(true));  // not every parser knows it
    }

    IXMLDOMDocument2Ptr doc;
};

TEST_F(MsxmlDocumentTest, BuildsSavesAndReadsBackADocument)
{
    testkit::TempFolder folder;
    // The XML declaration has to be the document's first node, so it is appended before the root;
    // its encoding also governs how save writes the file.
    doc->appendChild(doc->createProcessingInstruction(L"xml", L"version=\"1.0\" encoding=\"utf-8\""));
    IXMLDOMElementPtr root = doc->createElement(L"trellin");
    root->setAttribute(L"version", L"2.0");
    root->setAttribute(L"count", 2L);
    for (int i = 1; i <= 2; ++i)
    {
        IXMLDOMElementPtr category = doc->createElement(L"category");
        IXMLDOMElementPtr name = doc->createElement(L"name");
        name->Puttext(i == 1 ? L"News" : L"Weather");
        category->appendChild(name);
        root->appendChild(category);
    }
    IXMLDOMElementPtr note = doc->createElement(L"note");
    // A CDATA section keeps the "<" as it is in the saved file, where ordinary text would be
    // escaped.
    note->appendChild(doc->createCDATASection(L"a < b"));
    root->appendChild(note);
    doc->appendChild(root);
    const std::wstring path = folder / L"trellin.xml";
    EXPECT_EQ(S_OK, doc->save(path.c_str()));

    IXMLDOMDocumentPtr back(L"Msxml2.DOMDocument.3.0");
    // This second document does not come from the fixture, so it needs its own switch to
    // synchronous loading; otherwise load could return before the tree is complete.
    back->Putasync(VARIANT_FALSE);
    ASSERT_EQ(VARIANT_TRUE, back->load(path.c_str()));
    IXMLDOMElementPtr top = back->GetdocumentElement();
    ASSERT_TRUE(top != NULL);
    EXPECT_EQ(L"trellin", Wide(top->GetnodeName()));
    EXPECT_EQ(L"2.0", Wide(top->getAttribute(L"version")));
    // The 2L was saved as text, so it comes back as "2" and the variant's extractor turns it into
    // a number again.
    EXPECT_EQ(2L, static_cast<long>(top->getAttribute(L"count")));
    EXPECT_EQ(L"a < b", Wide(top->selectSingleNode(L"note")->Gettext()));
    // The text alone would read the same for an escaped text node, so the node type shows that the
    // CDATA section survived.
    EXPECT_EQ(NODE_CDATA_SECTION, top->selectSingleNode(L"note")->GetfirstChild()->GetnodeType());

    IXMLDOMNodeListPtr names = top->selectNodes(L"category/name");
    ASSERT_EQ(2, names->Getlength());
    EXPECT_EQ(L"News", Wide(names->Getitem(0)->Gettext()));
    EXPECT_EQ(L"Weather", Wide(names->Getitem(1)->Gettext()));

    IXMLDOMNamedNodeMapPtr attributes = top->Getattributes();
    EXPECT_EQ(2, attributes->Getlength());
    EXPECT_EQ(L"version", Wide(attributes->Getitem(0)->GetnodeName()));
    IXMLDOMAttributePtr count = attributes->getNamedItem(L"count");
    EXPECT_EQ(L"2", Wide(count->Getvalue()));
    // Two category elements and the note; text nested deeper is not counted.
    EXPECT_EQ(3, top->GetchildNodes()->Getlength());

    // What is not there comes back empty, without an error.
    _variant_t missing = top->getAttribute(L"missing");
    // A missing attribute is VT_NULL, not VT_EMPTY, so converting it straight to text or a number
    // would raise.
    EXPECT_EQ(VT_NULL, V_VT(&missing));
    EXPECT_TRUE(top->selectSingleNode(L"nothing") == NULL);
    EXPECT_TRUE(names->Getitem(5) == NULL);
    EXPECT_TRUE(attributes->getNamedItem(L"missing") == NULL);
    // Puts the list's cursor back before the first node, so two steps use up both names and the
    // third finds nothing.
    names->reset();
    names->nextNode();
    names->nextNode();
    EXPECT_TRUE(names->nextNode() == NULL);
    EXPECT_TRUE(top->GetnextSibling() == NULL);

    // The element of a node list is queried from the node on assignment.
    IXMLDOMElementPtr first = top->GetfirstChild();
    ASSERT_TRUE(first != NULL);
    EXPECT_EQ(L"category", Wide(first->GettagName()));
    // The note's child is a CDATA section without the element interface, so the query fails
    // quietly and the pointer is NULL.
    IXMLDOMElementPtr notAnElement = top->selectSingleNode(L"note")->GetfirstChild();
    EXPECT_TRUE(notAnElement == NULL);

    // Removing and cloning.
    IXMLDOMNodePtr removed = top->removeChild(top->selectSingleNode(L"note"));
    // The removed node has left the tree but stays alive through the smart pointer.
    EXPECT_EQ(L"note", Wide(removed->GetnodeName()));
    EXPECT_EQ(2, top->GetchildNodes()->Getlength());
    // VARIANT_TRUE copies the whole subtree; a shallow clone would have no category children to
    // count.
    IXMLDOMNodePtr copy = top->cloneNode(VARIANT_TRUE);
    EXPECT_EQ(2, copy->selectNodes(L"category")->Getlength());
}

TEST_F(MsxmlDocumentTest, MalformedDocumentFailsToLoadWithoutRaisingAndReportsWhy)
{
    // The scene is closed while its title is still open, so parsing fails. loadXML reports that
    // through its result, because S_FALSE is a success code and is not raised.
    EXPECT_EQ(VARIANT_FALSE, doc->loadXML(L"<scenes>\n<scene><title>x</scene>\n</scenes>"));
    IXMLDOMElementPtr root = doc->GetdocumentElement();  // S_FALSE and NULL: nothing raised
    EXPECT_TRUE(root == NULL);
    // Reading the missing root's name raises, as the callers expect.
    EXPECT_EQ(E_POINTER, RaisedBy([&] { doc->GetdocumentElement()->GetnodeName(); }));

    IXMLDOMParseErrorPtr error = doc->GetparseError();
    ASSERT_TRUE(error != NULL);
    EXPECT_NE(0, error->GeterrorCode());
    EXPECT_GT(error->Getreason().length(), 0u);

    // A document that parses leaves a parse error with code 0.
    EXPECT_EQ(VARIANT_TRUE, doc->loadXML(L"<scenes/>"));
    // The parse error describes the latest load, so the earlier failure no longer shows.
    EXPECT_EQ(0, doc->GetparseError()->GeterrorCode());
}

TEST_F(MsxmlDocumentTest, FailedCallsRaiseTheirHresult)
{
    ASSERT_EQ(VARIANT_TRUE, doc->loadXML(L"<a><b/></a>"));
    IXMLDOMElementPtr root = doc->GetdocumentElement();
    struct Row
    {
        const char* what;
        std::function<void()> call;
    };
    const Row rows[] = {
        { "unknown property", [&] { doc->setProperty(L"NoSuchProperty", true); } },
        { "no child to append", [&] { root->appendChild(NULL); } },
        { "remove a node that is not a child", [&] { root->removeChild(doc->createElement(L"c")); } },
        { "element without a name", [&] { doc->createElement(L""); } },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        HRESULT hr = RaisedBy(row.call);
        // Any failing HRESULT is accepted, since the exact code is the parser's choice; it is
        // printed in hex when the check fails.
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    }

    // The interface's own forms return the HRESULT instead.
    IXMLDOMNode* node = NULL;
    // The overload with an [out] pointer is the interface's own method, so it returns the failure
    // where the one-argument wrapper raises it.
    EXPECT_TRUE(FAILED(root->appendChild(NULL, &node)));
    EXPECT_TRUE(FAILED(root->raw_appendChild(NULL, &node)));
    EXPECT_TRUE(FAILED(doc->raw_setProperty(_bstr_t(L"NoSuchProperty"), _variant_t(true))));
    // Finding nothing is S_FALSE, not a failure, so the result has to be told by the node pointer.
    EXPECT_EQ(S_FALSE, root->raw_selectSingleNode(_bstr_t(L"c"), &node));
    EXPECT_TRUE(node == NULL);
    // Starting from true shows that the parser itself wrote the false checked below.
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, doc->raw_loadXML(_bstr_t(L"<a>"), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
}

TEST_F(MsxmlDocumentTest, ExternalEntitiesAreNeverRead)
{
    testkit::TempFolder folder;
    // The file has to exist, or the missing text below would prove nothing.
    ASSERT_TRUE(folder.WriteFile(L"secret.txt", "TOPSECRET"));
    std::wstring url = L"file:///" + (folder / L"secret.txt");
    // The document's own DTD declares the entity e as that file, and the root's only content is a
    // reference to it.
    const std::wstring xml = L"<!DOCTYPE r [<!ENTITY e SYSTEM \"" + url + L"\">]><r>&e;</r>";

    // Refused with a parse error where DTDs are prohibited, else loaded with the entity unread.
    doc->loadXML(xml.c_str());
    // The load's result is left unchecked because both outcomes are acceptable; the file's text
    // may appear neither in the markup nor in the node text.
    EXPECT_EQ(std::wstring::npos, Wide(doc->Getxml()).find(L"TOPSECRET"));
    EXPECT_EQ(std::wstring::npos, Wide(doc->Gettext()).find(L"TOPSECRET"));
}

} // namespace
