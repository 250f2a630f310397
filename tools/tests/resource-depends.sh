#!/usr/bin/env bash
# Every file windres reads for a resource script of the build (the scripts and headers it includes, the
# pictures, icons, cursors, registry scripts and pages its resources name) is an input of the script's
# object in the build's rules, so that changing it rebuilds the module's resources. Each script is
# compiled once more, into a file of this check's own, with its build command under strace, which
# tells which of the source tree's and build folder's files it opened.
#   resource-depends.sh BUILD_DIR
set -u
top=$(cd "$(dirname "$0")/../.." && pwd -P)
build=$(cd "$1" && pwd -P)
command -v strace >/dev/null || { echo "FAILED: strace is missing (tools/setup installs it)"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# One line per resource object: its build folder, output and command, tab-separated.
ninja -C "$build" -t compdb >"$tmp/compdb.json" 2>"$tmp/compdb.err" ||
  { echo "FAILED: ninja could not list the build's commands: $(cat "$tmp/compdb.err")"; exit 1; }
python3 - "$tmp/compdb.json" >"$tmp/scripts" <<'EOF' || { echo "FAILED: could not read the build's commands"; exit 1; }
import json, sys
for e in json.load(open(sys.argv[1])):
    if e["file"].endswith(".rc") and "output" in e:
        print("\t".join((e["directory"], e["output"], e["command"])))
EOF
[ -s "$tmp/scripts" ] || { echo "FAILED: the build has no resource script"; exit 1; }
status=0
n=0
while IFS=$'\t' read -r dir output cmd; do
  n=$((n + 1))
  out="$tmp/out$n.res"
  # The same command, writing the check's own file in place of the build's object.
  own=${cmd% "$output"}
  [ "$own" != "$cmd" ] || { echo "FAILED: the command for $output does not end with it: $cmd"; status=1; continue; }
  (cd "$dir" && strace -f -qq --seccomp-bpf -e trace=open,openat -e status=successful -o "$tmp/trace$n" \
     sh -c "$own $(printf %q "$out")") >"$tmp/log$n" 2>&1 ||
    { echo "FAILED: $output could not be built again: $(cat "$tmp/log$n")"; status=1; continue; }
  # The files it read, in the source tree or the build folder (a script, picture or generated file),
  # leaving out the script itself (the object's own input) and this check's files.
  sed -nE 's/.*open(at)?\((AT_FDCWD, )?"([^"]+)", O_RDONLY.*/\3/p' "$tmp/trace$n" | sort -u |
    (cd "$dir" && xargs -r -d '\n' realpath -e -q) | sort -u | grep -E "^($top|$build)/" |
    grep -vE "^$tmp/" | while read -r f; do [ -f "$f" ] && echo "$f"; done >"$tmp/read$n"
  # The object's inputs as the build's rules have them (explicit and implicit, not order-only).
  ninja -C "$build" -t query "$output" 2>/dev/null |
    awk '/^  input:/ { on = 1; next } /^  outputs:/ { on = 0 } on && $1 != "||" { print ($1 == "|" ? $2 : $1) }' |
    (cd "$build" && xargs -r -d '\n' realpath -m) | sort -u >"$tmp/inputs$n"
  missing=$(comm -23 "$tmp/read$n" "$tmp/inputs$n")
  if [ -n "$missing" ]; then
    echo "FAILED: $output does not depend on what its script reads: $(echo $missing)"
    status=1
  fi
done <"$tmp/scripts"
[ $status -eq 0 ] && echo "ok: the $n resource objects depend on every file their scripts read"
exit $status
