// The site and folder dialogs on the plugin's own templates, answered by a watcher thread that
// reads and sets their controls as a user would.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "CreateNewFolderDlg.h"
#include "DialogAnswerer.h"
#include "EditSiteNameDlg.h"
#include "InputFeedDlg.h"
#include "PluginResources.h"
#include "SitePropertyDlg.h"
#include "TempFolder.h"
#include "WindowFinder.h"

namespace {

// An edit keeps its own text: asked for it by message, as another thread must.
std::wstring Text(HWND box, int id)
{
    // The zeroed buffer makes a control that the box does not have read as an empty text. Text
    // beyond 1023 characters is cut off.
    wchar_t buf[1024] = L"";
    ::SendMessageW(::GetDlgItem(box, id), WM_GETTEXT, 1024, (LPARAM)buf);
    return buf;
}
// A missing control answers 0, which is BST_UNCHECKED, so a false result does not prove that the
// button exists.
bool Checked(HWND box, int id) { return ::SendMessageW(::GetDlgItem(box, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
// This is false for a missing control too, which is why Look checks that the control exists before
// it records the state.
bool Enabled(HWND box, int id) { return ::IsWindowEnabled(::GetDlgItem(box, id)) != FALSE; }
// A missing control is passed over without effect. CancelChangesNothing relies on this, as it sets
// ids that the open box may lack.
void SetText(HWND box, int id, const std::wstring& text) { ::SetWindowTextW(::GetDlgItem(box, id), text.c_str()); }

// A click on an auto radio button: it takes the check from the others of its group, and the
// dialog hears of it.
void ClickRadio(HWND box, int id, std::initializer_list<int> others)
{
    // BM_SETCHECK neither clears the rest of the group nor notifies the dialog, so both are done
    // by hand. The messages are sent, not posted: when the function returns, the dialog has
    // handled the click and its controls can be read at once.
    for (int other : others)
        ::SendMessageW(::GetDlgItem(box, other), BM_SETCHECK, BST_UNCHECKED, 0);
    ::SendMessageW(::GetDlgItem(box, id), BM_SETCHECK, BST_CHECKED, 0);
    ::SendMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)::GetDlgItem(box, id));
}

class SiteDialogs : public testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no dialog is opened without the
    // module that holds its template.
    void SetUp() override { ASSERT_NE(nullptr, resources.Module()); }
    PluginResources resources;
};

TEST_F(SiteDialogs, RegistrationOkAtOnceGivesTheStartingValues)
{
    // Filled on the watcher thread and read here after DoModal has returned. The callback holds
    // references, so what it captures is declared before the answerer and destroyed after it.
    std::map<std::string, std::wstring> seen;
    // Both start as the opposite of what is expected, so a callback that did not run cannot pass.
    bool with = false, without = true;
    // The callback gets the open box and returns the id of the button that ends it; DoModal then
    // returns that id.
    testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box& b) {
        seen["caption"] = b.caption;
        seen["text"] = b.text;
        seen["folder"] = Text(box, IDC_TARGET_FOLDER);
        seen["url"] = Text(box, IDC_FEED_URL);
        seen["path"] = Text(box, IDC_OPML_PATH);
        with = Checked(box, IDC_IMPORT_WITH_FOLDER);
        without = Checked(box, IDC_IMPORT_WITHOUT_FOLDER);
        return IDOK;
    });
    CInputFeedDlg dlg;
    dlg.SetFolderName(L"News <b>folder</b>");
    ASSERT_EQ(IDOK, dlg.DoModal(NULL));
    EXPECT_EQ(L"Regist RSS/ATOM feed", seen["caption"]);
    EXPECT_NE(std::wstring::npos,
              seen["text"].find(L"Please enter Feed(RSS or ATOM) URL of a site you wish to register.\n"
                                L"This will be registered on the following folder."));
    EXPECT_NE(std::wstring::npos, seen["text"].find(L"OPML Path"));
    EXPECT_EQ(L"News <b>folder</b>", seen["folder"]);
    EXPECT_EQ(L"http://", seen["url"]);
    EXPECT_EQ(L"", seen["path"]);
    EXPECT_TRUE(with);
    EXPECT_FALSE(without);
    // OK on an untouched box hands back the prefilled text, so a caller has to expect a scheme
    // with no host.
    EXPECT_EQ(CString(L"http://"), dlg.GetUrl());
    EXPECT_EQ(CString(), dlg.GetOpmlPath());
    EXPECT_TRUE(dlg.IsImportFolder());
}

