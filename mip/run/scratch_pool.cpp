// The scratch-array pool of a control record and the variable locks.
#include "mip/run/scratch_pool.h"

#include <cstring>

#include "mip/run/control_record.h"
#include "model/problem.h"

namespace {

// One free list: its head and the byte size of its arrays.
struct ListRef {
  // Address of the pool's own head field, so that take and give change the pool itself through a
  // temporary ListRef.
  void **head;
  int64_t size;
};

// Both size functions must agree with the sizes set in mip_scratch_create, or no request would
// match its list. Neither goes below 8 bytes, the room a link needs: 0, 1 and 2 ints all give 8, 3
// ints give 12.
int64_t dbl_bytes(int64_t m) { return m <= 0 ? 8 : 8 * m; }
int64_t int_bytes(int64_t m) { return m < 2 ? 8 : 4 * m; }

// The size must match exactly; a smaller request is refused too. An empty list is no failure: a
// new array of the list's size is allocated and joins the list when it is given back.
void *take(ListRef list, int64_t bytes) {
  if (bytes != list.size) return nullptr;
  void *a = *list.head;
  if (!a) return mem_alloc(static_cast<uint64_t>(list.size));
  void *next;
  // The link sits in the array's first 8 bytes and stays there after the pop, so a reused array
  // starts with stale data.
  memcpy(&next, a, sizeof next);
  *list.head = next;
  return a;
}

// On a size mismatch *array stays set, which tells the caller that it still owns the array.
void give(ListRef list, void **array, int64_t bytes) {
  if (!*array || bytes != list.size) return;
  void *next = *list.head;
  memcpy(*array, &next, sizeof next);
  *list.head = *array;
  *array = nullptr;
}

void free_list(void **head) {
  while (void *a = *head) {
    // The link is read out of the array before the array is freed; the other order would read
    // freed memory.
    memcpy(head, a, sizeof *head);
    mem_free(&a);
  }
}

ScratchPool *pool_of(MipControl *control) { return control ? control->scratch : nullptr; }

}  // namespace


// The row count is not used. The new pool is allocated before the old one is freed, so a failed
// allocation leaves the control record with its former pool.
int mip_scratch_create(MipControl *control, int32_t, int32_t ncols, int32_t nsets) {
  if (!control) return ZRVERR_NULL_POINTER;
  auto *p = static_cast<ScratchPool *>(mem_calloc(1, sizeof(ScratchPool)));
  if (!p) return ZRVERR_NO_MEMORY;
  p->columns = ncols;
  p->sets = nsets;
  // For 5 columns a double array has 40 bytes and an int array 20; for 1 column both have 8.
  p->dbl_size = 8 * static_cast<int64_t>(ncols > 1 ? ncols : 1);
  p->int_size = p->int2_size = 4 * static_cast<int64_t>(ncols > 2 ? ncols : 2);
  p->set_int_size = 4 * static_cast<int64_t>(nsets > 2 ? nsets : 2);
  p->set_long_size = 8 * static_cast<int64_t>(nsets > 1 ? nsets : 1);
  mip_scratch_free(&control->scratch);
  control->scratch = p;
  return 0;
}

// Reaches only the arrays lying on the lists; one that is still taken out stays with its holder.
void mip_scratch_free(ScratchPool **pool) {
  if (!pool || !*pool) return;
  free_list(&(*pool)->free_dbl);
  free_list(&(*pool)->free_int);
  free_list(&(*pool)->free_int2);
  free_list(&(*pool)->free_set_int);
  free_list(&(*pool)->free_set_long);
  mem_free(pool);
}

int64_t mip_scratch_columns(const MipControl *control) {
  const ScratchPool *p = control ? control->scratch : nullptr;
  return p ? p->columns : 0;
}

double *mip_scratch_get_dbl(MipControl *control, int64_t m) {
  ScratchPool *p = pool_of(control);
  return p ? static_cast<double *>(take({&p->free_dbl, p->dbl_size}, dbl_bytes(m))) : nullptr;
}

int32_t *mip_scratch_get_int(MipControl *control, int64_t m) {
  ScratchPool *p = pool_of(control);
  return p ? static_cast<int32_t *>(take({&p->free_int, p->int_size}, int_bytes(m))) : nullptr;
}

int32_t *mip_scratch_get_int2(MipControl *control, int64_t m) {
  ScratchPool *p = pool_of(control);
  return p ? static_cast<int32_t *>(take({&p->free_int2, p->int2_size}, int_bytes(m))) : nullptr;
}

// The two set lists are sized by the number of sets, so m must be that count and not the column
// count.
int32_t *mip_scratch_get_sos_int(MipControl *control, int64_t m) {
  ScratchPool *p = pool_of(control);
  return p ? static_cast<int32_t *>(take({&p->free_set_int, p->set_int_size}, int_bytes(m))) : nullptr;
}

