#!/usr/bin/env bash
# The resources of Stubsmith.exe as shipped, read without running it:
#
#   resources_check.sh STUBSMITH VERSION
#
# - the icon in 16, 32 and 48 pixels, each its own image (the caption shows
#   the 16-pixel one);
# - the manifest: per-monitor DPI awareness, Common Controls 6.0.0.0 (the
#   look the window is drawn for), execution level asInvoker;
# - the version block: the project's file version (the caption shows it) and the
#   names "Stubsmith" and "Stubsmith.exe".
#
# With exe_standalone (machine, subsystem, imports) this is what checks the
# 32-bit program on machines that cannot run i386 programs.
set -euo pipefail
stubsmith=$1
version=$2
fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT

llvm-readobj --coff-resources "$stubsmith" > "$tmp"
python3 - "$stubsmith" "$tmp" "$version" <<'PY' || fail "Stubsmith.exe resources"
import re, struct, sys
exe = open(sys.argv[1], "rb").read()
dump = open(sys.argv[2]).read()
ok = True
def check(cond, what):
    global ok
    if not cond:
        print("missing:", what)
        ok = False
types = re.findall(r"Type: (\w+) \(ID (\d+)\)", dump)
for t in ("ICON", "GROUP_ICON", "VERSIONINFO", "MANIFEST"):
    check(any(name == t for name, _ in types), t + " resource")
# Each image of the icon starts with a BITMAPINFOHEADER: size 40, width.
icon = dump.split("Type: ICON (ID 3)")[1].split("Type: ")[0]
widths = sorted(int.from_bytes(bytes.fromhex(w), "little")
                for w in re.findall(r"0000: 28000000 ([0-9A-F]{8})", icon))
check(widths == [16, 32, 48], "icon images of 16, 32 and 48 pixels (found %s)" % widths)
check(b"True/PM" in exe, "per-monitor DPI awareness in the manifest")
check(re.search(rb'Microsoft\.Windows\.Common-Controls"[^>]*version="6\.0\.0\.0"', exe) is not None,
      "Common Controls 6.0.0.0 in the manifest")
check(b'level="asInvoker"' in exe, "asInvoker in the manifest")
at = exe.find(struct.pack("<I", 0xFEEF04BD))
check(at >= 0, "fixed file information")
if at >= 0:
    ms, ls = struct.unpack_from("<II", exe, at + 8)
    want = tuple(int(x) for x in sys.argv[3].split("."))
    check((ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF) == want, "file version " + sys.argv[3])
for text in ("Stubsmith", "Stubsmith.exe"):
    check(text.encode("utf-16-le") + b"\0\0" in exe, '"%s" in the version block' % text)
sys.exit(0 if ok else 1)
PY
echo ok
