// Telling the workers of an MPI job to finish: each gets one MPI_INT
// holding 4 with the finalisation tag, through a binding opened for the call
// in the process's own symbol scope (MPI is already initialised by the host).
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "distmip/mpi_api.h"

namespace {

constexpr int kFinalizeTag = 358;
constexpr int kFinalizeMessage = 4;

}  // namespace

// A count of zero succeeds before anything is allocated or opened, and a negative count needs no
// ranks array.
int mpi_finalize_workers(int count, const int *ranks, int option_count, const char *const *options, int abort_flag) {
  if (count == 0) return 0;
  if (count > 0 && !ranks) return ZRVERR_NULL_POINTER;
  const int given = option_count > 0 ? option_count : 0;
  if (given > 0 && !options) return ZRVERR_NULL_POINTER;
  auto *list = static_cast<char **>(mem_alloc(sizeof(char *) * (static_cast<uint64_t>(given) + 1)));
  if (!list) return ZRVERR_NO_MEMORY;
  // The list holds char *, so this text is a writable array; it takes slot 0 and the caller's
  // options move up by one.
  static char no_load[] = "-mpinoload";
  list[0] = no_load;
  for (int i = 0; i < given; i++) list[i + 1] = const_cast<char *>(options[i] ? options[i] : "");
  int active = given + 1;
  MpiApi *api = nullptr;
  // Options used by the opening are removed and active shrinks to the rest, where the tag is then
  // looked for.
  if (int code = mpi_api_open(&active, list, &api)) {
    mem_free(&list);
    return mpi_api_status(code);
  }
  int status = 0;
  int tag = kFinalizeTag;
  for (int i = 0; i < active; i++) {
    if (std::strncmp(list[i], "-tag=", 5) != 0) continue;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(list[i] + 5, &end, 10);
    // The whole text must be a number from 0 to 2147483647, so "-tag=12x" stops at x and is
    // refused. The last of several tags wins.
    if (*end || errno || v < 0 || v > 0x7fffffff) {
      status = ZRVERR_BAD_ARGUMENT;
      break;
    }
    tag = static_cast<int>(v);
  }
  const int message = kFinalizeMessage;
  // A failed send doesn't end the loops below: later workers are still told, and the first failure
  // is the status returned.
  auto send = [&](int dest) {
    if (api->Send(api, &message, 1, MPI_TYPE_INT, dest, tag, api->comm_world) == api->success) return;
    if (abort_flag) api->Abort(api, api->comm_world, -1);
    if (!status) status = ZRVERR_EXTERNAL_FAILURE;
  };
  if (!status && count < 0) {
    int size = 0, rank = 0;
    if (api->Comm_size(api, api->comm_world, &size) != api->success ||
        api->Comm_rank(api, api->comm_world, &rank) != api->success) {
      if (abort_flag) api->Abort(api, api->comm_world, -1);
      status = ZRVERR_EXTERNAL_FAILURE;
    } else {
      // The caller's own rank is skipped, since a blocking send to itself could wait forever for a
      // receive.
      for (int r = 0; r < size; r++)
        if (r != rank) send(r);
    }
  } else if (!status) {
    for (int i = 0; i < count; i++) send(ranks[i]);
  }
  api->destroy(&api);
  mem_free(&list);
  return status;
}
