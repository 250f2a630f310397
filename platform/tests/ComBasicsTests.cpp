// COM basics: smart interface pointers, BSTR and VARIANT wrappers, registry keys, text
// conversion, times and critical sections.
#include "ComTestModule.h"
#include <atlconv.h>
#include <atlstr.h>
#include <atltime.h>
#include <gtest/gtest.h>
#include <process.h>
#include <time.h>

namespace
{

// An object whose reference count the tests read.
class ATL_NO_VTABLE CCounted : public CComObjectRootEx<CComSingleThreadModel>, public IPersist, public IOleWindow
{
public:
    // IPersist comes first in the map, so its pointer also answers for IUnknown. IStream is not
    // listed, and the pointer test relies on that query failing.
    BEGIN_COM_MAP(CCounted)
        COM_INTERFACE_ENTRY(IPersist)
        COM_INTERFACE_ENTRY(IOleWindow)
    END_COM_MAP()
    STDMETHOD(GetClassID)(CLSID* p) override
    {
        *p = GUID_NULL;
        return S_OK;
    }
    STDMETHOD(GetWindow)(HWND*) override { return E_NOTIMPL; }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
};

// CreateInstance hands the object back with a count of 0, so the AddRef here brings it to 1. The
// caller must end with Release on the returned pointer; until then m_dwRef can be read.
CComObject<CCounted>* NewCounted()
{
    CComObject<CCounted>* p = NULL;
    CComObject<CCounted>::CreateInstance(&p);
    p->AddRef();  // the test's own reference
    return p;
}

TEST(ComPtrTest, SmartPointersHoldExactlyOneReferenceEach)
{
    CComObject<CCounted>* obj = NewCounted();
    {
        // The counts include the test's own reference: 1 from NewCounted plus 1 for a gives 2.
        CComPtr<IPersist> a(obj);
        EXPECT_EQ(2, obj->m_dwRef);
        CComPtr<IPersist> b = a;
        EXPECT_EQ(3, obj->m_dwRef);
        b = a;  // same pointer: no change
        EXPECT_EQ(3, obj->m_dwRef);
        // b.p is a raw pointer, so this goes through the raw-pointer assignment, which must also
        // leave the count at 3.
        b = b.p;
        EXPECT_EQ(3, obj->m_dwRef);
        // A move carries the reference over without AddRef or Release and leaves b null, so b has
        // nothing left to release.
        CComPtr<IPersist> c(std::move(b));
        EXPECT_EQ(3, obj->m_dwRef);
        EXPECT_TRUE(b == NULL);
        CComPtr<IPersist> d(a);
        EXPECT_EQ(4, obj->m_dwRef);
        d = std::move(c);  // d lets its own reference go and takes over c's
        EXPECT_EQ(3, obj->m_dwRef);
        EXPECT_TRUE(c == NULL);
        c = std::move(d);
        EXPECT_EQ(3, obj->m_dwRef);
        EXPECT_TRUE(d == NULL);
        // A different interface type makes the constructor call QueryInterface, and success adds a
        // reference: the test, a, c and window make 4. The IStream query below fails and leaves
        // the count alone.
        CComQIPtr<IOleWindow> window(a);
        EXPECT_EQ(4, obj->m_dwRef);
        EXPECT_TRUE(window.IsEqualObject(a));
        CComQIPtr<IStream> none(a);
        EXPECT_TRUE(none == NULL);
        EXPECT_EQ(4, obj->m_dwRef);
        CComQIPtr<IUnknown> identity(window);
        // COM identity: IUnknown asked for through IOleWindow must be the very pointer the object
        // gives for itself.
        EXPECT_EQ(obj->GetUnknown(), identity.p);
        EXPECT_EQ(5, obj->m_dwRef);
        IPersist* raw = NULL;
        EXPECT_EQ(S_OK, a.CopyTo(&raw));
        EXPECT_EQ(6, obj->m_dwRef);
        raw->Release();
        EXPECT_EQ(5, obj->m_dwRef);
        IPersist* detached = c.Detach();
        EXPECT_TRUE(c == NULL);
        EXPECT_EQ(5, obj->m_dwRef);  // the reference went with the pointer
        // Attach takes the pointer without AddRef, so c owns the detached reference again and
        // releases it when the block ends. Without this the final count would be 2.
        c.Attach(detached);
        CComPtr<IOleWindow> queried;
        EXPECT_EQ(S_OK, a.QueryInterface(&queried));
        EXPECT_EQ(6, obj->m_dwRef);
        a.Release();
        EXPECT_TRUE(a == NULL);
        EXPECT_EQ(5, obj->m_dwRef);
    }
    // c, window, identity and queried let go at the end of the block: 5 - 4 = 1.
    EXPECT_EQ(1, obj->m_dwRef);
    obj->Release();
}

TEST(ComBstrTest, OwnershipLengthAndComparison)
{
    CComBSTR empty;
    EXPECT_EQ(nullptr, empty.m_str);
    EXPECT_EQ(0u, empty.Length());
    // A null BSTR stands for the empty string, so it equals both NULL and an empty literal.
    EXPECT_TRUE(empty == (LPCOLESTR)NULL);
    EXPECT_TRUE(empty == L"");

    // The length comes from the count passed in, which the BSTR stores, and not from a search for
    // the terminator. The embedded NUL is therefore one of the 3 characters.
    CComBSTR withNul(3, L"a\0b");
    EXPECT_EQ(3u, withNul.Length());
    CComBSTR copy(withNul);
    // Two wrappers sharing one allocation would both free it, so a copy must have its own.
    EXPECT_NE(withNul.m_str, copy.m_str);
    EXPECT_EQ(3u, copy.Length());
    EXPECT_TRUE(copy == withNul);

    CComBSTR text(L"abc");
    text.Append(L"def");
    text += CComBSTR(L"!");
    text.Append(L'?');
    EXPECT_STREQ(L"abcdef!?", text);
    EXPECT_EQ(8u, text.Length());
    EXPECT_EQ(16u, text.ByteLength());
    text.ToUpper();
    EXPECT_STREQ(L"ABCDEF!?", text);
    EXPECT_TRUE(text != L"abcdef!?");

    BSTR out = NULL;
    EXPECT_EQ(S_OK, text.CopyTo(&out));
    EXPECT_NE(out, text.m_str);
    EXPECT_STREQ(L"ABCDEF!?", out);
    CComBSTR owner;
    // Attach takes over the allocation without copying, so out must not be freed separately.
    // Detach gives it back to the test, which then has to call SysFreeString.
    owner.Attach(out);
    EXPECT_EQ(out, owner.m_str);
    BSTR detached = owner.Detach();
    EXPECT_EQ(nullptr, owner.m_str);
    SysFreeString(detached);

    CComBSTR ansi("narrow");
    EXPECT_STREQ(L"narrow", ansi);
    EXPECT_EQ(6u, ansi.Length());
    CComBSTR guid(IID_IUnknown);
    EXPECT_STREQ(L"{00000000-0000-0000-C000-000000000046}", guid);
    // The cast selects the BSTR overload of CopyTo; a bare NULL would fit the VARIANT one as well.
    EXPECT_EQ(E_POINTER, text.CopyTo((BSTR*)NULL));
}

TEST(ComVariantTest, ConstructorsSetTypeAndValue)
{
    EXPECT_EQ(VT_BOOL, CComVariant(true).vt);
    // VARIANT_TRUE is -1, not 1, so a bool has to be translated and not just stored.
    EXPECT_EQ(VARIANT_TRUE, CComVariant(true).boolVal);
    EXPECT_EQ(VARIANT_FALSE, CComVariant(false).boolVal);
    EXPECT_EQ(VT_I4, CComVariant(7).vt);
    EXPECT_EQ(VT_I4, CComVariant(7L).vt);
    EXPECT_EQ(VT_I2, CComVariant((short)7).vt);
    EXPECT_EQ(VT_UI1, CComVariant((BYTE)7).vt);
    EXPECT_EQ(VT_R8, CComVariant(1.5).vt);
    EXPECT_EQ(VT_R4, CComVariant(1.5f).vt);
    EXPECT_EQ(VT_I8, CComVariant((LONGLONG)7).vt);
    EXPECT_EQ(VT_UI4, CComVariant(7UL).vt);
    EXPECT_EQ(VT_BSTR, CComVariant(L"x").vt);
    EXPECT_STREQ(L"ansi", CComVariant("ansi").bstrVal);
    EXPECT_EQ(VT_EMPTY, CComVariant().vt);

    CComVariant v(L"42");
    // With no source given, the variant converts itself in place: the string goes and lVal holds
    // 42.
    EXPECT_EQ(S_OK, v.ChangeType(VT_I4));
    EXPECT_EQ(VT_I4, v.vt);
    EXPECT_EQ(42, v.lVal);
    EXPECT_TRUE(CComVariant(42L) == v);
    EXPECT_TRUE(CComVariant(43L) != v);
    EXPECT_TRUE(CComVariant(41L) < v);
    CComVariant word(L"word");
    EXPECT_TRUE(FAILED(word.ChangeType(VT_I4)));
}

TEST(ComVariantTest, CopiesOwnTheirDataAndInterfacesAreCounted)
{
    CComVariant a(L"text");
    CComVariant b(a);
    EXPECT_NE(a.bstrVal, b.bstrVal);
    EXPECT_STREQ(L"text", b.bstrVal);
    b = L"other";
    EXPECT_STREQ(L"text", a.bstrVal);
    b = 5;
    EXPECT_EQ(VT_I4, b.vt);

    CComObject<CCounted>* obj = NewCounted();
    {
        // The object reaches IUnknown through both IPersist and IOleWindow, so a direct cast would
        // be ambiguous. Going through IPersist picks one.
        CComVariant unk((IUnknown*)static_cast<IPersist*>(obj));
        EXPECT_EQ(2, obj->m_dwRef);
        CComVariant copy(unk);
        EXPECT_EQ(3, obj->m_dwRef);
        // Overwriting an interface variant must release what it held: 3 falls to 2.
        copy = 1L;
        EXPECT_EQ(2, obj->m_dwRef);
        VARIANT raw;
        VariantInit(&raw);
        // Detach moves the interface into raw, and Attach moves it on into copy. Both leave their
        // source VT_EMPTY, so the reference has one owner throughout, the count stays 2 and raw
        // needs no VariantClear.
        EXPECT_EQ(S_OK, unk.Detach(&raw));
        EXPECT_EQ(VT_EMPTY, unk.vt);
        EXPECT_EQ(2, obj->m_dwRef);
        EXPECT_EQ(S_OK, copy.Attach(&raw));
        EXPECT_EQ(VT_EMPTY, raw.vt);
        EXPECT_EQ(2, obj->m_dwRef);
    }
    EXPECT_EQ(1, obj->m_dwRef);
    obj->Release();
}

class RegKeyTest : public testing::Test
{
protected:
    // Runs after each test of the fixture, also when an ASSERT left the body early. The next test
    // then starts without the key, which the REG_CREATED_NEW_KEY check depends on.
    void TearDown() override
    {
        CRegKey software;
        if (software.Open(HKEY_CURRENT_USER, L"Software") == ERROR_SUCCESS) software.RecurseDeleteKey(L"PlatformRegKeyTest");
    }
};

TEST_F(RegKeyTest, ValuesRoundTripWithTypeChecks)
{
    CRegKey key;
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, L"Software\\PlatformRegKeyTest", REG_NONE,
                                        REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, NULL, &disposition));
    EXPECT_EQ((DWORD)REG_CREATED_NEW_KEY, disposition);
    EXPECT_EQ(ERROR_SUCCESS, key.SetStringValue(L"Name", L"value"));
    EXPECT_EQ(ERROR_SUCCESS, key.SetDWORDValue(L"Number", 0xDEADBEEF));
    EXPECT_EQ(ERROR_SUCCESS, key.SetQWORDValue(L"Big", 0x123456789ULL));
    // The literal's own terminator supplies the second NUL that ends a REG_MULTI_SZ list: a, NUL,
    // b, c, NUL, NUL.
    EXPECT_EQ(ERROR_SUCCESS, key.SetMultiStringValue(L"Multi", L"a\0bc\0"));
    EXPECT_EQ(ERROR_SUCCESS, key.SetGUIDValue(L"Guid", IID_IDispatch));
    // Creates the subkey Sub and writes Inner there, not in key itself. The EnumKey check further
    // down finds this subkey.
    EXPECT_EQ(ERROR_SUCCESS, key.SetKeyValue(L"Sub", L"subvalue", L"Inner"));

    wchar_t buf[64];
    ULONG chars = 64;
    EXPECT_EQ(ERROR_SUCCESS, key.QueryStringValue(L"Name", buf, &chars));
    EXPECT_STREQ(L"value", buf);
    // Sizes are in characters and include the terminator: 5 + 1 = 6.
    EXPECT_EQ(6u, chars);
    // Too small a buffer must give ERROR_MORE_DATA and still report the room needed. The NULL
    // buffer below asks for that size without an error.
    chars = 3;
    EXPECT_EQ(ERROR_MORE_DATA, key.QueryStringValue(L"Name", buf, &chars));
    EXPECT_LE(6u, chars);
    chars = 0;
    EXPECT_EQ(ERROR_SUCCESS, key.QueryStringValue(L"Name", NULL, &chars));
    EXPECT_LE(6u, chars);
    DWORD dw = 0;
    EXPECT_EQ(ERROR_SUCCESS, key.QueryDWORDValue(L"Number", dw));
    EXPECT_EQ(0xDEADBEEFu, dw);
    // The value has the wrong type and its 12 bytes do not fit a DWORD either, so the check
    // accepts whichever error is reported.
    EXPECT_NE(ERROR_SUCCESS, key.QueryDWORDValue(L"Name", dw));
    // chars is both input and output, so it is set back to the buffer size within the call.
    EXPECT_EQ(ERROR_INVALID_DATA, key.QueryStringValue(L"Number", buf, &(chars = 64)));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.QueryDWORDValue(L"Missing", dw));
    ULONGLONG qw = 0;
    EXPECT_EQ(ERROR_SUCCESS, key.QueryQWORDValue(L"Big", qw));
    EXPECT_EQ(0x123456789ULL, qw);
    chars = 64;
    EXPECT_EQ(ERROR_SUCCESS, key.QueryMultiStringValue(L"Multi", buf, &chars));
    EXPECT_STREQ(L"a", buf);
    EXPECT_STREQ(L"bc", buf + 2);
    GUID guid = GUID_NULL;
    EXPECT_EQ(ERROR_SUCCESS, key.QueryGUIDValue(L"Guid", guid));
    EXPECT_TRUE(IsEqualGUID(IID_IDispatch, guid));

    // A string stored without its terminating NUL still comes back terminated.
    EXPECT_EQ(ERROR_SUCCESS, key.SetValue(L"Raw", REG_SZ, L"xyz", 3 * sizeof(wchar_t)));
    // Filling the buffer with a visible character keeps a leftover zero from passing for the
    // terminator.
    wmemset(buf, L'#', 64);
    chars = 64;
    EXPECT_EQ(ERROR_SUCCESS, key.QueryStringValue(L"Raw", buf, &chars));
    EXPECT_STREQ(L"xyz", buf);

    wchar_t name[32];
    DWORD nameLength = 32;
    EXPECT_EQ(ERROR_SUCCESS, key.EnumKey(0, name, &nameLength));
    EXPECT_STREQ(L"Sub", name);
    CRegKey sub;
    ASSERT_EQ(ERROR_SUCCESS, sub.Open(key, L"Sub", KEY_READ));
    chars = 64;
    EXPECT_EQ(ERROR_SUCCESS, sub.QueryStringValue(L"Inner", buf, &chars));
    EXPECT_STREQ(L"subvalue", buf);
    sub.Close();
    EXPECT_EQ(ERROR_SUCCESS, key.DeleteValue(L"Name"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.QueryStringValue(L"Name", buf, &(chars = 64)));
}

