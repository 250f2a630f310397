#!/usr/bin/env bash
# Web utilities library benchmark: throughput of bench_weblib.exe (MD5, Blowfish,
# entity decoding, colour parsing, the internet loader) beside standard tools doing
# the same job on this machine in the same run: md5sum, openssl enc -bf-ecb, and
# curl against the same loopback server (served by bench_weblib.exe --serve under
# Wine). Every figure is the best of RUNS runs (default 3); the loader and curl
# fetch from the same server process, one after the other.
#
# Run: tools/bench (builds and runs every benchmark), or by hand after a build:
#   BUILD_DIR=build bash weblib/bench/run-bench.sh
# A benchmark, not a test: it prints figures and fails only when a job breaks.
set -u
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$top/build}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
exe="$build/bin/bench_weblib.exe"
runs=${RUNS:-3}
if [ ! -f "$exe" ]; then
  echo "bench_weblib.exe not built in $build (cmake --build $build --target bench_weblib)" >&2
  exit 1
fi
# Inside tools/bench the Wine prefix and display are set; by hand wine-run sets them up.
if [ -n "${WINEPREFIX:-}" ] && [ -n "${DISPLAY:-}" ]; then
  run_win() { wine "$@"; }
else
  run_win() { "$top/tools/wine-run" "$@"; }
fi

work=$(mktemp -d /tmp/weblib-bench.XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && { touch "$work/port.txt.stop"; wait "$server_pid" 2>/dev/null; }
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

now() { date +%s.%N; }
mbps() { awk -v b="$1" -v s="$2" 'BEGIN { if (s <= 0) s = 1e-9; printf "%.1f", b / 1048576 / s }'; }
best() { sort -g | tail -1; }

# One loopback server (bench_weblib.exe --serve under Wine, 100 MB body) for both
# the loader and curl.
url=
run_win "$exe" --serve 104857600 port.txt </dev/null >/dev/null 2>&1 &
server_pid=$!
for i in $(seq 100); do [ -s port.txt ] && break; sleep 0.2; done
port=$(tr -d '\r\n' <port.txt 2>/dev/null)
[ -n "$port" ] && url="http://127.0.0.1:$port/body"

# Our figures and curl's, run after run, best of the runs per job.
curl_speeds=
for i in $(seq "$runs"); do
  args=()
  [ "$i" = 1 ] && args+=(--data data.bin)
  [ -n "$url" ] && args+=(--url "$url")
  run_win "$exe" "${args[@]}" </dev/null 2>/dev/null | tr -d '\r' | grep -E '^[a-z0-9-]+ [0-9.]+' >>ours.txt
  if [ -n "$url" ] && command -v curl >/dev/null; then
    s=$(curl -s --noproxy '*' -o /dev/null -w '%{speed_download}' "$url")
    curl_speeds="$curl_speeds $(awk -v s="$s" 'BEGIN { printf "%.1f", s / 1048576 }')"
  fi
done
[ -s data.bin ] || { echo "bench_weblib.exe failed" >&2; exit 1; }
curl_speed=n/a
[ -n "$curl_speeds" ] && curl_speed=$(echo $curl_speeds | tr ' ' '\n' | best)
ours() { awk -v j="$1" '$1 == j { print $2 }' ours.txt | best; }
note() { awk -v j="$1" '$1 == j { print $3 }' ours.txt | tail -1; }
bytes=$(stat -c %s data.bin)

# md5sum over the same bytes (already in the page cache).
md5_tool=; md5_same=
for i in $(seq "$runs"); do
  t0=$(now); sum=$(md5sum data.bin | cut -d' ' -f1); t1=$(now)
  md5_tool="$md5_tool $(mbps "$bytes" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")"
done
md5_tool=$(echo $md5_tool | tr ' ' '\n' | best)
[ "$sum" = "$(note md5)" ] && md5_same="same digest" || md5_same="DIGEST DIFFERS"

# openssl Blowfish-ECB (OpenSSL 3 keeps it in the legacy provider).
bf_flags=
key=0123456789ABCDEFF0E1D2C3B4A59687
if openssl enc -bf-ecb -provider legacy -provider default -K $key -nopad -in /dev/null -out /dev/null 2>/dev/null; then
  bf_flags="-provider legacy -provider default"
elif ! openssl enc -bf-ecb -K $key -nopad -in /dev/null -out /dev/null 2>/dev/null; then
  bf_flags=none
fi
bf_enc=n/a; bf_dec=n/a
if [ "$bf_flags" != none ]; then
  enc=; dec=
  for i in $(seq "$runs"); do
    t0=$(now); openssl enc -bf-ecb $bf_flags -K $key -nopad -in data.bin -out enc.bin; t1=$(now)
    enc="$enc $(mbps "$bytes" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")"
    t0=$(now); openssl enc -d -bf-ecb $bf_flags -K $key -nopad -in enc.bin -out /dev/null; t1=$(now)
    dec="$dec $(mbps "$bytes" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")"
  done
  bf_enc=$(echo $enc | tr ' ' '\n' | best); bf_dec=$(echo $dec | tr ' ' '\n' | best)
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == "n/a" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }
row() { printf '%-28s %10s  %-28s %10s  %6s\n' "$1" "$2" "$3" "$4" "$(ratio "$2" "$4")"; }

echo "weblib benchmark (MB/s, best of $runs; ratio = weblib / tool)"
printf '%-28s %10s  %-28s %10s  %6s\n' "job" "weblib" "standard tool" "tool" "ratio"
row "MD5, 64 MB buffer" "$(ours md5)" "md5sum ($md5_same)" "$md5_tool"
row "Blowfish encode, 64 MB" "$(ours blowfish-encode)" "openssl enc -bf-ecb" "$bf_enc"
row "Blowfish decode, 64 MB" "$(ours blowfish-decode)" "openssl enc -d -bf-ecb" "$bf_dec"
row "CInetLoader, 100 MB" "$(ours loader)" "curl, same server" "$curl_speed"
row "  WinINet sync, 5120 B reads" "$(ours wininet-sync-5120)" "curl, same server" "$curl_speed"
row "  WinINet sync, 64 KB reads" "$(ours wininet-sync-64k)" "curl, same server" "$curl_speed"
printf '%-28s %10s  %s\n' "HTML entity decoding" "$(ours entity-decode)" "(no standard tool; UTF-16 text)"
printf '%-28s %10s  %s\n' "Colour parsing" "$(ours colour-parse)" "($(note colour-parse | cut -d- -f1) colours/s)"
