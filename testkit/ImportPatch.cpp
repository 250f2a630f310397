/*
 * Walks the import tables of a loaded module in memory, finds a function by name and overwrites
 * the address its calls go through. The old address is returned so that a second call can put it
 * back.
 */
#include "ImportPatch.h"

#include <string.h>

namespace testkit {

void* PatchImport(HMODULE module, const char* name, void* replacement)
{
    if (module == NULL || name == NULL)
        return NULL;
    BYTE* base = reinterpret_cast<BYTE*>(module);
    const IMAGE_NT_HEADERS* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        return NULL;
    for (IMAGE_IMPORT_DESCRIPTOR* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         imp->Name != 0; ++imp) {
        // Once loaded, the slots hold addresses, so without the separate name table there is
        // nothing to compare.
        if (imp->OriginalFirstThunk == 0)
            continue;
        IMAGE_THUNK_DATA* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
        IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        // Both tables run in parallel: the name at position i belongs to the slot at position i.
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal has no name to read.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const IMAGE_IMPORT_BY_NAME* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0)
                continue;
            // The slot's page may be read-only, so it is made writable for the store and then
            // given its old protection.
            DWORD protect = 0;
            ::VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protect);
            void* previous = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<DWORD_PTR>(replacement);
            ::VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protect, &protect);
            ::FlushInstructionCache(::GetCurrentProcess(), NULL, 0);
            return previous;
        }
    }
    return NULL;
}

} // namespace testkit
