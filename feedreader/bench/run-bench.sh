#!/usr/bin/env bash
# Feed parsing benchmark: bench_feedreader.exe loads every feed of a generated corpus (1,000 feeds
# of 50 items, the four formats in turn) as a feed document and detects and parses it as the
# subscription probe does; on the same files this run times xmllint --noout (parsing only, one
# process for all files) and feedparser (parse-feedparser.py, the parse loop only). Every figure
# is the best of RUNS runs (default 3), in feeds per second.
#
# Run: tools/bench (builds and runs every benchmark), or by hand after a build:
#   BUILD_DIR=build bash feedreader/bench/run-bench.sh
# A benchmark, not a test: it prints figures and fails only when a job breaks.
set -u
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$top/build}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
exe="$build/bin/bench_feedreader.exe"
runs=${RUNS:-3}
feeds=${FEEDS:-1000}
items=${ITEMS:-50}
if [ ! -f "$exe" ]; then
  echo "bench_feedreader.exe not built in $build (cmake --build $build --target bench_feedreader)" >&2
  exit 1
fi
if [ -n "${WINEPREFIX:-}" ] && [ -n "${DISPLAY:-}" ]; then
  run_win() { wine "$@"; }
else
  run_win() { "$top/tools/wine-run" "$@"; }
fi
# feedparser comes from the distribution's package, so the distribution's interpreter runs it.
py=/usr/bin/python3
[ -x "$py" ] || py=python3

work=$(mktemp -d /tmp/feedreader-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$here/gen-corpus.py" "$work/corpus" "$feeds" "$items" || exit 1

now() { date +%s.%N; }
best() { sort -g | tail -1; }
rate() { awk '{ for (i = 1; i < NF; i++) if ($i == "feeds-per-second") print $(i + 1) }'; }

ours=; lint=; fp=
for i in $(seq "$runs"); do
  line=$(run_win "$exe" 'Z:'"$(echo "$work/corpus" | tr / '\\')" </dev/null 2>/dev/null | tr -d '\r')
  echo "$line" | grep -q '^feeds ' || { echo "bench_feedreader.exe failed: $line" >&2; exit 1; }
  [ "$i" = 1 ] && echo "engine:     $line"
  ours="$ours $(echo "$line" | rate)"
  if command -v xmllint >/dev/null; then
    t0=$(now); xmllint --noout "$work"/corpus/*.xml || { echo "xmllint failed" >&2; exit 1; }; t1=$(now)
    lint="$lint $(awk -v n="$feeds" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", n / (b - a) }')"
  fi
done
# feedparser is slow: one run is enough to compare with.
if "$py" -c 'import feedparser' 2>/dev/null; then
  line=$("$py" "$here/parse-feedparser.py" "$work/corpus")
  echo "feedparser: $line"
  fp=$(echo "$line" | rate)
fi
ours=$(echo $ours | tr ' ' '\n' | best)
lint=$(echo $lint | tr ' ' '\n' | best)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == "" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }

echo "feed parsing benchmark ($feeds feeds of $items items; feeds per second, best of $runs)"
printf '%-34s %10s\n' "engine (load, detect, parse)" "$ours"
printf '%-34s %10s   engine / xmllint   %s (aim >= 0.5)\n' "xmllint --noout" "${lint:-n/a}" "$(ratio "$ours" "$lint")"
printf '%-34s %10s   engine / feedparser %s (aim >= 5)\n' "feedparser" "${fp:-n/a}" "$(ratio "$ours" "$fp")"
