#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, the library instrumented for
# coverage, under AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# them.
#
#   tests/fuzz/fuzz.sh --check        every target for a bounded number of runs
#                                     (ZARNO_FUZZ_RUNS, default 10000) from its
#                                     seeds in tests/fuzz/seeds/<target>; fails
#                                     when a target crashes or reaches fewer
#                                     edges than its floor below (a build
#                                     that measures nothing is caught)
#   tests/fuzz/fuzz.sh [target] [secs] a longer run (default: files, 60 s) on
#                                     a corpus kept in the build folder, grown
#                                     from the seeds (and, for files, the
#                                     public Netlib models when present)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${ZARNO_FUZZ_BUILD:-build/fuzz}
JOBS=${ZARNO_JOBS:-$(nproc)}
SEEDS=tests/fuzz/seeds
# Edge floor of each target in the bounded run (libFuzzer's "cov:"): far
# below what the seeds alone reach, far above an uninstrumented library.
declare -A FLOOR=([files]=1500 [params]=300 [network]=700 [sav]=1200)
TARGETS=(files params network sav)

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARNO_SANITIZE=ON -DZARNO_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZARNO_TESTS=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]/#/fuzz_}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The edge count of libFuzzer's last status line of a run.
edges() { sed -n 's/.*[[:space:]]cov: \([0-9]*\).*/\1/p' "$1" | tail -n 1; }

if [ "${1:-}" = "--check" ]; then
  RUNS=${ZARNO_FUZZ_RUNS:-10000}
  status=0
  for t in "${TARGETS[@]}"; do
    # New inputs go to a scratch corpus, never into the seeds.
    scratch="$BUILD/fuzz-check-$t"
    rm -rf "$scratch"
    mkdir -p "$scratch"
    log="$BUILD/fuzz-check-$t.log"
    if ! "$BUILD/tests/fuzz_$t" -runs="$RUNS" -seed=1 -max_len=4096 "$scratch" "$SEEDS/$t" >"$log" 2>&1; then
      tail -n 40 "$log"
      echo "fuzz $t: failed (log: $log)"
      status=1
      continue
    fi
    cov=$(edges "$log")
    if [ -z "$cov" ] || [ "$cov" -lt "${FLOOR[$t]}" ]; then
      echo "fuzz $t: ${cov:-no} edges after $RUNS runs, below the floor of ${FLOOR[$t]}: is the library instrumented?"
      status=1
    else
      echo "fuzz $t: $RUNS runs, $cov edges (floor ${FLOOR[$t]})"
    fi
  done
  exit $status
fi

T=${1:-files}
SECS=${2:-60}
CORPUS="$BUILD/fuzz-corpus-$T"
mkdir -p "$CORPUS"
if [ "$T" = files ]; then
  DATA=${ZARNO_TEST_DATA:-../shared/data}
  for f in afiro sc50a sc50b adlittle kb2; do
    [ -f "$DATA/netlib/$f.mps.gz" ] && { printf 'M'; zcat "$DATA/netlib/$f.mps.gz"; } >"$CORPUS/$f.mps"
    [ -f "$DATA/netlib-lp/$f.lp.gz" ] && { printf 'L'; zcat "$DATA/netlib-lp/$f.lp.gz"; } >"$CORPUS/$f.lp"
  done
fi
"$BUILD/tests/fuzz_$T" -max_total_time="$SECS" -max_len=200000 "$CORPUS" "$SEEDS/$T"
