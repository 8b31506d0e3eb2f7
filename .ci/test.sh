#!/usr/bin/env bash
# Configures, builds and runs the whole test suite in one build folder.
#   BUILD_DIR      build folder (default: build-test in the checkout)
#   CMAKE_ARGS     extra configure arguments
#   CTEST_ARGS     extra ctest arguments (e.g. -LE end_to_end)
#   JOBS           parallel build and test jobs (default: the processors
#                  the job may use, nproc)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-test}"
jobs="${JOBS:-$(nproc)}"

# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release ${CMAKE_ARGS:-}
cmake --build "$build" -j"$jobs"
# Desktop tests draw off screen; nothing needs a display.
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# shellcheck disable=SC2086
ctest --test-dir "$build" --output-on-failure -j"$jobs" ${CTEST_ARGS:-}
