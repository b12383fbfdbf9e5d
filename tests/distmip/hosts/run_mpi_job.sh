#!/bin/sh
# Runs the MPI host as a job of four processes and as a job of one, each
# bounded in time: a job that hangs fails. Skips where mpirun is absent.
host="$1"
. "$(dirname "$0")/mpi_env.sh"
for np in 4 1; do
  timeout -k 5 60 mpirun --oversubscribe -np "$np" "$host" || { echo "job of $np failed"; exit 1; }
done
