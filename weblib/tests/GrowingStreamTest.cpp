#include <gtest/gtest.h>

#include <windows.h>

#include <atlbase.h>

#include <string>

#include "GrowingStream.h"

namespace {

// A growing stream over a fresh memory stream.
CComPtr<IStream> NewGrowingStream(CComPtr<IStream>& spInner)
{
    CComPtr<IStream> spStream;
    EXPECT_EQ(S_OK, CreateStreamOnHGlobal(NULL, TRUE, &spInner));
    if (spInner)
        spStream.Attach(CGrowingStream::Create(spInner));
    return spStream;
}

ULONGLONG Position(IStream* pStream, DWORD origin, LONGLONG move = 0)
{
    LARGE_INTEGER at;
    at.QuadPart = move;
    ULARGE_INTEGER pos = {};
    EXPECT_EQ(S_OK, pStream->Seek(at, origin, &pos));
    return pos.QuadPart;
}

} // namespace

// The room made ahead of the writes is no content: the size, the end a seek finds and what a read
// gives are the bytes written, through several growths, over-writes and a cut.
TEST(GrowingStream, ContentEndsWhereTheWritesEnded)
{
    CComPtr<IStream> spInner;
    CComPtr<IStream> spStream = NewGrowingStream(spInner);
    ASSERT_TRUE(spStream);
    std::string written;
    for (int i = 0; written.size() < 300 * 1000; ++i) {
        const std::string piece = "piece " + std::to_string(i) + ";";
        ULONG done = 0;
        ASSERT_EQ(S_OK, spStream->Write(piece.data(), (ULONG)piece.size(), &done));
        ASSERT_EQ(piece.size(), done);
        written += piece;
    }
    STATSTG stat = {};
    ASSERT_EQ(S_OK, spStream->Stat(&stat, STATFLAG_NONAME));
    EXPECT_EQ(written.size(), stat.cbSize.QuadPart);
    EXPECT_EQ(written.size(), Position(spStream, STREAM_SEEK_END));
    ASSERT_EQ(S_OK, spInner->Stat(&stat, STATFLAG_NONAME));
    EXPECT_GE(stat.cbSize.QuadPart, written.size()) << "the block holds the content";

    // Over the start, then read from the start past the end: the content, no room after it.
    ASSERT_EQ(0u, Position(spStream, STREAM_SEEK_SET));
    ASSERT_EQ(S_OK, spStream->Write("PIECE", 5, NULL));
    written.replace(0, 5, "PIECE");
    EXPECT_EQ(5u, Position(spStream, STREAM_SEEK_CUR));
    ASSERT_EQ(0u, Position(spStream, STREAM_SEEK_SET));
    std::string back(written.size() + 100, '\0');
    ULONG read = 0;
    EXPECT_EQ(S_FALSE, spStream->Read(&back[0], (ULONG)back.size(), &read));
    back.resize(read);
    EXPECT_TRUE(written == back) << read << " bytes read of " << written.size();

    // A cut ends the content there; a write after it grows it again from the cut.
    ULARGE_INTEGER size;
    size.QuadPart = 10;
    ASSERT_EQ(S_OK, spStream->SetSize(size));
    EXPECT_EQ(10u, Position(spStream, STREAM_SEEK_END));
    ASSERT_EQ(S_OK, spStream->Write("!", 1, NULL));
    ASSERT_EQ(S_OK, spStream->Stat(&stat, STATFLAG_NONAME));
    EXPECT_EQ(11u, stat.cbSize.QuadPart);
    ASSERT_EQ(0u, Position(spStream, STREAM_SEEK_SET));
    back.assign(20, '\0');
    EXPECT_EQ(S_FALSE, spStream->Read(&back[0], 20, &read));
    EXPECT_EQ(written.substr(0, 10) + "!", back.substr(0, read));
}

// A stream given a limit takes the writes up to it and no further: a document being measured
// against a cap is held up to the cap and a byte, never whole, however large it is.
TEST(GrowingStream, WritesStopAtTheLimitAndTheBlockNeverPassesIt)
{
    const ULONGLONG kLimit = 100 * 1000 + 1;
    CComPtr<IStream> spInner;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(NULL, TRUE, &spInner));
    CGrowingStream* pGrowing = CGrowingStream::Create(spInner, kLimit);
    ASSERT_TRUE(pGrowing != NULL);
    CComPtr<IStream> spStream;
    spStream.Attach(pGrowing);
    const std::string piece(999, 'x');
    ULONGLONG offered = 0;
    HRESULT hr = S_OK;
    ULONG done = 0;
    while (offered < 10 * kLimit && (hr = spStream->Write(piece.data(), (ULONG)piece.size(), &done)) == S_OK) {
        ASSERT_EQ(piece.size(), done);
        offered += done;
    }
    EXPECT_EQ(STG_E_MEDIUMFULL, hr);
    EXPECT_EQ(kLimit - offered, done) << "the write is cut at the limit";
    EXPECT_TRUE(pGrowing->ReachedLimit());
    EXPECT_EQ(STG_E_MEDIUMFULL, spStream->Write(piece.data(), (ULONG)piece.size(), &done));
    EXPECT_EQ(0u, done);
    STATSTG stat = {};
    ASSERT_EQ(S_OK, spStream->Stat(&stat, STATFLAG_NONAME));
    EXPECT_EQ(kLimit, stat.cbSize.QuadPart);
    ASSERT_EQ(S_OK, spInner->Stat(&stat, STATFLAG_NONAME));
    EXPECT_LE(stat.cbSize.QuadPart, kLimit) << "the block holds no room past the limit";

    // Without a limit the same writes all go in.
    CComPtr<IStream> spFree = NewGrowingStream(spInner);
    ASSERT_TRUE(spFree);
    for (ULONGLONG n = 0; n < 2 * kLimit; n += piece.size())
        ASSERT_EQ(S_OK, spFree->Write(piece.data(), (ULONG)piece.size(), NULL));
}
