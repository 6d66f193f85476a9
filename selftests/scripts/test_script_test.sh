#!/usr/bin/env bash
# scripts/test with a build dir of its own name that exists: one configured as its config needs
# is built and tested; one configured otherwise (by run-suite without the self-tests, or with
# another compiler) is refused with exit status 2 and a message naming the setting, nothing built
# or run in it and its cache untouched. Usage: test_script_test.sh <project root>
set -euo pipefail
root="$1"
# shellcheck source=testing.sh
source "$(dirname "${BASH_SOURCE[0]}")/testing.sh"

# A copy of the scripts in a project of its own; the steps before the builds pass at once.
project="$tmp/project"
mkdir -p "$project" "$tmp/bin"
cp -R "$root/scripts" "$project/scripts"
for stand_in in "$project/scripts/install-deps" "$project/scripts/tidy" "$tmp/bin/git" \
  "$tmp/bin/clang-format" "$tmp/bin/shellcheck"; do
  printf '#!/bin/sh\nexit 0\n' >"$stand_in"
done
# cmake and ctest log their calls.
for tool in cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$tmp/calls" >"$tmp/bin/$tool"
done
chmod +x "$project/scripts/"* "$tmp/bin/"*

build="$project/build-test-default"
# The cache that scripts/test leaves in its GCC build dir.
default_cache() {
  printf '%s\n' CMAKE_BUILD_TYPE:STRING=RelWithDebInfo FDI_BUILD_SELFTESTS:BOOL=ON \
    "ZANDLE_EXECUTABLE:FILEPATH=$build/reference/zandle" CMAKE_CXX_COMPILER:FILEPATH=/usr/bin/g++ \
    FDI_WERROR:BOOL=ON FDI_BUILD_BENCHMARKS:BOOL=ON FDI_SANITIZE:STRING=
}

while IFS='|' read -r what expected change; do
  rm -rf "$build" "$tmp/calls"
  mkdir -p "$build"
  touch "$build/build.ninja"
  default_cache | sed "$change" >"$build/CMakeCache.txt"
  cp "$build/CMakeCache.txt" "$tmp/cache-before"
  status=0
  PATH="$tmp/bin:$PATH" FDI_TEST_CONFIGS=default "$project/scripts/test" >"$tmp/out" 2>"$tmp/err" ||
    status=$?
  ran="$(grep -sE "^(cmake --build|ctest --test-dir) $build( |$)" "$tmp/calls" || true)"
  if [ "$expected" = tests ]; then
    [ "$status" -eq 0 ] || fail "$what: exited $status: $(cat "$tmp/err")"
    [ "$(wc -l <<<"$ran")" -eq 2 ] || fail "$what: not built and tested: $(cat "$tmp/calls")"
  else
    [ "$status" -eq 2 ] || fail "$what: exited $status, not 2"
    grep -qF "$build is configured with $expected" "$tmp/err" ||
      fail "$what: the message does not name $expected: $(cat "$tmp/err")"
    [ -z "$ran" ] || fail "$what: built or tested in a refused dir: $ran"
    cmp -s "$tmp/cache-before" "$build/CMakeCache.txt" || fail "$what: its cache was changed"
  fi
done <<'CASES'
configured as the config needs|tests|s/^$//
configured by run-suite, without the self-tests|FDI_BUILD_SELFTESTS=OFF|s/^FDI_BUILD_SELFTESTS:BOOL=ON$/FDI_BUILD_SELFTESTS:BOOL=OFF/
configured with clang|CMAKE_CXX_COMPILER=clang++|s|/usr/bin/g++$|/usr/bin/clang++|
configured without warnings as errors|FDI_WERROR=OFF|s/^FDI_WERROR:BOOL=ON$/FDI_WERROR:BOOL=OFF/
CASES

[ "$failures" -eq 0 ]
