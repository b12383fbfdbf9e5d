#!/bin/sh
# Random convex MIQCPs against the enumeration of their integer assignments,
# over many seeds: the generator of the test
# MiqcpSearchTest.RandomConvexMiqcpsMeetTheirEnumeratedOptima, every strategy
# and presolve setting. A failure prints the seed, the setting and the model.
#   tools/bench/miqcp_random.sh [build dir] [first seed] [seed count]
build=${1:-build/dev}
first=${2:-1}
count=${3:-500}
ZARNO_MIQCP_RANDOM_FIRST=$first ZARNO_MIQCP_RANDOM_SEEDS=$count \
  timeout 3600 "$build/tests/test_mip" --gtest_filter='MiqcpSearchTest.RandomConvexMiqcpsMeetTheirEnumeratedOptima'
