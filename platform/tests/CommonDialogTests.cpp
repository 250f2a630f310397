// The common dialogs run for real, answered from another thread as a user would: a path typed
// into the file dialog, a colour typed into the colour dialog, a folder chosen in the folder
// dialog; Cancel leaves every result as it was.
#include <atlbase.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atldlgs.h>

#include <gtest/gtest.h>

#include <colordlg.h>
#include <dlgs.h>

#include <atomic>
#include <mutex>
#include <string>

#include "DialogAnswerer.h"
#include "Patience.h"
#include "TempFolder.h"

using namespace ATL;
using namespace WTL;

namespace {

// The answer for a box: the dialog under test gets the typed input and then the command; any
// other box (a complaint about the input) is closed and the dialog cancelled, so that a test
// never waits on a box that nobody answers.
class Answer
{
public:
    using Typist = std::function<bool(HWND box)>;
    Answer(int nCommand, Typist typist) : m_command(nCommand), m_typist(std::move(typist)) {}

    int operator()(HWND box, const testkit::DialogAnswerer::Box&)
    {
        HWND first = m_first.load();
        if (first == NULL) {
            m_first = box;
            if (!m_typist(box))
                return IDCANCEL;
            return m_command;
        }
        ++m_extraBoxes;
        ::PostMessage(first, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        if (::GetDlgItem(box, IDCANCEL) != NULL)
            return IDCANCEL;
        return ::GetDlgItem(box, IDNO) != NULL ? IDNO : IDOK;
    }
    int ExtraBoxes() const { return m_extraBoxes; }

private:
    int m_command;
    Typist m_typist;
    std::atomic<HWND> m_first{ NULL };
    std::atomic<int> m_extraBoxes{ 0 };
};

// Types into the file-name box of a file dialog (an edit box or the edit of a combo box).
bool TypeFileName(HWND box, const std::wstring& path)
{
    HWND hWndName = ::GetDlgItem(box, cmb13);
    if (hWndName == NULL)
        hWndName = ::GetDlgItem(box, edt1);
    if (hWndName == NULL)
        return false;
    return ::SendMessage(hWndName, WM_SETTEXT, 0, (LPARAM)path.c_str()) != 0;
}

// A filter list as the callers build theirs: tab-separated text with the tabs made NULs.
std::wstring FilterList(const wchar_t* pszTabbed)
{
    std::wstring s = pszTabbed;
    for (wchar_t& ch : s)
        if (ch == L'\t')
            ch = L'\0';
    s.push_back(L'\0');
    s.push_back(L'\0');
    return s;
}

TEST(CommonDialogTest, FileDialogsReturnTheTypedPathInTheCallersBuffer)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"existing.pvo", "data"));
    const std::wstring filter = FilterList(L"Pivlet File(*.pvo)\t*.pvo\tAll files (*.*)\t*.*");
    const struct
    {
        const char* name;
        BOOL bOpen;
        DWORD dwFlags;
        DWORD lStructSize;
        DWORD nFilterIndex;
        std::wstring typed;
        int answer;
    } cases[] = {
        { "save with the older record size", FALSE, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST,
          OPENFILENAME_SIZE_VERSION_400, 1, folder / L"saved.pvo", IDOK },
        { "save with the current record size", FALSE, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST,
          sizeof(OPENFILENAME), 1, folder / L"other.pvo", IDOK },
        { "open an existing file with the second filter", TRUE, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
          sizeof(OPENFILENAME), 2, folder / L"existing.pvo", IDOK },
        { "cancelled save", FALSE, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, sizeof(OPENFILENAME),
          2, folder / L"never.pvo", IDCANCEL },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WCHAR szFile[1024] = L"Corvana.pvo";
        CFileDialog dlg(c.bOpen, L"pvo", NULL, c.dwFlags, filter.c_str());
        dlg.m_ofn.lStructSize = c.lStructSize;
        dlg.m_ofn.lpstrFile = szFile;
        dlg.m_ofn.nMaxFile = _countof(szFile);
        dlg.m_ofn.nFilterIndex = c.nFilterIndex;
        dlg.m_ofn.lpstrTitle = L"Save Pivlet browser information";

        INT_PTR nResult;
        Answer answer(c.answer, [&c](HWND box) { return TypeFileName(box, c.typed); });
        {
            testkit::DialogAnswerer answerer(std::ref(answer));
            nResult = dlg.DoModal(NULL);
        }
        EXPECT_EQ(answer.ExtraBoxes(), 0);
        EXPECT_EQ(nResult, c.answer);
        if (c.answer == IDOK) {
            EXPECT_EQ(::lstrcmpi(szFile, c.typed.c_str()), 0) << std::string(szFile, szFile + wcslen(szFile));
            EXPECT_EQ(dlg.GetFilePath(), (LPCTSTR)szFile);
        } else {
            EXPECT_STREQ(szFile, L"Corvana.pvo");
        }
        EXPECT_EQ(dlg.m_ofn.nFilterIndex, c.nFilterIndex);
        EXPECT_FALSE(testkit::TempFolder::Exists(folder / L"saved.pvo")) << "the dialog itself writes nothing";
    }
}

