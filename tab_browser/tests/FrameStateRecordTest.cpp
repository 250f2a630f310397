// The frame's layout record through the plugin object's persistence stream: exact bytes, round
// trips, and records whose sizes and offsets do not fit the stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrowserTestSupport.h"
#include "FrameStateRecord.h"

using namespace browsertest;

namespace {

// A stream over bytes that refuses positions past its end, as a file of that size would be read,
// and remembers the largest read asked of it.
class ByteStream : public IStream
{
public:
    explicit ByteStream(std::vector<BYTE> bytes) : data(std::move(bytes)) {}

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        // No reference is added for the pointer handed out, because the fixed counts below do not
        // govern how long the stream lives.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStream) || IsEqualIID(riid, IID_ISequentialStream)) {
            *ppv = static_cast<IStream*>(this);
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    // The count is a constant: streams here are local variables of a test, so a release from the
    // object under test must not delete them.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        // Recorded before the failure check and before clamping, so it shows what the caller asked
        // for, not what it was given.
        largestRead = cb > largestRead ? cb : largestRead;
        if (failReads)
            return STG_E_READFAULT;
        // A read across the end is cut to the bytes that remain and still returns S_OK, so the
        // caller learns of the shortfall only through pcbRead. With 66 bytes and position 60, a
        // request for 100 yields 6.
        const size_t n = position < data.size() ? (cb < data.size() - position ? cb : data.size() - position) : 0;
        memcpy(pv, data.data() + position, n);
        position += n;
        if (pcbRead)
            *pcbRead = (ULONG)n;
        return S_OK;
    }
    STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        ++writes;
        // Writing past the end grows the data, which is how a save into an empty stream works;
        // bytes already there are overwritten.
        if (position + cb > data.size())
            data.resize(position + cb);
        memcpy(data.data() + position, pv, cb);
        position += cb;
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    }
    STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        LONGLONG base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? (LONGLONG)position : (LONGLONG)data.size();
        const LONGLONG target = base + move.QuadPart;
        // The end itself is a valid position, one byte further is not, and a refused move leaves
        // the position as it was. The record test with string offset 5000 gets its
        // STG_E_INVALIDFUNCTION here.
        if (target < 0 || target > (LONGLONG)data.size())
            return STG_E_INVALIDFUNCTION;
        position = (size_t)target;
        if (newPosition)
            newPosition->QuadPart = position;
        return S_OK;
    }
    // Everything from here down is refused, so loading and saving have to manage with Read, Write
    // and Seek alone.
    STDMETHOD(SetSize)(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHOD(CopyTo)(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHOD(Commit)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Revert)() override { return E_NOTIMPL; }
    STDMETHOD(LockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Stat)(STATSTG*, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Clone)(IStream**) override { return E_NOTIMPL; }

    std::vector<BYTE> data;
    size_t position = 0;
    // Lets a test prove that a huge size field, such as 0xFFFFFFF0, is not passed on as the size
    // of a read.
    ULONG largestRead = 0;
    bool failReads = false;
    int writes = 0;
};

// Stores the value in the machine's byte order and grows the vector as needed; any gap this opens
// is filled with zeros.
void Put(std::vector<BYTE>& bytes, size_t offset, DWORD value)
{
    if (bytes.size() < offset + 4)
        bytes.resize(offset + 4);
    memcpy(bytes.data() + offset, &value, 4);
}

// The caller must make sure that offset + 4 lies within the bytes. Copying avoids any demand on
// alignment.
DWORD Get(const std::vector<BYTE>& bytes, size_t offset)
{
    DWORD value = 0;
    memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Lays out a record as 4-byte fields followed at once by the UTF-16 text. The size and offset
// fields are taken as given and never adjusted to the text, so a test can make them disagree;
// fewer than 15 fields give a cut-off header.
std::vector<BYTE> Record(const std::vector<DWORD>& fields, const std::wstring& text, bool terminator = true)
{
    std::vector<BYTE> bytes;
    for (size_t i = 0; i < fields.size(); ++i)
        Put(bytes, 4 * i, fields[i]);
    const size_t at = bytes.size();
    bytes.resize(at + 2 * text.size());
    memcpy(bytes.data() + at, text.data(), 2 * text.size());
    if (terminator)
        bytes.resize(bytes.size() + 2, 0);
    return bytes;
}

// The header a new object writes: its own defaults, then what the bars keep at their start.
const std::vector<DWORD> kNewFields = { 60, 1, 120, (DWORD)-1, 1, 0, 0, 32821, 100, 0, 120, 1, 0, 60, 2 };

// Each test gets a fresh object from the module and reaches it through IPersistStreamInit; its
// state is judged by the bytes of its next save.
class FrameStateRecordTest : public testing::Test
{
public:
    static void SetUpTestSuite() { RegisterEngine(); }

protected:
    void SetUp() override
    {
        module = Library();
        ASSERT_TRUE(module != NULL);
        object = CreateObject(module);
        ASSERT_TRUE(object != NULL);
        object->QueryInterface(IID_IPersistStreamInit, (void**)&persist);
        ASSERT_TRUE(persist != NULL);
    }
    void TearDown() override
    {
        // Both interface pointers go before the module is unloaded, since releasing them runs code
        // inside it. Left to the members' destructors, that would happen after FreeLibrary.
        persist.Release();
        object.Release();
        FreeLibrary(module);
    }
    std::vector<BYTE> Saved()
    {
        ByteStream stream({});
        EXPECT_EQ(S_OK, persist->Save(&stream, TRUE));
        // The whole record, header and string together, has to arrive in a single Write.
        EXPECT_EQ(1, stream.writes);
        return stream.data;
    }
    // The browser program the object keeps, as its next save shows it.
    std::wstring SavedText()
    {
        const std::vector<BYTE> bytes = Saved();
        // Guards the unsigned subtraction below, which would wrap round for anything shorter than
        // a header and a terminator.
        if (bytes.size() < 62)
            return L"<short>";
        // Takes off the 60 header bytes and the 2 of the terminator: "kept.exe" is saved in 78
        // bytes, and (78 - 62) / 2 gives its 8 characters.
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 60), (bytes.size() - 62) / 2);
    }

    HMODULE module = NULL;
    CComPtr<IUnknown> object;
    CComPtr<IPersistStreamInit> persist;
};

} // namespace

