#!/usr/bin/env bash
# Builds the libFuzzer target of the model-file readers with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer and runs it on a corpus of
# Netlib files. Usage: tests/files/fuzz.sh [seconds] (default 60).
set -euo pipefail
cd "$(dirname "$0")/../.."
SECS=${1:-60}
BUILD=build/fuzz
# The public models: ZARNO_TEST_DATA (a relative name counts from the project
# root), by default ../shared/data beside the project.
DATA=${ZARNO_TEST_DATA:-../shared/data}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARNO_SANITIZE=ON -DZARNO_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZARNO_TESTS=ON >/dev/null
cmake --build "$BUILD" -j3 --target fuzz_files
CORPUS="$BUILD/fuzz-corpus"
mkdir -p "$CORPUS"
for f in afiro sc50a sc50b adlittle kb2; do
  { printf 'M'; zcat "$DATA/netlib/$f.mps.gz"; } > "$CORPUS/$f.mps"
  { printf 'L'; zcat "$DATA/netlib-lp/$f.lp.gz"; } > "$CORPUS/$f.lp"
done
ASAN_OPTIONS=detect_leaks=1 "$BUILD/tests/fuzz_files" -max_total_time="$SECS" -max_len=200000 "$CORPUS"
