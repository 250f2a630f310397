// Saving and loading an enciphered browser list.
//
//   bench_browser_list.exe      (BENCH_ROUNDS, default 5)
//       List: 256 window objects of Pivlet.dll, a list at the plugin's limit (none shown, each with
//       its own name, address, clip and settings) written by the plugin's WriteBrowserList to a
//       ".pvo" file (enciphered), then read back by ReadBrowserList into 256 new window objects.
//       Cipher: in the same run, CBlowfish with a key of the same length enciphering and then
//       deciphering as many bytes as the list file holds.
//   Rounds alternate; each figure is the best round. Prints both and their ratio, and the median
//   and spread of the ratio of each round.
#include <windows.h>

#include <atlbase.h>
#include <atlcom.h>

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

#include "Blowfish.h"
#include "CorvanaContract.h"
#include "PivletTypeLib.h"

namespace {

// The most windows the plugin holds, and so the largest list it writes or takes from a chosen file.
const int kWindows = 256;

double Now()
{
    static LARGE_INTEGER freq = {};
    if (freq.QuadPart == 0)
        QueryPerformanceFrequency(&freq);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)freq.QuadPart;
}

std::wstring ProgramFolder()
{
    WCHAR path[MAX_PATH] = L"";
    GetModuleFileNameW(NULL, path, MAX_PATH);
    std::wstring s = path;
    return s.substr(0, s.find_last_of(L'\\'));
}

CComPtr<IUnknown> Create(HMODULE module, REFCLSID clsid)
{
    typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
    GetClassObject f = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    CComPtr<IClassFactory> factory;
    CComPtr<IUnknown> object;
    if (f != NULL && SUCCEEDED(f(clsid, IID_IClassFactory, (void**)&factory)))
        factory->CreateInstance(NULL, IID_IUnknown, (void**)&object);
    return object;
}

int Fail(const char* what)
{
    printf("bench_browser_list: %s\n", what);
    return 1;
}

} // namespace