TEST_F(FrameStateRecordTest, ANewObjectSavesSixtyTwoBytes)
{
    EXPECT_EQ(Record(kNewFields, L""), Saved());
    ULARGE_INTEGER size;
    ASSERT_EQ(S_OK, persist->GetSizeMax(&size));
    EXPECT_EQ(62u, size.QuadPart);
    EXPECT_EQ(E_INVALIDARG, persist->GetSizeMax(NULL));
    EXPECT_EQ(E_INVALIDARG, persist->Save(NULL, TRUE));
    EXPECT_EQ(E_INVALIDARG, persist->Load(NULL));
    // S_OK means changed. The save above passed TRUE to clear that state, yet the object is still
    // expected to report itself as dirty.
    EXPECT_EQ(S_OK, persist->IsDirty());
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualGUID(CLSID_BrowserFrame, clsid));
    EXPECT_EQ(E_INVALIDARG, persist->GetClassID(NULL));
}

TEST_F(FrameStateRecordTest, RoundTripAndInitNew)
{
    // Fields 1 to 12 all differ from a new object's, so a value that was not loaded cannot pass
    // for one that was.
    const std::vector<DWORD> fields = { 60, 7, 240, 1, 9, 3, 1, 32819, 180, 1, 90, 0, 55, 60, 0 };
    std::vector<DWORD> withSize = fields;
    const std::wstring program = L"C:\\Programs\\Other Browser\\run.exe";
    // The size counts bytes and includes the terminator: 33 characters give 68, so the whole
    // record is 128 bytes.
    withSize[14] = (DWORD)(2 * program.size() + 2);
    ByteStream in(Record(withSize, program));
    ASSERT_EQ(S_OK, persist->Load(&in));

    // Written back as read, with the constants in place of what the record carried there.
    std::vector<DWORD> expected = withSize;
    // Field 1 came in as 7 and field 12 as 55; both are written as fixed values whatever was
    // loaded.
    expected[1] = 1;
    expected[12] = 0;
    EXPECT_EQ(Record(expected, program), Saved());
    ULARGE_INTEGER size;
    ASSERT_EQ(S_OK, persist->GetSizeMax(&size));
    EXPECT_EQ(60u + withSize[14], size.QuadPart);

    // InitNew brings back the frame's own fields; what the bars keep stays.
    ASSERT_EQ(S_OK, persist->InitNew());
    const std::vector<BYTE> after = Saved();
    ASSERT_EQ(62u, after.size());
    // Offsets 8 to 20 are back at a new object's values, while 24 to 44 still hold what was loaded
    // above. The 2 at offset 56 is the terminator alone, as the string is emptied.
    const struct
    {
        size_t offset;
        DWORD value;
    } own[] = { { 8, 120 }, { 12, (DWORD)-1 }, { 16, 1 }, { 20, 0 }, { 24, 1 }, { 28, 32819 }, { 32, 180 },
                { 36, 1 }, { 40, 90 }, { 44, 0 }, { 56, 2 } };
    for (const auto& f : own)
        EXPECT_EQ(f.value, Get(after, f.offset)) << f.offset;
}

