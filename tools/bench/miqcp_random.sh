#!/bin/sh
# Random convex MIQCPs against the enumeration of their integer assignments,
# over many seeds: the generator of the test
# MiqcpSearchTest.RandomConvexMiqcpsMeetTheirEnumeratedOptima, every strategy
# and presolve setting. A failure prints the seed, the setting and the model.
# The thread count (deterministic parallel above 1) is the fourth argument.
#   tools/bench/miqcp_random.sh [build dir] [first seed] [seed count] [threads]
build=${1:-build/dev}
first=${2:-1}
count=${3:-500}
threads=${4:-1}
ZARNO_MIQCP_RANDOM_FIRST=$first ZARNO_MIQCP_RANDOM_SEEDS=$count ZARNO_MIQCP_RANDOM_THREADS=$threads \
  timeout 3600 "$build/tests/test_mip" --gtest_filter='MiqcpSearchTest.RandomConvexMiqcpsMeetTheirEnumeratedOptima'
