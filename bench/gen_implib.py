#!/usr/bin/env python3
"""Writes a COFF import library of N one-import DLLs: an ar archive of short
import members (IMPORT_OBJECT_HEADER, then the symbol and the DLL name), each
from its own DLL, as a generator of such libraries lays them out.

    gen_implib.py N OUTPUT
"""
import struct
import sys


def member(name, data):
    header = b"%-16s%-12d%-6d%-6d%-8o%-10d`\n" % (name, 0, 0, 0, 0o644, len(data))
    return header + data + (b"\n" if len(data) % 2 else b"")


def short_import(symbol, dll, hint):
    strings = symbol + b"\0" + dll + b"\0"
    # Sig1 0, Sig2 0xFFFF, Version 0, Machine x86-64, TimeDateStamp 0,
    # SizeOfData, Ordinal/Hint, Type code | NameType NAME << 2.
    head = struct.pack("<HHHHIIHH", 0, 0xFFFF, 0, 0x8664, 0, len(strings), hint, 0 | (1 << 2))
    return head + strings


def main():
    count, out = int(sys.argv[1]), sys.argv[2]
    with open(out, "wb") as f:
        f.write(b"!<arch>\n")
        for i in range(count):
            f.write(member(b"m%d.dll/" % i, short_import(b"function_%d" % i, b"module_%d.dll" % i, i & 0xFFFF)))


if __name__ == "__main__":
    main()
