#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer) in ./build-fuzz and runs them all at once, each for a bounded
# time on its seed corpus (fuzz/corpus/<target>) plus what earlier runs found
# (build-fuzz/corpus/<target>). Prints one line per target and exits non-zero
# on any finding: a crash, a leak, a time-out, memory past the limit, an
# undefined behaviour report, or a target that could not run.
#
#   bash scripts/fuzz.sh           builds, then runs the targets
#   bash scripts/fuzz.sh --build   only builds them
#   bash scripts/fuzz.sh --run     only runs them
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_TARGETS   the targets to run (default: all eight)
#   FUZZ_RSS_MB    memory limit per target (default 2048)
#   FUZZ_TIMEOUT   seconds one input may take (default 10)
#   FUZZ_BUILD_JOBS  build parallelism (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
rss_mb=${FUZZ_RSS_MB:-2048}
timeout=${FUZZ_TIMEOUT:-10}
read -r -a targets <<<"${FUZZ_TARGETS:-fuzz_lector_texto fuzz_add_cfe fuzz_respuesta fuzz_plantilla_fr3 fuzz_registro fuzz_trabajo_impresion fuzz_zip fuzz_sobre_recibido}"
build=build-fuzz
steps=both
case "${1:-}" in
  --build) steps=build ;;
  --run) steps=run ;;
esac

if [ "$steps" != run ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Warnings are errors in the fuzz targets themselves (fuzz/CMakeLists.txt);
  # the rest of the tree is held to that by the gcc build.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTRELVANO_FUZZ=ON -DTRELVANO_TESTS=OFF -DTRELVANO_BENCH=OFF -DTRELVANO_WERROR=OFF \
    "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-$(nproc)}" --target "${targets[@]}"
fi
[ "$steps" = build ] && exit 0

runs=$build/fuzz-run
rm -rf "$runs"
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=0:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen

for t in "${targets[@]}"; do
  mkdir -p "$runs/$t" "$build/corpus/$t"
  dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="fuzz/dict/$t.dict")
  (
    rc=0
    # New inputs go to the first folder; the committed seeds stay as they are.
    "$build/fuzz/$t" "$build/corpus/$t" "fuzz/corpus/$t" "${dict[@]}" \
      -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb="$rss_mb" -max_len=65536 \
      -artifact_prefix="$runs/$t/" -print_final_stats=1 >"$runs/$t/log" 2>&1 || rc=$?
    echo "$rc" >"$runs/$t/rc"
  ) &
done
wait

status=0
for t in "${targets[@]}"; do
  log=$runs/$t/log
  rc=$(cat "$runs/$t/rc" 2>/dev/null || echo 255)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
  cov=$( (grep -o 'cov: [0-9]*' "$log" || true) | tail -1 | cut -d' ' -f2)
  corpus=$(find "$build/corpus/$t" -type f | wc -l)
  mapfile -t found < <(find "$runs/$t" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' -o -name 'slow-unit-*' \) | sort)
  if [ "$rc" = 0 ] && [ "${#found[@]}" = 0 ]; then
    printf 'fuzz %-20s ok: %s inputs in %s s, coverage %s, corpus %s\n' "$t" "${execs:-?}" "$seconds" "${cov:-?}" "$corpus"
  else
    status=1
    printf 'fuzz %-20s FINDING (exit %s): %s; log %s\n' "$t" "$rc" "${found[*]:-no input saved}" "$log"
    grep -m1 -E '^==[0-9]+==ERROR|runtime error:|==FUZZ==|^SUMMARY|ERROR: libFuzzer' "$log" | sed 's/^/    /' || true
  fi
done
exit $status