TEST_F(RegKeyTest, RecurseDeleteKeyRemovesNestedKeys)
{
    CRegKey key;
    // Create makes the missing levels on the way down, so this one call adds a, b and c.
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, L"Software\\PlatformRegKeyTest\\a\\b\\c"));
    key.Close();
    CRegKey deep;
    ASSERT_EQ(ERROR_SUCCESS, deep.Create(HKEY_CURRENT_USER, L"Software\\PlatformRegKeyTest\\a\\d"));
    deep.Close();
    CRegKey root;
    ASSERT_EQ(ERROR_SUCCESS, root.Open(HKEY_CURRENT_USER, L"Software\\PlatformRegKeyTest"));
    // Windows does not delete a key that still has subkeys, so the deletion must work from the
    // bottom up: c before b, and both b and d before a.
    EXPECT_EQ(ERROR_SUCCESS, root.RecurseDeleteKey(L"a"));
    CRegKey gone;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, gone.Open(HKEY_CURRENT_USER, L"Software\\PlatformRegKeyTest\\a", KEY_READ));
    EXPECT_NE(ERROR_SUCCESS, root.RecurseDeleteKey(L"a"));
}

TEST(TextConversionTest, ConversionsInEveryDirection)
{
    CW2A utf8(L"caf\u00e9", CP_UTF8);
    EXPECT_STREQ("caf\xc3\xa9", utf8);
    CA2W back("caf\xc3\xa9", CP_UTF8);
    EXPECT_STREQ(L"caf\u00e9", back);
    // Long enough to outgrow the converter's built-in buffer and force a heap allocation. The
    // character takes 2 bytes in UTF-8, so 1000 of them become 2000.
    std::wstring longText(1000, L'\u00e9');
    CW2A longUtf8(longText.c_str(), CP_UTF8);
    EXPECT_EQ(2000u, strlen(longUtf8));
    CA2W longBack(longUtf8, CP_UTF8);
    EXPECT_EQ(longText, std::wstring(longBack));
    EXPECT_EQ(nullptr, (LPSTR)CW2A(NULL));
    EXPECT_EQ(nullptr, (LPWSTR)CA2W(NULL));
    CW2W copy(L"same");
    EXPECT_STREQ(L"same", copy);
    {
        USES_CONVERSION;
        EXPECT_STREQ("ascii", W2A(L"ascii"));
        EXPECT_STREQ(L"ascii", A2W("ascii"));
        EXPECT_EQ(nullptr, W2A((LPCWSTR)NULL));
    }
}

