// The data objects, drop sources and format enumerator of URL drags: the formats offered and the
// checks of QueryGetData, the texts each object carries, the enumerator's counting, and the drop
// source's answers.
#include <gtest/gtest.h>

#include <string>

#include "BFStandardURLDataObject.h"
#include "BFStandardURLDropSource.h"
#include "EnumFORMATETC.h"
#include "LinkListDataObject.h"
#include "LinkListDropSource.h"

namespace {

// The defaults ask for what the objects offer: all of the content (lindex -1), in a memory block,
// as the content aspect. A test case changes only the fields it wants refused.
FORMATETC Format(CLIPFORMAT cf, LONG lindex = -1, DWORD tymed = TYMED_HGLOBAL, DWORD aspect = DVASPECT_CONTENT)
{
    FORMATETC f = { cf, NULL, aspect, lindex, tymed };
    return f;
}

// The bytes a format gives, or the failure as text.
std::string Data(IDataObject* object, CLIPFORMAT cf)
{
    FORMATETC f = Format(cf);
    STGMEDIUM medium = {};
    const HRESULT hr = object->GetData(&f, &medium);
    // The code becomes unsigned decimal: E_UNEXPECTED, 0x8000FFFF, reads "error 2147549183". Tests
    // build their expected text the same way.
    if (FAILED(hr))
        return "error " + std::to_string((unsigned long)hr);
    EXPECT_EQ((DWORD)TYMED_HGLOBAL, medium.tymed);
    // With no release object the block belongs to the receiver, and ReleaseStgMedium below frees
    // it.
    EXPECT_TRUE(medium.pUnkForRelease == NULL);
    // The size of the block bounds the copy, not a terminator, so a closing zero is part of the
    // result and expected texts must include it.
    const SIZE_T size = ::GlobalSize(medium.hGlobal);
    std::string bytes(static_cast<const char*>(::GlobalLock(medium.hGlobal)), size);
    ::GlobalUnlock(medium.hGlobal);
    ::ReleaseStgMedium(&medium);
    return bytes;
}

// Gives the text's UTF-16 bytes with the two-byte terminator: L"ab" makes 6 bytes.
std::string Wide(const std::wstring& text)
{
    return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
}

// The explicit count of one is needed, because appending the literal "\0" would add nothing.
std::string Zero(const std::string& text) { return text + std::string(1, '\0'); }

} // namespace

// Runs one table of requests against both kinds of object. Rows with several wrong fields fix the
// order of the checks, since only the first failure is returned.
TEST(UrlDragObjectsTest, QueryGetDataChecksFormatThenIndexThenMediumThenAspect)
{
    CBFStandardURLDataObject* standard = new CBFStandardURLDataObject;
    CLinkListDataObject* link = new CLinkListDataObject;
    const CLIPFORMAT url = CUrlDataObjectBase::UrlFormat();
    struct Case { FORMATETC format; HRESULT expected; };
    // An icon request on a stream with index 0 answers DV_E_LINDEX, so the index is checked before
    // medium and aspect. With index -1 the same request answers DV_E_TYMED, so the medium comes
    // before the aspect.
    const Case cases[] = {
        { Format(CF_TEXT), S_OK },
        { Format(CF_UNICODETEXT), S_OK },
        { Format(url), S_OK },
        { Format(CF_HDROP), DV_E_FORMATETC },
        { Format(CF_UNICODETEXT, -1, TYMED_ISTREAM), DV_E_TYMED },
        { Format(CF_UNICODETEXT, 0), DV_E_LINDEX },
        { Format(url, 0, TYMED_ISTREAM, DVASPECT_ICON), DV_E_LINDEX },
        { Format(CF_TEXT, -1, TYMED_ISTREAM, DVASPECT_ICON), DV_E_TYMED },
        { Format(CF_TEXT, -1, TYMED_HGLOBAL, DVASPECT_ICON), DV_E_DVASPECT },
    };
    // The casts give both list elements one type, which the braced list of a range-for needs.
    for (IDataObject* object : { static_cast<IDataObject*>(standard), static_cast<IDataObject*>(link) }) {
        for (const Case& c : cases) {
            FORMATETC f = c.format;
            SCOPED_TRACE(testing::Message() << "format " << f.cfFormat << " lindex " << f.lindex << " tymed "
                                            << f.tymed << " aspect " << f.dwAspect);
            EXPECT_EQ(c.expected, object->QueryGetData(&f));
        }
        // A failing check is GetData's answer too.
        FORMATETC f = Format(CF_UNICODETEXT, 0);
        STGMEDIUM medium = {};
        EXPECT_EQ(DV_E_LINDEX, object->GetData(&f, &medium));
        EXPECT_EQ(E_NOTIMPL, object->GetDataHere(&f, &medium));
        EXPECT_EQ(E_NOTIMPL, object->SetData(&f, &medium, FALSE));
        EXPECT_EQ(OLE_E_ADVISENOTSUPPORTED, object->DUnadvise(1));
        EXPECT_EQ(E_POINTER, object->EnumFormatEtc(DATADIR_GET, NULL));
        IUnknown* unknown = nullptr;
        EXPECT_EQ(E_POINTER, object->QueryInterface(IID_IUnknown, NULL));
        EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(IID_IDropSource, (void**)&unknown));
        ASSERT_EQ(S_OK, object->QueryInterface(IID_IUnknown, (void**)&unknown));
        // The creator holds one reference and QueryInterface added another, so this release leaves
        // 1 and the next leaves 0. Any other number means one of the calls above kept or lost a
        // reference.
        EXPECT_EQ(1u, unknown->Release());
        EXPECT_EQ(0u, object->Release());
    }
}

