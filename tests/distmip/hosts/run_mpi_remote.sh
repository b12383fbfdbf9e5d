#!/bin/sh
# Runs the MPI transport's master with two worker ranks as one job, bounded
# in time: a job that hangs fails. Skips where mpirun is absent.
host="$1"
worker="$2"
if ! command -v mpirun >/dev/null 2>&1; then
  echo "skipped: mpirun not found (install openmpi-bin and libopenmpi-dev)"
  exit 77
fi
# Root in a container, few cores: allow both and take the plain shared memory.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export OMPI_MCA_btl_vader_single_copy_mechanism=none
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
timeout -k 5 90 mpirun --oversubscribe -np 1 "$host" : -np 2 "$worker" --mpi || { echo "the job failed"; exit 1; }
