// The binary model of quadratic products (mip/cuts/bqp_model.h).
#include "mip/cuts/bqp_model.h"

#include <cstring>

#include "mip/data/mip_data.h"
#include "mip/data/working_copies.h"
#include "mip/ext/mipquad.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/env.h"
#include "runtime/errors.h"

namespace {

// Keeps a linear model over binaries of a problem's quadratic products, as plain arrays in a
// BqpData and, when asked for, as a solver problem built from them. bqp_build_model fills the
// arrays, build_problem makes the problem, and bqp_build_relaxation does both and passes the
// result to the solve record. The slot operations rest on bqp_clone and bqp_free, so a copy shares
// neither arrays nor problem with its source. A clone builds its problem anew from the copied
// arrays, so changes made to the source's problem alone do not reach it.
template <class T> T *alloc_n(int64_t n) {
  // A count of 0 still asks for one element, so bqp_create can read a null pointer as lack of
  // memory even for an empty model.
  return static_cast<T *>(mem_alloc(static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(T)));
}

template <class T> void copy_n(T *to, const T *from, int64_t n) {
  // memcpy must not get null pointers even for zero bytes, and a negative count would turn into a
  // huge size.
  if (n > 0) std::memcpy(to, from, static_cast<size_t>(n) * sizeof(T));
}

void destroy_slot(Environment *, void *content) {
  auto *d = static_cast<BqpData *>(content);
  bqp_free(&d);
}
int copy_slot(Environment *env, const void *src, int64_t, void **out) {
  // bqp_clone frees what its output argument holds, so copy must start null; it is written only on
  // success, so a failure hands out null.
  BqpData *copy = nullptr;
  const int st = bqp_clone(env, &copy, static_cast<const BqpData *>(src));
  *out = copy;
  return st;
}
// Workers that separate on the model get their own copy: the zero-half
// separator works in the model's MIP structures.
struct InstallBqpSlot {
  InstallBqpSlot() {
    // Static, so the table's address stays valid after the constructor has returned.
    static const SlotOps ops = {destroy_slot, copy_slot};
    mipdata_slot_install_ops(MIP_SLOT_BQP, &ops);
  }
} install_bqp_slot;

// The MIP parts a separator needs on a relaxation problem: MIP data for one
// thread, a solve record with its search structures, a node problem and a
// control record.
int relaxation_setup(Environment *env, Problem *lp) {
  // The order is fixed: lp->mip is dereferenced only after the steps that make it, and
  // lp->mip->solve is read only after the solve state is set up. The first error skips all the
  // rest.
  int st = lp_flush_pending(env, lp);
  if (!st) st = lp_mip_record_ensure(env, lp);
  if (!st) st = mipdata_create(env, lp);
  if (!st) lp->mip->thread_count = 1;
  if (!st) st = mipdata_solve_state_setup(env, lp, 0, 0, nullptr);
  if (!st) st = mipdata_search_setup(env, lp, lp->mip->solve);
  if (!st) st = mipquad_create_node_problem(env, lp);
  if (!st) st = mip_control_create(env, lp);
  return st;
}

// The problem "bqplp" from the model's arrays, with its MIP parts.
int build_problem(Environment *env, BqpData *d) {
  int st = 0;
  Problem *lp = lp_create_named(env, &st, "bqplp");
  if (!lp) return st ? st : ZRVERR_NO_MEMORY;
  // The problem belongs to d and is released by bqp_free, so it is taken off the environment's
  // register of objects.
  if (env) env_unregister_object(env, ENV_OBJ_PROBLEM, lp);
  st = chg_new_cols(env, lp, d->col_count, d->col_obj, d->col_lower, d->col_upper, d->col_type, nullptr);
  if (!st && d->row_count > 0)
    st = chg_add_rows(env, lp, 0, d->row_count, d->nz_count, d->row_rhs, d->row_sense, d->row_begin, d->row_col,
                      d->row_value, nullptr, nullptr);
  if (!st) st = relaxation_setup(env, lp);
  if (st) {
    // d->relaxation is set only for a finished problem, so a half-built one is freed here and
    // never seen by bqp_free.
    lp_free(env, &lp);
    return st;
  }
  d->relaxation = lp;
  return 0;
}

}  // namespace

int bqp_create(Environment *env, BqpData **out, int32_t cols, int32_t row_cap, int64_t nz_cap) {
  *out = nullptr;
  // Zeroed, so that bqp_free can run on a partly allocated model when a later allocation fails.
  auto *d = static_cast<BqpData *>(mem_calloc(1, sizeof(BqpData)));
  if (!d) return ZRVERR_NO_MEMORY;
  d->col_count = cols, d->row_cap = row_cap, d->nz_cap = nz_cap;
  d->owner_env = env;
  // One entry more than there are rows, for the end offset of the last row.
  d->row_begin = alloc_n<int64_t>(int64_t{row_cap} + 1);
  d->row_col = alloc_n<int32_t>(nz_cap);
  d->row_value = alloc_n<double>(nz_cap);
  // Lower bounds and objective start at 0; upper bounds, types and the row arrays are left unset
  // and must be filled by the caller.
  d->col_lower = static_cast<double *>(mem_calloc(static_cast<uint64_t>(cols > 0 ? cols : 1), sizeof(double)));
  d->col_upper = alloc_n<double>(cols);
  d->col_obj = static_cast<double *>(mem_calloc(static_cast<uint64_t>(cols > 0 ? cols : 1), sizeof(double)));
  d->row_rhs = alloc_n<double>(row_cap);
  d->row_sense = alloc_n<char>(row_cap);
  d->col_type = alloc_n<char>(cols);
  if (!d->row_begin || !d->row_col || !d->row_value || !d->col_lower || !d->col_upper || !d->col_obj ||
      !d->row_rhs || !d->row_sense || !d->col_type) {
    bqp_free(&d);
    return ZRVERR_NO_MEMORY;
  }
  *out = d;
  return 0;
}

