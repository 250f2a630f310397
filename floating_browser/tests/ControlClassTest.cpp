// A floating window's address never chooses which COM class the portal creates: an address that
// reads as a class identifier or a ProgID is a place for the web-browser control to go to, whether it
// comes from the plugin's own list or from another plugin's clip.
#include <gtest/gtest.h>

#include <atlbase.h>

#include <string>

#include "FakeCallLog.h"
#include "MessagePump.h"
#include "StartedPivletTest.h"
#include "TestProgram.h"

using namespace pivlettest;

namespace {

const wchar_t kCalcClassId[] = L"{4AA0A11E-6B24-4B4B-8F7A-E1521BE1DE01}";
const wchar_t kCalcProgId[] = L"PlatformTest.Calc";

// The platform's test server, registered in this prefix and held loaded by the test, so that its
// count covers every calculator any path of the process makes.
class RegisteredCalcServer
{
public:
    RegisteredCalcServer() : m_module(LoadLibraryW(testkit::BesideProgram(L"PlatformTestServer.dll").c_str()))
    {
        typedef HRESULT(STDAPICALLTYPE * Register)();
        Register reg = m_module ? reinterpret_cast<Register>(
                                      reinterpret_cast<void*>(GetProcAddress(m_module, "DllRegisterServer")))
                                : nullptr;
        m_registered = reg != nullptr && SUCCEEDED(reg());
        m_made = m_module ? reinterpret_cast<MadeCount>(reinterpret_cast<void*>(GetProcAddress(m_module, "CalcObjectsMade")))
                          : nullptr;
    }
    ~RegisteredCalcServer()
    {
        typedef HRESULT(STDAPICALLTYPE * Unregister)();
        if (m_registered) {
            Unregister unreg =
                reinterpret_cast<Unregister>(reinterpret_cast<void*>(GetProcAddress(m_module, "DllUnregisterServer")));
            if (unreg != nullptr)
                unreg();
        }
        if (m_module != NULL)
            FreeLibrary(m_module);
    }
    bool Ready() const { return m_registered && m_made != nullptr; }
    LONG Made() const { return m_made ? m_made() : -1; }

private:
    typedef LONG(WINAPI* MadeCount)();
    HMODULE m_module;
    bool m_registered = false;
    MadeCount m_made = nullptr;
};

std::string Utf8(const std::wstring& text)
{
    return std::string(text.begin(), text.end());   // the addresses here are ASCII
}

// A plain list of shown windows, one per address.
std::string ListOfShownWindows(const std::vector<std::wstring>& addresses)
{
    std::string list = "<?xml version=\"1.0\" encoding=\"utf-8\"?><browserlist version=\"1.0\">";
    for (size_t i = 0; i < addresses.size(); ++i)
        list += "<browser name=\"w" + std::to_string(i) + "\" url=\"" + Utf8(addresses[i]) +
                "\"><param name=\"Show\" value=\"true\"/></browser>";
    return list + "</browserlist>";
}

bool Navigated(testkit::CFakeWebBrowser* fake, const std::wstring& address)
{
    return fake != nullptr && fake->m_log->Contains(L"IWebBrowser2.Navigate2 " + address + L" ");
}

} // namespace

class ControlClassTest : public StartedPivletTest
{
protected:
    void SetUp() override {}   // each test starts the plugin on the list it writes
    void TearDown() override
    {
        if (m_module != NULL)
            StopPivlet();
    }

    // The plugin's own list of the given windows, written by its own writer as a stop writes it.
    void WriteDefaultList(const std::vector<std::wstring>& addresses)
    {
        ASSERT_TRUE(m_folder.WriteFile(L"chosen.xml", ListOfShownWindows(addresses)));
        const HMODULE module = Library();
        {
            CComQIPtr<IPivlet2> writer(CreateObject(module, CLSID_CPivlet));
            ASSERT_TRUE(writer != NULL);
            CComPtr<IBrowserWndCollection> windows;
            ASSERT_EQ(S_OK, writer->ReadBrowserList(CComBSTR((m_folder / L"chosen.xml").c_str()), &windows));
            long n = 0;
            windows->get_length(&n);
            ASSERT_EQ((long)addresses.size(), n);
            ASSERT_EQ(S_OK, writer->WriteBrowserList(CComBSTR((m_folder / L"Pivlet.pvb").c_str()), windows));
        }
        FreeLibrary(module);
    }

    RegisteredCalcServer m_server;
};

TEST_F(ControlClassTest, AnAddressThatNamesAClassIsNavigatedToNeverCreated)
{
    ASSERT_TRUE(m_server.Ready());
    // The class is there to be made by whoever asks for it by name, so a count that stays put below
    // means no path of the plugin asked.
    {
        CLSID clsid;
        ASSERT_EQ(S_OK, CLSIDFromProgID(kCalcProgId, &clsid));
        CComPtr<IUnknown> calc;
        ASSERT_EQ(S_OK, calc.CoCreateInstance(clsid));
    }
    ASSERT_EQ(1, m_server.Made());

    // The plugin's own list: its two shown windows open at the start.
    ASSERT_NO_FATAL_FAILURE(WriteDefaultList({ kCalcClassId, kCalcProgId }));
    ASSERT_NO_FATAL_FAILURE(StartPivlet(false));
    ASSERT_TRUE(testkit::PumpUntil([&] { return m_hook.Browsers().size() >= 2; }, 20000));
    for (const wchar_t* address : { kCalcClassId, kCalcProgId }) {
        SCOPED_TRACE(testing::Message() << "list entry " << Utf8(address));
        EXPECT_TRUE(testkit::PumpUntil([&] {
            for (testkit::CFakeWebBrowser* fake : m_hook.Browsers())
                if (Navigated(fake, address))
                    return true;
            return false;
        }, 20000)) << "no web-browser control went to the address";
    }

    // Another plugin's clip.
    const size_t before = m_hook.Browsers().size();
    RECT clip = { 0, 0, 200, 150 };
    POINT at = { 20, 20 };
    ASSERT_EQ(S_OK, m_pivlet->AppendBrowserWindow(CComBSTR(kCalcProgId), 0, &clip, &at, 0));
    ASSERT_TRUE(testkit::PumpUntil([&] { return m_hook.Browsers().size() > before; }, 20000));
    EXPECT_TRUE(testkit::PumpUntil([&] { return Navigated(m_hook.Last(), kCalcProgId); }, 20000));

    EXPECT_EQ(3u, m_hook.Browsers().size()) << "each window holds one web-browser control";
    EXPECT_EQ(1, m_server.Made()) << "an address chose the class the portal created";
}
