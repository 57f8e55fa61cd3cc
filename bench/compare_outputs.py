#!/usr/bin/env python3
"""Checks that two arcstub binaries write the same bytes.

usage: compare_outputs.py OLD NEW WORKDIR
       compare_outputs.py --pair OLD_OUTPUT NEW_OUTPUT

Runs both binaries on every generated input in WORKDIR with the options that
change the output (-e for the bare object, -f, -i, and -x for the listing;
an import library of many DLLs, whose archive is its only output, also
through a pipe) and compares the results byte for byte.  Both write to the same path, one
after the other, because the path shows in the listing and the member name.
In archives the members' date fields are blanked first: they carry the
modification time of the object that was just written; and OLD's archive is
given the "//" padding (see pad_long_names), which a build without it lacks.
"""
import os
import subprocess
import sys

AR_MAGIC = b"!<arch>\n"


def blank_dates(data):
    """The archive with every member header's 12-byte date field blanked."""
    if not data.startswith(AR_MAGIC):
        sys.exit("compare: not an archive")
    out = bytearray(data)
    pos = len(AR_MAGIC)
    while pos + 60 <= len(out):
        size = int(out[pos + 48:pos + 58].decode().strip())
        out[pos + 16:pos + 28] = b" " * 12
        pos += 60 + size + (size & 1)
    return bytes(out)


def outputs(tool, src, work, kind, pad=False):
    """Everything this binary writes for one input, by case name."""
    res = {}
    base = os.path.join(work, "out", "cmp_" + os.path.basename(src).replace(".", "_"))
    variants = [("archive", [], ".a")]
    if kind == "lib":
        piped = subprocess.run([tool, "/dev/stdout", src], check=True, stdout=subprocess.PIPE).stdout
        res["archive, piped"] = blank_dates(pad_long_names(piped) if pad else piped)
    else:
        variants += [("object", ["-e"], ".o"), ("object -f", ["-f", "-e"], ".o")]
    if kind == "def":
        variants.append(("object -i", ["-i", "-e"], ".o"))
    for name, opts, ext in variants:
        path = base + ext
        subprocess.run([tool] + opts + [path, src], check=True)
        with open(path, "rb") as f:
            data = f.read()
        res[name] = blank_dates(pad_long_names(data) if pad else data) if ext == ".a" else data
        if ext == ".o":
            res[name + " -x"] = subprocess.run([tool, "-x", path], check=True, stdout=subprocess.PIPE).stdout
    return res


def pad_long_names(data):
    """An archive of a build without the "//" padding as a build with it
    writes it: the table padded with '\n' to an even size of at least 8 (the
    padding counted in its size field), the index offsets moved with it."""
    pos = len(AR_MAGIC)
    index_size = int(data[pos + 48:pos + 58])
    count = int.from_bytes(data[pos + 60:pos + 64], "big")
    names = pos + 60 + index_size + (index_size & 1)
    if data[names:names + 2] != b"//":
        return data
    size = int(data[names + 48:names + 58])
    table = data[names + 60:names + 60 + size]
    rest = data[names + 60 + size + (size & 1):]
    padded = table + b"\n" * (max(8, size + (size & 1)) - size)
    delta = len(padded) - (size + (size & 1))
    out = bytearray(data[:names])
    for k in range(count):
        at = pos + 64 + 4 * k
        out[at:at + 4] = (int.from_bytes(data[at:at + 4], "big") + delta).to_bytes(4, "big")
    header = bytearray(data[names:names + 60])
    header[48:58] = ("%-10d" % len(padded)).encode()
    return bytes(out) + bytes(header) + padded + rest


def pair(a_path, b_path):
    """Two outputs compared as above: archives with their dates blanked, the
    older one (OLD_OUTPUT) given the "//" padding that newer builds write."""
    a, b = (open(p, "rb").read() for p in (a_path, b_path))
    if a.startswith(AR_MAGIC) and b.startswith(AR_MAGIC):
        a, b = blank_dates(pad_long_names(a)), blank_dates(b)
    if a != b:
        sys.exit("DIFFERENT: %s %s" % (a_path, b_path))
    print("same %s (%d bytes)" % (b_path, len(b)))


def main():
    if sys.argv[1] == "--pair":
        return pair(sys.argv[2], sys.argv[3])
    old, new, work = sys.argv[1:4]
    inputs = [("def65k.def", "def"), ("def260k.def", "def"), ("deflong65k.def", "def"), ("dll65k.dll", "dll"),
              ("dll260k.dll", "dll"), ("lib100k.a", "lib"), ("lib400k.a", "lib")]
    bad = total = 0
    for name, kind in inputs:
        src = os.path.join(work, name)
        a = outputs(old, src, work, kind, pad=True)
        b = outputs(new, src, work, kind)
        for case in a:
            same = a[case] == b[case]
            bad += not same
            total += 1
            print("%-12s %-14s %9d bytes  %s" % (name, case, len(b[case]), "same" if same else "DIFFERENT"))
    print("compare: %d of %d outputs differ" % (bad, total))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
