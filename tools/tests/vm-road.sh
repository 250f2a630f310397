#!/usr/bin/env bash
# The emulated road of tools/test, on a stand-in for the virtual machine: a copy of the tools whose
# "qemu-system-x86_64" is a script that plays the guest (it says it listens on the second serial port,
# waits there for the word and runs no test) and whose build is a stand-in that passes or fails.
#   - a build that ends before the machine has opened its serial pipe: the word still reaches it;
#   - a failed build ends the machine at once, while it still boots;
#   - two runs side by side in one build folder keep their own job folders and disks, and an interrupt
#     of one ends its own machine only.
#   vm-road.sh
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
patience=${CORVANA_TEST_PATIENCE:-1}
case $patience in ''|*[!0-9]*|0) patience=1 ;; esac
bound=$((120 * patience))
tmp=$(mktemp -d "${CORVANA_SCRATCH:-${TMPDIR:-/tmp}}/vm-road.XXXXXX") || exit 1
runs=()
cleanup() {
  local p
  for p in "${runs[@]}"; do kill -KILL "$p" 2>/dev/null; done
  for p in "$tmp"/state*/*.machine; do [ -f "$p" ] && kill -KILL "$(cut -d' ' -f1 "$p")" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# The tools as they stand, with a setup that installs nothing and a machine folder that is ready.
top="$tmp/top"
mkdir -p "$top/tools/lib" "$top/tools/vm" "$tmp/bin" "$tmp/cache"
cp "$here/test" "$here/setup" "$top/tools/" && cp "$here"/lib/*.sh "$top/tools/lib/" && cp "$here/vm/init" "$top/tools/vm/" ||
  { echo "FAILED: could not copy the tools"; exit 1; }
printf '#!/bin/sh\nexit 0\n' >"$top/tools/setup"
export CORVANA_VM_DIR="$tmp/cache"
vmdir="$CORVANA_VM_DIR/$(cat "$top/tools/vm/init" "$top/tools/lib/vm.sh" | sha256sum | cut -c1-16)"
mkdir -p "$vmdir" && touch "$vmdir/ready"

# The build: passes (and says so in the scenario's state folder) or fails, as FAKE_BUILD says.
cat >"$tmp/bin/cmake" <<'EOF'
#!/usr/bin/env bash
[ "$FAKE_BUILD" = ok ] || { echo "build: failed"; exit 1; }
touch "$FAKE_STATE/built"
EOF
printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/mkfs.ext4"
# The machine. It notes its process, job folder and disk, and boots until the build has passed and
# the run on this side has either sent its word or holds the go channel waiting for the guest; only then
# does it open its serial pipe. It then says it listens, reads the word, and (when FAKE_STATE/<tag>.hold
# exists) stays until <tag>.finish appears. It ends the job passing on "go" and failing on anything
# else, and gives up (<tag>.gave-up) after FAKE_BOUND seconds of any wait.
cat >"$tmp/bin/qemu-system-x86_64" <<'EOF'
#!/usr/bin/env bash
job= pipe= disk=
while [ $# -gt 0 ]; do
  case $1 in
    -append) job=$(printf '%s\n' $2 | sed -n 's/^corvjob=//p'); shift ;;
    -serial) case $2 in pipe:*) pipe=${2#pipe:} ;; esac; shift ;;
    -drive) disk=$(printf '%s\n' "$2" | sed -n 's/^file=\([^,]*\),.*/\1/p'); shift ;;
  esac
  shift
done
tag=$(awk '/^exec / { print $NF }' "$job/job")
echo "$$ $job $disk" >"$FAKE_STATE/$tag.machine"
give_up() { touch "$FAKE_STATE/$tag.gave-up"; exit 1; }
# Whether the run on this side sent its word (it shows the console then) or holds the go channel.
sent_or_holds() {
  pgrep -f -- "tail -n \+1 -f --pid=[0-9]+ $BUILD_DIR/vm-console.log" >/dev/null ||
    [ -n "$(find /proc/[0-9]*/fd -lname "$pipe.out" -print -quit 2>/dev/null)" ]
}
end=$((SECONDS + FAKE_BOUND))
until [ -f "$FAKE_STATE/built" ] && sent_or_holds; do
  [ $SECONDS -lt $end ] || give_up
  sleep 0.2
done
exec {in}<>"$pipe.in" {out}<>"$pipe.out"
echo listening >&"$out"
word=
while [ -z "$word" ]; do
  read -r -t $((end - SECONDS > 0 ? end - SECONDS : 1)) word <&"$in" || give_up
done
echo "$word" >"$FAKE_STATE/$tag.word"
echo "guest: heard '$word'"
end=$((SECONDS + FAKE_BOUND))
if [ -f "$FAKE_STATE/$tag.hold" ]; then
  until [ -f "$FAKE_STATE/$tag.finish" ]; do
    [ $SECONDS -lt $end ] || give_up
    sleep 0.2
  done
fi
if [ "$word" = go ]; then
  echo "1 passed, 0 failed" | tee "$BUILD_DIR/test.log"
  echo 0 >"$job/rc"
else
  echo 1 >"$job/rc"
fi
EOF
chmod +x "$tmp/bin/"*
export PATH="$tmp/bin:$PATH" FAKE_BOUND=$bound CORVANA_VM=1 CORVANA_VM_TIMEOUT=$((4 * bound))
unset TEST_SKIP_BUILD CORVANA_VM_GO CORVANA_ISOLATE

# Starts tools/test on the stand-ins in the background: run <scenario> <tag> <build>; sets run_pid.
start_run() {
  mkdir -p "$tmp/$3" "$tmp/state$1"
  touch "$tmp/$3/CMakeCache.txt"
  FAKE_STATE="$tmp/state$1" BUILD_DIR="$tmp/$3" "$top/tools/test" "$2" >"$tmp/out.$2" 2>&1 </dev/null &
  run_pid=$!
  runs+=("$run_pid")
}
# Waits, within the bound, until the command succeeds.
wait_for() {
  local end=$((SECONDS + bound))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}
ended() { ! kill -0 "$1" 2>/dev/null; }
machine() { cut -d' ' -f"$2" "$tmp/state$1/$3.machine"; }
jobs_left() { compgen -G "$tmp/$1/vm/job.*" >/dev/null; }
status=0
fail() { echo "FAILED: $*"; status=1; }

# A build with nothing to do ends at once: the word waits for the machine.
FAKE_BUILD=ok start_run 1 quick b1
wait "$run_pid"
rc=$?
if [ $rc -eq 0 ] && [ "$(cat "$tmp/state1/quick.word" 2>/dev/null)" = go ] && grep -qx '1 passed, 0 failed' "$tmp/out.quick"; then
  echo "ok: the machine heard the word of a build that ended before it listened"
else
  fail "the word of a quick build did not reach the machine (rc $rc): $(tail -5 "$tmp/out.quick")"
fi
jobs_left b1 && fail "the run left its job folder: $(ls "$tmp/b1/vm")"

# A failed build ends the machine while it boots, and says so.
FAKE_BUILD=fail start_run 2 broken b2
wait "$run_pid"
rc=$?
# (A machine that had not yet noted itself was ended before it began.)
if [ $rc -ne 0 ] && [ ! -e "$tmp/state2/broken.gave-up" ] && tail -1 "$tmp/out.broken" | grep -qx '0 passed, 1 failed' &&
   ! pgrep -f "corvjob=$tmp/b2/" >/dev/null; then
  echo "ok: a failed build ended the machine at once"
else
  fail "a failed build did not end the machine at once (rc $rc$([ -e "$tmp/state2/broken.gave-up" ] && echo ', the machine waited until its bound')): $(tail -3 "$tmp/out.broken")"
fi

# Two runs in one build folder; the first is interrupted while both machines run.
mkdir -p "$tmp/state3" && touch "$tmp/state3/one.hold" "$tmp/state3/two.hold"
FAKE_BUILD=ok start_run 3 one b3
one=$run_pid
FAKE_BUILD=ok start_run 3 two b3
two=$run_pid
if wait_for test -f "$tmp/state3/one.word" -a -f "$tmp/state3/two.word"; then
  [ "$(machine 3 2 one)" != "$(machine 3 2 two)" ] || fail "both runs had the job folder $(machine 3 2 one)"
  [ "$(machine 3 3 one)" != "$(machine 3 3 two)" ] || fail "both runs had the disk $(machine 3 3 one)"
  kill -TERM "$one"
  wait_for ended "$one" || fail "the interrupted run did not end"
  wait_for ended "$(machine 3 1 one)" || fail "the interrupted run left its machine running"
  if kill -0 "$(machine 3 1 two)" 2>/dev/null; then
    echo "ok: an interrupted run ended its own machine and not the other run's"
  else
    fail "an interrupted run ended the other run's machine"
  fi
  touch "$tmp/state3/two.finish"
  wait "$two"
  rc=$?
  [ $rc -eq 0 ] && grep -qx '1 passed, 0 failed' "$tmp/out.two" ||
    fail "the other run did not pass (rc $rc): $(tail -5 "$tmp/out.two")"
  jobs_left b3 && fail "the runs left job folders: $(ls "$tmp/b3/vm")"
else
  fail "the two runs' machines did not both hear their word: $(tail -n 3 "$tmp/out.one" "$tmp/out.two")"
fi
[ $status -eq 0 ] && echo "ok: the emulated road's runs keep their word and their machines"
exit $status
