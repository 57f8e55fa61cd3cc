#!/usr/bin/env bash
# run_gui.sh RUNNER PROGRAM [ARGS...]: runs a Windows program that makes
# windows and passes on its output and exit code.
#
# The first window in a Wine prefix starts Wine's desktop process, which
# stays and keeps the output handles it was started with; a test runner
# reading the program's output from a pipe would wait for it forever.  The
# output goes through a file instead.
out=$(mktemp)
"$@" >"$out" 2>&1
rc=$?
cat "$out"
rm -f "$out"
exit $rc
