# Shared by the tools: where the build lives, and a Wine + Xvfb environment for running Windows programs.
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$TOP/$BUILD_DIR" ;; esac
export BUILD_DIR

corvana_configure_build() {
  # Configures (once) and builds; TARGETS limits the build to some CMake targets.
  mkdir -p "$BUILD_DIR"
  if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S "$TOP" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$TOP/cmake/toolchain-i686-mingw.cmake" >"$BUILD_DIR/configure.log" 2>&1 \
      || { cat "$BUILD_DIR/configure.log" >&2; return 1; }
  fi
  local t args=()
  for t in ${TARGETS:-}; do args+=(--target "$t"); done
  cmake --build "$BUILD_DIR" -j "${CORVANA_BUILD_JOBS:-$(nproc)}" "${args[@]}"
}

# Starts Xvfb on a display it finds free itself (so programs started side by side never pick the same
# one); sets DISPLAY and XVFB_PID. It does not reset when its last client leaves: between two programs
# it would set itself up again, its keyboard map included, for the next.
corvana_start_xvfb() {
  local f n= i
  f=$(mktemp "${TMPDIR:-/tmp}/corvana-display.XXXXXX") || return 1
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$f" >/dev/null 2>&1 &
  XVFB_PID=$!
  for i in $(seq 1 600); do
    n=$(head -1 "$f" 2>/dev/null)
    [ -n "$n" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$f"
  [ -n "$n" ] || { echo "Xvfb did not start" >&2; XVFB_PID=; return 1; }
  export DISPLAY=":$n"
}

corvana_stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; XVFB_PID=; fi
}

# Debian's 32-bit Wine runs 32-bit x86 code; some virtual machines run 64-bit user code only
# ("Exec format error" for every 32-bit program), and there no Windows program of ours can run.
# CORVANA_VM=1 takes the virtual machine's road anyway, to measure it on a machine that would not need it.
corvana_can_run_32bit() {
  [ "${CORVANA_VM:-}" = 1 ] && return 1
  /usr/lib/wine/wine --version >/dev/null 2>&1
}

# Creates the prefix WINEPREFIX without the Mono and HTML-engine prompts and waits for its
# processes to end, so that none of them keeps a display that later programs would join.
# Under emulation a boot takes many minutes: the bounds grow with CORVANA_TEST_PATIENCE. wineboot's own
# exit code says nothing: a boot is done when it ended in time and left a registry, and only then is
# the prefix marked as booted.
# With "settings", the settings of corvana_wine_settings go in before the boot's processes end: Wine's
# server and services, still up from the boot, then need no second start for them.
corvana_wine_boot() {
  local patience=${CORVANA_TEST_PATIENCE:-1} rc
  mkdir -p "$WINEPREFIX"
  WINEDLLOVERRIDES="mscoree,mshtml=" timeout $((600 * patience)) wine wineboot -i </dev/null >/dev/null 2>&1
  rc=$?
  [ $rc -ne 124 ] && [ "${1:-}" = settings ] && corvana_wine_settings_add
  if [ $rc -ne 124 ] && timeout $((300 * patience)) wineserver -w && [ -f "$WINEPREFIX/system.reg" ]; then
    touch "$WINEPREFIX/.corvana-booted"
    return 0
  fi
  echo "wine: the prefix $WINEPREFIX could not be booted" >&2
  wineserver -k 2>/dev/null
  return 1
}

# Xvfb has no window manager: unmanaged windows are drawn and destroyed at once, where managed ones
# make Wine wait two seconds for a manager on every destroyed window. No crash dialog either.
# The wineserver keeps the registry in memory and writes it out only as it ends: the settings count as
# made once they are in the prefix's files, so that a copy of the prefix taken next has them.
corvana_wine_settings() {
  corvana_wine_has_settings "$WINEPREFIX" && return 0
  corvana_wine_settings_add && timeout 120 wineserver -w >/dev/null 2>&1
  corvana_wine_has_settings "$WINEPREFIX" && return 0
  echo "wine: could not write the settings for a display without a window manager into $WINEPREFIX" >&2
  return 1
}

# The settings, one a line: key, value, type and data, separated by a tab.
corvana_wine_settings_list() {
  printf '%s\t%s\t%s\t%s\n' 'HKCU\Software\Wine\X11 Driver' Managed REG_SZ N 'HKCU\Software\Wine\WineDbg' ShowCrashDialog REG_DWORD 0
}

# Writes those settings into the running server's registry; its files have them once the server ends.
corvana_wine_settings_add() {
  local key name type data
  while IFS=$'\t' read -r key name type data; do
    timeout 120 wine reg add "$key" /v "$name" /t "$type" /d "$data" /f >/dev/null 2>&1 || return 1
  done <<<"$(corvana_wine_settings_list)"
}

