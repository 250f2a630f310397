#!/usr/bin/env bash
# A new user's first start of the portal: no Wine prefix yet and no display. tools/run must end by
# itself, say nothing went wrong, and leave a screenshot of the main frame.
#   first-run.sh BUILD_DIR
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
env -u DISPLAY -u WINEPREFIX -u WINEARCH -u WINESERVER HOME="$home" RUN_SKIP_BUILD=1 \
  BUILD_DIR="$build" DIST_DIR="$home/dist" timeout 900 "$top/tools/run" </dev/null
rc=$?
[ $rc -eq 124 ] && { echo "FAILED: tools/run did not end within 900 s"; exit 1; }
[ $rc -eq 0 ] || { echo "FAILED: tools/run ended with $rc"; exit 1; }
[ -s "$home/dist/screenshot.png" ] || { echo "FAILED: no screenshot"; exit 1; }
[ -f "$home/.wine/system.reg" ] || { echo "FAILED: the prefix was not made in HOME"; exit 1; }
echo "first run: the frame was shown and the program ended"
