#!/bin/sh
# Runs the MPI host as a job of four processes and as a job of one, each
# bounded in time: a job that hangs fails. Skips where mpirun is absent.
host="$1"
if ! command -v mpirun >/dev/null 2>&1; then
  echo "skipped: mpirun not found (install openmpi-bin and libopenmpi-dev)"
  exit 77
fi
# Root in a container, few cores: allow both and take the plain shared memory.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export OMPI_MCA_btl_vader_single_copy_mechanism=none
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
for np in 4 1; do
  timeout -k 5 60 mpirun --oversubscribe -np "$np" "$host" || { echo "job of $np failed"; exit 1; }
done