# Whether a prefix's saved registry holds those settings.
corvana_wine_has_settings() {
  local reg="$1/user.reg"
  [ -f "$reg" ] &&
    awk '/^\[/ { s = $0 } s ~ /^\[Software\\\\Wine\\\\X11 Driver\]/ && $0 == "\"Managed\"=\"N\"" { m = 1 }
         s ~ /^\[Software\\\\Wine\\\\WineDbg\]/ && $0 == "\"ShowCrashDialog\"=dword:00000000" { c = 1 }
         END { exit !(m && c) }' "$reg"
}

# A prefix the user keeps (tools/run's, or WINEPREFIX by hand) has those settings only while a run on
# our own Xvfb uses it: corvana_wine_settings_lend notes what the prefix held (WINE_LENT) and sets
# them; corvana_wine_settings_return puts back what it held (removes what it did not), once the run's
# programs have ended, and checks that the prefix's files have it again. Each says what it could not write.
corvana_wine_settings_lend() {
  local key name type data out line had
  WINE_LENT=()
  while IFS=$'\t' read -r key name type data; do
    # A key that is not there (reg's 1) is removed again at the end; any other failure stops the run.
    out=$(timeout 120 wine reg query "$key" </dev/null 2>/dev/null)
    case $? in
      0) had=absent ;;
      1) had=nokey ;;
      *) echo "wine: could not read $key in $WINEPREFIX" >&2; return 1 ;;
    esac
    if [ "$had" = absent ]; then
      while IFS= read -r line; do
        line=${line%$'\r'}
        if [[ $line =~ ^\ {4}(.*)\ {4}(REG_[A-Z_]+)(\ {4}(.*))?$ ]] && [ "${BASH_REMATCH[1],,}" = "${name,,}" ]; then
          had="${BASH_REMATCH[2]}"$'\t'"${BASH_REMATCH[4]}"
        fi
      done <<<"$out"
    fi
    WINE_LENT+=("$key"$'\t'"$name"$'\t'"$had")
    timeout 120 wine reg add "$key" /v "$name" /t "$type" /d "$data" /f </dev/null >/dev/null 2>&1 ||
      { echo "wine: could not set $name in $WINEPREFIX for the run" >&2; return 1; }
  done <<<"$(corvana_wine_settings_list)"
}

corvana_wine_settings_return() {
  local entry key name type data rc=0 patience=${CORVANA_TEST_PATIENCE:-1}
  for entry in "${WINE_LENT[@]}"; do
    IFS=$'\t' read -r key name type data <<<"$entry"
    case $type in
      nokey) timeout 120 wine reg delete "$key" /f ;;
      absent) timeout 120 wine reg delete "$key" /v "$name" /f ;;
      REG_DWORD) timeout 120 wine reg add "$key" /v "$name" /t REG_DWORD /d "$((data))" /f ;;
      *) timeout 120 wine reg add "$key" /v "$name" /t "$type" /d "$data" /f ;;
    esac </dev/null >/dev/null 2>&1 || { echo "wine: could not put back $name in $WINEPREFIX" >&2; rc=1; }
  done
  [ $rc -eq 0 ] || return 1
  # The server writes its registry into the prefix's files as it ends; one that other programs keep
  # up writes it later.
  if ! timeout $((120 * patience)) wineserver -w >/dev/null 2>&1; then
    echo "wine: the settings of $WINEPREFIX are put back in its running Wine server, which saves them as it ends" >&2
    WINE_LENT=()
    return 0
  fi
  for entry in "${WINE_LENT[@]}"; do
    IFS=$'\t' read -r key name type data <<<"$entry"
    corvana_wine_reg_holds "$WINEPREFIX" "$key" "$name" "$type" "$data" ||
      { echo "wine: $WINEPREFIX/user.reg does not have $name as it was before the run" >&2; rc=1; }
  done
  WINE_LENT=()
  return $rc
}

# Whether a prefix's saved user registry has, in key (HKCU\...), the value as reg query showed it (type
# and data), or lacks it (absent), or lacks the key (nokey). Types other than text and numbers pass.
corvana_wine_reg_holds() {
  local reg="$1/user.reg" key=${2#HKCU\\} name=$3 type=$4 data=$5 line
  case $type in
    nokey|absent) line= ;;
    REG_SZ) data=${data//\\/\\\\}; line="\"$name\"=\"${data//\"/\\\"}\"" ;;
    REG_DWORD) line=$(printf '"%s"=dword:%08x' "$name" "$((data))") ;;
    *) return 0 ;;
  esac
  # The file doubles each backslash of a key's name.
  [ -f "$reg" ] &&
    K="[${key//\\/\\\\}]" N="\"$name\"=" L="$line" T="$type" awk '
      BEGIN { k = tolower(ENVIRON["K"]); n = tolower(ENVIRON["N"]) }
      /^\[/ { s = (tolower(substr($0, 1, length(k))) == k); if (s) seen = 1; next }
      s && tolower(substr($0, 1, length(n))) == n { found = $0 }
      END {
        if (ENVIRON["T"] == "nokey") exit seen
        if (ENVIRON["T"] == "absent") exit found != ""
        exit found != ENVIRON["L"]
      }' "$reg"
}

