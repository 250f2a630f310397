#!/usr/bin/env bash
# Runs one GoogleTest program (through tools/wine-run) and gives CTest an honest verdict: a program
# passes only when it ends with exit code 0 AND its own summary names no failure. A program that prints
# its summary and then crashes, or ends non-zero without saying why, fails; so does one that ends 0
# without a summary (Wine does not always turn a crash into a failing exit code). A program whose cases
# all passed but some were skipped ends with 77, which CTest counts as skipped.
# The program's own summary is the last one it printed: a test that runs a child test program prints
# the child's summary earlier in the same output. Its counts must add up: the tests that ran are the
# ones that passed, were skipped or failed, so a summary cut short or mixed with other output fails.
#   verdict.sh PROGRAM [ARGS...]
set -u
out=$(mktemp "${TMPDIR:-/tmp}/corvana-verdict.XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT
"$@" 2>&1 | tee "$out"
rc=${PIPESTATUS[0]}

fail() { echo "verdict: FAILED: $*"; exit 1; }
grep -qE 'Unhandled (exception|page fault)' "$out" && fail "the program crashed (exit code $rc)"
# The program's own summary begins at the last "[==========] N tests from M test suites ran." that
# closes its own "[==========] Running N tests from M test suites." rather than a child's, which opens
# and closes inside it.
start=$(tr -d '\r' <"$out" | awk '
  /^\[==========\] Running [0-9]+ tests? from / { depth++; next }
  /^\[==========\] [0-9]+ tests? from [0-9]+ test (suites?|cases?) ran\./ {
    if (depth > 0) depth--
    if (depth == 0) own = NR
  }
  END { if (own) print own }')
[ -n "$start" ] || { [ "$rc" -eq 0 ] && fail "the program printed no GoogleTest summary"; fail "the program ended with exit code $rc"; }
summary=$(tr -d '\r' <"$out" | tail -n "+$start")
count() {
  printf '%s\n' "$summary" | sed -nE "s/^$1 ([0-9]+) tests?[.,].*/\\1/p" | head -1
}
ran=$(printf '%s\n' "$summary" | head -1 | sed -E 's/^\[==========\] ([0-9]+) .*/\1/')
passed=$(count '\[  PASSED  \]')
skipped=$(count '\[  SKIPPED \]')
failed=$(count '\[  FAILED  \]')
[ "${failed:-0}" -eq 0 ] || fail "GoogleTest reports $failed failed test(s) (exit code $rc)"
[ "$rc" -eq 0 ] || fail "the program ended with exit code $rc"
[ -n "$passed" ] || fail "the program's summary names no passed tests"
[ "$ran" -gt 0 ] || fail "the program ran no test (a filter that matches nothing?)"
[ $((passed + ${skipped:-0})) -eq "$ran" ] ||
  fail "the summary does not add up: $ran ran, $passed passed, ${skipped:-0} skipped, ${failed:-0} failed"
if [ "${skipped:-0}" -gt 0 ]; then
  echo "verdict: SKIPPED: $(printf '%s\n' "$summary" | grep -E '^\[  SKIPPED \] [0-9]+ tests?' | head -1)"
  exit 77
fi
exit 0
