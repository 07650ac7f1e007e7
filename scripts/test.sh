#!/usr/bin/env bash
# Installs every package the tests and fuzzing need, builds with the tests,
# and runs every test (unit, db, server, e2e), then again under AddressSanitizer
# and UndefinedBehaviorSanitizer (scripts/sanitize.sh), and the fuzz targets
# (scripts/fuzz.sh).
# The server tests get a throwaway PostgreSQL cluster on loopback, reached
# through unixODBC as the data source "TRELVANO".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
start=$SECONDS
phase() { echo "== $1: $((SECONDS - start)) s since the build started"; }
TRELVANO_TESTS=ON bash scripts/build.sh
phase "plain build"

status=0
if [ -x scripts/pg-cluster.sh ]; then
  eval "$(bash scripts/pg-cluster.sh start)"
  trap 'bash scripts/pg-cluster.sh stop' EXIT
fi
# The sanitizer and fuzz builds run beside the test runs at the lowest
# priority: the tests mostly wait on the service, the disk and the clock, and
# take the processors back whenever they need them. Each build's output is
# shown only when it fails.
background_build() {
  local log=$1
  shift
  nice -n 19 "$@" >"$log" 2>&1 || { cat "$log"; return 1; }
}
background_build build/sanitize-build.log bash scripts/sanitize.sh --build &
asan_build=$!
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 300 "$@" || status=$?
phase "plain tests"
# The same tests where reading freed memory, a leak or undefined behaviour fails them.
if wait $asan_build; then
  phase "sanitizer build"
  background_build build/fuzz-build.log bash scripts/fuzz.sh --build &
  fuzz_build=$!
  bash scripts/sanitize.sh --test "$@" || status=1
  phase "sanitizer tests"
else
  status=1
  background_build build/fuzz-build.log bash scripts/fuzz.sh --build &
  fuzz_build=$!
fi
# The readers of outside input under libFuzzer, a bounded minute each.
if wait $fuzz_build; then
  bash scripts/fuzz.sh --run || status=1
  phase "fuzzing"
else
  status=1
fi
exit $status