# A Wine prefix of the user's own choosing (WINEPREFIX), created on first use.
corvana_wine_env() {
  export WINEARCH=win32
  export WINEPREFIX=${WINEPREFIX:-$BUILD_DIR/wineprefix}
  export WINEDEBUG=${WINEDEBUG:--all}
  [ -f "$WINEPREFIX/system.reg" ] || corvana_wine_boot
}

# The prefix booted once for a build folder ($BUILD_DIR/wineprefix, or CORVANA_TEMPLATE: the virtual
# machine keeps it on its scratch disk). Nothing runs in it: every run, in the suite or by hand, runs
# in a copy of its own, so that no run sees what an earlier one left. The copies hard-link its system
# files, which belong to the Wine that booted it: when Wine's version changes it is booted afresh.
corvana_template_env() {
  local version
  export WINEARCH=win32
  export WINEPREFIX=${CORVANA_TEMPLATE:-$BUILD_DIR/wineprefix}
  export WINEDEBUG=${WINEDEBUG:--all}
  version=$(wine --version 2>/dev/null)
  # A boot cut short leaves half a prefix: it is booted again rather than copied into every run.
  if [ -e "$WINEPREFIX" ] && { [ ! -f "$WINEPREFIX/.corvana-booted" ] ||
       [ "$(cat "$WINEPREFIX/.corvana-wine-version" 2>/dev/null)" != "$version" ]; }; then
    rm -rf "$WINEPREFIX"
  fi
  if [ ! -f "$WINEPREFIX/.corvana-booted" ]; then
    corvana_wine_boot settings || { rm -rf "$WINEPREFIX"; return 1; }
    echo "$version" >"$WINEPREFIX/.corvana-wine-version"
  fi
  corvana_wine_settings && corvana_template_quiet_services
}

# Wine's event log and plug-and-play services serve nothing our programs use, yet every copy of the
# template would start them with its first program: two more processes for each test program, several
# seconds each under emulation. In the template they start only when asked for. Nothing runs in the
# template, so its saved registry is its whole registry and is edited as a file.
corvana_template_quiet_services() {
  local reg="$WINEPREFIX/system.reg" quiet='/^\[/ { s = ($0 ~ /^\[System\\\\CurrentControlSet\\\\Services\\\\(Eventlog|PlugPlay)\]/) }'
  awk "$quiet"' s && $0 == "\"Start\"=dword:00000002" { found = 1 } END { exit !found }' "$reg" || return 0
  awk "$quiet"' s && $0 == "\"Start\"=dword:00000002" { $0 = "\"Start\"=dword:00000003" } { print }' "$reg" >"$reg.quiet" &&
    mv -f "$reg.quiet" "$reg"
}

# A run by hand in a copy of the template of its own (HAND_SCRATCH, on the template's file system so
# that the copy can hard-link), removed with everything it started by corvana_hand_prefix_end.
corvana_hand_prefix_begin() {
  local base
  corvana_template_env || return 1
  base=${CORVANA_SCRATCH:-$(dirname "$WINEPREFIX")/hand-runs}
  mkdir -p "$base" || return 1
  HAND_SCRATCH=$(mktemp -d "$base/run.XXXXXX") || return 1
  corvana_clone_prefix "$WINEPREFIX" "$HAND_SCRATCH/prefix" ||
    { corvana_drop_prefix "$HAND_SCRATCH/prefix"; rm -rf "$HAND_SCRATCH"; return 1; }
  export WINEPREFIX="$HAND_SCRATCH/prefix"
}

corvana_hand_prefix_end() {
  wineserver -k >/dev/null 2>&1
  timeout 60 wineserver -w >/dev/null 2>&1
  corvana_drop_prefix "$HAND_SCRATCH/prefix"
  rm -rf "$HAND_SCRATCH"
}

