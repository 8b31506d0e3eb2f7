#!/usr/bin/env bash
# Builds the fuzzers with clang, AddressSanitizer and UBSan and runs each for
# SECONDS (default 60) from seeds made by fuzz_seeds. Fails on any finding:
# a crash, a sanitizer report, a leak, a timeout or running out of memory.
#
#   fuzz/run.sh [SECONDS]
#
# BUILD_DIR (default build-fuzz) is the build folder; what each fuzzer
# finds, and the inputs it adds, stay in BUILD_DIR/fuzz-work.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="${BUILD_DIR:-$root/build-fuzz}"
# Every processor the job may use (two on the machines CI first ran on).
jobs="${JOBS:-$(nproc)}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSEAMWRIGHT_FUZZ=ON \
  -DSEAMWRIGHT_GUI=OFF -DSEAMWRIGHT_BENCH=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_jpeg fuzz_description fuzz_command_line fuzz_seeds

work="$build/fuzz-work"
rm -rf "$work/seeds"
"$build/fuzz/fuzz_seeds" "$work/seeds"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for target in jpeg description command_line; do
  corpus="$work/corpus/$target"
  artifacts="$work/findings/$target/"
  mkdir -p "$corpus" "$artifacts"
  echo "=== fuzz_$target for $seconds s"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus" "$work/seeds/$target" \
      >"$work/$target.log" 2>&1; then
    echo "fuzz_$target found a fault; the input is in $artifacts, the report in $work/$target.log:" >&2
    tail -n 40 "$work/$target.log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$work/$target.log" || true
  fi
done
exit "$status"
