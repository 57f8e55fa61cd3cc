#!/usr/bin/env python3
"""Times arcstub side by side with its peers and prints the targets.

usage: arcstub_bench.py ARCSTUB WORKDIR [REPS]

Run through bench/arcstub.sh, which builds the tool and generates the inputs
in WORKDIR first.  Each comparison runs the two commands alternately (A B A B
...) so that both see the same load on the machine, and reports the median
wall time, the median CPU time (user + system) and the median count of page
faults (minor + major, from the same wait4) of each.  Page faults do not
depend on the machine's load, so they are the steadier figure on a shared
machine.  Peak memory is what /usr/bin/time -f %M reports (the largest
resident set, in KB), the median of three runs.  The figures are also
written to WORKDIR/results.txt.

The copy limit (WORKDIR/copylimit, from copylimit.c) reads the input and
writes a file of the size of arcstub's output, in one process: what any
tool must spend on the same input and output.  It runs in the same
alternation as arcstub, and arcstub's ratio to it is printed.  It runs a
second time with --replace: the output written to a temporary that is
renamed over the last copy, as arcstub replaces its output, so that both
sides pay what a replacing rename costs the file system.
"""
import os
import statistics
import subprocess
import sys
import time

N = 65000


class Run:
    def __init__(self, wall, cpu, faults):
        self.wall = wall
        self.cpu = cpu
        self.faults = faults


def run_once(cmd, stdout):
    """Wall and CPU seconds of one run; the command must succeed."""
    with open(stdout, "wb") if stdout else open(os.devnull, "wb") as out:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=out, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit("bench: %s failed with %d: %s" % (" ".join(cmd), code, err.strip()))
    return Run(wall, usage.ru_utime + usage.ru_stime, usage.ru_minflt + usage.ru_majflt)


class Series:
    def __init__(self, label, cmd, stdout=None):
        self.label = label
        self.cmd = cmd
        self.stdout = stdout
        self.runs = []

    def once(self):
        self.runs.append(run_once(self.cmd, self.stdout))

    @property
    def wall(self):
        return statistics.median(r.wall for r in self.runs)

    @property
    def cpu(self):
        return statistics.median(r.cpu for r in self.runs)

    @property
    def faults(self):
        return statistics.median(r.faults for r in self.runs)


def alternate(*series, reps):
    """A B A B ...; one untimed warm-up of each fills the page cache."""
    for s in series:
        run_once(s.cmd, s.stdout)
    for _ in range(reps):
        for s in series:
            s.once()
    return series


def peak_kb(cmd, stdout=None):
    values = []
    for _ in range(3):
        with open(stdout, "wb") if stdout else open(os.devnull, "wb") as out:
            res = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=out,
                                 stderr=subprocess.PIPE, check=True)
        values.append(int(res.stderr.decode().strip().splitlines()[-1]))
    return statistics.median(values)


class Report:
    def __init__(self, path):
        self.lines = []
        self.path = path
        self.verdicts = []

    def say(self, text=""):
        print(text, flush=True)
        self.lines.append(text)

    def pair(self, *series):
        for s in series:
            self.say("  %-44s wall %8.3f s   cpu %8.3f s   faults %7d" % (s.label, s.wall, s.cpu, s.faults))

    def target(self, text, value, limit, shown):
        ok = value <= limit
        self.verdicts.append(ok)
        self.say("  target: %-52s %s  -> %s" % (text, shown, "met" if ok else "MISSED"))

    def save(self):
        with open(self.path, "w") as f:
            f.write("\n".join(self.lines) + "\n")


def copy_limit(work, inp, out, label):
    """The copy limit for an input and arcstub's output (made already)."""
    return Series("(copy limit: read %s, write %d bytes)" % (label, os.path.getsize(out)),
                  [os.path.join(work, "copylimit"), inp, out + ".copy", str(os.path.getsize(out))])


def copy_limit_replacing(work, inp, out, label):
    """The same, writing a temporary and renaming it over the output, as
    arcstub replaces its output."""
    return Series("(the same, renamed over the last copy)",
                  [os.path.join(work, "copylimit"), "--replace", inp, out + ".rcopy", str(os.path.getsize(out))])


def ratio_text(x):
    return "1/%.1f" % (1 / x) if x < 1 else "%.2f" % x


