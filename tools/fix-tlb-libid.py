#!/usr/bin/env python3
"""Puts the library's own GUID back into a type library written by widl.

widl (Wine 8) overwrites the last byte of the library GUID in the type library's GUID table
when the library holds a dispinterface, so the library registers under a wrong LIBID and
LoadRegTypeLib of the right one fails. The LIBID is taken from the header widl wrote for the
same IDL file. Usage: fix-tlb-libid.py <file.tlb> <file.h>
"""
import re
import struct
import sys
import uuid


def main(tlb_path, header_path):
    text = open(header_path, encoding="utf-8", errors="replace").read()
    m = re.search(r"DEFINE_GUID\(LIBID_\w+,\s*([^)]*)\)", text)
    if not m:
        return 0  # no library in this IDL file
    parts = [int(p.strip(), 16) for p in m.group(1).split(",")]
    libid = struct.pack("<IHH8B", *parts)
    data = bytearray(open(tlb_path, "rb").read())
    (magic, _, posguid) = struct.unpack_from("<3i", data, 0)
    if magic != 0x5446534D:  # "MSFT"
        sys.exit("%s: not a type library" % tlb_path)
    flags, ntypeinfos = struct.unpack_from("<2i", data, 28)
    segdir = 0x54 + (4 if flags & 0x100 else 0) + 4 * ntypeinfos
    guidtab_offset = struct.unpack_from("<i", data, segdir + 5 * 16)[0]
    pos = guidtab_offset + posguid
    if bytes(data[pos:pos + 16]) == libid:
        return 0
    if bytes(data[pos:pos + 15]) != libid[:15]:
        sys.exit("%s: library GUID %s not where expected" % (tlb_path, uuid.UUID(bytes_le=libid)))
    data[pos + 15] = libid[15]
    open(tlb_path, "wb").write(bytes(data))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
