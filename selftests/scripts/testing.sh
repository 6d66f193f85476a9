# shellcheck shell=bash
# Sourced by the script self-tests: a scratch directory $tmp, removed at exit, and fail(), which
# reports a failed check and counts it in $failures.
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
