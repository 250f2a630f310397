/*
 * Runs CCategory through loading, setters, copying and saving, and checks the source kind, page
 * type, cache key and saved text that come out. Kind reduces a page to a word by its dynamic type
 * and Saved turns a category into XML text, so the tests can compare plain strings. Several tests
 * load a category from literal XML, and one feeds saved text back into a second category to prove
 * that the value survives. Pages are also asked for their category, since a page has to point back
 * at the object that holds it.
 */
#include <gtest/gtest.h>
#include "PageTestSupport.h"
#include "TestOwner.h"
#include <page/Category.h>
#include <page/NewsMLInfo.h>
#include <page/RSSInfo.h>
#include <XmlDate.h>
#include <time.h>

using tolmarch::trellin::CCategory;
using tolmarch::trellin::CNewsMLInfo;
using tolmarch::trellin::CPageBase;
using tolmarch::trellin::CPageInfo;
using tolmarch::trellin::CRSSInfo;
using tolmarch::trellin::CScene;
using trellintest::Element;

namespace {

// Anything that is neither an RSS nor a NewsML page falls through to "page", so a further page
// class would also be reported as a plain page until it gets a test of its own above that line.
const char* Kind(const CPageBase* pPage)
{
    if (!pPage)
        return "none";
    if (dynamic_cast<const CRSSInfo*>(pPage))
        return "rss";
    if (dynamic_cast<const CNewsMLInfo*>(pPage))
        return "newsml";
    return "page";
}

std::string Saved(CCategory& category)
{
    // The dummy document is there because SaveToXml takes a document as its argument; its own root
    // x does not appear in the text the tests expect.
    IXMLDOMDocumentPtr doc = trellintest::Document("<x/>");
    return trellintest::Xml(category.SaveToXml(doc));
}

} // namespace

TEST(Category, ReadsItsSourceAndPagesAsTable)
{
    struct Row
    {
        const char* xml;
        // In these rows a url gives 0, a page-xml without a url gives 1, and everything else gives
        // 2, even a category that has no page at all.
        int kind;
        // Beside a page-xml, an untyped page element is taken as the error page, so row a expects
        // "none" here and one error scene. Without a page-xml the same element is the category's
        // own page, as in row b. Where two page elements stand side by side, the rows expect the
        // later one.
        const char* page;
        int errorScenes;   // scenes of the error page
        // This is the beginning of the saved text, so rows that end inside a tag leave the
        // attributes of the page open.
        const char* saved;
    };
    const Row rows[] = {
        {"<category><name>a</name><page-xml>http://127.0.0.1/p.xml</page-xml><page><scene/></page></category>", 1,
         "none", 1, "<category><name>a</name><page-xml>http://127.0.0.1/p.xml</page-xml></category>"},
        {"<category><name>b</name><page><scene/></page></category>", 2, "page", 0, "<category><name>b</name><page "},
        {"<category><name>c</name><rss><site><url>http://127.0.0.1/f</url></site></rss><page type='error'><scene/>"
         "<scene/></page></category>",
         2, "rss", 2, "<category><name>c</name><rss "},
        {"<category><newsml/><rss/></category>", 2, "rss", 0, "<category><name/><rss "},
        {"<category><rss/><page type='plain'/></category>", 2, "page", 0, "<category><name/><page "},
        {"<category><name>d</name><url>http://127.0.0.1/u</url><page/></category>", 0, "page", 0,
         "<category><name>d</name><var-url/><url>http://127.0.0.1/u</url></category>"},
        {"<category><name>e</name></category>", 2, "none", 0, "<category><name>e</name></category>"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.xml);
        CCategory category;
        ASSERT_TRUE(category.LoadFromXml(Element(row.xml)));
        EXPECT_EQ(row.kind, category.GetSourceKind());
        EXPECT_STREQ(row.page, Kind(category.GetPage()));
        EXPECT_EQ(row.errorScenes, category.GetErrorPage()->GetSourceCount());
        EXPECT_EQ(&category, category.GetErrorPage()->GetCategory());
        // Rows that expect "none" have a null page, which must not be asked for its category.
        if (category.GetPage()) {
            EXPECT_EQ(&category, category.GetPage()->GetCategory());
        }
        const std::string saved = Saved(category);
        // A find result of 0 means that the text starts with the expected part; a match further on
        // would fail.
        EXPECT_EQ(0u, saved.find(row.saved)) << saved;
    }
}