int main()
{
    const char* env = getenv("BENCH_ROUNDS");
    const int rounds = env != NULL && atoi(env) > 0 ? atoi(env) : 5;
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);

    // A folder of its own, with a saved default list without windows: the plugin starts with no
    // window (no first start).
    WCHAR temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"bench_browser_list_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), NULL);
    const std::wstring placeholder = folder + L"\\Pivlet.pvb";
    const std::wstring listPath = folder + L"\\windows.pvo";

    const HMODULE module = LoadLibraryW((ProgramFolder() + L"\\Pivlet.dll").c_str());
    if (module == NULL)
        return Fail("Pivlet.dll beside the program");
    CComPtr<IUnknown> object = Create(module, CLSID_CPivlet);
    CComQIPtr<ICorvanaPlugin> plugin(object);
    CComQIPtr<IPivlet2> pivlet(object);
    if (!plugin || !pivlet)
        return Fail("the plugin object");
    {
        CComQIPtr<IBrowserWndCollection> none(Create(module, CLSID_CBrowserWndCollection));
        if (!none || FAILED(pivlet->WriteBrowserList(CComBSTR(placeholder.c_str()), none)))
            return Fail("an empty default list");
    }
    if (FAILED(plugin->Initialize(NULL, CComBSTR(folder.c_str()), NULL)))
        return Fail("the plugin's start");

    // The windows, made once (how long that takes tells the part of a load that is only making
    // window objects).
    const double tMake0 = Now();
    CComQIPtr<IBrowserWndCollection> windows(Create(module, CLSID_CBrowserWndCollection));
    if (!windows)
        return Fail("a window collection");
    for (int i = 0; i < kWindows; ++i) {
        const std::wstring n = std::to_wstring(i);
        CComPtr<IBrowserWnd> window;
        if (FAILED(pivlet->CreateBrowserWindow(CComBSTR((L"Window " + n).c_str()),
                                               CComBSTR((L"http://bench.test/page/" + n + L"?q=" + n).c_str()),
                                               &window)) ||
            !window)
            return Fail("a window object");
        window->put_Zoom((short)(50 + i % 100));
        window->put_LayeredWindowAlpha((BYTE)(i % 256));
        window->put_ReloadElapseSec((ULONG)(i % 7) * 60);
        windows->add(window);
    }

    printf("making %d window objects: %.1f ms\n", kWindows, (Now() - tMake0) * 1e3);

    // Warm-up, and the file's size for the reference.
    if (FAILED(pivlet->WriteBrowserList(CComBSTR(listPath.c_str()), windows)))
        return Fail("writing the list");
    WIN32_FILE_ATTRIBUTE_DATA attributes = {};
    GetFileAttributesExW(listPath.c_str(), GetFileExInfoStandard, &attributes);
    const DWORD cbFile = attributes.nFileSizeLow;
    if (cbFile == 0)
        return Fail("an empty list file");
    std::vector<BYTE> plain(cbFile), cipher(CBlowfish::GetOutputLength(cbFile)), back(cipher.size());
    for (DWORD i = 0; i < cbFile; ++i)
        plain[i] = (BYTE)("<browser name=\"Window\">"[i % 23]);
    const BYTE key[] = "abcdefghijklmnopqrstuvwxyz012345";   // 32 bytes, as a list key

    double bestList = 1e9, bestCipher = 1e9;
    std::vector<double> ratios;   // list time over cipher time, round by round
    for (int round = -1; round < rounds; ++round) {
        double t0 = Now();
        HRESULT hr = pivlet->WriteBrowserList(CComBSTR(listPath.c_str()), windows);
        const double tWrite = Now() - t0;
        CComPtr<IBrowserWndCollection> read;
        if (SUCCEEDED(hr))
            hr = pivlet->ReadBrowserList(CComBSTR(listPath.c_str()), &read);
        const double tList = Now() - t0;
        long length = 0;
        if (read)
            read->get_length(&length);
        if (hr != S_OK || length != kWindows)
            return Fail("the list did not come back whole");
        read.Release();

        t0 = Now();
        CBlowfish blowfish;
        blowfish.Initialize(key, 32);
        blowfish.Encode(plain.data(), cipher.data(), cbFile);
        blowfish.Decode(cipher.data(), back.data(), (DWORD)cipher.size());
        const double tCipher = Now() - t0;
        if (memcmp(back.data(), plain.data(), cbFile) != 0)
            return Fail("the cipher did not give the bytes back");
        if (round < 0)
            continue;   // warm-up
        printf("round %d: list %.1f ms (write %.1f ms), cipher %.2f ms\n", round, tList * 1e3, tWrite * 1e3,
               tCipher * 1e3);
        if (tList < bestList)
            bestList = tList;
        if (tCipher < bestCipher)
            bestCipher = tCipher;
        ratios.push_back(tList / tCipher);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.size() % 2 ? ratios[ratios.size() / 2]
                                            : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
    printf("browser-list save+load x%d windows (%lu bytes) %.1f ms\n", kWindows, (unsigned long)cbFile,
           bestList * 1e3);
    printf("blowfish encode+decode %lu bytes %.2f ms\n", (unsigned long)cbFile, bestCipher * 1e3);
    printf("browser-list ratio %.2fx blowfish (best rounds); per round: median %.2fx, spread %.2fx to %.2fx "
           "over %d rounds\n",
           bestList / bestCipher, median, ratios.front(), ratios.back(), (int)ratios.size());
    fflush(stdout);

    windows.Release();
    plugin->Uninitialize(VARIANT_FALSE);
    pivlet.Release();
    plugin.Release();
    object.Release();
    DeleteFileW(listPath.c_str());
    DeleteFileW(placeholder.c_str());
    RemoveDirectoryW(folder.c_str());
    CoUninitialize();
    return 0;
}
