#!/usr/bin/env bash
# A new user's first start of the portal: no Wine prefix yet and no display. tools/run must end by
# itself, say nothing went wrong, and leave a screenshot of the main frame with its plugin tabs painted.
#   first-run.sh BUILD_DIR
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# tools/run stretches its own bounds by the patience factor (a new prefix's first boot alone takes
# many minutes under emulation); this bound grows with them, within the entry's own time-out.
patience=${CORVANA_TEST_PATIENCE:-1}
case $patience in ''|*[!0-9]*|0) patience=1 ;; esac
bound=$((900 * patience))
[ $bound -gt 2300 ] && bound=2300
env -u DISPLAY -u WINEPREFIX -u WINEARCH -u WINESERVER HOME="$home" RUN_SKIP_BUILD=1 \
  BUILD_DIR="$build" DIST_DIR="$home/dist" timeout "$bound" "$top/tools/run" </dev/null
rc=$?
[ $rc -eq 124 ] && { echo "FAILED: tools/run did not end within $bound s"; exit 1; }
[ $rc -eq 0 ] || { echo "FAILED: tools/run ended with $rc"; exit 1; }
[ -s "$home/dist/screenshot.png" ] || { echo "FAILED: no screenshot"; exit 1; }
[ -s "$home/dist/frame.png" ] || { echo "FAILED: no picture of the main frame"; exit 1; }
# The frame's page area (inside its borders, below caption, menu bar and tab strip) shows more than one
# colour once a plugin has painted its page; a strip of tabs over an empty page is not enough.
size=$(identify -format '%w %h' "$home/dist/frame.png" 2>/dev/null)
w=${size% *} h=${size#* }
[ -n "$size" ] && [ "$w" -gt 60 ] && [ "$h" -gt 200 ] || { echo "FAILED: the frame's picture is $size"; exit 1; }
colours=$(convert "$home/dist/frame.png" -crop "$((w - 24))x$((h - 120))+12+100" +repage -format '%k' info:)
[ "${colours:-0}" -gt 2 ] || { echo "FAILED: the frame's page area shows $colours colour(s)"; exit 1; }
# What Wine and the portal wrote on their error output is kept, and names no unhandled exception.
[ -f "$home/dist/corvana.log" ] || { echo "FAILED: no log of the portal's error output"; exit 1; }
grep -E 'Unhandled' "$home/dist/corvana.log" && { echo "FAILED: the portal met an unhandled exception"; exit 1; }
[ -f "$home/.wine/system.reg" ] || { echo "FAILED: the prefix was not made in HOME"; exit 1; }
echo "first run: the frame was shown and the program ended"
