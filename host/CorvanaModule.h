// The program's executable COM module: the whole run of Corvana.exe from start-up (single
// instance, forwarding of a second start, COM, GDI+, splash, engine, language) to the exit code.
#pragma once

#include <windows.h>
#include <atlbase.h>
#include <atlstr.h>
#include <atlapp.h>

#include "CorvanaEngine.h"
#include "resource.h"

class CCmdLine;

// Identity of the program's own type library "CorvanaLib".
extern "C" const GUID LIBID_Corvana;

class CCorvanaModule : public ATL::CAtlExeModuleT<CCorvanaModule>
{
public:
    DECLARE_LIBID(LIBID_Corvana)
    DECLARE_REGISTRY_APPID_RESOURCEID(IDR_CORVANA, "{27E22AED-CADE-4762-BC79-90F2CE78FD5A}")

    enum {
        // Exit code of a second start (ERROR_ALREADY_EXISTS).
        SecondStartExitCode = 183,
        // How long a start waits for an instance that is ending to let go of the mutex: the
        // plugins' stops may wait for their own threads.
        EndingInstancePatienceMs = 60000,
        // How long a second start waits for the running instance to answer each of its requests.
        // A running instance answers at once from its loop or from any box it shows; one that
        // served nothing for this long is held up (the system itself takes a window as not
        // responding after five seconds), and a start waiting on it would hang with it.
        RunningInstancePatienceMs = 10000,
        // Exit code of a "/shutdown" whose request the running instance did not take within that
        // time (ERROR_TIMEOUT): the script or updater that asked learns that it has not ended.
        ShutdownNotAnsweredExitCode = 1460,
    };

    CCorvanaModule();

    // The whole start-up and shutdown; returns the exit code.
    int Boot(int nShowCmd);
    // Creates the hidden main window, runs the thread's message loop until WM_QUIT, then destroys
    // the hidden window (the orderly end), revokes the class objects and returns the loop's result.
    HRESULT Run(int nShowCmd = SW_HIDE);

    // The engine (one reference), NULL when its creation failed or before it.
    EngineApi* GetEngine() const { return m_spEngine; }
    void SetEngine(EngineApi* pEngine) { m_spEngine = pEngine; }

    // Creates the engine from "Corvana.dll" beside the program, else from the registered class.
    static HRESULT CreateEngine(LPCWSTR pszLibraryPath, EngineApi** ppEngine);
    // Full path of a file beside the program.
    static CString GetProgramFolderPath(LPCWSTR pszName);

    // Takes the single-instance mutex as the first instance (TRUE; the handle, owned, is NULL when
    // no mutex could be made), or FALSE when another instance holds it: at once when that
    // instance's window is there and running, else once the mutex was still held after the
    // patience. An instance whose window says it is ending is waited for (up to the ending
    // patience) and this start takes the mutex it lets go.
    static bool TakeBootMutex(DWORD dwPatienceMs, HANDLE* phMutex,
                              DWORD dwEndingPatienceMs = EndingInstancePatienceMs);
    // A second start: raises the running instance and hands it every "/plugin:{" command. A
    // request the instance does not answer within the patience ends the forwarding: the start
    // ends as it does when it finds no window.
    static void ForwardToRunningInstance(const CCmdLine& cmdLine, DWORD dwPatienceMs = RunningInstancePatienceMs);
    // Splits a "/plugin:{clsid}:text" token. FALSE for a token that is not one or is malformed.
    static BOOL ParsePluginToken(const CString& token, CLSID* pClsid, CString* pText);

private:
    ATL::CComPtr<EngineApi> m_spEngine;
    HANDLE m_hBootMutex;
};

extern CCorvanaModule _AtlModule;
// The thread's message loops live with the application module.
extern WTL::CAppModule _Module;
