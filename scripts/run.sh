#!/usr/bin/env bash
# Installs what building and running need (the tests' packages are
# scripts/test.sh's), builds the program without its tests, and runs it on its
# embedded defaults: the SQLite database beside the executable, and the
# sandbox e-invoicing service on loopback (started here when no service
# address is set).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --run
TRELVANO_TESTS=OFF bash scripts/build.sh

# The settings file (see README, "Trying it"): is URLSERVICIO set there?
registry=${TRELVANO_REGISTRY:-${XDG_CONFIG_HOME:-$HOME/.config}/trelvano/registry.reg}
url_set() {
  [ -f "$registry" ] || return 1
  awk 'BEGIN { IGNORECASE = 1 }
       /^\[/ { inkey = ($0 ~ /\\Software\\Morlanext\\Trelvano\]/) }
       inkey && /^"URLSERVICIO"="[^"]+"/ { found = 1 }
       END { exit !found }' "$registry"
}

sandbox_pid=
stop_sandbox() {
  if [ -n "$sandbox_pid" ]; then
    kill "$sandbox_pid" 2>/dev/null || true
    wait "$sandbox_pid" 2>/dev/null || true
  fi
}
if ! url_set; then
  # The program's default address is http://127.0.0.1:8642/ws.
  build/tools/sandbox/trelvano-sandbox --host 127.0.0.1 --port 8642 --log build/sandbox-requests.log &
  sandbox_pid=$!
  trap stop_sandbox EXIT
  trap 'exit 130' INT TERM
fi

# Without a display the program still runs: messages go to its log.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
build/app/trelvano "$@"
