#!/usr/bin/env bash
# Builds the thread tests with ThreadSanitizer and runs them (label "mt").
# Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${ZARNO_TSAN_BUILD:-build/tsan}
JOBS=${ZARNO_JOBS:-3}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARNO_TSAN=ON \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target test_mt
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:history_size=7:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" -L mt "$@"