// Reads the data back as raw bytes, so the encoding, the separators and the terminator are all
// compared.
TEST(UrlDragObjectsTest, TheObjectsCarryTheAddressAndTheLinkItsTitleAndText)
{
    const CLIPFORMAT url = CUrlDataObjectBase::UrlFormat();
    CBFStandardURLDataObject* standard = new CBFStandardURLDataObject;
    // The format is offered even without an address; the request fails only when the data is to be
    // built.
    EXPECT_EQ("error " + std::to_string((unsigned long)E_UNEXPECTED), Data(standard, CF_TEXT));
    standard->SetUrl(L"http://drag.test/\u00e9?q=1");
    EXPECT_EQ(Wide(L"http://drag.test/\u00e9?q=1"), Data(standard, CF_UNICODETEXT));
    // The expected bytes come from the thread's own code page, because the accented letter differs
    // between code pages. The length -1 makes the count include the terminator, which resize
    // therefore keeps.
    std::string ansi(64, '\0');
    ansi.resize(::WideCharToMultiByte(CP_THREAD_ACP, 0, L"http://drag.test/\u00e9?q=1", -1, &ansi[0], 64, NULL, NULL));
    EXPECT_EQ(ansi, Data(standard, CF_TEXT));
    EXPECT_EQ(ansi, Data(standard, url));
    standard->Release();

    CLinkListDataObject* link = new CLinkListDataObject;
    EXPECT_EQ("error " + std::to_string((unsigned long)E_UNEXPECTED), Data(link, CF_UNICODETEXT));
    CAnchorData item;
    item.SetUrl(L"http://drag.test/a");
    // The object keeps using this item: the changes made below show up without another SetItem.
    // The item must therefore outlive the object's use of it.
    link->SetItem(&item);
    EXPECT_EQ(Wide(L"http://drag.test/a"), Data(link, CF_UNICODETEXT));
    item.SetText(L"text");
    EXPECT_EQ(Wide(L"http://drag.test/a\r\ntext"), Data(link, CF_UNICODETEXT));
    item.SetTitle(L"Title");
    // The title stands between address and text, although it was set last.
    EXPECT_EQ(Wide(L"http://drag.test/a\r\nTitle\r\ntext"), Data(link, CF_UNICODETEXT));
    EXPECT_EQ(Zero("http://drag.test/a\r\nTitle\r\ntext"), Data(link, CF_TEXT));
    // The URL format carries the address alone, even when title and text are set.
    EXPECT_EQ(Zero("http://drag.test/a"), Data(link, url));
    // Clearing the text also removes the line break before it.
    item.SetText(NULL);
    EXPECT_EQ(Zero("http://drag.test/a\r\nTitle"), Data(link, CF_TEXT));
    link->Release();
}