TEST_F(SiteDialogs, RegistrationReturnsWhatWasEnteredAndStartsWithAFolderAgain)
{
    int round = 0;
    bool withAtSecondStart = false;
    testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box&) {
        if (round++ == 0) {
            SetText(box, IDC_FEED_URL, L" http://feeds.test/rss ");
            SetText(box, IDC_OPML_PATH, L"C:\\lists\\mine.opml");
            ClickRadio(box, IDC_IMPORT_WITHOUT_FOLDER, { IDC_IMPORT_WITH_FOLDER });
            return IDOK;
        }
        withAtSecondStart = Checked(box, IDC_IMPORT_WITH_FOLDER);
        return IDOK;
    });
    CInputFeedDlg dlg;
    ASSERT_EQ(IDOK, dlg.DoModal(NULL));
    // Nothing is checked or cleaned here.
    EXPECT_EQ(CString(L" http://feeds.test/rss "), dlg.GetUrl());
    EXPECT_EQ(CString(L"C:\\lists\\mine.opml"), dlg.GetOpmlPath());
    EXPECT_FALSE(dlg.IsImportFolder());
    // The same object is shown again and the box is left as it opens. The URL of the first round
    // survives, while the folder choice is set anew, so IsImportFolder goes from false to true
    // without a click.
    ASSERT_EQ(IDOK, dlg.DoModal(NULL));
    EXPECT_TRUE(withAtSecondStart);
    EXPECT_TRUE(dlg.IsImportFolder());
    EXPECT_EQ(CString(L" http://feeds.test/rss "), dlg.GetUrl());
}

TEST_F(SiteDialogs, CancelChangesNothing)
{
    // One callback serves all four dialogs: it writes to every id listed, and the ids that the
    // open box does not have are ignored.
    testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box&) {
        SetText(box, IDC_FEED_URL, L"http://typed.test/");
        SetText(box, IDC_NEW_FOLDER_NAME, L"typed");
        SetText(box, IDC_SITE_NAME, L"typed");
        SetText(box, IDC_SITE_TITLE, L"typed");
        return IDCANCEL;
    });
    CInputFeedDlg input;
    EXPECT_EQ(IDCANCEL, input.DoModal(NULL));
    EXPECT_EQ(CString(L"http://"), input.GetUrl());
    CCreateNewFolderDlg folder;
    EXPECT_EQ(IDCANCEL, folder.DoModal(NULL));
    EXPECT_EQ(CString(), folder.GetName());
    CEditSiteNameDlg name;
    name.SetName(L"old");
    EXPECT_EQ(IDCANCEL, name.DoModal(NULL));
    EXPECT_EQ(CString(L"old"), name.GetName());
    CSitePropertyDlg property;
    property.SetSiteTitle(L"old");
    EXPECT_EQ(IDCANCEL, property.DoModal(NULL));
    EXPECT_EQ(CString(L"old"), property.GetSiteTitle());
}

TEST_F(SiteDialogs, FileSearchFillsThePathUnlessCancelled)
{
    testkit::TempFolder folder;
    const std::wstring file = folder.Path() + L"\\list.opml";
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before the file dialog is asked for it.
    std::ofstream(file.c_str()) << "<opml/>";
    for (int answer : { IDCANCEL, IDOK }) {
        SCOPED_TRACE(answer);
        std::wstring fileCaption, pathAfter;
        int stage = 0;
        // Two boxes come to this callback while DoModal runs, the registration box and the file
        // dialog opened from it. The caption tells them apart.
        testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box& b) {
            if (b.caption == L"OPML file import") {
                fileCaption = b.caption;
                if (answer == IDOK) {
                    // Both ids are written, as a file dialog may hold the name in a combo box or
                    // in a plain edit; an id that is absent is skipped.
                    SetText(box, 0x47c, file);   // the file name box
                    SetText(box, 0x480, file);
                }
                return answer;
            }
            // The browse click is posted, not sent. A sent one would hold this thread until the
            // file dialog closed, and this thread is the one that has to answer it. Returning 0
            // leaves the box open, to be looked at again.
            if (stage++ == 0) {
                SetText(box, IDC_OPML_PATH, L"before");
                ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDC_OPML_BROWSE, BN_CLICKED),
                               (LPARAM)::GetDlgItem(box, IDC_OPML_BROWSE));
                return 0;
            }
            // The registration box can come round again before the file dialog is up, so its path
            // is not read until the file dialog has been seen.
            if (fileCaption.empty())
                return 0;
            pathAfter = Text(box, IDC_OPML_PATH);
            return IDOK;
        });
        CInputFeedDlg dlg;
        ASSERT_EQ(IDOK, dlg.DoModal(NULL));
        EXPECT_EQ(L"OPML file import", fileCaption);
        // After a cancelled search the path must still be the text put there ahead of the click.
        // Paths are compared without regard to case, as Windows treats file names.
        const std::wstring expected = answer == IDOK ? file : L"before";
        EXPECT_EQ(0, _wcsicmp(expected.c_str(), pathAfter.c_str())) << testing::PrintToString(pathAfter);
        EXPECT_EQ(0, _wcsicmp(expected.c_str(), dlg.GetOpmlPath()));
    }
}

