// Rows valid only in the subtree of the node in process.
#include "mip/search/tree/node_local_rows.h"

#include "mip/lp/cut_pool.h"
#include "mip/lp/node_local_lists.h"
#include "model/problem.h"

// Adds one caller-supplied row to the node LP by way of a temporary pool that holds just that cut.
// The arguments are checked first, the row is copied and stored in the pool, and the pool's
// content then goes to the LP together with the shared set and thread number. Once the copies are
// requested, success and failure both leave through the same cleanup.
int mip_node_add_local_row(Environment *env, MipControl *control, Problem *node_lp, CutPoolSet *set, int32_t thread,
                           int32_t type, int32_t nnz, const int32_t *indices, const double *values, char sense,
                           double rhs) {
  if (!control || !lp_is_valid(node_lp) || !set) return ZRVERR_NULL_POINTER;
  if (nnz < 0 || (nnz > 0 && (!indices || !values))) return ZRVERR_BAD_ARGUMENT;
  if (type < 0 || type >= CUT_TYPE_COUNT) return ZRVERR_BAD_ARGUMENT;
  if (sense != 'L' && sense != 'G' && sense != 'E') return ZRVERR_BAD_ARGUMENT;
  // Checked before anything is allocated, so this early return has nothing to release.
  for (int32_t k = 0; k < nnz; ++k)
    if (indices[k] < 0 || indices[k] >= node_lp->data->ncols) return ZRVERR_INDEX_RANGE;
  // The pool normalises the arrays it is given: work on copies.
  int32_t *ind = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (static_cast<uint64_t>(nnz) + 1)));
  // The extra element keeps the request above zero bytes for an empty row.
  double *val = static_cast<double *>(mem_alloc(sizeof(double) * (static_cast<uint64_t>(nnz) + 1)));
  CutPool *pool = nullptr;
  int st = ind && val ? cutpool_create(env, 1, nnz + 1, -2, 0, nullptr, &pool) : ZRVERR_NO_MEMORY;
  if (!st) {
    for (int32_t k = 0; k < nnz; ++k) ind[k] = indices[k], val[k] = values[k];
    int32_t dup = 0, slot = -1;
    st = cutpool_add_cut(env, pool, type, 1, nnz, static_cast<CutSense>(sense), rhs, ind, val, &dup, &slot);
  }
  if (!st) st = mip_add_pool_cuts_to_lp(env, control, node_lp, pool, set, thread);
  cutpool_free(&pool);
  mem_free(&ind);
  mem_free(&val);
  return st;
}
