# For the checks of what tools/run and tools/wine-run leave in a prefix the user keeps (sourced).
# The display settings a prefix keeps in its files: the values the tools set on their own Xvfb, each
# after its key (none for a prefix that does not exist).
display_settings() {
  [ -f "$1/user.reg" ] || return 0
  awk '/^\[/ { s = ($0 ~ /^\[Software\\\\Wine\\\\(X11 Driver|WineDbg)\]/) ? $0 : ""; sub(/\].*/, "]", s); next }
       s != "" && /^"(Managed|ShowCrashDialog)"=/ { print s " " $0 }' "$1/user.reg"
}

# Gives a copy of the suite's prefix (which has the tools' settings) the user's own instead: managed
# windows, and Wine's crash dialog. Nothing may run in the prefix.
user_display_settings() {
  awk '/^\[/ { s = $0 } s ~ /^\[Software\\\\Wine\\\\X11 Driver\]/ && $0 == "\"Managed\"=\"N\"" { $0 = "\"Managed\"=\"Y\"" }
       !(s ~ /^\[Software\\\\Wine\\\\WineDbg\]/ && $0 ~ /^"ShowCrashDialog"=/) { print }' "$1/user.reg" >"$1/user.reg.own" &&
    mv -f "$1/user.reg.own" "$1/user.reg" && display_settings "$1" | grep -q '"Managed"="Y"'
}
