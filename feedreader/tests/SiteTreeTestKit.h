// What the site tree tests share: a frame that logs what it is sent, a tree made in a temporary
// data folder, and OPML texts.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "FeedTreeBookmarkWindow.h"
#include "PluginOption.h"
#include "TempFolder.h"

namespace sitetree {

// One message that reached a logging window.
struct LoggedMessage
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::wstring text;   // the string of WM_APP_SETSTATUSTEXT
};

// A hidden top-level window that records every private message and WM_COMMAND it gets.
class LogWindow
{
public:
    explicit LogWindow(const wchar_t* caption);
    ~LogWindow();
    HWND Handle() const { return m_hWnd; }
    std::vector<LoggedMessage> messages;
    size_t Count(UINT message) const;
    void Clear() { messages.clear(); }

private:
    static LRESULT CALLBACK Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    HWND m_hWnd;
};

// The frame as the tree sees it.
class TestFrame : public CFeedTreeFrame
{
public:
    explicit TestFrame(const std::wstring& folder);
    HWND GetFrameHwnd() const override { return window.Handle(); }
    CString GetDataFolder() const override { return m_folder; }
    BOOL IsUpdating() const override { return updating; }
    void OpenUrl(LPCWSTR pszUrl) override { opened.push_back(pszUrl); }
    void ActivatePluginTab() override { ++activations; }
    HWND GetItemListWindow() const override { return itemList.Handle(); }

    LogWindow window;
    LogWindow itemList;
    BOOL updating = FALSE;
    std::vector<std::wstring> opened;
    int activations = 0;

private:
    CString m_folder;
};

// A feed outline of a subscription file; attrs are written as given after text and type.
std::string FeedOutline(const std::string& title, const std::string& url, const std::string& attrs = "");
// A subscription file around the outlines.
std::string OpmlFile(const std::string& outlines, const std::string& head = "<head><title>t</title></head>");

// A site tree made the way the frame makes it, with its files in folder (the data folder).
class TreeFixture
{
public:
    TreeFixture(const std::wstring& folder, bool load = true);
    ~TreeFixture();
    CFeedTreeBookmarkWindow& Tree() { return *tree; }
    WTL::CTreeViewCtrl& Ctrl() { return tree->GetTreeCtrl(); }
    // The first item of the tree (depth first) whose text is the text.
    HTREEITEM Find(const std::wstring& text, HTREEITEM from = NULL);
    std::wstring Text(HTREEITEM hItem);
    // The texts of an item's children, in order.
    std::vector<std::wstring> Children(HTREEITEM hItem);
    // The image the tree reports for an item (asked as TVM_GETITEM does).
    int Image(HTREEITEM hItem);
    // Starts dragging the item, with the notification the tree control sends its parent.
    void BeginDrag(HTREEITEM hItem);
    void Destroy();

    CPluginOption option;
    TestFrame frame;
    LogWindow info;
    std::unique_ptr<CFeedTreeBookmarkWindow> tree;
};

} // namespace sitetree
