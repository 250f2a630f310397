#!/usr/bin/env bash
# tools/wine-run with a prefix the user keeps (WINEPREFIX) and no display runs the program on an Xvfb of
# its own, with the settings a display without a window manager needs: once it has ended (here by an
# interrupt) the prefix has its own settings again.
#   wine-run-settings.sh PROBE.EXE
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
probe=$1
. "$here/lib/common.sh"
. "$here/tests/display-settings.sh"
template=${CORVANA_PREFIX_TEMPLATE:-${WINEPREFIX:-}}
[ -n "$template" ] && [ -f "$template/system.reg" ] ||
  { echo "FAILED: the check copies the suite's prefix (tools/test) or WINEPREFIX"; exit 1; }
patience=${CORVANA_TEST_PATIENCE:-1}
scratch=$(mktemp -d "${CORVANA_SCRATCH:-${TMPDIR:-/tmp}}/wine-run-settings.XXXXXX") || exit 1
prefix="$scratch/prefix"
cleanup() {
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
  WINEPREFIX="$prefix" timeout 60 wineserver -w >/dev/null 2>&1
  corvana_drop_prefix "$prefix"
  rm -rf "$scratch"
}
trap cleanup EXIT
corvana_clone_prefix "$template" "$prefix" && user_display_settings "$prefix" ||
  { echo "FAILED: could not make a prefix with the user's own settings"; exit 1; }
before=$(display_settings "$prefix")

set -m
env -u DISPLAY -u CORVANA_ISOLATE -u CORVANA_PREFIX_TEMPLATE WINEPREFIX="$prefix" \
  "$here/wine-run" "$probe" "Z:${scratch//\//\\}\\started" </dev/null >"$scratch/out" 2>&1 &
run=$!
set +m
end=$((SECONDS + 300 * patience))
until [ -f "$scratch/started" ] || ! kill -0 "$run" 2>/dev/null || [ $SECONDS -ge $end ]; do sleep 0.2; done
[ -f "$scratch/started" ] || { echo "FAILED: wine-run's program did not start: $(cat "$scratch/out")"; exit 1; }
kill -INT "$run"
end=$((SECONDS + 300 * patience))
while kill -0 "$run" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.2; done
kill -0 "$run" 2>/dev/null && { echo "FAILED: the interrupted wine-run did not end"; exit 1; }
wait "$run"
rc=$?
status=0
[ $rc -eq 130 ] || { echo "FAILED: the interrupted wine-run ended with $rc, not 130: $(cat "$scratch/out")"; status=1; }
after=$(display_settings "$prefix")
if [ "$after" = "$before" ]; then
  echo "ok: the prefix has its own display settings again: $after"
else
  echo "FAILED: wine-run left the prefix's display settings changed: before [$before], after [$after]"
  status=1
fi
exit $status
