// The main frame with the real engine library and the two test plugin
// libraries: the calls each plugin logs across the frame's life.
#include "FrameTestFixture.h"

#include <atlbase.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Helpers.h"
#include "TempFolder.h"
#include "TestPluginControl.h"

namespace {

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

HRESULT RegisterLibrary(const std::wstring& path)
{
    HMODULE module = ::LoadLibraryW(path.c_str());
    if (!module)
        return HRESULT_FROM_WIN32(::GetLastError());
    typedef HRESULT(STDAPICALLTYPE * Register)();
    Register reg = reinterpret_cast<Register>(::GetProcAddress(module, "DllRegisterServer"));
    return reg ? reg() : E_NOINTERFACE;
}

// The log lines about the calls a frame makes, in order.
std::vector<std::string> FrameCalls(const std::vector<std::string>& lines)
{
    static const char* const kinds[] = { " SetSite", " GetTabInfo", " CreateTabWindow", " ShowDW", " CloseDW",
                                         " DestroyTabWindow", " call:SetPluginMenu", " call:SetTitle" };
    std::vector<std::string> calls;
    for (const std::string& line : lines)
    {
        for (const char* kind : kinds)
        {
            if (line.find(kind) == 1)
            {
                // Drop the rectangle of CreateTabWindow: the layout decides it.
                const std::string head = line.substr(0, line.find(' ', line.find(kind) + 1));
                calls.push_back(std::string(kind) == " CreateTabWindow" ? head : line);
                break;
            }
        }
    }
    return calls;
}

} // namespace

class FrameWithEngine : public frametest::FrameFixture {};

TEST_F(FrameWithEngine, TestPluginsSeeCreationActivationAndDestructionInOrder)
{
    const std::wstring bin = ProgramFolder();
    testkit::TempFolder data;
    const std::wstring logPath = data / L"calls.log";
    ::SetEnvironmentVariableW(testplugin::kLogVariable, logPath.c_str());
    ::SetEnvironmentVariableW(testplugin::kFailVariable, nullptr);

    ASSERT_HRESULT_SUCCEEDED(RegisterLibrary(bin + L"Corvana.dll"));
    ASSERT_HRESULT_SUCCEEDED(RegisterLibrary(bin + testplugin::kModuleA));
    ASSERT_HRESULT_SUCCEEDED(RegisterLibrary(bin + testplugin::kModuleB));

    ATL::CComPtr<EngineApi> real;
    ASSERT_HRESULT_SUCCEEDED(CreateInstanceFromDll((bin + L"Corvana.dll").c_str(), CLSID_CorvanaEngine, IID_EngineApi,
                                                   reinterpret_cast<void**>(&real)));
    ASSERT_HRESULT_SUCCEEDED(real->Initialize(ATL::CComBSTR(data.Path().c_str()),
                                              ATL::CComBSTR(L"Software\\Tolmarch\\CorvanaFrameTest")));
    {
        // The log of the engine's own work is not this test's business.
        ::DeleteFileW(logPath.c_str());

        owner.reset(new frametest::Owner());
        CMainFrame realFrame(real);
        RECT rc = { 40, 40, 640, 440 };
        realFrame.Create(owner->hwnd, &rc, nullptr, WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW);
        ASSERT_TRUE(realFrame.IsWindow());
        ASSERT_GE(realFrame.GetTabCount(), 2);
        // Which tab is whose depends on the registration order.
        int tabB = -1;
        for (int i = 0; i < realFrame.GetTabCount(); ++i)
        {
            ATL::CComPtr<IPersist> persist;
            realFrame.GetTabPlugin(i)->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist));
            CLSID clsid = CLSID_NULL;
            if (persist && SUCCEEDED(persist->GetClassID(&clsid)) && IsEqualCLSID(clsid, testplugin::kClsidB))
                tabB = i;
        }
        ASSERT_GE(tabB, 0);
        realFrame.ShowWindow(SW_SHOW);
        testkit::PumpPending();
        const int first = TabCtrl_GetCurSel(realFrame.GetTabCtrl());
        TabCtrl_SetCurSel(realFrame.GetTabCtrl(), tabB);
        NMHDR nm = { realFrame.GetTabCtrl(), CMainFrame::IDC_TABCTRL, static_cast<UINT>(TCN_SELCHANGE) };
        realFrame.SendMessage(WM_NOTIFY, CMainFrame::IDC_TABCTRL, reinterpret_cast<LPARAM>(&nm));
        EXPECT_NE(first, tabB);
        EXPECT_EQ(realFrame.GetActiveTab(), realFrame.GetTabPlugin(tabB));
        // The test plugin sets its name as the caption.
        wchar_t caption[128] = {};
        realFrame.GetWindowText(caption, 128);
        EXPECT_EQ(std::wstring(caption), std::wstring(testplugin::kNameB) + L" - Corvana");
        realFrame.DestroyWindow();
    }
    real->Uninitialize();

    std::vector<std::string> calls = FrameCalls(testplugin::ReadLog(logPath));
    // Only the two test plugins: what A and B saw, A being the first tab.
    const std::vector<std::string> expected = {
        "A SetSite frame", "A GetTabInfo", "A CreateTabWindow",
        "B SetSite frame", "B GetTabInfo", "B CreateTabWindow",
        "A ShowDW 0x1", "A call:SetPluginMenu 0x00000000", "A call:SetTitle 0x00000000",
        "A CloseDW 0x0", "B ShowDW 0x1", "B call:SetPluginMenu 0x00000000", "B call:SetTitle 0x00000000",
        "B CloseDW 0x0", "A DestroyTabWindow", "A SetSite (null)", "B DestroyTabWindow", "B SetSite (null)",
    };
    EXPECT_EQ(calls, expected) << testing::PrintToString(testplugin::ReadLog(logPath));
    ::SetEnvironmentVariableW(testplugin::kLogVariable, nullptr);
}
