#!/usr/bin/env bash
# scripts/run-suite around a build: an up-to-date build starts the suite at once (a relative
# ZANDLE_EXECUTABLE made absolute); an out-of-date one is built first, its output shown on a
# terminal, kept back elsewhere, and shown whole when the build fails; stdout stays the suite's.
# Usage: run_suite_test.sh <project root>
set -euo pipefail
root="$1"
# shellcheck source=testing.sh
source "$(dirname "${BASH_SOURCE[0]}")/testing.sh"

# A configure that fails: its output is shown, nothing reaches stdout, no stamp is left.
status=0
CXX=/nonexistent/compiler-for-run-suite-test FDI_BUILD_DIR="$tmp/broken" \
  "$root/scripts/run-suite" --list >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
[ "$status" -ne 0 ] || fail "a failed configure exited 0"
[ ! -s "$tmp/out" ] || fail "stdout of a failed build: $(cat "$tmp/out")"
grep -q "/nonexistent/compiler-for-run-suite-test" "$tmp/err" ||
  fail "the configure's output is not shown: $(cat "$tmp/err")"
[ ! -e "$tmp/broken/run-suite.stamp" ] || fail "a failed build left a stamp"

# A stand-in build of the suite, and a cmake that logs its calls, says so on stdout and exits
# with $FAKE_CMAKE_STATUS.
build="$tmp/fresh"
mkdir -p "$build/tests" "$tmp/bin" "$tmp/cwd"
cat >"$build/tests/file_drop_integration" <<'SUITE'
#!/bin/sh
echo "suite $* zandle=${ZANDLE_EXECUTABLE:-unset}"
SUITE
cat >"$tmp/bin/cmake" <<CMAKE
#!/bin/sh
echo "\$*" >>"$tmp/cmake-calls"
echo "cmake output: \$*"
exit \${FAKE_CMAKE_STATUS:-0}
CMAKE
chmod +x "$build/tests/file_drop_integration" "$tmp/bin/cmake"
touch "$build/CMakeCache.txt"
sleep 0.05
# The script runs from a project tree of its own, so that a file written in the real one while
# this test runs (a log of the test run, say) cannot make the stand-in build out of date.
project="$tmp/project"
mkdir -p "$project"
cp -R "$root/scripts" "$project/scripts"
run_suite() {
  (cd "$tmp/cwd" && PATH="$tmp/bin:$PATH" FDI_BUILD_DIR="$build" "$project/scripts/run-suite" "$@")
}
calls() {
  if [ -e "$tmp/cmake-calls" ]; then wc -l <"$tmp/cmake-calls"; else echo 0; fi
}
out_of_date() {
  touch -d "2000-01-01" "$build/run-suite.stamp"
}

# Up to date (the stamp newer than every file of the project): the suite starts without cmake,
# with its arguments and ZANDLE_EXECUTABLE made absolute.
touch "$build/run-suite.stamp"
for case in "rel/zandle|$tmp/cwd/rel/zandle" "/abs/zandle|/abs/zandle" "|unset"; do
  value="${case%%|*}"
  expected="suite --list --exact x zandle=${case#*|}"
  out="$(ZANDLE_EXECUTABLE="$value" run_suite --list --exact x 2>&1)" ||
    fail "up-to-date run failed: $out"
  [ "$out" = "$expected" ] || fail "ZANDLE_EXECUTABLE=$value: got '$out', expected '$expected'"
done
[ "$(calls)" -eq 0 ] || fail "cmake was called for an up-to-date build"

# Out of date, not on a terminal: the build's output is kept back, stdout is the suite's alone,
# and the new stamp makes the next run start at once.
out_of_date
run_suite --list >"$tmp/out" 2>"$tmp/err" || fail "the out-of-date run failed: $(cat "$tmp/err")"
[ "$(calls)" -eq 2 ] || fail "expected a configure and a build, got: $(cat "$tmp/cmake-calls")"
[ "$(cat "$tmp/out")" = "suite --list zandle=unset" ] || fail "stdout: $(cat "$tmp/out")"
[ ! -s "$tmp/err" ] || fail "the build's output was shown: $(cat "$tmp/err")"
run_suite --list >/dev/null 2>&1
[ "$(calls)" -eq 2 ] || fail "cmake was called again after a successful build"

# Out of date, on a terminal: the build's output shows, on stderr.
out_of_date
SHELL=/bin/bash script -qec "$(declare -f run_suite); tmp='$tmp' build='$build' project='$project'; run_suite --list >'$tmp/out'" \
  "$tmp/typescript" >/dev/null || fail "the run on a terminal failed"
grep -q "cmake output: --build" "$tmp/typescript" ||
  fail "the build's progress did not show on the terminal: $(cat "$tmp/typescript")"
[ "$(cat "$tmp/out")" = "suite --list zandle=unset" ] || fail "stdout on a terminal: $(cat "$tmp/out")"

# Out of date, and the build fails: its whole output is shown, the suite does not start.
out_of_date
status=0
FAKE_CMAKE_STATUS=1 run_suite --list >"$tmp/out" 2>"$tmp/err" || status=$?
[ "$status" -ne 0 ] || fail "a failing build did not fail the run"
grep -q "cmake output: " "$tmp/err" || fail "the failing build's output was not shown"
[ ! -s "$tmp/out" ] || fail "the suite ran after a failing build: $(cat "$tmp/out")"

[ "$failures" -eq 0 ]
