#!/usr/bin/env bash
# scripts/install-deps per command, against stand-ins for dpkg-query (nothing installed) and
# apt-get (records what it is asked to install): the suite's list leaves out what only the
# self-tests, the sanitizer builds and the checkers (clang-format, clang-tidy, shellcheck) need.
# Usage: install_deps_test.sh <root>
set -euo pipefail
root="$1"
# shellcheck source=testing.sh
source "$(dirname "${BASH_SOURCE[0]}")/testing.sh"

mkdir -p "$tmp/bin"
cat >"$tmp/bin/dpkg-query" <<'DPKG'
#!/bin/sh
exit 1
DPKG
cat >"$tmp/bin/apt-get" <<APT
#!/bin/sh
[ "\$1" = install ] && echo "\$*" >"$tmp/install"
exit 0
APT
# Not root here either way: sudo runs what it is given.
cat >"$tmp/bin/sudo" <<'SUDO'
#!/bin/sh
exec "$@"
SUDO
chmod +x "$tmp/bin/"*

# The packages apt-get was asked to install by `install-deps $1`, one per line.
asked_for() {
  rm -f "$tmp/install"
  PATH="$tmp/bin:$PATH" "$root/scripts/install-deps" "$@" >/dev/null
  tr ' ' '\n' <"$tmp/install" | grep -v '^-' | grep -vx install | sort
}

suite="$(asked_for suite)"
for package in cmake ninja-build g++ libfmt-dev libcli11-dev libutfcpp-dev libsqlite3-dev; do
  grep -qx -- "$package" <<<"$suite" || fail "install-deps suite leaves out $package"
done
for package in clang libclang-rt-14-dev libgtest-dev libbenchmark-dev clang-format clang-tidy \
  shellcheck libxml2-utils; do
  ! grep -qx -- "$package" <<<"$suite" || fail "install-deps suite installs $package"
done

test_packages="$(asked_for test)"
[ "$(asked_for)" = "$test_packages" ] || fail "install-deps without a command is not 'test'"
for package in $suite clang libclang-rt-14-dev libgtest-dev libbenchmark-dev clang-format \
               clang-tidy shellcheck libxml2-utils; do
  grep -qx -- "$package" <<<"$test_packages" || fail "install-deps test leaves out $package"
done

status=0
PATH="$tmp/bin:$PATH" "$root/scripts/install-deps" everything >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "an unknown command exited $status, not 2"

[ "$failures" -eq 0 ]
