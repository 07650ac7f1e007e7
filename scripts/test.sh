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
TRELVANO_TESTS=ON bash scripts/build.sh

status=0
if [ -x scripts/pg-cluster.sh ]; then
  eval "$(bash scripts/pg-cluster.sh start)"
  trap 'bash scripts/pg-cluster.sh stop' EXIT
fi
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 300 "$@" || status=$?
# The same tests where reading freed memory, a leak or undefined behaviour fails them.
bash scripts/sanitize.sh "$@" || status=1
# The readers of outside input under libFuzzer, a bounded minute each.
bash scripts/fuzz.sh || status=1
exit $status
