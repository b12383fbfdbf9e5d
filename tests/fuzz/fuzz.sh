#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, the library instrumented for
# coverage, under AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# them.
#
#   tests/fuzz/fuzz.sh --check        every target briefly from its seeds in
#                                     tests/fuzz/seeds/<target>: a bounded
#                                     number of runs (ZARNO_FUZZ_RUNS, default
#                                     per target below) and at most
#                                     ZARNO_FUZZ_SECS seconds (default 8);
#                                     fails when a target crashes or reaches
#                                     fewer edges than its floor below (a
#                                     build that measures nothing is caught)
#   tests/fuzz/fuzz.sh --release      before a release: every target for
#                                     ZARNO_FUZZ_RELEASE_RUNS executions
#                                     (default 10^6) on a corpus kept in the
#                                     build folder, grown from the seeds;
#                                     fails when a target crashes
#   tests/fuzz/fuzz.sh [target] [secs] a longer run of one target (default:
#                                     files, 60 s) on its kept corpus (for
#                                     files and model also grown from the
#                                     public Netlib models when present)
# A crash leaves its input in the build folder (crash-*, leak-*, timeout-*);
# once mended, the input goes into the target's seeds as a regression seed.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${ZARNO_FUZZ_BUILD:-build/fuzz}
JOBS=${ZARNO_JOBS:-$(nproc)}
SEEDS=tests/fuzz/seeds
TARGETS=(files params network sav model userfiles)
# Edge floor of each target in the bounded run (libFuzzer's "cov:"): far
# below what the seeds alone reach, far above an uninstrumented library.
declare -A FLOOR=([files]=1500 [params]=300 [network]=700 [sav]=1200 [model]=3000 [userfiles]=2000)
# Runs of the bounded check: the targets that solve run slower.
declare -A CHECK_RUNS=([files]=10000 [params]=10000 [network]=10000 [sav]=10000 [model]=1500 [userfiles]=1500)

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARNO_SANITIZE=ON -DZARNO_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZARNO_TESTS=ON \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]/#/fuzz_}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The targets that write files write them below here.
export TMPDIR="$PWD/$BUILD/fuzz-tmp"
mkdir -p "$TMPDIR"

# The edge count of libFuzzer's last status line of a run.
edges() { sed -n 's/.*[[:space:]]cov: \([0-9]*\).*/\1/p' "$1" | tail -n 1; }

# A corpus in the build folder for the longer runs, with the public models
# added for the targets that read model files.
corpus() {
  local t=$1 dir="$BUILD/fuzz-corpus-$1"
  mkdir -p "$dir"
  local DATA=${ZARNO_TEST_DATA:-../shared/data}
  for f in afiro sc50a sc50b adlittle kb2; do
    if [ "$t" = files ]; then
      [ -f "$DATA/netlib/$f.mps.gz" ] && { printf 'M'; zcat "$DATA/netlib/$f.mps.gz"; } >"$dir/$f.mps"
      [ -f "$DATA/netlib-lp/$f.lp.gz" ] && { printf 'L'; zcat "$DATA/netlib-lp/$f.lp.gz"; } >"$dir/$f.lp"
    elif [ "$t" = model ]; then
      [ -f "$DATA/netlib/$f.mps.gz" ] && { printf '\000\002'; zcat "$DATA/netlib/$f.mps.gz"; } >"$dir/$f.mps"
      [ -f "$DATA/netlib-lp/$f.lp.gz" ] && { printf '\001\011'; zcat "$DATA/netlib-lp/$f.lp.gz"; } >"$dir/$f.lp"
    fi
  done
  echo "$dir"
}

if [ "${1:-}" = "--check" ] || [ "${1:-}" = "--release" ]; then
  status=0
  for t in "${TARGETS[@]}"; do
    log="$BUILD/fuzz-${1#--}-$t.log"
    if [ "$1" = "--check" ]; then
      runs=${ZARNO_FUZZ_RUNS:-${CHECK_RUNS[$t]}}
      # New inputs go to a scratch corpus, never into the seeds.
      dir="$BUILD/fuzz-check-$t"
      rm -rf "$dir"
      mkdir -p "$dir"
      opts=(-runs="$runs" -max_total_time="${ZARNO_FUZZ_SECS:-8}" -seed=1 -max_len=4096 -timeout=60)
    else
      runs=${ZARNO_FUZZ_RELEASE_RUNS:-1000000}
      dir=$(corpus "$t")
      opts=(-runs="$runs" -max_len=65536 -timeout=60 -artifact_prefix="$BUILD/")
    fi
    start=$SECONDS
    if ! "$BUILD/tests/fuzz_$t" "${opts[@]}" "$dir" "$SEEDS/$t" >"$log" 2>&1; then
      tail -n 40 "$log"
      echo "fuzz $t: failed (log: $log)"
      status=1
      continue
    fi
    cov=$(edges "$log")
    if [ "$1" = "--check" ] && { [ -z "$cov" ] || [ "$cov" -lt "${FLOOR[$t]}" ]; }; then
      echo "fuzz $t: ${cov:-no} edges, below the floor of ${FLOOR[$t]}: is the library instrumented?"
      status=1
    else
      done_runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)
      echo "fuzz $t: ${done_runs:-?} runs (at most $runs) in $((SECONDS - start)) s, $cov edges"
    fi
  done
  exit $status
fi

T=${1:-files}
SECS=${2:-60}
"$BUILD/tests/fuzz_$T" -max_total_time="$SECS" -max_len=200000 -artifact_prefix="$BUILD/" "$(corpus "$T")" "$SEEDS/$T"
