#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer (gcc)
# in ./build-asan and runs them there. A test that reads freed memory or past
# a buffer, leaks, or meets undefined behaviour passes in the plain build; here
# it fails, with the sanitizer's report in its output. Only the test binaries
# and the program (some tests start it) are built. Arguments go to ctest.
#
#   bash scripts/sanitize.sh [ctest arguments]   builds, then runs the tests
#   bash scripts/sanitize.sh --build             only builds
#   bash scripts/sanitize.sh --test [ctest arguments]   only runs them
#   SANITIZE_JOBS  build and test parallelism (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-asan
jobs=${SANITIZE_JOBS:-$(nproc)}
steps=both
case "${1:-}" in
  --build) steps=build; shift ;;
  --test) steps=test; shift ;;
esac

if [ "$steps" != test ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Warnings are held to errors by the plain build; the sanitizers' own code
  # paths may make gcc see other things.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVANO_SANITIZE=ON -DTRELVANO_WERROR=OFF \
    -DTRELVANO_TESTS=ON -DTRELVANO_BENCH=OFF "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "$jobs" --target test_platform test_common test_cfe test_reports test_app
fi
[ "$steps" = build ] && exit 0

# Leaks are reported (suppressed only in the libraries' own singletons,
# tests/lsan.supp); undefined behaviour stops the test.
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
# Instrumented frames are many times larger: the report script's deepest
# allowed recursion takes under 1 MiB of stack in the plain build and more
# than the usual 8 MiB here.
ulimit -S -s 32768
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 "$@"
