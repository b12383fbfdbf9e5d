#!/bin/sh
# Random convex MIQCPs against the enumeration of their integer assignments,
# over many seeds: the generator of the test
# MiqcpSearchTest.RandomConvexMiqcpsMeetTheirEnumeratedOptima, every strategy
# and presolve setting. A failure prints the seed, the setting and the model.
# With a thread count the runs use that many deterministic threads.
#   tools/bench/miqcp_random.sh [build dir] [first seed] [seed count] [threads]
build=${1:-build/dev}
first=${2:-1}
count=${3:-500}
if [ -n "$4" ]; then
  ZARNO_MIQCP_RANDOM_THREADS=$4
  export ZARNO_MIQCP_RANDOM_THREADS
fi
ZARNO_MIQCP_RANDOM_FIRST=$first ZARNO_MIQCP_RANDOM_SEEDS=$count \
  timeout 3600 "$build/tests/test_mip" --gtest_filter='MiqcpSearchTest.RandomConvexMiqcpsMeetTheirEnumeratedOptima'
