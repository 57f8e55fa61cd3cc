#!/usr/bin/env bash
# in_fresh_folder.sh PROGRAM [ARGS...]: runs a test program (or a runner
# and its program) from a fresh folder of the system's temporary folder,
# and passes on its output and exit status.
#
# The unit tests make their scratch files in the current folder and check
# that no temporary of the output file is left beside them: from a folder
# of their own, nothing that an earlier run left (a crashed run's
# .arcstub-*.tmp) can meet them.  The folder goes when the program passes
# or is skipped (77); after a failure it stays, and its path is printed.
set -uo pipefail
dir=$(mktemp -d "${TMPDIR:-/tmp}/arcstub_unit.XXXXXX") || exit 1
cd "$dir" || exit 1
"$@"
rc=$?
cd /
if [ $rc = 0 ] || [ $rc = 77 ]; then rm -rf "$dir"; else echo "kept for a look: $dir"; fi
exit $rc
