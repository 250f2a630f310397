// Shows a Trellin window in a top-level frame: the Trellin document named on the command line is
// loaded and its first category shown; the frame places the window's menu when asked.
#include <window/Trellin.h>
#include <page/XmlSource.h>

#include "IScriptErrorCommandTargetImpl.h"

#include <shellapi.h>

using tolmarch::trellin::CTrellin;
using tolmarch::trellin::CXmlSource;

// The program's control host: pages raise no script-error dialogs.
class ATL_NO_VTABLE CTrellinHostWindow : public CAxHostWindow,
                                         public IScriptErrorCommandTargetImpl<CTrellinHostWindow>
{
public:
    // The interface map is searched from the top, so a query for IOleCommandTarget is answered by
    // this class before the chain passes the remaining queries on to CAxHostWindow.
    BEGIN_COM_MAP(CTrellinHostWindow)
        COM_INTERFACE_ENTRY(IOleCommandTarget)
        COM_INTERFACE_ENTRY_CHAIN(CAxHostWindow)
    END_COM_MAP()
};
AXHOST_CLASS_AUTO(CTrellinHostWindow)

class CHostFrame : public ATL::CWindowImpl<CHostFrame, ATL::CWindow, ATL::CFrameWinTraits>
{
public:
    DECLARE_WND_CLASS_EX(L"TrellinTestHost", 0, COLOR_WINDOW)

    explicit CHostFrame(LPCWSTR pszFile) : m_strFile(pszFile ? pszFile : L"") {}

    BEGIN_MSG_MAP(CHostFrame)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(CTrellin::WM_TRELLIN_SHOWMENU, OnShowMenu)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&)
    {
        RECT rc = {0, 0, 400, 40};
        // The child has to exist before Load puts a document into it. TRS_PARENTMENU goes with
        // OnShowMenu: the menu waits until this frame asks for it.
        m_trellin.Create(m_hWnd, rc, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | CTrellin::TRS_PARENTMENU, 0, 100U);
        if (!m_strFile.IsEmpty())
            Load();
        return 0;
    }

    LRESULT OnSize(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        // Only the width follows the frame; the height stays at the 40 used on creation. Without a
        // child window there is nothing to move.
        if (m_trellin.IsWindow())
            m_trellin.SetWindowPos(NULL, 0, 0, LOWORD(lParam), 40, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }

    LRESULT OnShowMenu(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        // wParam names the window whose menu is pending, so a request from some other window is
        // ignored.
        if ((HWND)wParam == m_trellin.m_hWnd)
            m_trellin.ShowPendingContextMenu(TRUE);
        return 0;
    }

    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&)
    {
        // A parent gets WM_DESTROY before its children do, so the child is taken down here while
        // the frame's handle is still valid.
        if (m_trellin.IsWindow())
            m_trellin.DestroyWindow();
        ::PostQuitMessage(0);
        return 0;
    }

private:
    void Load()
    {
        // The COM wrapper calls throw _com_error on failure. It is stopped here because the caller
        // is a window procedure; the frame then stays open without a shown category.
        try
        {
            IXMLDOMDocument* pDoc = NULL;
            if (FAILED(CXmlSource::CreateDocument(&pDoc)))
                return;
            // Passing false takes over the reference CreateDocument returned without adding
            // another, so it is released exactly once.
            IXMLDOMDocumentPtr doc(pDoc, false);
            if (FAILED(CXmlSource::LoadFile(doc, m_strFile, CXmlSource::RefuseDoctype)))
                return;
            IXMLDOMElementPtr root = doc->GetdocumentElement();
            // The trellin element may be the root or lie deeper, as in a settings element around
            // it. When there is none, root becomes null and nothing is loaded.
            if (root && root->GetnodeName() != _bstr_t(L"trellin"))
                root = root->selectSingleNode(L".//trellin");
            if (root && m_trellin.LoadFromXml(root))
                m_trellin.SelectCategory(0);
        }
        catch (const _com_error&)
        {
        }
    }

    CString m_strFile;
    CTrellin m_trellin;
};

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int nShow)
{
    ::CoInitialize(NULL);
    int nArgs = 0;
    LPWSTR* ppArgs = ::CommandLineToArgvW(::GetCommandLineW(), &nArgs);
    CString strFile = (ppArgs && nArgs > 1) ? ppArgs[1] : L"";
    ::LocalFree(ppArgs);
    int nExit = 0;
    {
        // The inner block destroys the frame, and with it the child window object, before
        // CoUninitialize runs.
        CHostFrame frame(strFile);
        RECT rc = {40, 40, 640, 240};
        if (!frame.Create(NULL, rc, L"Trellin"))
            nExit = 1;
        else
        {
            frame.ShowWindow(nShow);
            MSG msg;
            while (::GetMessageW(&msg, NULL, 0, 0) > 0)
            {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            nExit = (int)msg.wParam;
        }
    }
    ::CoUninitialize();
    return nExit;
}
