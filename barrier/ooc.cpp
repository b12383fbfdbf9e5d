// Out-of-core store of a factor: initialisation, closing and removal of the
// temporary files and their private directory.
#include <cstdio>
#include <cstring>

#include "barrier/barwork.h"
#include "runtime/tempfile.h"

// Overwrites the store without closing or freeing anything, so it must not run on one that still
// holds open files or memory.
int barrier_ooc_init(OutOfCoreStore *store) {
  std::memset(store, 0, sizeof *store);
  store->capacity = 134217728;
  store->loaded_first = -1;
  store->loaded_end = -1;
  store->dir[0] = '\0';
  return 0;
}

namespace {

// Factor and update files share one array. Each closed handle is nulled, so another pass over the
// array cannot close it twice.
void close_files(OutOfCoreStore *store) {
  if (!store->files) return;
  const int64_t count = store->factor_files + store->update_files;
  for (int64_t k = 0; k < count; ++k)
    if (store->files[k]) {
      std::fclose(store->files[k]);
      store->files[k] = nullptr;
    }
}

}  // namespace

void barrier_ooc_close(OutOfCoreStore *store, TickCounter *ticks) {
  if (!store) return;
  close_files(store);
  mem_free(&store->files);
  mem_free(&store->panel_state);
  mem_free(&store->work);
  // Only cleared, not freed through this pointer.
  store->panel_buf = nullptr;
  mem_free(&store->upd_pos);
  mem_free(&store->scratch);
  store->loaded_first = store->loaded_end = -1;
  if (ticks) tick_add(ticks, 10);
}

// Leaves the arrays to barrier_ooc_close, which keeps dir and both file counts, so removal can
// still follow it.
void barrier_ooc_remove(OutOfCoreStore *store, TickCounter *ticks) {
  if (!store) return;
  close_files(store);
  if (store->dir[0] != '\0') {
    // With 3 factor and 2 update files, this deletes zrvtmp0 to zrvtmp4.
    const int64_t count = store->factor_files + store->update_files;
    char path[600];
    for (int64_t k = 0; k < count; ++k) {
      std::snprintf(path, sizeof path, "%s/zrvtmp%lld", store->dir, static_cast<long long>(k));
      util_unlink(path);
    }
    // Must come after the unlinks, since a directory has to be empty to be removed.
    util_rmdir(store->dir);
    // Makes a repeated call skip the deletion.
    store->dir[0] = '\0';
  }
  if (ticks) tick_add(ticks, 10 + static_cast<uint64_t>(store->factor_files + store->update_files));
}
