// The crash filter's search for the plugin whose library faulted, with the registry and the
// question box replaced.
#include <gtest/gtest.h>

#include "CrashFilter.h"
#include "FakeEngine.h"
#include "LeftNotices.h"
#include "ShellProcess.h"
#include "ShellTestSupport.h"

namespace shelltest {
namespace {

struct MatchCase {
    const char* name;
    const wchar_t* pathA;     // InprocServer32 of plugin A; nullptr: cannot be read
    const wchar_t* pathB;
    const wchar_t* faulting;
    int answer;
    // Counts the plugins whose library matches, whatever the answer: after IDNO it is still 1
    // although nothing is switched off.
    int expectMatched;
    bool expectAsked;
    std::vector<int> expectDisabled;  // 0: A, 1: B
};

class CrashMatch : public testing::TestWithParam<MatchCase>
{
protected:
    void SetUp() override
    {
        m_engine = new fake::Engine;
        // Assigning the raw pointer makes the array element take its own reference, so the plugin
        // lives on when the returned holder is gone.
        m_plugins[0] = CreateTestPlugin(testplugin::kModuleA, testplugin::kClsidA).p;
        m_plugins[1] = CreateTestPlugin(testplugin::kModuleB, testplugin::kClsidB).p;
        ASSERT_TRUE(m_plugins[0] && m_plugins[1]);
        m_engine->manager->AddObject(m_plugins[0], testplugin::kClsidA);
        m_engine->manager->AddObject(m_plugins[1], testplugin::kClsidB);
    }
    void TearDown() override
    {
        EXPECT_TRUE(testkit::NoNoticeLeft());
        // The references in m_plugins go later, when the fixture itself is destroyed after
        // TearDown.
        m_engine->Release();
    }

    // COM guarantees a stable pointer per object only for IUnknown obtained through
    // QueryInterface. Pointers to other interfaces of one object may differ, so comparing a and b
    // directly could fail for the same plugin.
    bool SameObject(IUnknown* a, IUnknown* b)
    {
        ATL::CComPtr<IUnknown> ia, ib;
        a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ia));
        b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ib));
        return ia == ib;
    }

    fake::Engine* m_engine = nullptr;
    ATL::CComPtr<IDispatch> m_plugins[2];
};

