/*
 * Checks the free helper functions for rectangles, folders, menus, DLL class creation and run-time
 * API binding against real Windows calls instead of fakes. Expectations are mostly tables of cases
 * or steps, and the menu tests first turn menus into plain values, lines of text or an item
 * record, so that a copy can be compared with its source. The rectangle cases are built from the
 * current work area and so depend on the desktop they run on. The binding tests change
 * process-wide function pointers, so each unloads first and then runs its steps in order, every
 * step starting from the state the previous one left.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CorvanaEngine.h"
#include "Helpers.h"
#include "TempFolder.h"

namespace {

// Asked of the system on each call because the size, and with a docked taskbar the origin too,
// differ between desktops.
RECT PrimaryWorkArea()
{
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

struct MoveCase {
    const char* name;
    // Rectangle relative to the work area's top-left corner, and where it must end up.
    int left, top, width, height;
    int expectLeft, expectTop;  // INT_MIN: same as given
};

// Each MoveCase row becomes a test of its own, so one failing rectangle does not stop the others.
class MoveRect : public testing::TestWithParam<MoveCase> {};

TEST_P(MoveRect, EndsInsideTheWorkAreaWithoutResizing)
{
    const MoveCase& c = GetParam();
    const RECT work = PrimaryWorkArea();
    const int workWidth = work.right - work.left;
    const int workHeight = work.bottom - work.top;
    // Turns the INT_MAX marker into a real number and passes other values through. With a work
    // area 1920 wide, a width of INT_MAX becomes 2120, while 300 stays 300.
    auto resolve = [](int v, int extent) { return v == INT_MAX ? extent : v; };
    const int width = resolve(c.width, workWidth + 200);
    const int height = resolve(c.height, workHeight + 100);
    // The work area's origin is added here and again in the final checks, because a taskbar at the
    // left or top moves that origin away from 0,0.
    RECT rc = { work.left + c.left, work.top + c.top, work.left + c.left + width, work.top + c.top + height };
    MoveRectIntoWorkArea(&rc);
    // Size is checked apart from position: a rectangle too large for the work area must be moved,
    // not shrunk to fit.
    EXPECT_EQ(width, rc.right - rc.left) << c.name;
    EXPECT_EQ(height, rc.bottom - rc.top) << c.name;
    // INT_MIN is handled before resolve, which knows only INT_MAX. For a 300 wide rectangle in a
    // 1920 wide work area, INT_MAX gives 1920 - 300 = 1620, the left edge that puts the right edge
    // flush. An expectation of 0 stays 0, the near edge, which is also where oversized rectangles
    // must end.
    const int expectLeft = c.expectLeft == INT_MIN ? c.left : resolve(c.expectLeft, workWidth - width);
    const int expectTop = c.expectTop == INT_MIN ? c.top : resolve(c.expectTop, workHeight - height);
    EXPECT_EQ(work.left + expectLeft, rc.left) << c.name;
    EXPECT_EQ(work.top + expectTop, rc.top) << c.name;
}

// INT_MAX as a size: larger than the work area; INT_MAX as an expectation: flush right/bottom.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveRect,
    testing::Values(
        MoveCase{ "inside", 10, 20, 300, 200, INT_MIN, INT_MIN },
        MoveCase{ "over the right and bottom edges", 50, 50, 5000, 4000, 0, 0 },
        MoveCase{ "past the right edge", 900, 10, 400, 300, INT_MAX, INT_MIN },
        MoveCase{ "above and left of the screen", -150, -80, 300, 200, 0, 0 },
        MoveCase{ "far away on a monitor that is gone", 40000, 30000, 300, 200, INT_MAX, INT_MAX },
        MoveCase{ "wider than the work area", 100, 10, INT_MAX, 200, 0, INT_MIN },
        MoveCase{ "larger than the work area both ways", -30, 70, INT_MAX, INT_MAX, 0, 0 }));

// Nothing is asserted: the test passes when the call returns without a crash.
TEST(MoveRectIntoWorkArea, IgnoresNull)
{
    MoveRectIntoWorkArea(nullptr);
}

TEST(CreateDirectoryRecursive, CreatesMissingParentsAndReportsExistingAsFailure)
{
    testkit::TempFolder temp;
    // Neither a nor a\b has been made beforehand, so a single call has to create all three levels.
    const std::wstring deep = temp / L"a\\b\\c";
    EXPECT_TRUE(CreateDirectoryRecursive(deep.c_str(), nullptr));
    EXPECT_TRUE(testkit::TempFolder::Exists(deep));
    // Creating it again fails, which callers ignore.
    EXPECT_FALSE(CreateDirectoryRecursive(deep.c_str(), nullptr));
    // A parent that is a file cannot hold a directory.
    ASSERT_TRUE(temp.WriteFile(L"file", "x"));
    EXPECT_FALSE(CreateDirectoryRecursive((temp / L"file\\sub").c_str(), nullptr));
}

TEST(DataDirectory, IsTheApplicationDataFolderAndExists)
{
    const CString dir = GetDataDirectory();
    // 17 is the length of the expected ending, 9 + 8 characters with both backslashes. The folder
    // above it depends on the user and is not compared, and letter case is ignored.
    EXPECT_EQ(0, dir.Right(17).CompareNoCase(L"\\Tolmarch\\Corvana")) << static_cast<LPCWSTR>(dir);
    EXPECT_TRUE(testkit::TempFolder::Exists(static_cast<LPCWSTR>(dir)));
    EXPECT_EQ(dir + L"\\ReleaseInfo.dat", GetDataFilePath(L"ReleaseInfo.dat"));
}

// Walks a menu into lines "depth|text|id|state|type" for comparison.
void Describe(HMENU menu, int depth, std::vector<std::wstring>& lines)
{
    // GetMenuItemCount gives -1 for a handle that is no menu, so the loop is skipped and no lines
    // are added.
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STRING | MIIM_DATA;
        info.dwTypeData = text;
        // One less than the buffer, leaving room for the terminator. The call overwrites cch with
        // the text's length, which is why info is set up anew for each item.
        info.cch = 255;
        // A failed ASSERT leaves only this function, at this depth; the calling test goes on with
        // the lines gathered so far.
        ASSERT_TRUE(GetMenuItemInfoW(menu, i, TRUE, &info));
        // The state is masked to the three flags of interest, so passing ones such as highlighting
        // do not count as differences. The checked item of the inner menu below reads "1|Inner
        // &one|11|8|0|0".
        lines.push_back(std::to_wstring(depth) + L"|" + text + L"|" + std::to_wstring(info.wID) + L"|" +
                        std::to_wstring(info.fState & (MFS_GRAYED | MFS_CHECKED | MFS_DEFAULT)) + L"|" +
                        std::to_wstring(info.fType) + L"|" + std::to_wstring(info.dwItemData));
        // A pop-up's lines follow directly after its own entry, so order and depth together pin
        // down the nesting.
        if (info.hSubMenu)
            Describe(info.hSubMenu, depth + 1, lines);
    }
}

TEST(DuplicateMenu, CopiesNestedPopupsThatLiveOnTheirOwn)
{
    HMENU inner = CreatePopupMenu();
    AppendMenuW(inner, MF_STRING | MF_CHECKED, 11, L"Inner &one");
    AppendMenuW(inner, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(inner, MF_STRING | MF_GRAYED, 12, L"Inner two");
    HMENU outer = CreatePopupMenu();
    AppendMenuW(outer, MF_STRING, 1, L"&First");
    AppendMenuW(outer, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), L"&Nested");
    AppendMenuW(outer, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(outer, MF_STRING | MFT_RADIOCHECK, 3, L"Last");
    // FALSE makes the 1 an identifier, so the default item is "&First"; as a position it would be
    // "&Nested". The data set below goes to the same item by position 0, giving the line
    // "0|&First|1|4096|0|4660".
    SetMenuDefaultItem(outer, 1, FALSE);
    MENUITEMINFOW data = {};
    data.cbSize = sizeof(data);
    data.fMask = MIIM_DATA;
    data.dwItemData = 0x1234;
    SetMenuItemInfoW(outer, 0, TRUE, &data);

    HMENU copy = DuplicateMenu(outer);
    ASSERT_NE(nullptr, copy);
    std::vector<std::wstring> original, copied;
    Describe(outer, 0, original);
    Describe(copy, 0, copied);
    EXPECT_EQ(original, copied);
    // Equal lines would also result if both menus shared one pop-up. DestroyMenu takes pop-ups
    // down with their parent, so a shared one would die with the copy.
    EXPECT_NE(GetSubMenu(outer, 1), GetSubMenu(copy, 1));

    // The copy goes away without touching the original.
    EXPECT_TRUE(DestroyMenu(copy));
    EXPECT_TRUE(IsMenu(outer));
    EXPECT_TRUE(IsMenu(inner));
    std::vector<std::wstring> after;
    Describe(outer, 0, after);
    EXPECT_EQ(original, after);
    // Destroys inner as well, since it is attached to outer.
    DestroyMenu(outer);
}

// One item as its copy reads: type, text, new-style bitmap, old-style bitmap in the type data, data.
struct CopiedItem {
    UINT type = 0;
    std::wstring text;
    HBITMAP bitmap = nullptr;
    HBITMAP typeDataBitmap = nullptr;
    ULONG_PTR data = 0;
};

CopiedItem ReadItem(HMENU menu, int position)
{
    CopiedItem item;
    wchar_t text[256] = {};
    MENUITEMINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_BITMAP | MIIM_DATA;
    info.dwTypeData = text;
    info.cch = 255;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns an item.
    EXPECT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &info));
    item.type = info.fType;
    item.text = text;
    item.bitmap = info.hbmpItem;
    item.data = info.dwItemData;
    if (info.fType & MFT_BITMAP) {
        // An old-style bitmap item shows its bitmap through the type data.
        item.bitmap = nullptr;
        // A second query is needed because MIIM_TYPE cannot be combined with the newer MIIM_FTYPE,
        // MIIM_STRING and MIIM_BITMAP flags used above.
        MENUITEMINFOW typeInfo = {};
        typeInfo.cbSize = sizeof(typeInfo);
        typeInfo.fMask = MIIM_TYPE;
        EXPECT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &typeInfo));
        item.typeDataBitmap = reinterpret_cast<HBITMAP>(typeInfo.dwTypeData);
    }
    return item;
}

TEST(DuplicateMenu, TextMakesAStringItemAndTextlessItemsKeepTypeAndBitmap)
{
    // The pixels are left undefined, as only the handle is compared.
    HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, nullptr);
    ASSERT_NE(nullptr, bitmap);
    auto insert = [](HMENU menu, UINT mask, UINT type, const wchar_t* text, HBITMAP hbmp, ULONG_PTR data) {
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        // The mask passed in decides which of the fields filled below take effect, so a case can
        // leave out text, type or bitmap simply by not naming it.
        info.fMask = MIIM_ID | MIIM_DATA | mask;
        info.wID = 7;
        info.fType = type;
        info.dwTypeData = const_cast<wchar_t*>(text);
        info.cch = text ? static_cast<UINT>(wcslen(text)) : 0;
        info.hbmpItem = hbmp;
        info.dwItemData = data;
        return InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &info) != FALSE;
    };

    struct Case {
        const char* name;
        std::function<bool(HMENU)> add;
        CopiedItem expect;
    };
    // MFT_STRING is 0, so the second row expects no type bits at all: a new-style bitmap sits
    // beside the type, while an old-style one is marked by MFT_BITMAP. In the last row the text
    // drops MFT_OWNERDRAW but the radio-check bit must survive.
    const Case cases[] = {
        { "old-style bitmap item keeps its bitmap",
          [&](HMENU m) { return AppendMenuW(m, MF_BITMAP, 7, reinterpret_cast<LPCWSTR>(bitmap)) != FALSE; },
          { MFT_BITMAP, L"", nullptr, bitmap, 0 } },
        { "textless item keeps its new-style bitmap",
          [&](HMENU m) { return insert(m, MIIM_BITMAP, 0, nullptr, bitmap, 0x11); },
          { MFT_STRING, L"", bitmap, nullptr, 0x11 } },
        { "textless owner-drawn item stays owner-drawn",
          [&](HMENU m) { return insert(m, MIIM_FTYPE, MFT_OWNERDRAW, nullptr, nullptr, 0x22); },
          { MFT_OWNERDRAW, L"", nullptr, nullptr, 0x22 } },
        { "owner-drawn item with text becomes a string item",
          [&](HMENU m) { return insert(m, MIIM_FTYPE | MIIM_STRING, MFT_OWNERDRAW | MFT_RADIOCHECK, L"Drawn", nullptr, 0x33); },
          { MFT_STRING | MFT_RADIOCHECK, L"Drawn", nullptr, nullptr, 0x33 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HMENU menu = CreatePopupMenu();
        ASSERT_TRUE(c.add(menu));
        HMENU copy = DuplicateMenu(menu);
        ASSERT_NE(nullptr, copy);
        ASSERT_EQ(1, GetMenuItemCount(copy));
        EXPECT_EQ(7u, GetMenuItemID(copy, 0));
        const CopiedItem got = ReadItem(copy, 0);
        EXPECT_EQ(c.expect.type, got.type);
        EXPECT_EQ(c.expect.text, got.text);
        EXPECT_EQ(c.expect.bitmap, got.bitmap);
        // The type data names the bitmap by its handle's low word.
        EXPECT_EQ(LOWORD(reinterpret_cast<UINT_PTR>(c.expect.typeDataBitmap)),
                  LOWORD(reinterpret_cast<UINT_PTR>(got.typeDataBitmap)));
        EXPECT_EQ(c.expect.data, got.data);
        DestroyMenu(copy);
        DestroyMenu(menu);
    }
    // Deleted only after the loop, because the cases share this one bitmap and compare against its
    // handle.
    DeleteObject(bitmap);
}

TEST(DuplicateMenu, RefusesWhatIsNoMenu)
{
    EXPECT_EQ(nullptr, DuplicateMenu(nullptr));
    // A non-null value that names no menu, so a check for null alone would not pass.
    EXPECT_EQ(nullptr, DuplicateMenu(reinterpret_cast<HMENU>(static_cast<UINT_PTR>(0x1234))));
}

std::wstring BinFile(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.rfind(L'\\') + 1) + name;
}

const CLSID kClsidCorvanaEngine = { 0xB7D7160F, 0xDA29, 0x4A8B, { 0x99, 0xAC, 0x7D, 0x02, 0xA5, 0x05, 0x5D, 0x84 } };
const CLSID kClsidUnknown = { 0x6A1C7E20, 0x3F11, 0x4C2B, { 0x9D, 0x35, 0x0A, 0x7E, 0x51, 0xC0, 0xFF, 0xFF } };

TEST(CreateInstanceFromDll, ReportsTheFailingStepsOwnResult)
{
    // Starts non-null so that the null check after the first call proves the function cleared it
    // on failure.
    void* object = reinterpret_cast<void*>(1);
    // No such file: the loader's own error.
    HRESULT hr = CreateInstanceFromDll(BinFile(L"no-such-library.dll").c_str(), kClsidCorvanaEngine, IID_EngineApi, &object);
    EXPECT_TRUE(hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        << std::hex << hr;
    EXPECT_EQ(nullptr, object);

    // A library without the export.
    hr = CreateInstanceFromDll(BinFile(L"hostfx_language.dll").c_str(), kClsidCorvanaEngine, IID_EngineApi, &object);
    // This error can only come after the library has loaded, which tells a missing export apart
    // from a missing file.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), hr);
    EXPECT_EQ(nullptr, object);

    // The library's own answer for a class it does not have, never S_OK.
    hr = CreateInstanceFromDll(BinFile(L"Corvana.dll").c_str(), kClsidUnknown, IID_EngineApi, &object);
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, hr);
    EXPECT_EQ(nullptr, object);
}

TEST(CreateInstanceFromDll, CreatesTheEngineWithoutTheRegistry)
{
    EngineApi* engine = nullptr;
    ASSERT_EQ(S_OK, CreateInstanceFromDll(BinFile(L"Corvana.dll").c_str(), kClsidCorvanaEngine, IID_EngineApi,
                                          reinterpret_cast<void**>(&engine)));
    ASSERT_NE(nullptr, engine);
    WORD version[4] = {};
    // Calling a method shows that the pointer really is usable as the requested interface, beyond
    // the success code.
    EXPECT_EQ(S_OK, engine->GetVersion(version));
    // The created object comes with a reference that belongs to the caller.
    engine->Release();
}

// One step of a walk through a run-time binding: the call, its result, and what the binding
// reports afterwards.
struct BindingStep {
    const char* name;
    BOOL (*call)();
    BOOL result;
    BOOL bound;
};

TEST(RunTimeBindings, LayeredWindowFunctionsAreBoundAndFreedWithTheirResults)
{
    // The binding is shared by the whole process, so an earlier test may have left it loaded; the
    // first step needs it unbound.
    UnloadLayeredWindowApi();
    // The order matters. After two loads a single unload must leave nothing bound, so loads are
    // not counted, and unloading with nothing bound still reports TRUE.
    const BindingStep steps[] = {
        { "unload with nothing bound", UnloadLayeredWindowApi, TRUE, FALSE },
        { "load binds both functions", LoadLayeredWindowApi, TRUE, TRUE },
        { "a second load replaces the first", LoadLayeredWindowApi, TRUE, TRUE },
        { "unload frees the binding", UnloadLayeredWindowApi, TRUE, FALSE },
        { "unload again", UnloadLayeredWindowApi, TRUE, FALSE },
        { "load after unloading", LoadLayeredWindowApi, TRUE, TRUE },
    };
    for (const BindingStep& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.result, step.call());
        EXPECT_EQ(step.bound, IsLayeredWindowApiAvailable());
        // The pointers are checked one by one beside the availability query, so a half-made or
        // half-cleared binding shows up.
        EXPECT_EQ(step.bound != FALSE, g_pfnSetLayeredWindowAttributes != nullptr);
        EXPECT_EQ(step.bound != FALSE, g_pfnUpdateLayeredWindow != nullptr);
        // Tried only while unbound, where the wrapper must answer FALSE by itself; the null
        // arguments are not meant for the real function.
        if (!step.bound) {
            // Nothing is called through a binding that is not there.
            EXPECT_FALSE(CallUpdateLayeredWindow(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0));
        }
    }
}

TEST(RunTimeBindings, Msimg32FunctionsAreBoundAndFreedWithTheirResults)
{
    UnloadMsimg32Api();
    // Same walk as for the layered window functions, with one more unload so that the library is
    // not left bound for later tests.
    const BindingStep steps[] = {
        { "unload with nothing loaded", UnloadMsimg32Api, TRUE, FALSE },
        { "load binds all three functions", LoadMsimg32Api, TRUE, TRUE },
        { "a second load replaces the first", LoadMsimg32Api, TRUE, TRUE },
        { "unload frees the library", UnloadMsimg32Api, TRUE, FALSE },
        { "unload again", UnloadMsimg32Api, TRUE, FALSE },
        { "load after unloading", LoadMsimg32Api, TRUE, TRUE },
        { "unload at the end", UnloadMsimg32Api, TRUE, FALSE },
    };
    for (const BindingStep& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.result, step.call());
        EXPECT_EQ(step.bound, IsMsimg32ApiLoaded());
        EXPECT_EQ(step.bound != FALSE, g_pfnAlphaBlend != nullptr);
        EXPECT_EQ(step.bound != FALSE, g_pfnGradientFill != nullptr);
        EXPECT_EQ(step.bound != FALSE, g_pfnTransparentBlt != nullptr);
    }
}

} // namespace
