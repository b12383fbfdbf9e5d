// A host linked with MPI for the binding's job test. Run as four processes:
// rank 2 builds its machines from "mpi(-mpiapi=openmpi | -x)" and from a
// bare "mpi" (found by probing); rank 0 then tells the other ranks to
// finish with tag 77, and they wait for that message with a deadline. Run
// as one process: "mpi" gives a configuration without machines. Each
// process prints its failures and exits non-zero on any.
#include <mpi.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "distmip/vm_config.h"
#include "zarno.h"

namespace {

int failures = 0;
int my_rank = -1;

void check(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "rank %d: %s\n", my_rank, what);
  failures++;
}

// The machines of rank 2 in a job of 4: ranks 0, 1, 3, every argument.
void check_machines(const char *text, const char *const *args, int arg_count) {
  VmConfig *config = nullptr;
  const int st = vmc_default_providers[0].make(nullptr, text, &config);
  check(st == 0 && config && config->count == 3, "three machines");
  const int ranks[] = {0, 1, 3};
  int i = 0;
  for (VmMachine *m = config ? config->machines : nullptr; m && i < 3; m = m->next, i++) {
    check(m->transport == VM_TRANSPORT_MPI && m->rank == ranks[i], "machine rank");
    check(m->item_count == arg_count + 1, "item count");
    for (int k = 0; k < arg_count && k < m->item_count; k++) check(std::strcmp(m->items[k], args[k]) == 0, "item");
    const std::string last = "-remoterank=" + std::to_string(ranks[i]);
    check(m->item_count > arg_count && last == m->items[arg_count], "remote rank item");
  }
  vmc_free(nullptr, &config);
}

// Waits for the finalisation message with the tag, polling to a deadline.
bool receive_finalisation(int tag) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    int flag = 0;
    MPI_Status status;
    MPI_Iprobe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status);
    if (flag) {
      int value = 0;
      MPI_Recv(&value, 1, MPI_INT, 0, status.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      return status.MPI_TAG == tag && value == 4;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  int size = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  MPI_Comm_rank(MPI_COMM_WORLD, &my_rank);
  int status = 0;
  ZRVENVptr env = ZRVopenZARNO(&status);
  check(env && status == 0, "environment opened");
  if (size == 1) {
    int has = -1;
    check(ZRVcopyvmconfig(env, "mpi") == 0, "\"mpi\" in a job of one");
    check(ZRVEhasvmconfig(env, &has) == 0 && has == 1, "configuration stored");
  } else {
    if (my_rank == 2) {
      const char *args[] = {"-mpinoload", "-mpiapi=openmpi", "-x"};
      check_machines("(-mpiapi=openmpi | -x)", args, 3);
      const char *bare[] = {"-mpinoload"};
      check_machines("", bare, 1);
      check(ZRVcopyvmconfig(env, "mpi(-mpiapi=openmpi | -x)") == 0, "configuration through the export");
    }
    MPI_Barrier(MPI_COMM_WORLD);
    if (my_rank == 0) {
      char nothing[] = "-mpilib=/nonexistent/libnothing.so";
      char *none[] = {nothing};
      check(ZRVfinalizeMPIworkers(0, nullptr, 1, none, 0) == 0, "count 0 loads nothing");
      char bad[] = "-tag=7x";
      char *bad_opts[] = {bad};
      check(ZRVfinalizeMPIworkers(-1, nullptr, 1, bad_opts, 0) == 1003, "-tag=7x refused");
      char tag[] = "-tag=77";
      char *opts[] = {tag};
      check(ZRVfinalizeMPIworkers(-1, nullptr, 1, opts, 0) == 0, "workers finalised");
    } else {
      check(receive_finalisation(77), "finalisation message with tag 77");
    }
  }
  ZRVcloseZARNO(&env);
  MPI_Finalize();
  if (!failures) std::printf("rank %d of %d: ok\n", my_rank, size);
  return failures ? 1 : 0;
}
