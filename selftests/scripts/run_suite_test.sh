#!/usr/bin/env bash
# scripts/run-suite around a build: a failing build step shows its whole output on stderr and
# fails; an up-to-date build starts the suite at once, with a relative ZANDLE_EXECUTABLE made
# absolute. Usage: run_suite_test.sh <project root>
set -euo pipefail
root="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A configure that fails: its output is shown, nothing reaches stdout, no stamp is left.
status=0
CXX=/nonexistent/compiler-for-run-suite-test FDI_BUILD_DIR="$tmp/broken" \
  "$root/scripts/run-suite" --list >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
[ "$status" -ne 0 ] || fail "a failed configure exited 0"
[ ! -s "$tmp/out" ] || fail "stdout of a failed build: $(cat "$tmp/out")"
grep -q "/nonexistent/compiler-for-run-suite-test" "$tmp/err" ||
  fail "the configure's output is not shown: $(cat "$tmp/err")"
[ ! -e "$tmp/broken/run-suite.stamp" ] || fail "a failed build left a stamp"

# A stand-in build of the suite, and a cmake that only records that it was called.
build="$tmp/fresh"
mkdir -p "$build/tests" "$tmp/bin" "$tmp/cwd"
cat >"$build/tests/file_drop_integration" <<'SUITE'
#!/bin/sh
echo "suite $* zandle=${ZANDLE_EXECUTABLE:-unset}"
SUITE
cat >"$tmp/bin/cmake" <<CMAKE
#!/bin/sh
touch "$tmp/cmake-called"
exit 1
CMAKE
chmod +x "$build/tests/file_drop_integration" "$tmp/bin/cmake"
touch "$build/CMakeCache.txt"
sleep 0.05
run_suite() {
  (cd "$tmp/cwd" && PATH="$tmp/bin:$PATH" FDI_BUILD_DIR="$build" "$root/scripts/run-suite" "$@")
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
[ ! -e "$tmp/cmake-called" ] || fail "cmake was called for an up-to-date build"

# Out of date (every file of the project newer than the stamp): the build runs first.
touch -d "2000-01-01" "$build/run-suite.stamp"
run_suite --list >/dev/null 2>&1 && fail "the failing stand-in cmake did not fail the run"
[ -e "$tmp/cmake-called" ] || fail "cmake was not called for an out-of-date build"

[ "$failures" -eq 0 ]
