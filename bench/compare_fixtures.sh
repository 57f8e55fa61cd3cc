#!/usr/bin/env bash
# Runs the command-line tests with every run of the tool made twice: first
# by OLD (another arcstub binary) into a path of the same name in a shadow
# folder, then by the fresh build as the test asks.  When both succeed on a
# regular input and output, the two outputs must be equal byte for byte
# (archive members' dates blanked: they carry the time of writing).  The
# tests' own checks run as usual against the fresh build.
#
#   bench/compare_fixtures.sh OLD
set -uo pipefail
cd "$(dirname "$0")/.."
OLD=$(realpath "$1")
NEW=$PWD/build/native/bin/arcstub
work=$(mktemp -d /tmp/arcstub-cmp.XXXXXX)
mkdir -p "$work/bin" "$work/shadow"
log=$work/compare.log
: > "$log"

cat > "$work/bin/arcstub" <<WRAP
#!/usr/bin/env bash
args=("\$@")
i=0
while [ \$i -lt \$# ]; do
  a=\${args[\$i]}
  case \$a in
    --*) i=\$((i + 1)); break ;;
    -) break ;;
    -*x*|-*h*) exec "$NEW" "\$@" ;;
    -*) i=\$((i + 1)) ;;
    *) break ;;
  esac
done
if [ \$((\$# - i)) = 2 ]; then
  out=\${args[\$i]} in=\${args[\$((i + 1))]}
  case \$out in /dev/*|/proc/*) out= ;; esac
  if [ -n "\$out" ] && [ -f "\$in" ] && { [ ! -e "\$out" ] || [ -f "\$out" ]; }; then
    n=\$(mktemp -d "$work/shadow/XXXXXX")
    shadow=\$n/\$(basename "\$out")
    old_args=("\${args[@]}")
    old_args[\$i]=\$shadow
    "$OLD" "\${old_args[@]}" >/dev/null 2>&1; old_rc=\$?
    "$NEW" "\$@"; rc=\$?
    if [ \$old_rc = 0 ] && [ \$rc = 0 ] && [ -f "\$out" ]; then
      python3 "$PWD/bench/compare_outputs.py" --pair "\$shadow" "\$out" >>"$log" 2>&1 || echo "DIFFERENT: \$*" >>"$log"
    fi
    rm -rf "\$n"
    exit \$rc
  fi
fi
exec "$NEW" "\$@"
WRAP
chmod +x "$work/bin/arcstub"

failed=0
for t in tests/cli/*.sh; do
  ARCSTUB=$work/bin/arcstub TESTTMP=$work/tests bash "$t" >"$work/$(basename "$t").out" 2>&1 || { rc=$?; [ $rc = 77 ] || { echo "test $(basename "$t") failed ($rc)"; failed=1; }; }
done
same=$(grep -c '^same' "$log")
diff=$(grep -c '^DIFFERENT' "$log")
echo "compare: $same outputs the same, $diff different (log: $log)"
grep '^DIFFERENT' "$log" | head
[ "$diff" = 0 ] && [ $failed = 0 ]