TEST(TimeTest, LocalFieldsFormattingAndArithmetic)
{
    // The constructor, the getters and Format all use local time, so the expected fields do not
    // depend on the machine's time zone.
    CTime t(2024, 3, 5, 6, 7, 8);
    EXPECT_STREQ(L"2024-03-05T06:07:08", t.Format(L"%Y-%m-%dT%H:%M:%S"));
    EXPECT_EQ(2024, t.GetYear());
    EXPECT_EQ(3, t.GetMonth());
    EXPECT_EQ(5, t.GetDay());
    EXPECT_EQ(6, t.GetHour());
    EXPECT_EQ(7, t.GetMinute());
    EXPECT_EQ(8, t.GetSecond());
    EXPECT_EQ(3, t.GetDayOfWeek());  // a Tuesday

    // 86400 + 7200 + 180 + 4 = 93784 seconds.
    CTime later = t + CTimeSpan(1, 2, 3, 4);
    EXPECT_EQ(93784, (later - t).GetTotalSeconds());
    EXPECT_EQ(1, (later - t).GetDays());
    EXPECT_EQ(2, (later - t).GetHours());
    EXPECT_EQ(3, (later - t).GetMinutes());
    EXPECT_EQ(4, (later - t).GetSeconds());
    EXPECT_TRUE(later > t);

    SYSTEMTIME st;
    ASSERT_TRUE(t.GetAsSystemTime(st));
    EXPECT_EQ(t, CTime(st));
    // SYSTEMTIME counts Sunday as 0 while GetDayOfWeek counts it as 1, hence 2 here and 3 above
    // for the same Tuesday.
    EXPECT_EQ(2, st.wDayOfWeek);

    EXPECT_STREQ(L"1970-01-01 00:00:00", CTime(0).FormatGmt(L"%Y-%m-%d %H:%M:%S"));
    // 2001-09-09 01:46:40 UTC, as FILETIME (100 ns since 1601).
    ULONGLONG ticks = (1000000000ULL + 11644473600ULL) * 10000000ULL;
    FILETIME ft = {(DWORD)ticks, (DWORD)(ticks >> 32)};
    EXPECT_EQ(1000000000, CTime(ft).GetTime());
    // Beyond 2038 in 64 bits.
    EXPECT_STREQ(L"2100-01-01", CTime(4102444800LL).FormatGmt(L"%Y-%m-%d"));

    // Read before the current time, so it cannot be the later one; the 2 seconds allow for a slow
    // run.
    __time64_t now = _time64(NULL);
    __time64_t current = CTime::GetCurrentTime().GetTime();
    EXPECT_LE(now, current);
    EXPECT_GE(now + 2, current);
    EXPECT_TRUE(CTime(-1).Format(L"%Y").IsEmpty());
}

