// The linearisation driver of the general-constraint store.
#include "modeling/gc_linearize.h"

#include <algorithm>
#include <vector>

#include "mip/ext/indicator_presolve.h"
#include "mip/ext/indicator_table.h"
#include "mip/ext/indicators.h"
#include "mip/ext/semicontinuous.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "modeling/gc_aux_rules.h"
#include "modeling/gc_owner.h"
#include "modeling/gc_store.h"
#include "presolve/propagation/propagation_engine.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

namespace {
// Basic presolve's bounds become the columns' bounds (a lower bound never
// moves down); row_status (may be null) receives its redundant rows.
int tighten_bounds(Environment *env, Problem *lp, std::vector<int32_t> *row_status) {
  const int32_t n = lp->data->ncols;
  if (n == 0) return 0;
  std::vector<double> lo, hi;
  std::vector<int32_t> idx;
  std::vector<char> which;
  std::vector<double> val;
  try {
    if (row_status) row_status->assign(static_cast<size_t>(lp->data->nrows), 0);
    lo.resize(static_cast<size_t>(n));
    hi.resize(static_cast<size_t>(n));
    idx.reserve(2 * static_cast<size_t>(n));
    which.reserve(2 * static_cast<size_t>(n));
    val.reserve(2 * static_cast<size_t>(n));
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  if (int st = presolve_basic_bounds(env, lp, lo.data(), hi.data(),
                                           row_status && !row_status->empty() ? row_status->data() : nullptr)) return st;
  const LpData *d = lp->data;
  for (int32_t j = 0; j < n; ++j) {
    // The bounds of a semi-continuous or semi-integer column are its range
    // beside 0; propagation bounds the span of both, which may reach above
    // a negative range: only a bound inside the range narrows it.
    const bool semi = lp_is_mip(lp) && d->ctype && (d->ctype[j] == 'S' || d->ctype[j] == 'N');
    if (lo[j] > d->lb[j]) idx.push_back(j), which.push_back('L'), val.push_back(lo[j]);
    if (semi ? hi[j] < d->ub[j] : hi[j] != d->ub[j]) idx.push_back(j), which.push_back('U'), val.push_back(hi[j]);
  }
  if (idx.empty()) return 0;
  return chg_bds(env, lp, static_cast<int64_t>(idx.size()), idx.data(), which.data(), val.data());
}

// Removes what a failed call added: columns, rows, pending changes, sets and
// the constraints added to the store since the counts were saved.
struct SavedCounts {
  int32_t saved_cols = -1, saved_rows = 0, saved_sos = 0;
};

void undo(Environment *env, Problem *lp, const SavedCounts *saved) {
  if (lp->data->cache) cache_clear(lp->data->cache);
  if (lp->data->ncols > saved->saved_cols) chg_del_cols(env, lp, saved->saved_cols, lp->data->ncols - 1);
  if (lp->data->nrows > saved->saved_rows) chg_del_rows(env, lp, saved->saved_rows, lp->data->nrows - 1);
  const int32_t sets = mipdata_sos_count_checked(env, lp);
  if (sets > saved->saved_sos) mipdata_del_sos_range(env, lp, saved->saved_sos, sets - 1);
  for (int32_t k = GC_KIND_INDICATOR; k < GC_KIND_COUNT; ++k) {
    GcStore *s = gc_store_of(lp);
    if (!s) break;
    if (k >= s->kind_count) break;
    const GcKindRecord *r = &s->kinds[k];
    if (r->count > r->count_before_linearize)
      gc_remove_range(env, lp, k, r->count_before_linearize, r->count - 1);
  }
}

int run_passes(Environment *env, Problem *lp, int keep_indicators) {
  bool linearised = true;
  while (linearised) {
    linearised = false;
    for (int32_t k = GC_KIND_INDICATOR;; ++k) {
      GcStore *s = gc_store_of(lp);
      if (!s || k >= s->kind_count) break;
      if (keep_indicators && k == GC_KIND_INDICATOR) continue;
      const GcHandlerTable *t = gc_handler_table(k);
      if (!t || !t->linearize) continue;
      // Rows and columns added by the kinds before are in the model.
      if (int st = lp_flush_pending(env, lp)) return st;
      s = gc_store_of(lp);
      if (!s) break;
      GcKindRecord *r = &s->kinds[k];
      const int32_t start = r->linearized, end = r->count;
      r->linearized = end;
      for (int32_t i = start; i < end; ++i) {
        linearised = true;
        s = gc_store_of(lp);
        if (!s || i >= s->kinds[k].count) break;
        if (int st = t->linearize(env, lp, gc_kind_data(s, k, i))) return st;
      }
    }
  }
  return lp_flush_pending(env, lp);
}
}  // namespace

Problem *gc_clone_for_write(Environment *env, Problem *lp, int *status) {
  *status = 0;
  if (lp->copy_kind != 0) return lp;
  Problem *clone = lp_clone_full(env, lp, status);
  if (clone && !*status) clone->copy_kind = GC_COPY_PRIVATE;
  return clone;
}

int gc_linearize_all(Environment *env, Problem *lp, double **values, int keep_indicators) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  TickCounter *ticks = lp_ticks(env);
  gc_aux_rules_free(lp, ticks);
  if (int st = lp_flush_pending(env, lp)) return st;
  const int32_t cols_at_entry = lp->data->ncols;
  ParamRunScope scope(env);
  const int32_t preind = kParamPreind.get(env), reduce = kParamReduce.get(env);
  int st = 0;
  std::vector<int32_t> redundant_rows;
  bool tightened = false;
  if (keep_indicators) {
    st = scope.set(kParamPreind, 0);
  } else {
    if (preind != 0 && reduce != 0 && reduce != 2) {
      st = tighten_bounds(env, lp, gcind_count(lp) > 0 ? &redundant_rows : nullptr);
      tightened = true;
    }
    // Semi-continuous and semi-integer columns become a column, a binary,
    // rows and indicator constraints (presolved with the others below).
    if (!st) st = sc_linearize(env, lp);
  }
  if (st) return st;
  GcStore *s = gc_store_of(lp);
  SavedCounts saved;
  if (s) {
    s->reduce_setting = reduce;
    s->saved_cols = -1;
    st = lp_flush_pending(env, lp);
    s = gc_store_of(lp);
    if (!st && s) {
      gc_apply_column_map(&s->cols, s, ticks);
      s->saved_cols = lp->data->ncols;
      s->saved_rows = lp->data->nrows;
      s->saved_qcs = qc_count(lp);
      s->saved_sos = mipdata_sos_count_checked(env, lp);
      for (int32_t k = GC_KIND_INDICATOR; k < s->kind_count; ++k) {
        s->kinds[k].linearized = 0;
        s->kinds[k].count_before_linearize = s->kinds[k].count;
      }
      saved = {.saved_cols = s->saved_cols, .saved_rows = s->saved_rows, .saved_sos = s->saved_sos};
      // The other kinds first: their linearisations add indicator
      // constraints of their own.
      st = run_passes(env, lp, keep_indicators);
      // Indicator constraints become table entries, rows and columns; the
      // store keeps them. Rows the passes added are not redundant.
      s = gc_store_of(lp);
      if (!st && !keep_indicators && gc_kind_count(s, GC_KIND_INDICATOR) > 0) {
        if (!redundant_rows.empty()) {
          try {
            redundant_rows.resize(static_cast<size_t>(lp->data->nrows), 0);
          } catch (...) {
            st = ZRVERR_NO_MEMORY;
          }
        }
        if (!st)
          st = preind_presolve_indicators(env, lp,
                                          tightened && !redundant_rows.empty() ? redundant_rows.data() : nullptr);
      }
    }
  }
  if (!st) st = lp_flush_pending(env, lp);
  if (!st && values && *values) {
    const int32_t n = lp->data->ncols;
    auto *grown = static_cast<double *>(mem_realloc(*values, static_cast<uint64_t>(std::max(n, 1)) * sizeof(double)));
    if (!grown) {
      st = ZRVERR_NO_MEMORY;
    } else {
      // Added columns start at 0 (a new indicator column is fixed there);
      // the rules compute the others.
      for (int32_t j = cols_at_entry; j < n; ++j) grown[j] = 0.0;
      *values = grown, st = gc_aux_rules_apply(env, lp, *values, nullptr);
    }
  }
  s = gc_store_of(lp);
  if (!st) {
    if (s) {
      s->linearized = 1;
      lp->copy_kind |= GC_COPY_LINEARIZED;
    }
  } else if (saved.saved_cols >= 0) {
    undo(env, lp, &saved);
    // Rules and table entries name columns that are gone again.
    gc_aux_rules_free(lp, ticks);
    if (!keep_indicators && gc_kind_count(gc_store_of(lp), GC_KIND_INDICATOR) > 0) ind_table_install(env, lp, nullptr);
  }
  return st;
}

