#!/usr/bin/env bash
# tools/wine-run interrupted while it runs a program in a prefix the user keeps (WINEPREFIX): it ends that
# program and the programs it started, and no other Wine program of the prefix.
#   wine-run-interrupt.sh PROBE.EXE
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
probe=$1
. "$here/lib/common.sh"
# In the suite the check gets a display and prefix of its own, which stand for the user's.
isolated=
if [ -n "${CORVANA_ISOLATE:-}" ]; then
  corvana_isolate_begin || exit 1
  isolated=1
  unset CORVANA_ISOLATE
elif [ -z "${WINEPREFIX:-}" ]; then
  echo "FAILED: the check runs in a prefix of the suite's (tools/test) or in WINEPREFIX"
  exit 1
fi
patience=${CORVANA_TEST_PATIENCE:-1}
scratch=$(mktemp -d "${CORVANA_SCRATCH:-${TMPDIR:-/tmp}}/wine-run-interrupt.XXXXXX") || exit 1
tag=$(basename "$scratch")
bystander=
cleanup() {
  [ -n "$bystander" ] && kill -KILL -- "-$bystander" 2>/dev/null
  rm -rf "$scratch"
  [ -n "$isolated" ] && corvana_isolate_end
}
trap cleanup EXIT
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# Waits until the command succeeds, for at most the given seconds (stretched on a slow machine).
wait_for() {
  local seconds=$1 i
  shift
  for i in $(seq 1 $((seconds * patience * 5))); do
    "$@" && return 0
    sleep 0.2
  done
  "$@"
}
# Whether a probe of this check runs whose file has the given name (its own, or its child's).
probe_runs() { pgrep -f -- "$tag.$1( |\$)" >/dev/null; }

# The user's other Wine program in the prefix, in a process group of its own as a desktop starts it.
setsid wine "$probe" "$(winpath "$scratch/bystander")" </dev/null >/dev/null 2>&1 &
bystander=$!
wait_for 120 test -f "$scratch/bystander" || { echo "FAILED: the other Wine program did not start"; exit 1; }

# Started as a job of its own, as a terminal runs it: a script's background commands ignore SIGINT.
set -m
"$here/wine-run" "$probe" "$(winpath "$scratch/started")" child </dev/null >/dev/null 2>&1 &
run=$!
set +m
wait_for 120 test -f "$scratch/started.child" || { echo "FAILED: wine-run's program did not start its child"; exit 1; }
kill -INT "$run"
wait_for 60 eval '! kill -0 "$run" 2>/dev/null' || { echo "FAILED: the interrupted wine-run did not end"; exit 1; }
wait "$run"
rc=$?
status=0
[ $rc -eq 130 ] || { echo "FAILED: the interrupted wine-run ended with $rc, not 130"; status=1; }
if wait_for 30 eval '! probe_runs started && ! probe_runs started.child'; then
  echo "ok: the interrupted wine-run ended its program and the program's child"
else
  echo "FAILED: the interrupted wine-run left its program or the program's child running"
  status=1
fi
if probe_runs bystander && kill -0 "$bystander" 2>/dev/null; then
  echo "ok: the user's other Wine program runs on"
else
  echo "FAILED: the interrupted wine-run ended a Wine program it had not started"
  status=1
fi
exit $status
