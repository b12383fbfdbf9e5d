#!/bin/sh
# A worker rank killed by SIGKILL during the distributed tree search: the MPI
# job must end within its bound, and no optimal answer may be reported (the
# master, should it return before the job ends, reports an error status).
# Skips where mpirun is absent.
# usage: run_mpi_kill.sh HOST WORKER SCRATCH_FOLDER
host="$1"
worker="$2"
dir="$3"
. "$(dirname "$0")/mpi_env.sh"
mkdir -p "$dir"
pidfile="$dir/rank2.pid"
out="$dir/kill.log"
rm -f "$pidfile" "$out"
start=$(date +%s)
ZARNO_MPI_KILL_PIDFILE="$pidfile" timeout -k 5 60 mpirun --oversubscribe -x ZARNO_MPI_KILL_PIDFILE \
  -np 1 "$host" --gtest_filter=MpiTransport.KilledRankDuringTheTreeSearch : \
  -np 1 "$worker" --mpi : -np 1 "$worker" --mpi --pid-file="$pidfile" >"$out" 2>&1
rc=$?
elapsed=$(($(date +%s) - start))
cat "$out"
# mpirun answers with the killed rank's signal; only the clock tells a job
# the timeout had to end.
if [ $rc -eq 124 ] || [ $elapsed -ge 60 ]; then
  echo "the job did not end within its bound ($elapsed s)"
  exit 1
fi
grep -q "killing rank 2 (process [1-9]" "$out" || { echo "the rank was never killed"; exit 1; }
if grep -q "the master returned" "$out"; then
  line=$(grep "the master returned" "$out")
  status=$(echo "$line" | sed 's/.*: status \([0-9-]*\),.*/\1/')
  stat=$(echo "$line" | sed 's/.*solution status \([0-9-]*\).*/\1/')
  [ "$stat" != 101 ] && [ "$stat" != 102 ] || { echo "an optimal answer after a lost rank"; exit 1; }
  [ "$status" -ge 1000 ] || { echo "status $status after a lost rank"; exit 1; }
fi
echo "the job ended within its bound without an optimal answer"
exit 0
