// Second process for the shared-index test: adds entries of its own owner to an index while the
// test program works on the same index, and lists every address whose add reported success.
// Arguments: index path, owner text, number of entries, output list path.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <page/Cache.h>

using tolmarch::trellin::CCache;

int wmain(int argc, wchar_t** argv)
{
    if (argc < 5)
        return 2;
    CCache cache(argv[1], argv[2]);
    const int count = _wtoi(argv[3]);
    FILE* out = _wfopen(argv[4], L"w");
    if (!out)
        return 3;
    const CString folder = CString(argv[1]).Left(CString(argv[1]).ReverseFind(L'\\'));
    for (int i = 0; i < count; ++i)
    {
        wchar_t address[64];
        swprintf(address, 64, L"http://helper.example/%d", i);
        wchar_t path[MAX_PATH];
        if (!CCache::CreateUniqueFile(folder, L"Trl", L".dat", 0, path, MAX_PATH))
            continue;
        if (cache.Add(address, path, 3600))
            fwprintf(out, L"%ls\n", address);
    }
    fclose(out);
    return 0;
}
