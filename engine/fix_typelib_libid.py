#!/usr/bin/env python3
"""Writes the library identifier back into a type library made by widl.

widl 7.0 writes a wrong last byte into the library's own GUID entry for this
library (the rest of the file is sound). The identifier is the one the library
is registered and looked up by, so it is restored here after every widl run.

  fix_typelib_libid.py <in.tlb> <out.tlb> <libid>
"""
import sys
import uuid


def main():
    source, target, libid = sys.argv[1:4]
    data = bytearray(open(source, 'rb').read())
    if data[:4] != b'MSFT':
        sys.exit('%s: not a type library' % source)
    wanted = uuid.UUID(libid).bytes_le
    at = data.find(wanted[:15])
    if at < 0 or data.find(wanted[:15], at + 1) >= 0:
        sys.exit('%s: library identifier not found exactly once' % source)
    data[at:at + 16] = wanted
    open(target, 'wb').write(bytes(data))


if __name__ == '__main__':
    main()
