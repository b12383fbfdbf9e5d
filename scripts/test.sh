#!/usr/bin/env bash
# Builds the library and every test with AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs the whole suite under them; the
# thread layer's tests then run again under ThreadSanitizer (skip that stage
# with ZARNO_SKIP_TSAN=1), and the fuzz targets run for a bounded number of
# runs from their seeds, each required to reach its floor of edges (skip with
# ZARNO_SKIP_FUZZ=1; tests/fuzz/fuzz.sh). The solver sweeps over the public
# models (tests labelled netlib) take too long under the sanitizers: the
# sanitizer stage leaves them out and they run in an optimized build in
# build/release (skip with ZARNO_SKIP_NETLIB=1), as do the Java tests and the
# remote transport tests a second time; so do the public-model tests listed
# in tests/optimized_only.txt, which the sanitizer stage leaves out. ZARNO_JOBS
# caps the parallel build and test jobs (default: all processors).
# The sanitizer builds keep line tables only (-g1): their reports need file
# and line, and full debugging information costs a quarter of their build
# time. CI may run this on a two-core machine: the precompiled headers, the
# line tables, the long solver sweeps in the optimized build alone and the
# longest tests started first (tests/test_costs.cmake) are what keeps it
# within CI's time there, and so are the test files compiled in batches
# (tests/unity.cmake) and each test suite of a test program run in one
# process, a long suite in a few (tests/gtest_groups.cmake; the tests of
# tests/alone.txt and tests/optimized_only.txt keep a process of their own);
# tools/bench/ci_time.txt has the measured stages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD=${ZARNO_TEST_BUILD:-build/asan}
JOBS=${ZARNO_JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARNO_SANITIZE=ON \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build "$BUILD" -j "$JOBS"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# CTest shows only the names of skipped tests: print each one's reason too.
skip_reasons() {
  awk '/^\[ RUN      \]/ {name = $4} /: Skipped$/ {getline reason; print "skipped " name ": " reason}' \
    "$1/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u || true
}
# The public-model tests listed in tests/optimized_only.txt run in the
# optimized build only (below), in the programs that hold them.
OPTIMIZED_ONLY=$(grep -v -e '^#' -e '^$' tests/optimized_only.txt | paste -sd'|')
OPTIMIZED_PROGRAMS="test_qp test_cones test_entries test_analysis test_mip"
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" -LE '^netlib$' -E "$OPTIMIZED_ONLY" "$@"
skip_reasons "$BUILD"
if [ "${ZARNO_SKIP_NETLIB:-0}" != "1" ]; then
  RELEASE=${ZARNO_RELEASE_BUILD:-build/release}
  cmake -S . -B "$RELEASE" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARNO_TESTS=ON -DZARNO_TEST_PER_SUITE=ON >/dev/null
  cmake --build "$RELEASE" -j "$JOBS" --target test_netlib $OPTIMIZED_PROGRAMS
  ctest --test-dir "$RELEASE" --output-on-failure -j "$JOBS" -L '^netlib$' "$@"
  ctest --test-dir "$RELEASE" --output-on-failure -j "$JOBS" -R "$OPTIMIZED_ONLY" "$@"
  # The Java tests on the optimized library as well (the sanitizer stage ran
  # them once with the sanitizer runtime preloaded into the JVM).
  cmake --build "$RELEASE" -j "$JOBS" --target zarno zarno_java_tests zarno_java_example
  ctest --test-dir "$RELEASE" --output-on-failure -j "$JOBS" -L '^java$' "$@"
  # The remote transports once more on the optimized library: their
  # timeouts and pauses meet other timings there.
  cmake --build "$RELEASE" -j "$JOBS" --target remote_tests
  ctest --test-dir "$RELEASE" --output-on-failure -j "$JOBS" -L remote "$@"
  skip_reasons "$RELEASE"
fi
if [ "${ZARNO_SKIP_TSAN:-0}" != "1" ]; then
  ZARNO_JOBS=$JOBS bash scripts/tsan.sh
fi
if [ "${ZARNO_SKIP_FUZZ:-0}" != "1" ]; then
  ZARNO_JOBS=$JOBS bash tests/fuzz/fuzz.sh --check
fi
