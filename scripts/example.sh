#!/usr/bin/env bash
# Builds an optimized library and runs the example host program.
# Arguments are passed to the example unchanged (for instance a model file,
# taken relative to the folder the script is called from).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
bash "$ROOT/scripts/setup.sh" example
# A build of its own without the tests, so that the example needs none of
# their packages.
BUILD="$ROOT/build/example"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARNO_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target zarno_example
"$BUILD/examples/zarno_example" "$@"