TEST(Category, CacheKeysJoinNameAndAddresses)
{
    CCategory news;
    news.SetName(L"News");
    CPageInfo page;
    CScene a, b, fixed;
    a.SetSourceURL(L"http://127.0.0.1/a");
    b.SetSourceURL(L"http://127.0.0.1/b");
    page.AddSource(a);
    // This scene has no address and stands between the two that have one, to show that it adds
    // nothing to the key and does not disturb the order of the others.
    page.AddSource(fixed);
    page.AddSource(b);
    news.SetPage(&page);
    EXPECT_EQ(CString(L"Newshttp://127.0.0.1/ahttp://127.0.0.1/b"), news.GetCacheKey());

    CCategory bare;
    bare.SetName(L"Bare");
    EXPECT_EQ(CString(L"Bare"), bare.GetCacheKey());
    bare.SetPageXml(L"http://127.0.0.1/p.xml");
    EXPECT_EQ(CString(L"Barehttp://127.0.0.1/p.xml"), bare.GetCacheKey());
    // The address changes the kind to 0, yet the page-xml stays in the key: name, page-xml and
    // address are joined in that order with no separator.
    bare.SetSourceAddress(L"http://127.0.0.1/u");
    EXPECT_EQ(0, bare.GetSourceKind());
    EXPECT_EQ(CString(L"Barehttp://127.0.0.1/p.xmlhttp://127.0.0.1/u"), bare.GetCacheKey());
}

TEST(Category, LastModifyRoundTripsAndZeroWritesNothing)
{
    CCategory category;
    category.SetName(L"t");
    // A category whose time was not set must leave the attribute out altogether.
    EXPECT_EQ(std::string::npos, Saved(category).find("lastmodify"));
    const __int64 t = 1249153509;
    category.SetLastModify(t);
    const std::string saved = Saved(category);
    EXPECT_NE(std::string::npos, saved.find("lastmodify=\"")) << saved;
    CCategory again;
    ASSERT_TRUE(again.LoadFromXml(Element(saved)));
    EXPECT_EQ(t, again.GetLastModify());
    CCategory bad;
    // An unreadable time does not make the load fail. It gives -1, which keeps it apart from the 0
    // of a time that was not set.
    ASSERT_TRUE(bad.LoadFromXml(Element("<category lastmodify='yesterday'/>")));
    EXPECT_EQ(-1, bad.GetLastModify());
}

TEST(Category, CopiesKeepKindAndPageAndPagesAreCopiedByKind)
{
    CCategory category;
    ASSERT_TRUE(category.LoadFromXml(Element("<category><name>k</name><url>http://127.0.0.1/u</url><rss><site><url>"
                                             "http://127.0.0.1/f</url></site></rss></category>")));
    // The url decides the kind although the rss page is loaded as well, so the copy below has both
    // an address and a page to carry over.
    EXPECT_EQ(0, category.GetSourceKind());
    CCategory copy(category);
    EXPECT_EQ(0, copy.GetSourceKind());
    EXPECT_STREQ("rss", Kind(copy.GetPage()));
    EXPECT_NE(category.GetPage(), copy.GetPage());
    // A page copied with its old back pointer would still name the first category, and would be
    // left dangling once that one is gone.
    EXPECT_EQ(&copy, copy.GetPage()->GetCategory());
    EXPECT_EQ(1, copy.GetPage()->GetSourceCount());
    EXPECT_EQ(CString(L"http://127.0.0.1/u"), copy.GetSourceAddress());

    CCategory other;
    other.SetPageXml(L"http://127.0.0.1/p.xml");
    CNewsMLInfo news;
    EXPECT_TRUE(other.SetPage(&news));
    EXPECT_EQ(1, other.GetSourceKind());   // a page-xml category stays one
    EXPECT_STREQ("newsml", Kind(other.GetPage()));
    // FALSE here does not mean that nothing happened: the page set before is gone afterwards.
    EXPECT_FALSE(other.SetPage(NULL));
    EXPECT_STREQ("none", Kind(other.GetPage()));

    // Resetting drops shown scenes of a page, and loaded includes of an address.
    CCategory inline_;
    CPageInfo page;
    inline_.SetPage(&page);
    EXPECT_TRUE(inline_.GetPage()->ClearScenes());
    inline_.ResetSource();
    EXPECT_EQ(0, inline_.GetPage()->GetSceneCount());
    category.ResetSource();
    EXPECT_TRUE(category.GetURLInfo()->AreIncludesLoaded());
}
