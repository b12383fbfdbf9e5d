#!/usr/bin/env bash
# Builds an optimized library and runs the example host program.
# Arguments are passed to the example (for instance a model file).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target zarno_example
"$BUILD/examples/zarno_example" "$@"