TEST_F(FrameStateRecordTest, RecordsThatLoadPartly)
{
    const std::wstring kept = L"kept.exe";
    // Width 200 appears in no case below and is not the default, so afterwards it shows that a
    // record was rejected whole; 120 shows the default and any other width the record's own.
    const std::vector<DWORD> keptFields = { 60, 1, 200, (DWORD)-1, 1, 2, 0, 32821, 100, 0, 120, 1, 0, 60,
                                            (DWORD)(2 * kept.size() + 2) };
    const struct
    {
        const char* name;
        std::vector<DWORD> fields;   // the header, 15 fields or fewer
        std::wstring text;
        // Without it the stream ends with the text itself, so the load has to supply the end of
        // the string.
        bool terminator;
        HRESULT expected;
        DWORD width;                 // side-bar width afterwards
        // The last character read gives way to the terminator: size 6 over "abcd" reads "abc" and
        // keeps "ab", and size 7 holds the same three whole characters. Size 1 holds none, so the
        // earlier string stays.
        std::wstring program;        // the kept string afterwards
    } cases[] = {
        { "width below 10", { 60, 1, 5, 1, 1, 0, 0, 32821, 100, 0, 120, 1, 0, 60, 0 }, L"", false, S_OK, 120, kept },
        { "width 10 stays", { 60, 1, 10, 1, 1, 0, 0, 32821, 100, 0, 120, 1, 0, 60, 0 }, L"", false, S_OK, 10, kept },
        { "no string", { 60, 1, 300, 1, 1, 0, 0, 32821, 100, 0, 120, 1, 0, 60, 0 }, L"ignored", true, S_OK, 300, kept },
        { "offset past the end", { 60, 1, 300, 1, 1, 0, 0, 32821, 100, 0, 120, 1, 0, 5000, 8 }, L"abc", true,
          STG_E_INVALIDFUNCTION, 300, kept },
        { "one byte", { 60, 1, 300, 1, 1, 0, 0, 32821, 100, 0, 120, 1, 0, 60, 1 }, L"x", true, S_OK, 300, kept },
        { "last character is the terminator", { 60, 1, 300, 1, 1, 0, 0, 32821, 100, 0, 120, 1, 0, 60, 6 }, L"abcd",
          false, S_OK, 300, L"ab" },
        { "odd size takes whole characters", { 60, 1, 300, 1, 1, 0, 0, 32821, 100, 0, 120, 1, 0, 60, 7 }, L"abcd",
          false, S_OK, 300, L"ab" },
        { "stops at the first 0", { 60, 1, 300, 1, 1, 0, 0, 32821, 100, 0, 120, 1, 0, 60, 10 },
          std::wstring(L"ab\0cd", 5), false, S_OK, 300, L"ab" },
        { "size beyond the stream", { 60, 1, 300, 1, 1, 0, 0, 32821, 100, 0, 120, 1, 0, 60, 0xFFFFFFF0 }, L"abc", false,
          S_OK, 300, L"ab" },
        { "offset inside the header", { 60, 1, 300, 1, 1, 0, 0, 32821, 100, 0, 120, 1, 0, 0, 4 }, L"", false, S_OK,
          300, std::wstring(L"<") },
        { "header size 64", { 64, 1, 300, 1, 1, 0, 0, 32821, 100, 0, 120, 1, 0, 60, 0 }, L"", false, E_FAIL, 200, kept },
        { "header size 0", { 0, 1, 300 }, L"", false, E_FAIL, 200, kept },
        { "short header", { 60, 1, 300 }, L"", false, S_OK, 300, kept },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading the same good record before each case keeps the cases independent of their
        // order.
        ByteStream first(Record(keptFields, kept));
        ASSERT_EQ(S_OK, persist->Load(&first));
        ByteStream stream(Record(c.fields, c.text, c.terminator));
        EXPECT_EQ(c.expected, persist->Load(&stream));
        // Nothing beyond the header is asked for past what the stream holds.
        EXPECT_LE(stream.largestRead, (ULONG)(stream.data.size() > 60 ? stream.data.size() : 60));
        const std::vector<BYTE> saved = Saved();
        EXPECT_EQ(c.width, Get(saved, 8));
        if (c.program == L"<") {
            // The header's own first character: 60 as a UTF-16 character is '<'; its second is the end.
            EXPECT_EQ(L"<", SavedText());
        } else {
            EXPECT_EQ(c.program, SavedText());
        }
    }
}

TEST_F(FrameStateRecordTest, AFailingStreamChangesNothing)
{
    // A new object's bytes, so comparing them after the failed load covers every field and the
    // string.
    const std::vector<BYTE> before = Saved();
    ByteStream failing(Record({ 60, 1, 300, 1, 1, 0, 0, 32821, 100, 0, 120, 1, 0, 60, 4 }, L"a"));
    failing.failReads = true;
    EXPECT_EQ(STG_E_READFAULT, persist->Load(&failing));
    EXPECT_EQ(before, Saved());

    // A string that cannot be read leaves the kept one; the rest applies.
    class FailsAfterHeader : public ByteStream
    {
    public:
        using ByteStream::ByteStream;
        STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override
        {
            // Reads that start within the 60 header bytes go through; the first one at the
            // string's offset fails.
            if (position >= 60)
                return STG_E_READFAULT;
            return ByteStream::Read(pv, cb, pcbRead);
        }
    } late(Record({ 60, 1, 300, 1, 1, 0, 0, 32821, 100, 0, 120, 1, 0, 60, 4 }, L"a"));
    // An unreadable string does not fail the load, unlike a string offset that cannot be reached,
    // which returns the stream's error.
    EXPECT_EQ(S_OK, persist->Load(&late));
    const std::vector<BYTE> after = Saved();
    EXPECT_EQ(300u, Get(after, 8));
    // 62 bytes mean the string is still the empty one of a new object, though the width beside it
    // was taken from the record.
    EXPECT_EQ(62u, after.size());
}