// What the settings dialog showed and which of its controls could be used.
struct PropertyView {
    std::wstring caption, title, url, days;
    // Keyed by control id. The tests read them with at(), which throws for an id that Look did not
    // record, so such a control fails the test instead of counting as disabled.
    std::map<int, bool> checked, enabled;
};

const int kSettingControls[] = { IDC_UPDATE_AUTO, IDC_UPDATE_MANUAL, IDC_UPDATE_NONE, IDC_KEEP_ALL,
                                 IDC_KEEP_CONDITIONAL, IDC_KEEP_DAYS_SPIN, IDC_KEEP_DAYS, IDC_KEEP_DAYS_UNIT,
                                 IDC_KEEP_FOR, IDC_KEEP_UNREAD, IDC_KEEP_READ, IDC_KEEP_LABELLED };
// The part of kSettingControls that needs the conditional choice as well as individual settings.
const int kKeepControls[] = { IDC_KEEP_DAYS_SPIN, IDC_KEEP_DAYS, IDC_KEEP_DAYS_UNIT, IDC_KEEP_FOR,
                              IDC_KEEP_UNREAD, IDC_KEEP_READ, IDC_KEEP_LABELLED };

PropertyView Look(HWND box)
{
    PropertyView v;
    v.caption = testkit::WindowText(box);
    v.title = Text(box, IDC_SITE_TITLE);
    v.url = Text(box, IDC_SITE_FEED_URL);
    v.days = Text(box, IDC_KEEP_DAYS);
    for (int id = 200; id <= 300; ++id) {
        if (::GetDlgItem(box, id) != NULL) {
            v.checked[id] = Checked(box, id);
            v.enabled[id] = Enabled(box, id);
        }
    }
    v.enabled[IDC_KEEP_FOR] = Enabled(box, IDC_KEEP_FOR);
    return v;
}

