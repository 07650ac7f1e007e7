#!/usr/bin/env bash
# Installs what is needed, builds, and runs the program on its embedded
# defaults: the SQLite database beside the executable, and the sandbox
# e-invoicing service on loopback (started here when no service address is set).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
exec build/app/trelvano "$@"
