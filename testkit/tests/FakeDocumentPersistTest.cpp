// A fake document takes a text from a stream: its bytes are logged and it becomes the page.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>
#include <mshtml.h>

#include "FakeCallLog.h"
#include "FakeHtmlDocument.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace fake_document_persist_tests {

using testkit::CFakeHtmlDocument;

TEST(FakeDocumentPersistTest, ATextFromAStreamBecomesThePage)
{
    auto log = std::make_shared<testkit::CFakeCallLog>();
    CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(L"<title>Old</title>", L"about:blank", log);
    CComQIPtr<IPersistStreamInit> persist(doc);
    ASSERT_TRUE(persist != NULL);
    EXPECT_EQ(S_OK, persist->InitNew());
    const char text[] = "\xEF\xBB\xBF<title>N\xC3\xA9w</title>";
    CComPtr<IStream> stream;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(NULL, TRUE, &stream));
    ULONG written = 0;
    stream->Write(text, sizeof text - 1, &written);
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, NULL);
    EXPECT_EQ(S_OK, persist->Load(stream));
    EXPECT_TRUE(log->Contains(L"IPersistStreamInit.InitNew"));
    EXPECT_TRUE(log->Contains(L"IPersistStreamInit.Load EFBBBF3C7469746C653E4EC3A9773C2F7469746C653E"));
    CComBSTR title;
    doc->get_title(&title);
    EXPECT_STREQ(L"N\u00e9w", title);
    EXPECT_EQ(E_POINTER, persist->Load(NULL));
}

} // namespace fake_document_persist_tests
