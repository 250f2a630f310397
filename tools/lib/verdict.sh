#!/usr/bin/env bash
# Runs one GoogleTest program (through tools/wine-run) and gives CTest an honest verdict: a program
# passes only when it ends with exit code 0 AND prints GoogleTest's summary with no failure. A program
# that prints its summary and then crashes, or ends non-zero without saying why, fails; so does one that
# ends 0 without a summary (Wine does not always turn a crash into a failing exit code). A program
# whose cases all passed but some were skipped ends with 77, which CTest counts as skipped.
#   verdict.sh PROGRAM [ARGS...]
set -u
out=$(mktemp "${TMPDIR:-/tmp}/corvana-verdict.XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT
"$@" 2>&1 | tee "$out"
rc=${PIPESTATUS[0]}

fail() { echo "verdict: FAILED: $*"; exit 1; }
grep -qE 'Unhandled (exception|page fault)' "$out" && fail "the program crashed (exit code $rc)"
grep -qE '^\[  FAILED  \]' "$out" && fail "GoogleTest reports failed tests (exit code $rc)"
[ "$rc" -eq 0 ] || fail "the program ended with exit code $rc"
grep -qE '^\[  PASSED  \] [0-9]+ tests?\.' "$out" || fail "the program printed no GoogleTest summary"
grep -qE '^\[==========\] 0 tests from' "$out" && fail "the program ran no test (a filter that matches nothing?)"
if grep -qE '^\[  SKIPPED \] [0-9]+ tests?' "$out"; then
  echo "verdict: SKIPPED: $(grep -E '^\[  SKIPPED \] [0-9]+ tests?' "$out" | head -1)"
  exit 77
fi
exit 0