# A copy of a Wine prefix. Most of a prefix is Wine's own programs and libraries (half a gigabyte), which
# nothing writes: those are hard links to the original's; every other file (the registry, settings, the
# user's folders) is a copy of its own.
# Where the kernel lets us (as root, as in the test machine of tools/lib/vm.sh), the copy is an overlay
# instead: the original read-only below, the copy's own writes in a folder beside it. It is made at
# once, where a copy of thousands of files takes a minute under emulation. corvana_drop_prefix removes
# either kind.
corvana_clone_prefix() {
  local from=$1 to=$2 rw="$2.rw"
  if [ "$(id -u)" = 0 ] && mkdir -p "$to" "$rw/upper" "$rw/work" &&
     mount -t overlay overlay -o "lowerdir=$from,upperdir=$rw/upper,workdir=$rw/work" "$to" 2>/dev/null; then
    return 0
  fi
  rm -rf "$to" "$rw"
  # Hard links need the copy on the original's file system; elsewhere every file is a copy of its own.
  if ! cp -a --link "$from" "$to" 2>/dev/null; then
    rm -rf "$to"
    cp -a "$from" "$to"
    return
  fi
  find "$to" -type f ! \( \( -path "$to/drive_c/windows/system32/*" -o -path "$to/drive_c/windows/winsxs/*" \) \
       -regex '.*\.\(dll\|exe\|drv\|sys\|ocx\|acm\|cpl\|tlb\|nls\|ax\|ds\|msstyles\|manifest\|mui\)' \) \
       -exec sh -c 'for f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f" || exit 1; done' sh {} + || return 1
}

corvana_drop_prefix() {
  local to=$1
  if mountpoint -q "$to" 2>/dev/null; then
    umount "$to" 2>/dev/null || umount -l "$to" 2>/dev/null
  fi
  rm -rf "$to" "$to.rw"
}

# Removes a scratch folder, with the overlays that a run cut short left mounted in it.
corvana_drop_scratch() {
  local d=$1 m
  [ -d "$d" ] || return 0
  d=$(cd "$d" && pwd -P)
  for m in $(awk -v d="$d/" 'index($2, d) == 1 { print $2 }' /proc/mounts | sort -r); do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null
  done
  rm -rf "$d"
}

# Runs Windows programs in a Wine prefix and on an X display of its own: a copy of the run's booted
# prefix (CORVANA_PREFIX_TEMPLATE) in a scratch folder, so that programs run side by side cannot see each
# other's windows, cursor, clipboard, registry or files; Wine's services start with it
# (ISOLATED_SCRATCH), and everything started in it ends with corvana_isolate_end.
corvana_isolate_begin() {
  mkdir -p "${CORVANA_SCRATCH:-${TMPDIR:-/tmp}}"
  ISOLATED_SCRATCH=$(mktemp -d "${CORVANA_SCRATCH:-${TMPDIR:-/tmp}}/corvana-run.XXXXXX") || return 1
  corvana_start_xvfb || { rm -rf "$ISOLATED_SCRATCH"; return 1; }
  corvana_clone_prefix "$CORVANA_PREFIX_TEMPLATE" "$ISOLATED_SCRATCH/prefix" ||
    { corvana_stop_xvfb; corvana_drop_prefix "$ISOLATED_SCRATCH/prefix"; rm -rf "$ISOLATED_SCRATCH"; return 1; }
  export WINEPREFIX="$ISOLATED_SCRATCH/prefix" WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
  # Wine's server and services stay up between the programs run in the copy (until corvana_isolate_end):
  # they would otherwise end a few seconds after each program, and the next program (the test program
  # after the start below, when the machine is busy, or the short ones of a check) start them anew.
  wineserver -p
  # Without them every destroyed window waits for a window manager and a crash waits on its dialog: the
  # program would still pass, only far slower, so the run says it now.
  if ! corvana_wine_has_settings "$WINEPREFIX"; then
    echo "wine: the prefix copied from $CORVANA_PREFIX_TEMPLATE lacks the suite's settings (Managed=N, ShowCrashDialog=0)" >&2
    corvana_isolate_end
    return 1
  fi
  # Wine's background services start now, with their output detached: started by the program they
  # would inherit the pipe CTest reads and keep it waiting after the program ended.
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

corvana_isolate_end() {
  wineserver -k >/dev/null 2>&1
  timeout 60 wineserver -w >/dev/null 2>&1
  corvana_stop_xvfb
  corvana_drop_prefix "$ISOLATED_SCRATCH/prefix"
  rm -rf "$ISOLATED_SCRATCH"
}

# The closing line of a test run from CTest's log: "N passed, N failed" (", N skipped" when any test
# program skipped cases), counting test programs. A run cut short (no CTest summary) counts what had
# ended, and at least one failure.
corvana_test_summary() {
  local log=$1 passed failed skipped total line
  passed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec' "$log")
  skipped=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*(Skipped|Not Run)' "$log")
  failed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*' "$log")
  failed=$((failed - skipped))
  total=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 |
          sed -E 's/.* out of ([0-9]+).*/\1/')
  if [ -z "$total" ]; then
    [ "$failed" -eq 0 ] && failed=1
  elif [ $((passed + failed + skipped)) -lt "$total" ]; then
    failed=$((total - passed - skipped))
  fi
  line="$passed passed, $failed failed"
  [ "$skipped" -gt 0 ] && line="$line, $skipped skipped"
  echo "$line"
}
