#!/usr/bin/env bash
# What tools/run reports when the portal goes wrong, on a stand-in for the shell (RunProbe.c) that
# misbehaves as CORVANA_RUN_PROBE says: each case must make tools/run end non-zero and say why, and the
# stand-in that behaves must pass.
#   run-checks.sh PROBE.EXE
# A new prefix's first boot is tools_first_run's to check; here every case starts on a booted prefix of
# its own (a copy of the suite's, or of one booted for the first case), so that the cases cost a run of
# the stand-in each and not a boot each.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/tools/lib/common.sh"
. "$top/tools/tests/display-settings.sh"
probe=$1
# The cases' homes lie in the run's scratch folder, beside the suite's prefix, whose copies hard-link it.
scratch=${CORVANA_SCRATCH:-${TMPDIR:-/tmp}}
mkdir -p "$scratch"
home=$(mktemp -d "$scratch/run-checks.XXXXXX")
cleanup() {
  local d
  for d in "$home"/home-*/.wine; do [ -e "$d" ] && corvana_drop_prefix "$d"; done
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -p "$home/build/bin"
cp "$probe" "$home/build/bin/Corvana.exe" || { echo "FAILED: no stand-in shell at $probe"; exit 1; }
template=${CORVANA_PREFIX_TEMPLATE:-}
status=0
# mode: how the stand-in misbehaves; expected: what tools/run must say (or "ok" for a run that passes)
while read -r mode expected; do
  casehome="$home/home-$mode"
  mkdir -p "$casehome"
  if [ -n "$template" ] && [ -f "$template/system.reg" ]; then
    corvana_clone_prefix "$template" "$casehome/.wine" || { echo "FAILED: could not copy the prefix $template"; exit 1; }
    # The user's own prefix has its own display settings.
    user_display_settings "$casehome/.wine" || { echo "FAILED: could not give $casehome/.wine the user's own settings"; exit 1; }
  fi
  before=$(display_settings "$casehome/.wine")
  # The one-colour case waits out tools/run's paint bound, looking at the frame every half second: a
  # short one says the same. By then the frame is on the screen: tools/run waited for it before.
  paint=
  [ "$mode" = strip ] && paint=2
  err=$(env -u DISPLAY -u WINEPREFIX -u WINEARCH -u WINESERVER HOME="$casehome" RUN_SKIP_BUILD=1 \
        BUILD_DIR="$home/build" DIST_DIR="$home/dist-${mode}" CORVANA_RUN_PROBE="$mode" \
        ${paint:+RUN_PAINT_SECONDS=$paint} timeout 1800 "$top/tools/run" 2>&1 </dev/null)
  rc=$?
  # tools/run lends the prefix the settings of a display without a window manager for its run only.
  after=$(display_settings "$casehome/.wine")
  if [ "$after" != "$before" ]; then
    echo "FAILED: '$mode' left the prefix's display settings changed: before [$before], after [$after]"
    status=1
  fi
  # Without the suite's prefix, the first case's boot serves the others.
  [ -z "$template" ] && [ -f "$casehome/.wine/system.reg" ] && template="$casehome/.wine"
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
