#!/usr/bin/env python3
"""Packs one folder into a zip or a gzip'd tar that anyone can make again
bit for bit from the same files:

    pack.py zip|tar OUT STAGE NAME

packs STAGE/NAME, the folder and everything below it, with entry names
relative to STAGE.  The entries come in the order of their names; every
entry is dated by SOURCE_DATE_EPOCH (seconds since 1970, UTC; the zip
format's dates start in 1980 and step by two seconds); the tar gives owner
and group 0 with no names; the modes are 0755 for folders and programs (a
file with an execute bit) and 0644 for the rest.  The gzip header carries
the same date and no file name, and the compression level is fixed.
"""
import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def entries(stage, name):
    """(path inside the archive, path on disk, is a folder), by name."""
    found = [(name, os.path.join(stage, name), True)]
    for root, dirs, files in os.walk(os.path.join(stage, name)):
        rel = os.path.relpath(root, stage)
        for d in dirs:
            found.append((f"{rel}/{d}", os.path.join(root, d), True))
        for f in files:
            found.append((f"{rel}/{f}", os.path.join(root, f), False))
    return sorted(found)


def mode_of(path, folder):
    return 0o755 if folder or os.stat(path).st_mode & 0o111 else 0o644


def pack_zip(out, items, epoch):
    date = time.gmtime(max(epoch, 315532800))[:6]  # 1980-01-01, the format's first day
    with zipfile.ZipFile(out, "w") as z:
        for arcname, path, folder in items:
            info = zipfile.ZipInfo(arcname + ("/" if folder else ""), date)
            info.create_system = 3  # Unix, so that the modes below count
            info.external_attr = ((0o40000 if folder else 0o100000) | mode_of(path, folder)) << 16
            if folder:
                info.external_attr |= 0x10  # the MS-DOS folder bit
                z.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    z.writestr(info, f.read(), compresslevel=9)


def pack_tar(out, items, epoch):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.GNU_FORMAT) as t:
        for arcname, path, folder in items:
            info = tarfile.TarInfo(arcname)
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            info.mode = mode_of(path, folder)
            if folder:
                info.type = tarfile.DIRTYPE
                t.addfile(info)
            else:
                info.size = os.path.getsize(path)
                with open(path, "rb") as f:
                    t.addfile(info, f)
    with open(out, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=epoch) as gz:
            gz.write(buf.getvalue())


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("zip", "tar"):
        sys.exit(__doc__.split("\n\n")[1])
    kind, out, stage, name = sys.argv[1:]
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    items = entries(stage, name)
    (pack_zip if kind == "zip" else pack_tar)(out, items, epoch)


if __name__ == "__main__":
    main()