TEST_F(SiteDialogs, SettingsShowTheValuesAndEnableByTheChoices)
{
    // Five looks in this order: as opened, then after choosing individual, conditional, keep all,
    // and common again.
    std::vector<PropertyView> views;
    std::wstring groupText;
    bool groupEnabled = true;
    testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box&) {
        views.push_back(Look(box));
        // A group box has the window class Button too, so it is picked out by the start of its
        // text.
        for (HWND child : testkit::FindChildWindows(box, L"Button")) {
            if (testkit::WindowText(child).find(L"Setting for Keeping Items") == 0) {
                groupText = testkit::WindowText(child);
                groupEnabled = ::IsWindowEnabled(child) != FALSE;
            }
        }
        ClickRadio(box, IDC_USE_INDIVIDUAL, { IDC_USE_COMMON });
        views.push_back(Look(box));
        ClickRadio(box, IDC_KEEP_CONDITIONAL, { IDC_KEEP_ALL });
        views.push_back(Look(box));
        ClickRadio(box, IDC_KEEP_ALL, { IDC_KEEP_CONDITIONAL });
        views.push_back(Look(box));
        // This click comes just before common settings disable the group. It is the choice that
        // GetKeepAll reports at the end.
        ClickRadio(box, IDC_KEEP_CONDITIONAL, { IDC_KEEP_ALL });
        ClickRadio(box, IDC_USE_COMMON, { IDC_USE_INDIVIDUAL });
        views.push_back(Look(box));
        return IDOK;
    });
    CSitePropertyDlg dlg;
    dlg.SetUseCommon(true);
    dlg.SetSiteTitle(L"A <i>site</i>");
    dlg.SetFeedUrl(L"http://a.test/rss");
    dlg.SetUpdateMode(1);
    dlg.SetKeepAll(true);
    dlg.SetKeepDays(30);
    dlg.SetKeepState(2);
    ASSERT_EQ(IDOK, dlg.DoModal(NULL));
    ASSERT_EQ(5u, views.size());

    const PropertyView& first = views[0];
    EXPECT_EQ(L"Site Settings", first.caption);
    EXPECT_EQ(L"A <i>site</i>", first.title);
    EXPECT_EQ(L"http://a.test/rss", first.url);
    EXPECT_EQ(L"30", first.days);
    // The stored choices are checked even though their buttons are disabled: mode 1 gives manual
    // and state 2 gives labelled.
    EXPECT_TRUE(first.checked.at(IDC_USE_COMMON));
    EXPECT_TRUE(first.checked.at(IDC_UPDATE_MANUAL));
    EXPECT_TRUE(first.checked.at(IDC_KEEP_ALL));
    EXPECT_TRUE(first.checked.at(IDC_KEEP_LABELLED));
    EXPECT_EQ(L"Setting for Keeping Items (Items with a labels are always kept)", groupText);
    EXPECT_FALSE(groupEnabled);
    for (int id : kSettingControls)
        EXPECT_FALSE(first.enabled.at(id)) << "common settings, control " << id;
    EXPECT_TRUE(first.enabled.at(IDC_SITE_TITLE));
    EXPECT_TRUE(first.enabled.at(IDC_USE_INDIVIDUAL));

    struct Step {
        const char* name;
        bool reloadAndKeepAll;
        bool keepDetails;
    };
    const Step steps[] = {
        { "own settings, keep all", true, false },
        { "own settings, conditional", true, true },
        { "own settings, keep all again", true, false },
        { "common settings again", false, false },
    };
    // views[0] is the box as opened, so step i is checked against views[i + 1] and the last step
    // reads views[4].
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(steps[i].name);
        for (int id : { IDC_UPDATE_AUTO, IDC_UPDATE_MANUAL, IDC_UPDATE_NONE, IDC_KEEP_ALL, IDC_KEEP_CONDITIONAL })
            EXPECT_EQ(steps[i].reloadAndKeepAll, views[i + 1].enabled.at(id)) << id;
        for (int id : kKeepControls)
            EXPECT_EQ(steps[i].keepDetails, views[i + 1].enabled.at(id)) << id;
    }
    // Choices under a disabled group still come back.
    EXPECT_TRUE(dlg.GetUseCommon());
    // The caller had set this to true; the conditional click made before the return to common
    // settings turned it to false.
    EXPECT_FALSE(dlg.GetKeepAll());
    EXPECT_EQ(1, dlg.GetUpdateMode());
    EXPECT_EQ(30, dlg.GetKeepDays());
    EXPECT_EQ(2, dlg.GetKeepState());
}

TEST_F(SiteDialogs, SettingsMapModesStatesAndDays)
{
    struct Case {
        const char* name;
        int modeIn;
        int stateIn;
        int daysIn;
        const wchar_t* typedDays;   // NULL leaves the edit as shown
        int checkedMode;
        int checkedState;
        int modeOut;
        int stateOut;
        int daysOut;
    };
    // Modes 0 and 1 are automatic and manual; 2 and the unknown 7 both check none and come back as
    // 2. The unknown state 5 becomes unread and comes back as 0. For days, 1 and 99 pass, while a
    // typed 150 or 0 is dropped and leaves the 10 or 12 set before.
    const Case cases[] = {
        { "automatic, keep read", 0, 1, 7, NULL, IDC_UPDATE_AUTO, IDC_KEEP_READ, 0, 1, 7 },
        { "manual, labelled", 1, 2, 99, NULL, IDC_UPDATE_MANUAL, IDC_KEEP_LABELLED, 1, 2, 99 },
        { "other mode is none, state 5 is unread", 7, 5, 1, NULL, IDC_UPDATE_NONE, IDC_KEEP_UNREAD, 2, 0, 1 },
        { "typed days within range", 2, 0, 10, L"45", IDC_UPDATE_NONE, IDC_KEEP_UNREAD, 2, 0, 45 },
        { "typed days above range keep the last", 0, 0, 10, L"150", IDC_UPDATE_AUTO, IDC_KEEP_UNREAD, 0, 0, 10 },
        { "typed zero keeps the last", 0, 0, 12, L"0", IDC_UPDATE_AUTO, IDC_KEEP_UNREAD, 0, 0, 12 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool modeChecked = false, stateChecked = false;
        testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box&) {
            modeChecked = Checked(box, c.checkedMode);
            stateChecked = Checked(box, c.checkedState);
            // These clicks make the days edit usable before text is put in it, and they give the
            // two false results checked at the end.
            ClickRadio(box, IDC_USE_INDIVIDUAL, { IDC_USE_COMMON });
            ClickRadio(box, IDC_KEEP_CONDITIONAL, { IDC_KEEP_ALL });
            if (c.typedDays != NULL)
                SetText(box, IDC_KEEP_DAYS, c.typedDays);
            return IDOK;
        });
        CSitePropertyDlg dlg;
        dlg.SetUpdateMode(c.modeIn);
        dlg.SetKeepState(c.stateIn);
        dlg.SetKeepDays(c.daysIn);
        ASSERT_EQ(IDOK, dlg.DoModal(NULL));
        EXPECT_TRUE(modeChecked);
        EXPECT_TRUE(stateChecked);
        EXPECT_EQ(c.modeOut, dlg.GetUpdateMode());
        EXPECT_EQ(c.stateOut, dlg.GetKeepState());
        EXPECT_EQ(c.daysOut, dlg.GetKeepDays());
        EXPECT_FALSE(dlg.GetUseCommon());
        EXPECT_FALSE(dlg.GetKeepAll());
    }
}