void bqp_free(BqpData **data) {
  if (!data || !*data) return;
  BqpData *d = *data;
  // Uses the environment given at creation, which must therefore still be alive.
  if (d->relaxation) lp_free(d->owner_env, &d->relaxation);
  mem_free(&d->row_begin);
  mem_free(&d->row_col);
  mem_free(&d->row_value);
  mem_free(&d->col_lower);
  mem_free(&d->col_upper);
  mem_free(&d->col_obj);
  mem_free(&d->row_rhs);
  mem_free(&d->row_sense);
  mem_free(&d->col_type);
  mem_free(data);
}

int bqp_clone(Environment *env, BqpData **out, const BqpData *src) {
  if (!out || !src) return ZRVERR_NULL_POINTER;
  BqpData *d = nullptr;
  if (int st = bqp_create(env, &d, src->col_count, src->row_cap, src->nz_cap)) return st;
  copy_n(d->row_begin, src->row_begin, int64_t{src->row_cap} + 1);
  copy_n(d->row_col, src->row_col, src->nz_cap);
  copy_n(d->row_value, src->row_value, src->nz_cap);
  copy_n(d->col_lower, src->col_lower, src->col_count);
  copy_n(d->col_upper, src->col_upper, src->col_count);
  copy_n(d->col_obj, src->col_obj, src->col_count);
  copy_n(d->row_rhs, src->row_rhs, src->row_cap);
  copy_n(d->row_sense, src->row_sense, src->row_cap);
  copy_n(d->col_type, src->col_type, src->col_count);
  // The counts must be set before build_problem, which reads row_count and nz_count.
  d->row_count = src->row_count, d->nz_count = src->nz_count;
  if (src->relaxation) {
    if (int st = build_problem(env, d)) {
      bqp_free(&d);
      return st;
    }
  }
  // The old model in *out goes only once the clone is complete, so a failure leaves it intact.
  // Unlike in bqp_create, *out must be null or a valid model on entry.
  bqp_free(out);
  *out = d;
  if (env) tick_add(env_counter(env), static_cast<uint64_t>(src->nz_cap + src->col_count));
  return 0;
}

int bqp_build_model(Environment *env, Problem *mip, BqpData **out) {
  *out = nullptr;
  const MipQuadRecord *r = mipquad_record(mip);
  // Returns 0 with *out null, which bqp_build_relaxation takes as nothing to do.
  if (!r || !qp_mip_record_flag(mip)) return 0;
  const int32_t n = mip->data->ncols, aux = r->aux_count;
  BqpData *d = nullptr;
  // Room for two rows of three entries per auxiliary column: 4 of them give 8 rows and 24 entries.
  if (int st = bqp_create(env, &d, n, 2 * aux, 6 * int64_t{aux})) return st;
  for (int32_t j = 0; j < n; ++j) d->col_upper[j] = 1.0, d->col_type[j] = 'B';
  int64_t nz = 0;
  int32_t rows = 0;
  // The last aux columns are the product columns and get their objective from the entries below.
  for (int32_t i = 0; i < n - aux && i < r->orig_cols; ++i) {
    d->col_obj[i] = mip->data->obj[i];
    for (int64_t k = r->entry_begin[i]; k < r->entry_begin[i] + r->entry_count[i]; ++k) {
      const int32_t w = r->entry_aux[k], j = r->entry_row[k];
      // Each pair is taken once, from its entry with j > i; squares, mirrored entries and entries
      // without an auxiliary column are passed over.
      if (w < 0 || j <= i) continue;
      d->col_obj[w] = r->entry_value[k];
      // The two rows read x_i + x_j - 1 <= 2w <= x_i + x_j. Both at 1 gives 1 <= 2w <= 2, so w =
      // 1; one at 1 gives 0 <= 2w <= 1, so w = 0; both at 0 also forces w = 0. For binaries w is
      // thus the product.
      for (char sense : {'G', 'L'}) {
        // Rows come in pairs and row_cap is even, so the limit falls between products, never
        // inside one; at three entries a row it also keeps nz within nz_cap.
        if (rows >= d->row_cap) break;
        d->row_begin[rows] = nz;
        d->row_sense[rows] = sense;
        d->row_rhs[rows] = sense == 'G' ? -1.0 : 0.0;
        const int32_t cols[3] = {i, j, w};
        const double vals[3] = {-1.0, -1.0, 2.0};
        for (int t = 0; t < 3; ++t) d->row_col[nz] = cols[t], d->row_value[nz++] = vals[t];
        ++rows;
      }
    }
  }
  // Closes the last row; with no rows it sets the first offset to 0.
  d->row_begin[rows] = nz;
  d->row_count = rows, d->nz_count = nz;
  if (env) tick_add(env_counter(env), static_cast<uint64_t>(n + nz));
  *out = d;
  return 0;
}

int bqp_build_relaxation(Environment *env, Problem *mip, MipSolveRecord *solve) {
  if (!solve) return ZRVERR_NULL_POINTER;
  BqpData *d = nullptr;
  if (int st = bqp_build_model(env, mip, &d)) return st;
  if (!d) return 0;
  if (int st = build_problem(env, d)) {
    bqp_free(&d);
    return st;
  }
  return mipdata_set_shared_bqp(env, solve, d);
}