int64_t *mip_scratch_get_sos_long(MipControl *control, int64_t m) {
  ScratchPool *p = pool_of(control);
  return p ? static_cast<int64_t *>(take({&p->free_set_long, p->set_long_size}, dbl_bytes(m))) : nullptr;
}

// Only the size computed from m is compared, not the array's real length, so m must be the count
// the array was taken with.
void mip_scratch_put_dbl(MipControl *control, double **array, int64_t m) {
  ScratchPool *p = pool_of(control);
  if (p && array) give({&p->free_dbl, p->dbl_size}, reinterpret_cast<void **>(array), dbl_bytes(m));
}

void mip_scratch_put_int(MipControl *control, int32_t **array, int64_t m) {
  ScratchPool *p = pool_of(control);
  if (p && array) give({&p->free_int, p->int_size}, reinterpret_cast<void **>(array), int_bytes(m));
}

void mip_scratch_put_int2(MipControl *control, int32_t **array, int64_t m) {
  ScratchPool *p = pool_of(control);
  if (p && array) give({&p->free_int2, p->int2_size}, reinterpret_cast<void **>(array), int_bytes(m));
}

void mip_scratch_put_sos_int(MipControl *control, int32_t **array, int64_t m) {
  ScratchPool *p = pool_of(control);
  if (p && array) give({&p->free_set_int, p->set_int_size}, reinterpret_cast<void **>(array), int_bytes(m));
}

void mip_scratch_put_sos_long(MipControl *control, int64_t **array, int64_t m) {
  ScratchPool *p = pool_of(control);
  if (p && array) give({&p->free_set_long, p->set_long_size}, reinterpret_cast<void **>(array), dbl_bytes(m));
}

// ---------------------------------------------------------------------------
// Variable locks.

int mipdata_varlocks_create(VarLocks **locks, Problem *lp, TickCounter *ticks) {
  if (!locks) return ZRVERR_NULL_POINTER;
  *locks = nullptr;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  // Rounds the record's size up to a multiple of 16, so the arrays start aligned behind it: 24
  // bytes become 32.
  const uint64_t head = (sizeof(VarLocks) + 15) / 16 * 16;
  // Eight bytes per column hold one down and one up count. The cleared block lets the counting
  // start from zero.
  auto *block = static_cast<unsigned char *>(mem_calloc(1, head + 8 * static_cast<uint64_t>(n > 0 ? n : 1)));
  if (!block) return ZRVERR_NO_MEMORY;
  auto *r = reinterpret_cast<VarLocks *>(block);
  r->down = reinterpret_cast<int32_t *>(block + head);
  r->up = r->down + n;
  uint64_t nz = 0;
  for (int32_t j = 0; j < n; ++j) {
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      const char c = d->sense[d->matind[k]];
      // A row of sense 'L' limits the column from above when its coefficient
      // is positive; a zero coefficient counts as a negative one.
      const bool positive = d->matval[k] > 0;
      // With coefficient 2, an 'L' row adds only an up lock and a 'G' row only a down lock; with
      // -2 the two swap. A row of another sense, such as 'E', adds both.
      if (c != (positive ? 'L' : 'G')) ++r->down[j];
      if (c != (positive ? 'G' : 'L')) ++r->up[j];
    }
    nz += static_cast<uint64_t>(d->matcnt[j]);
    // A column without entries has neither lock and is counted once.
    if (r->down[j] == 0 || r->up[j] == 0) ++r->one_sided;
  }
  if (ticks) tick_add(ticks, 3 * nz + 4 * static_cast<uint64_t>(n));
  *locks = r;
  return 0;
}

// One call is enough, since both arrays lie in the record's own block.
void mipdata_varlocks_free(VarLocks **locks) {
  if (locks) mem_free(locks);
}

// The queries check neither the record nor the index: locks must be built and j must be a column
// of that problem.
int32_t mipdata_varlocks_down(const VarLocks *locks, int32_t j) { return locks->down[j]; }
int32_t mipdata_varlocks_up(const VarLocks *locks, int32_t j) { return locks->up[j]; }
bool mipdata_varlocks_no_down(const VarLocks *locks, int32_t j) { return locks->down[j] == 0; }
bool mipdata_varlocks_no_up(const VarLocks *locks, int32_t j) { return locks->up[j] == 0; }
bool mipdata_varlocks_one_sided(const VarLocks *locks, int32_t j) {
  return locks->down[j] == 0 || locks->up[j] == 0;
}
int32_t mipdata_varlocks_one_sided_count(const VarLocks *locks) { return locks->one_sided; }