TEST_F(SiteDialogs, NameDialogsShowAndReturnTheirTexts)
{
    std::map<std::string, std::wstring> seen;
    // A box not captioned as the folder dialog is taken for the rename dialog, whose own caption
    // is checked afterwards.
    testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box& b) {
        if (b.caption == L"Create New Folder") {
            seen["folder text"] = b.text;
            seen["parent"] = Text(box, IDC_PARENT_FOLDER);
            seen["folder name"] = Text(box, IDC_NEW_FOLDER_NAME);
            SetText(box, IDC_NEW_FOLDER_NAME, L"  New one ");
        } else {
            seen["rename caption"] = b.caption;
            seen["rename text"] = b.text;
            seen["old name"] = Text(box, IDC_SITE_NAME);
            SetText(box, IDC_SITE_NAME, L"Renamed <b>x</b>");
        }
        return IDOK;
    });
    CCreateNewFolderDlg folder;
    folder.SetParentName(L"Parent");
    ASSERT_EQ(IDOK, folder.DoModal(NULL));
    EXPECT_NE(std::wstring::npos, seen["folder text"].find(L"A new folder is created under the following folder."));
    EXPECT_EQ(L"Parent", seen["parent"]);
    EXPECT_EQ(L"", seen["folder name"]);
    // The spaces at both ends come back too, so trimming is left to the caller.
    EXPECT_EQ(CString(L"  New one "), folder.GetName());

    CEditSiteNameDlg name;
    name.SetName(L"Old name");
    ASSERT_EQ(IDOK, name.DoModal(NULL));
    EXPECT_EQ(L"Change Site Or Folder Name", seen["rename caption"]);
    EXPECT_NE(std::wstring::npos, seen["rename text"].find(L"Please change the selected site or folder name."));
    EXPECT_EQ(L"Old name", seen["old name"]);
    EXPECT_EQ(CString(L"Renamed <b>x</b>"), name.GetName());
}

TEST_F(SiteDialogs, TemplatesHaveTheirSizes)
{
    struct Case {
        int id;
        short cx, cy;
    };
    // The sizes are in dialog units as the template stores them, not in pixels, so they do not
    // depend on the font or the screen.
    const Case cases[] = { { IDD_INPUT_FEED, 307, 199 }, { IDD_SITE_PROPERTY, 254, 263 },
                           { IDD_CREATE_NEW_FOLDER, 227, 56 }, { IDD_EDIT_SITE_NAME, 238, 50 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        HRSRC res = ::FindResourceW(resources.Module(), MAKEINTRESOURCEW(c.id), (LPCWSTR)RT_DIALOG);
        ASSERT_NE(nullptr, res);
        const WORD* p = (const WORD*)::LockResource(::LoadResource(resources.Module(), res));
        // A plain DLGTEMPLATE has no such signature and a different layout, so the offset below
        // holds only after this check.
        ASSERT_EQ(0xFFFF, p[1]);   // DIALOGEX: dlgVer 1, signature 0xFFFF, help id, ex style, style,
        // Counted in WORDs: 2 for version and signature, 2 each for help id, extended style and
        // style, 1 for the count and 2 for x and y. That makes 11, so cx is p[11] and cy is p[12].
        const short* sizes = (const short*)(p + 2 + 2 + 2 + 2 + 1 + 2);   // count, x, y, then cx, cy
        EXPECT_EQ(c.cx, sizes[0]);
        EXPECT_EQ(c.cy, sizes[1]);
    }
}

} // namespace
