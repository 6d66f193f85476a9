#!/usr/bin/env bash
# scripts/run-suite around a build: an up-to-date build starts the suite at once (a relative
# ZANDLE_EXECUTABLE made absolute); an out-of-date one is built first, its output shown on a
# terminal, kept back elsewhere, and shown whole when the build fails; stdout stays the suite's.
# A build dir configured otherwise than run-suite configures it is refused and left as it was.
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
# The cache of a build dir that run-suite configured: self-tests off, the reference compiled in.
own_cache() {
  printf 'FDI_BUILD_SELFTESTS:%s=OFF\nZANDLE_EXECUTABLE:%s=%s\n' "$2" "$2" "$1/reference/zandle"
}
own_cache "$build" BOOL >"$build/CMakeCache.txt"
sleep 0.05
# The script runs from a project tree of its own, so that a file written in the real one while
# this test runs (a log of the test run, say) cannot make the stand-in build out of date.
# Beside the scripts, a few files where the change test must look, and where it must not.
project="$tmp/project"
mkdir -p "$project"/{src/deep/nested,src/build-notes,build-other,.git}
cp -R "$root/scripts" "$project/scripts"
for file in src/deep/nested/file.cpp src/build-notes/notes.txt build-other/obj.o .git/index \
  .hidden; do
  echo old >"$project/$file"
done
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
for case in "rel/zandle|$tmp/cwd/rel/zandle" "../up/./zandle|$tmp/up/zandle" \
  "/abs/zandle|/abs/zandle" "|unset"; do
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

# What counts as a change: each row changes a project whose every entry is older than the stamp,
# and says whether the next run builds first or starts the suite at once.
while IFS='|' read -r what expected change; do
  find "$project" -exec touch -h -d '-1 hour' {} +
  touch -d '-1 hour' "$build/CMakeCache.txt"
  touch -d '-1 minute' "$build/run-suite.stamp"
  (cd "$project" && eval "$change")
  before="$(calls)"
  run_suite --list >/dev/null 2>&1 </dev/null || fail "$what: the run failed"
  if [ "$(calls)" -eq "$before" ]; then got=starts; else got=builds; fi
  [ "$got" = "$expected" ] || fail "$what: the run $got, expected it to say: $expected"
done <<'CASES'
nothing changed|starts|:
a file edited in place in a nested directory|builds|echo new >>src/deep/nested/file.cpp
a new file in a nested directory|builds|echo new >src/deep/nested/new.cpp
a hidden file at the top edited|builds|echo new >>.hidden
the script itself edited|builds|echo >>scripts/run-suite
a file below a nested directory named build-*|builds|echo new >>src/build-notes/notes.txt
a file in a build directory at the top|starts|echo new >>build-other/obj.o
a new file in .git|starts|echo new >.git/new
a file removed|builds|rm src/deep/nested/file.cpp
CASES

# Run through a link to the project (a name with a space in it), the script still looks below
# the link for changes.
linked="$tmp/linked project"
ln -s "$project" "$linked"
find "$project" -exec touch -h -d '-1 hour' {} +
touch -d '-1 hour' "$build/CMakeCache.txt"
touch -d '-1 minute' "$build/run-suite.stamp"
echo new >>"$project/src/deep/nested/file.cpp"
before="$(calls)"
(cd "$tmp/cwd" && PATH="$tmp/bin:$PATH" FDI_BUILD_DIR="$build" "$linked/scripts/run-suite" --list) \
  >/dev/null 2>&1 </dev/null || fail "the run through a link failed"
[ "$(calls)" -gt "$before" ] || fail "a change below a linked project did not make the run build"

# However the script is named (by a relative path, by its bare name to bash), it finds its
# project, and a relative FDI_BUILD_DIR is taken from the current directory.
for form in "$project|scripts/run-suite|$build" "$project/scripts|./run-suite|../../fresh" \
  "$project/scripts|bash run-suite|$build"; do
  IFS='|' read -r dir command build_dir <<<"$form"
  out_of_date
  : >"$tmp/cmake-calls"
  # shellcheck disable=SC2086
  out="$(cd "$dir" && PATH="$tmp/bin:$PATH" FDI_BUILD_DIR="$build_dir" $command --list 2>&1)" ||
    fail "$command in $dir: the run failed: $out"
  [ "$out" = "suite --list zandle=unset" ] || fail "$command in $dir: got '$out'"
  grep -qF -- "-S $project -B $build " "$tmp/cmake-calls" ||
    fail "$command in $dir: configured as: $(cat "$tmp/cmake-calls")"
done

# Whose build dir it is: each row makes a build dir, out of date, with what its cache holds (or
# "files": no cache, other files), and says whether run-suite builds there or refuses the dir,
# with exit status 2, a message naming it, no cmake call and its cache untouched.
while IFS='|' read -r what expected holds; do
  dir="$tmp/whose/$what"
  mkdir -p "$dir/tests"
  cp "$build/tests/file_drop_integration" "$dir/tests/"
  case "$holds" in
    own) own_cache "$dir" BOOL >"$dir/CMakeCache.txt" ;;
    failed-configure) own_cache "$dir" UNINITIALIZED >"$dir/CMakeCache.txt" ;;
    selftests) own_cache "$dir" BOOL | sed 's/=OFF$/=ON/' >"$dir/CMakeCache.txt" ;;
    other-cli) own_cache "$dir" BOOL | sed 's|=.*/reference/zandle$|=/opt/zandle|' >"$dir/CMakeCache.txt" ;;
    files) echo notes >"$dir/notes.txt" ;;
  esac
  cp "$dir/CMakeCache.txt" "$dir/cache-before" 2>/dev/null || true
  before="$(calls)"
  status=0
  (cd "$tmp/cwd" && PATH="$tmp/bin:$PATH" FDI_BUILD_DIR="$dir" "$project/scripts/run-suite" --list) \
    >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
  if [ "$expected" = builds ]; then
    if [ "$status" -ne 0 ] || [ "$(calls)" -eq "$before" ]; then
      fail "$what: not built (status $status): $(cat "$tmp/err")"
    fi
  else
    [ "$status" -eq 2 ] || fail "$what: exited $status, not 2"
    grep -qF "run-suite: $dir " "$tmp/err" || fail "$what: no message naming the dir: $(cat "$tmp/err")"
    [ "$(calls)" -eq "$before" ] || fail "$what: cmake was called for a refused dir"
    [ ! -s "$tmp/out" ] || fail "$what: the suite ran: $(cat "$tmp/out")"
    if [ -f "$dir/cache-before" ]; then
      cmp -s "$dir/cache-before" "$dir/CMakeCache.txt" || fail "$what: its cache was changed"
    fi
  fi
done <<'CASES'
configured by run-suite|builds|own
left by a failed configure of run-suite's|builds|failed-configure
configured with the self-tests|refuses|selftests
configured with another CLI compiled in|refuses|other-cli
not a build, holding files|refuses|files
CASES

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