int gc_add_rows(Environment *env, Problem *lp, int32_t count, int64_t nnz, const double *rhs, const char *sense,
                const int64_t *beg, const int32_t *ind, const double *val, const char *const *names) {
  const int32_t first = lp_num_rows(lp);
  int st = cache_new_rows(env, lp, count, rhs, sense, nullptr, names);
  if (!st && nnz > 0) st = cache_new_row_coefs(env, lp, first, count, nnz, beg, ind, val);
  if (!st) lp_solutions_stale(env, lp, 1);
  return st;
}

int gc_add_columns(Environment *env, Problem *lp, int32_t count, const double *obj, const double *lb,
                   const double *ub, const char *ctype, const char *const *names) {
  GcStore *s = gc_store_of(lp);
  if (!s) return ZRVERR_INDEX_RANGE;
  int st = cache_new_cols(env, lp, count, obj, lb, ub, ctype, names);
  if (st) return st;
  lp_solutions_stale(env, lp, 3);
  const int32_t n = lp_num_cols(lp);
  GcColumnRefs *c = &s->cols;
  if (c->remap_capacity < n) {
    // mem_realloc takes no null block: the first growth allocates.
    const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(int32_t);
    auto *m = static_cast<int32_t *>(c->remap ? mem_realloc(c->remap, bytes) : mem_alloc(bytes));
    if (!m) return ZRVERR_NO_MEMORY;
    c->remap = m;
    c->remap_capacity = n;
  }
  for (int32_t j = 0; j < n; ++j) c->remap[j] = j;
  c->remap_length = n;
  return 0;
}

int64_t gc_count_unwritable(const Problem *lp) {
  const GcStore *s = gc_store_of(lp);
  if (!s) return 0;
  const bool stated = (lp->copy_kind & GC_COPY_LINEARIZED) != 0;
  int64_t n = 0;
  for (int32_t k = GC_KIND_INDICATOR + 1; k < s->kind_count; ++k) {
    const GcHandlerTable *t = gc_handler_table(k);
    if (stated && t && t->linearize) continue;
    n += s->kinds[k].count;
  }
  return n;
}

bool gc_needs_linearized_copy(const Problem *lp) {
  const GcStore *s = gc_store_of(lp);
  if (!s || (lp->copy_kind & GC_COPY_LINEARIZED)) return false;
  for (int32_t k = GC_KIND_INDICATOR + 1; k < s->kind_count; ++k) {
    const GcHandlerTable *t = gc_handler_table(k);
    if (t && t->linearize && s->kinds[k].count > 0) return true;
  }
  return false;
}