TEST_P(CrashMatch, AsksOnceAndSwitchesOffEveryMatchingPlugin)
{
    const MatchCase& c = GetParam();
    struct Question {
        HWND owner;
        std::wstring text, caption;
        UINT type;
    };
    std::vector<Question> questions;
    CrashFilterHooks hooks;
    hooks.inprocServerPath = [&](REFCLSID clsid, CString& path) -> BOOL {
        const wchar_t* p = IsEqualGUID(clsid, testplugin::kClsidA) ? c.pathA : c.pathB;
        // FALSE plays a plugin whose registration cannot be read; the search must go on to the
        // next one.
        if (!p)
            return FALSE;
        path = p;
        return TRUE;
    };
    hooks.messageBox = [&](HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
        questions.push_back({ owner, text, caption, type });
        return c.answer;
    };
    // No window has this handle. It is only compared, to show that the owner reaches the message
    // box unchanged.
    const HWND owner = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));

    EXPECT_EQ(c.expectMatched, DisableFaultingPlugins(m_engine->manager, c.faulting, owner, hooks)) << c.name;
    // Exactly one call with both arguments 0 is expected in each case, even when there is no
    // faulting module.
    const std::vector<std::pair<LONG, LONG>> everyPlugin = { std::make_pair(0L, 0L) };
    EXPECT_EQ(everyPlugin, m_engine->manager->getPluginsCalls);

    // This must be an ASSERT, because questions[0] is read below.
    ASSERT_EQ(c.expectAsked ? 1u : 0u, questions.size()) << c.name;
    if (c.expectAsked) {
        const Question& q = questions[0];
        EXPECT_EQ(owner, q.owner);
        EXPECT_EQ(L"Exception", q.caption);
        EXPECT_EQ(static_cast<UINT>(MB_YESNO | MB_ICONERROR | MB_TOPMOST | MB_TASKMODAL), q.type);
        // The faulting path cannot be null here: the one row that has nullptr expects no question.
        const std::wstring insert = std::wstring(L"The exception occurred in ") + c.faulting + L".";
        EXPECT_EQ(0u, q.text.find(insert)) << Utf8(q.text);
        EXPECT_NE(std::wstring::npos, q.text.find(std::wstring(L"which ") + c.faulting + L" offers")) << Utf8(q.text);
    }
    const auto& calls = m_engine->manager->enabledCalls;
    // The sizes must agree before the loop, which uses an index into calls for expectDisabled as
    // well.
    ASSERT_EQ(c.expectDisabled.size(), calls.size()) << c.name;
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_TRUE(SameObject(m_plugins[c.expectDisabled[i]], calls[i].first)) << c.name;
        EXPECT_EQ(VARIANT_FALSE, calls[i].second) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrashMatch,
    testing::Values(
        MatchCase{ "fault in A, compared without case", L"C:\\Plugins\\testplugin.dll", L"C:\\Plugins\\testplugin2.dll",
                   L"c:\\plugins\\TESTPLUGIN.DLL", IDYES, 1, true, { 0 } },
        MatchCase{ "answered no", L"C:\\Plugins\\testplugin.dll", L"C:\\Plugins\\testplugin2.dll",
                   L"C:\\Plugins\\testplugin2.dll", IDNO, 1, true, {} },
        MatchCase{ "fault elsewhere", L"C:\\Plugins\\testplugin.dll", L"C:\\Plugins\\testplugin2.dll",
                   L"C:\\Windows\\system32\\user32.dll", IDYES, 0, false, {} },
        MatchCase{ "two plugins from one library", L"C:\\P\\both.dll", L"C:\\P\\both.dll", L"C:\\P\\both.dll", IDYES, 2,
                   true, { 0, 1 } },
        MatchCase{ "a plugin without registration is skipped", nullptr, L"C:\\P\\b.dll", L"C:\\P\\b.dll", IDYES, 1, true,
                   { 1 } },
        MatchCase{ "no faulting module found", L"C:\\P\\a.dll", L"C:\\P\\b.dll", nullptr, IDYES, 0, false, {} }));

// The result -1 tells a list that could not be read, or a missing manager, from 0, which means
// that the list was read and nothing matched.
TEST(CrashFilter, PluginListThatCannotBeReadMatchesNothing)
{
    fake::Engine* engine = new fake::Engine;
    engine->manager->failGetPlugins = true;
    EXPECT_EQ(-1, DisableFaultingPlugins(engine->manager, L"C:\\x.dll", nullptr));
    EXPECT_EQ(-1, DisableFaultingPlugins(nullptr, L"C:\\x.dll", nullptr));
    engine->Release();
}

TEST(CrashFilter, FindsTheModuleOfAnAddress)
{
    // The library stays loaded until the lookup is done, since an address belongs to a module only
    // while that module is mapped.
    HMODULE plugin = LoadLibraryW(BinPath(testplugin::kModuleA).c_str());
    ASSERT_NE(nullptr, plugin);
    const void* inPlugin = reinterpret_cast<const void*>(GetProcAddress(plugin, "DllGetClassObject"));
    EXPECT_EQ(0, FindModulePathOfAddress(inPlugin).CompareNoCase(BinPath(testplugin::kModuleA).c_str()));
    // A function of the test program itself, so the module found must be the executable and not a
    // DLL.
    const void* inProgram = reinterpret_cast<const void*>(&BinPath);
    EXPECT_EQ(0, FindModulePathOfAddress(inProgram).CompareNoCase(BinPath(L"host_tests.exe").c_str()));
    EXPECT_TRUE(FindModulePathOfAddress(nullptr).IsEmpty());
    FreeLibrary(plugin);
}

} // namespace
} // namespace shelltest
