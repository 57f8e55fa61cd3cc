#!/usr/bin/env python3
"""Writes a PE32+ DLL with N named exports for the benchmarks.

usage: gen_pe.py N OUT.dll

A byte builder rather than a link: two sections, .text with one "ret" that
every export address points at, and .edata with the export directory, the
export address table, the name pointer table (sorted by name, as the loader's
binary search wants), the name-ordinal table, the module name and the
export names.  The names are those of gen_def.py.  An export address table
holds at most 65,535 entries (name ordinals are 16-bit), so past that the
names share entries, as aliases do in real DLLs.
"""
import struct
import sys

from gen_def import name

FILE_ALIGN = 0x200
SECT_ALIGN = 0x1000
TEXT_RVA = 0x1000
EDATA_RVA = 0x2000
HEADERS_SIZE = 0x400


def align(v, a):
    return (v + a - 1) & ~(a - 1)


def export_data(n, module):
    functions = min(n, 65535)
    names = sorted((name(i).encode(), i % functions) for i in range(n))
    eat_off = 40
    npt_off = eat_off + 4 * functions
    ord_off = npt_off + 4 * n
    str_off = ord_off + 2 * n
    strings = bytearray(module + b"\0")
    name_rvas = []
    for nm, _ in names:
        name_rvas.append(EDATA_RVA + str_off + len(strings))
        strings += nm + b"\0"
    directory = struct.pack("<IIHHIIIIIII", 0, 0, 0, 0, EDATA_RVA + str_off, 1, functions, n,
                            EDATA_RVA + eat_off, EDATA_RVA + npt_off, EDATA_RVA + ord_off)
    eat = struct.pack("<%dI" % functions, *([TEXT_RVA] * functions))
    npt = struct.pack("<%dI" % n, *name_rvas)
    ords = struct.pack("<%dH" % n, *(o for _, o in names))
    return directory + eat + npt + ords + bytes(strings)


def section(name, vsize, rva, raw_size, raw_ptr, flags):
    return struct.pack("<8sIIIIIIHHI", name, vsize, rva, raw_size, raw_ptr, 0, 0, 0, 0, flags)


def build(n):
    edata = export_data(n, b"benchmod.dll")
    edata_raw = align(len(edata), FILE_ALIGN)
    image_size = align(EDATA_RVA + len(edata), SECT_ALIGN)

    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 60, 64)

    # COFF header: AMD64, two sections, DLL | large-address-aware | executable.
    coff = struct.pack("<HHIIIHH", 0x8664, 2, 0, 0, 0, 112 + 16 * 8, 0x2022)
    opt = struct.pack("<HBBIIIIIQIIHHHHHHIIIIHHQQQQII",
                      0x20B, 2, 40, FILE_ALIGN, edata_raw, 0, 0, TEXT_RVA,
                      0x180000000, SECT_ALIGN, FILE_ALIGN, 6, 0, 0, 0, 6, 0, 0,
                      image_size, HEADERS_SIZE, 0, 3, 0x160,
                      0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    dirs = bytearray(16 * 8)
    struct.pack_into("<II", dirs, 0, EDATA_RVA, len(edata))
    sections = (section(b".text", 1, TEXT_RVA, FILE_ALIGN, HEADERS_SIZE, 0x60000020) +
                section(b".edata", len(edata), EDATA_RVA, edata_raw, HEADERS_SIZE + FILE_ALIGN, 0x40000040))

    headers = bytes(dos) + b"PE\0\0" + coff + opt + bytes(dirs) + sections
    assert len(headers) <= HEADERS_SIZE
    text = b"\xc3".ljust(FILE_ALIGN, b"\0")
    return headers.ljust(HEADERS_SIZE, b"\0") + text + edata.ljust(edata_raw, b"\0")


def main():
    with open(sys.argv[2], "wb") as f:
        f.write(build(int(sys.argv[1])))


if __name__ == "__main__":
    main()