// Shared by the counting threads: value may be touched only while cs is held, until the threads
// have ended.
struct CounterState
{
    CComAutoCriticalSection cs;
    long value = 0;
};

unsigned __stdcall CountUnderLock(void* p)
{
    CounterState* state = static_cast<CounterState*>(p);
    for (int i = 0; i < 20000; i++)
    {
        CComCritSecLock<CComAutoCriticalSection> lock(state->cs);
        // Read and write are split, and every 256th pass gives up the processor between them while
        // holding the lock. Without the lock, another thread could read the same v and one of the
        // two increments would be lost.
        long v = state->value;
        if ((i & 255) == 0) Sleep(0);
        state->value = v + 1;
    }
    return 0;
}

TEST(CriticalSectionTest, LockedUpdatesFromSeveralThreadsAreNotLost)
{
    CounterState state;
    HANDLE threads[4];
    // All four threads get the address of the local state, so the test must wait for them before
    // it returns. 4 * 20000 passes give 80000.
    for (HANDLE& h : threads) h = (HANDLE)_beginthreadex(NULL, 0, CountUnderLock, &state, 0, NULL);
    WaitForMultipleObjects(4, threads, TRUE, 60000);
    for (HANDLE h : threads) CloseHandle(h);
    EXPECT_EQ(80000, state.value);

    // Passing false leaves the section unlocked until Lock is called. After the explicit Unlock,
    // the destructor has nothing left to leave.
    CComCritSecLock<CComAutoCriticalSection> lock(state.cs, false);
    EXPECT_EQ(S_OK, lock.Lock());
    lock.Unlock();
}

} // namespace