TEST(CommonDialogTest, ColourDialogReturnsTheTypedColourAndCancelKeepsTheOld)
{
    const COLORREF clrOld = RGB(1, 2, 3);
    for (int nAnswer : { IDOK, IDCANCEL }) {
        SCOPED_TRACE(nAnswer);
        CColorDialog dlg(clrOld, CC_FULLOPEN);
        Answer answer(nAnswer, [](HWND box) {
            return ::SetDlgItemInt(box, COLOR_RED, 12, FALSE) && ::SetDlgItemInt(box, COLOR_GREEN, 200, FALSE) &&
                   ::SetDlgItemInt(box, COLOR_BLUE, 90, FALSE);
        });
        INT_PTR nResult;
        {
            testkit::DialogAnswerer answerer(std::ref(answer));
            nResult = dlg.DoModal(NULL);
        }
        EXPECT_EQ(answer.ExtraBoxes(), 0);
        EXPECT_EQ(nResult, nAnswer);
        EXPECT_EQ(dlg.GetColor(), nAnswer == IDOK ? RGB(12, 200, 90) : clrOld);
    }
}

// Notes each selection the dialog reports, and when it has initialised. Wine's browse box fills its
// tree as it goes and sometimes drops a selection by path that arrives meanwhile; OK pressed before
// the box holds the selection returns the old one. So the test selects, and waits for the report.
class CWatchedFolderDialog : public CFolderDialogImpl<CWatchedFolderDialog>
{
public:
    using CFolderDialogImpl<CWatchedFolderDialog>::CFolderDialogImpl;
    void OnInitialized()
    {
        CFolderDialogImpl<CWatchedFolderDialog>::OnInitialized();   // selects the initial folder
        m_bInitialized = true;
    }
    void OnSelChanged(LPITEMIDLIST pidl)
    {
        WCHAR sz[MAX_PATH] = L"";
        if (pidl == NULL || !::SHGetPathFromIDList(pidl, sz))
            sz[0] = 0;
        std::lock_guard<std::mutex> guard(m_lock);
        m_selected = sz;
        m_reported += std::string(m_selected.begin(), m_selected.end()) + ";";
    }
    std::string Reported()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reported;
    }
    bool IsSelected(const std::wstring& path)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return ::lstrcmpiW(m_selected.c_str(), path.c_str()) == 0;
    }
    // On the answering thread: waits for the box to initialise, then until it reports the folder
    // as selected, selecting it again by path every quarter second while it does not: a dropped
    // selection costs little, and each try is answered before the next is sent.
    bool Select(HWND box, const std::wstring& path)
    {
        const DWORD start = ::GetTickCount();
        while (!m_bInitialized) {
            if (::GetTickCount() - start > testkit::Patient(10000))
                return false;
            ::Sleep(20);
        }
        DWORD sent = ::GetTickCount();
        for (;;) {
            if (IsSelected(path))
                return true;
            if (::GetTickCount() - start > testkit::Patient(20000))
                return false;
            if (::GetTickCount() - sent > 250) {
                ::SendMessage(box, BFFM_SETSELECTION, TRUE, (LPARAM)path.c_str());
                sent = ::GetTickCount();
            }
            ::Sleep(20);
        }
    }
    bool Initialized() const { return m_bInitialized; }

private:
    std::atomic<bool> m_bInitialized{ false };
    std::mutex m_lock;
    std::wstring m_selected;
    std::string m_reported;   // every reported selection, for the failure message
};

TEST(CommonDialogTest, FolderDialogReturnsTheChosenFolder)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"initial\\x.txt", "x"));
    ASSERT_TRUE(folder.WriteFile(L"picked\\x.txt", "x"));
    const std::wstring initial = folder / L"initial";
    const std::wstring picked = folder / L"picked";
    const struct
    {
        const char* name;
        bool bInitial;
        const std::wstring* typed;   // chosen by its path while the dialog is up
        int answer;
        const std::wstring* result;
    } cases[] = {
        { "the initial folder accepted", true, NULL, IDOK, &initial },
        { "another folder chosen by its path", true, &picked, IDOK, &picked },
        { "cancelled", true, &picked, IDCANCEL, NULL },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CWatchedFolderDialog dlg(NULL, L"Save folder", BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_DONTGOBELOWDOMAIN);
        if (c.bInitial)
            dlg.SetInitialFolder(initial.c_str());
        bool bSelected = false;
        Answer answer(c.answer, [&](HWND box) {
            if (c.typed != NULL)
                ::SendMessage(box, BFFM_SETSELECTION, TRUE, (LPARAM)c.typed->c_str());
            bSelected = dlg.Select(box, c.typed != NULL ? *c.typed : initial);
            return true;
        });
        INT_PTR nResult;
        {
            testkit::DialogAnswerer answerer(std::ref(answer));
            nResult = dlg.DoModal(NULL);
        }
        EXPECT_EQ(answer.ExtraBoxes(), 0);
        EXPECT_EQ(nResult, c.answer);
        EXPECT_TRUE(dlg.Initialized()) << "the initial folder is selected when the box has initialised";
        EXPECT_TRUE(bSelected) << "the dialog reports the folder as selected; it reported " << dlg.Reported();
        if (c.result != NULL) {
            EXPECT_EQ(::lstrcmpi(dlg.GetFolderPath(), c.result->c_str()), 0)
                << "chosen " << std::string(dlg.GetFolderPath(), dlg.GetFolderPath() + wcslen(dlg.GetFolderPath()))
                << ", wanted " << std::string(c.result->begin(), c.result->end());
            EXPECT_NE(dlg.GetSelectedItem(), (LPCITEMIDLIST)NULL);
        } else {
            EXPECT_STREQ(dlg.GetFolderPath(), L"");
            EXPECT_EQ(dlg.GetSelectedItem(), (LPCITEMIDLIST)NULL);
        }
    }
}

} // namespace
