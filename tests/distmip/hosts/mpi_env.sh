# Sourced by the MPI job scripts: skips where mpirun is absent, and sets what
# Open MPI needs as root in a container with few cores.
if ! command -v mpirun >/dev/null 2>&1; then
  echo "skipped: mpirun not found (install openmpi-bin and libopenmpi-dev)"
  exit 77
fi
# Root in a container, few cores: allow both and take the plain shared memory.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export OMPI_MCA_btl_vader_single_copy_mechanism=none
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
