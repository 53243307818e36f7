#!/usr/bin/env bash
# The plain configure a newcomer types first, "cmake -S . -B build", with the
# default generator: it must find its build tool and finish.
#   plain_configure_test.sh <source folder>
set -euo pipefail
source="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Only the configure: nothing is built, and the ccache and generator the
# caller's environment may name are not used.
env -u CMAKE_GENERATOR -u CMAKE_MAKE_PROGRAM cmake -S "$source" -B "$work/build" >"$work/configure.log" 2>&1 || {
  cat "$work/configure.log"
  echo "FAIL: the plain configure failed"
  exit 1
}
echo "ok: the plain configure finished"
