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
  cmake --build "$BUILD_DIR" -j "$(nproc)" "${args[@]}"
}

corvana_free_display() {
  local n
  for n in $(seq 91 250); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then echo ":$n"; return 0; fi
  done
  return 1
}

# Starts Xvfb on a free display; sets DISPLAY and XVFB_PID.
corvana_start_xvfb() {
  local d
  d=$(corvana_free_display) || { echo "no free X display" >&2; return 1; }
  Xvfb "$d" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  local i
  for i in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X${d#:}" ] && break
    sleep 0.1
  done
  export DISPLAY=$d
}

corvana_stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; XVFB_PID=; fi
}

# Debian's 32-bit Wine runs 32-bit x86 code; some virtual machines run 64-bit user code only
# ("Exec format error" for every 32-bit program), and there no Windows program of ours can run.
corvana_can_run_32bit() {
  /usr/lib/wine/wine --version >/dev/null 2>&1
}

# Creates the prefix WINEPREFIX without the Mono and HTML-engine prompts and waits for its
# processes to end, so that none of them keeps a display that later programs would join.
corvana_wine_boot() {
  mkdir -p "$WINEPREFIX"
  WINEDLLOVERRIDES="mscoree,mshtml=" timeout 600 wine wineboot -i </dev/null >/dev/null 2>&1 || true
  timeout 300 wineserver -w
}

# Xvfb has no window manager: unmanaged windows are drawn and destroyed at once, where managed ones
# make Wine wait two seconds for a manager on every destroyed window. No crash dialog either.
corvana_wine_settings() {
  [ -f "$WINEPREFIX/.corvana-settings" ] && return 0
  timeout 120 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 &&
    timeout 120 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 &&
    touch "$WINEPREFIX/.corvana-settings"
}

# The Wine prefix of a build folder, created on first use.
corvana_wine_env() {
  export WINEARCH=win32
  export WINEPREFIX=${WINEPREFIX:-$BUILD_DIR/wineprefix}
  export WINEDEBUG=${WINEDEBUG:--all}
  [ -f "$WINEPREFIX/system.reg" ] || corvana_wine_boot
  corvana_wine_settings
}
