#!/usr/bin/env bash
# Configures and builds into ./build (Ninja, warnings are errors), with the
# tests unless TRELVANO_TESTS=OFF.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVANO_WERROR=ON \
  -DTRELVANO_TESTS="${TRELVANO_TESTS:-ON}" "${launcher[@]}" >/dev/null
cmake --build build -j "$(nproc)"
