#!/usr/bin/env bash
# The release zip of one build, made the way scripts/package makes it and
# checked as a user gets it (release_check.sh):
#
#   release_zip.sh NAME BINDIR SCREENSHOT DIST VERSION
#
# SCREENSHOT is the one window_e2e leaves; without it (the window test
# could not run here) there is no release to check, and the test is
# skipped (77).
set -euo pipefail
name=$1 bin=$2 shot=$3 dist=$4 version=$5
root=$(cd "$(dirname "$0")/../.." && pwd)
[ -f "$shot" ] || { echo "skipped: no screenshot $shot (window_e2e did not run)"; exit 77; }
rm -rf "$dist"
bash "$root/scripts/package" --zip "$dist" "$name" "$bin" "$shot"
bash "$root/tests/frontend/release_check.sh" "$dist" "$version" "$name"
