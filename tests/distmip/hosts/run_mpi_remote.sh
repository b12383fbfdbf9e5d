#!/bin/sh
# Runs the MPI transport's master with two worker ranks as one job, bounded
# in time: a job that hangs fails. Skips where mpirun is absent.
host="$1"
worker="$2"
. "$(dirname "$0")/mpi_env.sh"
timeout -k 5 90 mpirun --oversubscribe -np 1 "$host" : -np 2 "$worker" --mpi || { echo "the job failed"; exit 1; }
