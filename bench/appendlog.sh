#!/usr/bin/env bash
# Runs the log-append benchmark under Wine (64-bit build): first the append
# at the end over 10 MB, then the whole-log rewrite over 256 KB for contrast (a few minutes).
# Build first: cmake --preset win64 && cmake --build --preset win64 --target appendlog_bench
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/env.inc
start_wine
bench=build/win64/bin/appendlog_bench.exe
wine "$bench"
wine "$bench" rewrite
