/* A Windows program that stays until it is ended from outside, for the checks of how tools/wine-run
   ends what it started. It creates the file its first argument names once it runs; with "child" as
   second argument it first starts a copy of itself, whose file is the same name with ".child" added.
     HoldProbe.exe FILE [child] */
#include <windows.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    HANDLE file;
    if (argc < 2)
        return 2;
    if (argc > 2 && strcmp(argv[2], "child") == 0) {
        char self[MAX_PATH];
        char line[3 * MAX_PATH];
        STARTUPINFOA si;
        PROCESS_INFORMATION pi;
        ZeroMemory(&si, sizeof(si));
        si.cb = sizeof(si);
        if (!GetModuleFileNameA(NULL, self, MAX_PATH))
            return 3;
        _snprintf(line, sizeof(line) - 1, "\"%s\" \"%s.child\"", self, argv[1]);
        line[sizeof(line) - 1] = '\0';
        if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
            return 3;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    file = CreateFileA(argv[1], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 4;
    CloseHandle(file);
    Sleep(INFINITE);
    return 0;
}
