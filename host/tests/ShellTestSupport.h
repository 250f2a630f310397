// Shared set-up of the shell's tests that use the real engine and the test plugin: the engine
// and test plugin A registered in the test prefix, the plugin call log in a temporary folder,
// and the shell's settings key reset, with the product site pointed at a closed local port so
// that no release check leaves the machine.
#pragma once

#include <windows.h>
#include <atlbase.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "CorvanaContract.h"
#include "CorvanaEngine.h"
#include "TempFolder.h"
#include "TestPluginControl.h"

namespace shelltest {

extern const wchar_t kShellKey[];
extern const wchar_t kPluginListKey[];

HRESULT CallRegistrationExport(const std::wstring& library, const char* function);
bool DeleteKeyTree(HKEY root, const wchar_t* key);
bool WriteDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value);
bool WriteString(HKEY root, const wchar_t* key, const wchar_t* name, const wchar_t* value);
std::string Utf8(const std::wstring& text);
std::wstring ClsidText(REFCLSID clsid);

// The engine created from Corvana.dll beside the tests, as the shell creates it.
ATL::CComPtr<EngineApi> CreateEngine();
// A test plugin object created straight from its library.
ATL::CComPtr<IDispatch> CreateTestPlugin(const wchar_t* module, REFCLSID clsid);

// Removes a WM_QUIT that a destroyed hidden window left in this thread's queue.
void DropQuitMessage();

class ShellTest : public testing::Test
{
public:
    static void SetUpTestSuite();

protected:
    void SetUp() override;
    void TearDown() override;

    void RegisterPlugin(const wchar_t* module);
    std::vector<std::string> Log() const { return testplugin::ReadLog(m_logPath); }
    // Log lines from index `from` on that start with "<tag> " and one of the method names.
    std::vector<std::string> LogOf(const std::vector<std::string>& methods, size_t from = 0) const;

    testkit::TempFolder m_folder;
    std::wstring m_logPath;
};

} // namespace shelltest
