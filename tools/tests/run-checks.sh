#!/usr/bin/env bash
# What tools/run reports when the portal goes wrong, on a stand-in for the shell (RunProbe.c) that
# misbehaves as CORVANA_RUN_PROBE says: each case must make tools/run end non-zero and say why, and the
# stand-in that behaves must pass.
#   run-checks.sh PROBE.EXE
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
probe=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/build/bin"
cp "$probe" "$home/build/bin/Corvana.exe" || { echo "FAILED: no stand-in shell at $probe"; exit 1; }
status=0
# mode: how the stand-in misbehaves; expected: what tools/run must say (or "ok" for a run that passes)
while read -r mode expected; do
  err=$(env -u DISPLAY -u WINEPREFIX -u WINEARCH -u WINESERVER HOME="$home" RUN_SKIP_BUILD=1 \
        BUILD_DIR="$home/build" DIST_DIR="$home/dist-${mode}" CORVANA_RUN_PROBE="$mode" \
        timeout 1800 "$top/tools/run" 2>&1 </dev/null)
  rc=$?
  if [ "$expected" = ok ]; then
    if [ $rc -eq 0 ]; then echo "ok: '$mode' passes"; else echo "FAILED: '$mode' ended with $rc: $err"; status=1; fi
  elif [ $rc -ne 0 ] && printf '%s\n' "$err" | grep -q -- "$expected"; then
    echo "ok: '$mode' -> $(printf '%s\n' "$err" | grep -- "$expected" | head -1)"
  else
    echo "FAILED: '$mode' ended with $rc, expected a failure naming '$expected': $err"
    status=1
  fi
done <<'CASES'
well ok
crash unhandled exception
exit3 exit code 3 after /shutdown
strip still one colour
second not 183
CASES
exit $status