def main():
    arcstub, work = sys.argv[1], sys.argv[2]
    reps = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    out = os.path.join(work, "out")
    os.makedirs(out, exist_ok=True)
    inp = lambda name: os.path.join(work, name)
    res = lambda name: os.path.join(out, name)
    rep = Report(os.path.join(work, "results.txt"))

    rep.say("arcstub benchmark: %d exports (4x: %d), %d alternating runs each, medians" % (N, 4 * N, reps))
    rep.say("machine: %s, %d cores, load average %.2f at start" %
            (os.uname().machine, os.cpu_count(), os.getloadavg()[0]))
    rep.say()

    # 1. DEF -> archive against llvm-dlltool on the same DEF, for names of
    # about 35 characters and for names of 30 to 60.  The object alone (-e)
    # is timed in the same rounds: the difference is the archive around it.
    def_dlltool = None
    for name, what in (("def65k", "names of about 35 characters"), ("deflong65k", "names of 30 to 60 characters")):
        rep.say("DEF of %d exports, %s -> import archive" % (N, what))
        run_once([arcstub, res(name + ".a"), inp(name + ".def")], None)
        ours, peer, obj, copy, rcopy = alternate(
            Series("arcstub out.a %s.def" % name, [arcstub, res(name + ".a"), inp(name + ".def")]),
            Series("llvm-dlltool -m i386:x86-64 -d -l", ["llvm-dlltool", "-m", "i386:x86-64", "-d",
                                                         inp(name + ".def"), "-l", res(name + "_llvm.a")]),
            Series("(arcstub -e: the object alone)", [arcstub, "-e", res(name + "_e.o"), inp(name + ".def")]),
            copy_limit(work, inp(name + ".def"), res(name + ".a"), name + ".def"),
            copy_limit_replacing(work, inp(name + ".def"), res(name + ".a"), name + ".def"),
            reps=reps)
        rep.pair(ours, peer, obj, copy, rcopy)
        r = ours.wall / peer.wall
        c = ours.wall / copy.wall
        rep.say("  ratio wall %s, cpu %s" % (ratio_text(r), ratio_text(ours.cpu / peer.cpu)))
        rep.say("  the object alone: ratio wall %s, cpu %s" % (ratio_text(obj.wall / peer.wall), ratio_text(obj.cpu / peer.cpu)))
        rep.say("  to the copy limit: wall %.2fx, cpu %.2fx" % (c, ours.cpu / copy.cpu))
        rep.say("  to the copy limit renamed over its last copy: wall %.2fx, cpu %.2fx" %
                (ours.wall / rcopy.wall, ours.cpu / rcopy.cpu))
        rep.target("%s -> archive <= 1/20 of llvm-dlltool (wall)" % name, r, 1 / 20, ratio_text(r))
        rc = ours.wall / rcopy.wall
        rep.target("%s -> archive <= 1.2x the copy limit, renamed (wall)" % name, rc, 1.2, "%.2fx" % rc)
        if name == "def65k":
            rep.target("def65k -> archive <= 800 page faults", ours.faults, 800, "%d" % ours.faults)
            def_dlltool = peer
        rep.say()

    # 2. DLL -> archive against llvm-readobj only listing the exports.
    rep.say("PE32+ DLL with %d named exports -> import archive" % N)
    run_once([arcstub, res("dll65k.a"), inp("dll65k.dll")], None)
    ours, peer, copy, rcopy = alternate(
        Series("arcstub out.a dll65k.dll", [arcstub, res("dll65k.a"), inp("dll65k.dll")]),
        Series("llvm-readobj --coff-exports", ["llvm-readobj", "--coff-exports", inp("dll65k.dll")],
               res("dll65k_readobj.txt")),
        copy_limit(work, inp("dll65k.dll"), res("dll65k.a"), "dll65k.dll"),
        copy_limit_replacing(work, inp("dll65k.dll"), res("dll65k.a"), "dll65k.dll"),
        reps=reps)
    rep.pair(ours, peer, copy, rcopy)
    r = ours.wall / peer.wall
    c = ours.wall / copy.wall
    rep.say("  ratio wall %s, cpu %s" % (ratio_text(r), ratio_text(ours.cpu / peer.cpu)))
    rep.say("  to the copy limit: wall %.2fx, cpu %.2fx" % (c, ours.cpu / copy.cpu))
    rep.say("  to the copy limit renamed over its last copy: wall %.2fx, cpu %.2fx" %
            (ours.wall / rcopy.wall, ours.cpu / rcopy.cpu))
    rep.target("DLL -> archive <= llvm-readobj listing (wall)", r, 1.0, ratio_text(r))
    rep.target("DLL -> archive <= 1.5x the copy limit (wall)", c, 1.5, "%.2fx" % c)
    rep.say()

    # 3. Linear growth: 4x the exports, our tool only.
    for kind, small, big in (("DEF", "def65k.def", "def260k.def"), ("DLL", "dll65k.dll", "dll260k.dll")):
        rep.say("%s: %d against %d exports" % (kind, N, 4 * N))
        a, b = alternate(
            Series("arcstub out.a %s" % small, [arcstub, res(small + ".a"), inp(small)]),
            Series("arcstub out.a %s" % big, [arcstub, res(big + ".a"), inp(big)]),
            reps=reps)
        rep.pair(a, b)
        r = b.wall / a.wall
        rep.say("  growth wall %.2fx, cpu %.2fx" % (r, b.cpu / a.cpu))
        rep.target("%s: 4x exports <= 4.2x time (wall)" % kind, r, 4.2, "%.2fx" % r)
        rep.say()

    # 4. An import library of 100,000 one-import DLLs (100,000 modules), and
    # of four times as many; llvm-ar listing its members as the peer.
    rep.say("import library of 100,000 one-import DLLs -> archive of 100,000 members")
    run_once([arcstub, res("lib100k_HV.a"), inp("lib100k.a")], None)
    ours, big, peer, copy, rcopy = alternate(
        Series("arcstub out.a lib100k.a", [arcstub, res("lib100k_HV.a"), inp("lib100k.a")]),
        Series("arcstub out.a lib400k.a", [arcstub, res("lib400k_HV.a"), inp("lib400k.a")]),
        Series("llvm-ar t lib100k.a", ["llvm-ar", "t", inp("lib100k.a")], res("lib100k_ar.txt")),
        copy_limit(work, inp("lib100k.a"), res("lib100k_HV.a"), "lib100k.a"),
        copy_limit_replacing(work, inp("lib100k.a"), res("lib100k_HV.a"), "lib100k.a"),
        reps=reps)
    rep.pair(ours, big, peer, copy, rcopy)
    rep.say("  to llvm-ar t: wall %s; to the copy limit: wall %.2fx" % (ratio_text(ours.wall / peer.wall), ours.wall / copy.wall))
    rc = ours.wall / rcopy.wall
    rep.say("  to the copy limit renamed over its last copy: wall %.2fx, cpu %.2fx" % (rc, ours.cpu / rcopy.cpu))
    rep.target("library -> archive <= 1.5x the copy limit, renamed (wall)", rc, 1.5, "%.2fx" % rc)
    r = big.wall / ours.wall
    rep.target("library: 4x the DLLs <= 4.2x time (wall)", r, 4.2, "%.2fx" % r)
    rep.say()

    # 5. Peak memory: at most the input's size and 8 MB more.
    rep.say("peak memory (/usr/bin/time -f %M, median of 3)")
    peaks = [
        ("arcstub out.a def65k.def", peak_kb([arcstub, res("def65k.a"), inp("def65k.def")])),
        ("arcstub out.a deflong65k.def", peak_kb([arcstub, res("deflong65k.a"), inp("deflong65k.def")])),
        ("arcstub out.a dll65k.dll", peak_kb([arcstub, res("dll65k.a"), inp("dll65k.dll")])),
        ("arcstub -e out.o def65k.def", peak_kb([arcstub, "-e", res("def65k.o"), inp("def65k.def")])),
        ("arcstub -x def65k.o", peak_kb([arcstub, "-x", res("def65k.o")], res("def65k.lst"))),
        ("llvm-dlltool (peer)", peak_kb(["llvm-dlltool", "-m", "i386:x86-64", "-d", inp("def65k.def"),
                                         "-l", res("def65k_llvm.a")])),
    ]
    for label, kb in peaks:
        rep.say("  %-44s %8d KB  (%.1f MB)" % (label, kb, kb / 1024))
    lib = peak_kb([arcstub, res("lib100k_HV.a"), inp("lib100k.a")])
    rep.say("  %-44s %8d KB  (%.1f MB)" % ("arcstub out.a lib100k.a", lib, lib / 1024))
    lib4 = peak_kb([arcstub, res("lib400k_HV.a"), inp("lib400k.a")])
    rep.say("  %-44s %8d KB  (%.1f MB)" % ("arcstub out.a lib400k.a", lib4, lib4 / 1024))
    for label, kb, name in ((peaks[0][0], peaks[0][1], "def65k.def"), ("arcstub out.a lib100k.a", lib, "lib100k.a"),
                            ("arcstub out.a lib400k.a", lib4, "lib400k.a")):
        limit = os.path.getsize(inp(name)) / 2**20 + 8
        rep.target("peak memory of %s <= input + 8 MB (%.1f MB)" % (label, limit), kb / 1024, limit, "%.1f MB" % (kb / 1024))
    rep.say()

    # 6. The listing of the 65,000-export object.
    rep.say("-x listing of the import object of %d exports" % N)
    run_once([arcstub, "-e", res("def65k.o"), inp("def65k.def")], None)
    ours, peer = alternate(
        Series("arcstub -x def65k.o", [arcstub, "-x", res("def65k.o")], res("def65k.lst")),
        Series("llvm-dlltool (as above)", def_dlltool.cmd),
        reps=reps)
    with open(res("def65k.lst")) as f:
        listed = sum(1 for line in f if line.startswith("    "))
    if listed != N:
        sys.exit("bench: the listing has %d export lines, not %d" % (listed, N))
    rep.pair(ours, peer)
    r = ours.wall / peer.wall
    rep.say("  %d export lines; ratio wall %s, cpu %s" % (listed, ratio_text(r), ratio_text(ours.cpu / peer.cpu)))
    rep.target("-x listing < 1/10 of llvm-dlltool (wall)", r, 1 / 10 - 1e-9, ratio_text(r))
    rep.say()

    met = sum(rep.verdicts)
    rep.say("targets: %d met, %d missed" % (met, len(rep.verdicts) - met))
    rep.save()


if __name__ == "__main__":
    main()
