#!/usr/bin/env bash
# The suite's verdict on a test program (tools/lib/verdict.sh), checked on a real Windows program under
# Wine: it passes only with exit code 0 and a summary of its own that names no failure and adds up.
#   verdict.sh PROBE.EXE
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
probe=$1
. "$here/lib/common.sh"
# In the suite every program gets a display and prefix of its own; the probe's runs share one, and
# Wine's server and services in it, as starting Wine afresh for each would cost more than all the rest
# of this check.
if [ -n "${CORVANA_ISOLATE:-}" ]; then
  corvana_isolate_begin || exit 1
  trap corvana_isolate_end EXIT
  unset CORVANA_ISOLATE
fi
run() { bash "$here/lib/verdict.sh" "$here/wine-run" "$probe" "$@" >/dev/null 2>&1; echo $?; }
status=0
# mode: what the program does; expected: CTest's reading of the verdict (0 passed, 1 failed, 77 skipped)
while read -r mode expected; do
  got=$(run "$mode")
  if [ "$got" != "$expected" ]; then
    echo "FAILED: a program that ends '$mode' got verdict $got, expected $expected"
    status=1
  else
    echo "ok: '$mode' -> $got"
  fi
done <<'CASES'
pass 0
exit3 1
silent 1
fail 1
none 1
skip 77
crash 1
childfail 0
childonly 1
uneven 1
CASES
exit $status