// Walks the three records from several starting points; the return code tells whether the full
// number asked for was there, and the count how many were given.
TEST(UrlDragObjectsTest, TheEnumeratorCountsItsRecordsAndStopsAtTheEnd)
{
    CBFStandardURLDataObject* object = new CBFStandardURLDataObject;
    IEnumFORMATETC* formats = nullptr;
    ASSERT_EQ(S_OK, object->EnumFormatEtc(DATADIR_GET, &formats));
    // The enumerator has to go on working after the caller's reference to the data object is gone.
    object->Release();
    FORMATETC got[4] = {};
    // Starts at a value that Next cannot give here, so the 3 below must have been written by the
    // call.
    ULONG fetched = 99;
    ASSERT_EQ(S_OK, formats->Next(3, got, &fetched));
    EXPECT_EQ(3u, fetched);
    const CLIPFORMAT expected[] = { CF_TEXT, CF_UNICODETEXT, CUrlDataObjectBase::UrlFormat() };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(expected[i], got[i].cfFormat);
        EXPECT_EQ(-1, got[i].lindex);
        EXPECT_EQ((DWORD)TYMED_HGLOBAL, got[i].tymed);
        EXPECT_EQ((DWORD)DVASPECT_CONTENT, got[i].dwAspect);
    }
    // Next by two from the second record, then from the third.
    formats->Reset();
    formats->Skip(1);
    EXPECT_EQ(S_OK, formats->Next(2, got, &fetched));
    EXPECT_EQ(2u, fetched);
    EXPECT_EQ(CF_UNICODETEXT, got[0].cfFormat);
    formats->Reset();
    formats->Skip(2);
    // Two of three records are skipped, so a request for two gets one, with S_FALSE and a count of
    // 1.
    EXPECT_EQ(S_FALSE, formats->Next(2, got, &fetched));
    EXPECT_EQ(1u, fetched);
    // The count pointer may be NULL when a single record is asked for.
    EXPECT_EQ(S_FALSE, formats->Next(1, got, NULL));
    // Skip(3) reaches the end exactly; Skip(4) would pass it.
    formats->Reset();
    EXPECT_EQ(S_OK, formats->Skip(3));
    EXPECT_EQ(S_FALSE, formats->Next(1, got, &fetched));
    EXPECT_EQ(0u, fetched);
    formats->Reset();
    EXPECT_EQ(S_FALSE, formats->Skip(4));
    // The failed Skip has still moved to the end: nothing is left to fetch.
    EXPECT_EQ(S_FALSE, formats->Next(1, got, &fetched));
    IEnumFORMATETC* clone = nullptr;
    EXPECT_EQ(E_NOTIMPL, formats->Clone(&clone));
    EXPECT_EQ(0u, formats->Release());

    // Adding keeps the position on its record.
    CEnumFORMATETC* own = new CEnumFORMATETC;
    own->Add(Format(CF_TEXT));
    // This moves past the only record. The one added next takes the place the position already
    // points to, so Next gives it.
    own->Next(1, got, NULL);
    own->Add(Format(CF_UNICODETEXT));
    EXPECT_EQ(S_OK, own->Next(1, got, &fetched));
    EXPECT_EQ(CF_UNICODETEXT, got[0].cfFormat);
    own->Release();
}

// Asks both drop sources the same questions. Each starts with one reference, which the last line
// of the loop gives up.
TEST(UrlDragObjectsTest, DropSourcesDropOnReleaseOrRightButtonAndCancelOnEscape)
{
    IDropSource* sources[] = { new CBFStandardURLDropSource, new CLinkListDropSource };
    struct Case { BOOL escape; DWORD keys; HRESULT expected; };
    // The drop rule goes before Escape: with the left button up or the right one down, Escape
    // still gives a drop. Escape cancels only while the left button is held without the right, and
    // Shift or Control changes nothing.
    const Case cases[] = {
        { FALSE, MK_LBUTTON, S_OK },
        { FALSE, 0, DRAGDROP_S_DROP },
        { TRUE, 0, DRAGDROP_S_DROP },
        { FALSE, MK_LBUTTON | MK_RBUTTON, DRAGDROP_S_DROP },
        { TRUE, MK_LBUTTON | MK_RBUTTON, DRAGDROP_S_DROP },
        { TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL },
        { TRUE, MK_LBUTTON | MK_SHIFT, DRAGDROP_S_CANCEL },
        { FALSE, MK_LBUTTON | MK_CONTROL, S_OK },
    };
    for (IDropSource* source : sources) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "escape " << c.escape << " keys " << c.keys);
            EXPECT_EQ(c.expected, source->QueryContinueDrag(c.escape, c.keys));
        }
        // This answer leaves the choice of the cursor to OLE, whatever the effect.
        EXPECT_EQ(DRAGDROP_S_USEDEFAULTCURSORS, source->GiveFeedback(DROPEFFECT_COPY));
        IUnknown* unknown = nullptr;
        EXPECT_EQ(E_NOINTERFACE, source->QueryInterface(IID_IDataObject, (void**)&unknown));
        EXPECT_EQ(0u, source->Release());
    }
}
