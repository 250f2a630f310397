// A fake document's script globals: found by their exact names through get_Script and read as
// properties; other names are unknown.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>
#include <mshtml.h>

#include "FakeCallLog.h"
#include "FakeHtmlDocument.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace fake_document_script_tests {

using testkit::CFakeHtmlDocument;

TEST(FakeDocumentScriptTest, GlobalsAnswerByTheirExactNames)
{
    auto log = std::make_shared<testkit::CFakeCallLog>();
    CComPtr<IHTMLDocument2> doc = CFakeHtmlDocument::FromFixture(L"<p>x</p>", L"about:blank", log);
    CFakeHtmlDocument* fake = CFakeHtmlDocument::Of(doc);
    ASSERT_NE(nullptr, fake);
    fake->m_scriptValues.push_back({ L"XMLDocument", CComVariant(42) });
    CComPtr<IDispatch> script;
    ASSERT_EQ(S_OK, doc->get_Script(&script));
    ASSERT_NE(nullptr, script.p);

    struct Case
    {
        const wchar_t* name;
        HRESULT found;
    } cases[] = { { L"XMLDocument", S_OK }, { L"xmldocument", DISP_E_UNKNOWNNAME }, { L"other", DISP_E_UNKNOWNNAME } };
    for (const Case& c : cases) {
        DISPID id = 0;
        LPOLESTR names[] = { const_cast<LPOLESTR>(c.name) };
        EXPECT_EQ(c.found, script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)) << c.name;
        if (c.found != S_OK) {
            EXPECT_EQ(DISPID_UNKNOWN, id);
            continue;
        }
        DISPPARAMS none = { NULL, NULL, 0, 0 };
        CComVariant value;
        ASSERT_EQ(S_OK, script->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, NULL, NULL));
        EXPECT_EQ(VT_I4, value.vt);
        EXPECT_EQ(42, value.lVal);
        EXPECT_EQ(DISP_E_MEMBERNOTFOUND, script->Invoke(id + 1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                                        &value, NULL, NULL));
    }
    EXPECT_TRUE(log->Contains(L"IHTMLDocument.get_Script"));
    EXPECT_TRUE(log->Contains(L"script.GetIDsOfNames xmldocument"));
    EXPECT_TRUE(log->Contains(L"script.get XMLDocument"));
}

} // namespace fake_document_script_tests
