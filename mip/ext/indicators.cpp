// Indicator constraints in the general-constraint store: the record, adding
// and reading them, their checks at a point and their part in bound
// propagation.
#include "mip/ext/indicators.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "modeling/gc_owner.h"
#include "presolve/propagation/propagation_engine.h"
#include "runtime/nameset.h"

namespace {
// ---------------------------------------------------------------------------
// The kind's operations.

void ind_free(void **data, TickCounter *) {
  auto *c = static_cast<IndicatorConstraint *>(*data);
  if (!c) return;
  gc_index_list_free(&c->indicator);
  gc_sparse_row_free(&c->row);
  mem_free(&c);
  *data = nullptr;
}

int ind_link(GcNode *node, void *data, TickCounter *, int32_t, GcColumnRefs *) {
  auto *c = static_cast<IndicatorConstraint *>(data);
  c->indicator.next = nullptr;
  c->indicator.role = 1;
  c->row.next = nullptr;
  c->row.role = 0;
  node->lists = &c->indicator;
  node->rows = &c->row;
  return 0;
}

IndicatorConstraint *record_new(int32_t entries) {
  auto *c = static_cast<IndicatorConstraint *>(mem_calloc(1, sizeof(IndicatorConstraint)));
  if (!c) return nullptr;
  if (gc_index_list_init(&c->indicator, 1) || gc_sparse_row_init(&c->row, entries)) {
    void *p = c;
    ind_free(&p, nullptr);
    return nullptr;
  }
  c->work_index = -1;
  return c;
}

int ind_copy(Environment *env, const GcNode *, const void *data, void **out) {
  const auto *src = static_cast<const IndicatorConstraint *>(data);
  IndicatorConstraint *c = record_new(src->row.length + 1);
  if (!c) return ZRVERR_NO_MEMORY;
  c->flags = static_cast<uint8_t>(src->flags & ~uint8_t(1));
  int st = gc_index_list_set(&c->indicator, src->indicator.length, src->indicator.ind);
  if (!st) st = gc_sparse_row_copy(&c->row, &src->row, lp_ticks(env));
  if (st) {
    void *p = c;
    ind_free(&p, nullptr);
    return ZRVERR_NO_MEMORY;
  }
  *out = c;
  return 0;
}

bool linear_part_holds(const IndicatorConstraint *c, double a, double eps) {
  switch (c->row.sense) {
    case 'G': return a >= c->row.rhs - eps;
    case 'L': return a <= c->row.rhs + eps;
    default: return a >= c->row.rhs - eps && a <= c->row.rhs + eps;
  }
}

int ind_check(Environment *env, const void *data, const double *x) { return gcind_check(env, data, x); }

// Bound propagation: the node holds one reference per entry of the linear
// part, and one for the indicator column, so that fixing either queues it.
struct IndPropNode {
  PropHandler head;
  int32_t ref_count;
  int32_t unused;
  IndicatorConstraint *record;
  PropGenEntry *refs;
};
constexpr int32_t kIndicatorPropKind = GC_KIND_INDICATOR;

void prop_link(PropHandler *h, BoundPropagator *bp, TickCounter *) {
  auto *n = reinterpret_cast<IndPropNode *>(h);
  for (int32_t k = 0; k < n->ref_count; ++k)
    bndprop_link_entry(bp, static_cast<int32_t>(n->refs[k].col), &n->refs[k].link);
  h->linked = 1;
}

int prop_init(PropHandler *h, BoundPropagator *bp, TickCounter *) {
  const auto *n = reinterpret_cast<IndPropNode *>(h);
  const int32_t k = gcind_column(n->record);
  if (k < 0) return 0;
  if (bp->lower[k] < 0.0) bndprop_tighten_lower(bp, k, 0.0);
  if (bp->upper[k] > 1.0) bndprop_tighten_upper(bp, k, 1.0);
  return 0;
}

void fix_at(BoundPropagator *bp, int32_t k, double v) {
  if (v > bp->lower[k]) bndprop_tighten_lower(bp, k, v);
  if (v < bp->upper[k]) bndprop_tighten_upper(bp, k, v);
}

int prop_bounds(PropHandler *h, BoundPropagator *bp, int64_t, TickCounter *ticks) {
  const auto *n = reinterpret_cast<IndPropNode *>(h);
  const IndicatorConstraint *c = n->record;
  const int32_t k = gcind_column(c);
  if (k < 0) return 0;
  const double t = bp->feas_tol;
  const SparseRowBuf &r = c->row;
  const double lo = r.sense == 'E' || r.sense == 'G' ? r.rhs : -GC_INFINITY;
  const double hi = r.sense == 'G' ? GC_INFINITY : r.rhs;
  const double on = gcind_complemented(c) ? 0.0 : 1.0, off = 1.0 - on;
  const bool fixed = std::fabs(bp->lower[k] - bp->upper[k]) < 1e-10;
  const int32_t type = gcind_type(c);
  if (r.length > 0) {
    double amin = 0.0, amax = 0.0;
    gc_row_activity_bounds(&r, bp->lower, bp->upper, bp->types, &amin, &amax, ticks);
    if (type & 1) {
      if (fixed && bp->lower[k] == on) {
        if (r.sense == 'E') {
          bndprop_apply_row(bp, 'G', r.length, r.ind, r.rhs, r.val, ticks);
          bndprop_apply_row(bp, 'L', r.length, r.ind, r.rhs, r.val, ticks);
        } else {
          bndprop_apply_row(bp, r.sense, r.length, r.ind, r.rhs, r.val, ticks);
        }
      } else if (!fixed && (amin > hi + t || amax < lo - t)) {
        fix_at(bp, k, off);
      }
    }
    if (type & 2) {
      if (fixed && bp->lower[k] == off) {
        if (r.sense == 'G') bndprop_apply_row(bp, 'L', r.length, r.ind, r.rhs, r.val, ticks);
        else if (r.sense == 'L') bndprop_apply_row(bp, 'G', r.length, r.ind, r.rhs, r.val, ticks);
      } else if (!fixed) {
        const bool always = amax - amin <= 1e-10 ? (lo - t < amin && hi + t > amax)
                                                 : (lo - t <= amin && hi + t >= amax);
        if (always) fix_at(bp, k, on);
      }
    }
    return 0;
  }
  if (lo <= 0.0 && 0.0 <= hi) {
    if (type & 2) fix_at(bp, k, on);
  } else if (type & 1) {
    fix_at(bp, k, off);
  }
  return 0;
}

const PropHandlerOps kIndicatorPropOps = {prop_link, prop_init, nullptr, nullptr, prop_bounds};

int ind_presolve(Environment *, Problem *, BoundPropagator *bp, void *data) {
  auto *c = static_cast<IndicatorConstraint *>(data);
  const int32_t k = gcind_column(c);
  const int32_t refs = k >= 0 ? c->row.length + 1 : 0;
  const uint64_t head = (sizeof(IndPropNode) + 15u) & ~uint64_t(15);
  int st = 0;
  auto *block = static_cast<unsigned char *>(
      bndprop_alloc_block(bp, head + sizeof(PropGenEntry) * static_cast<uint64_t>(refs > 0 ? refs : 1), &st));
  if (!block) return st ? st : ZRVERR_NO_MEMORY;
  auto *n = reinterpret_cast<IndPropNode *>(block);
  n->head.ops = &kIndicatorPropOps;
  n->head.kind = kIndicatorPropKind;
  n->head.linked = 0;
  n->ref_count = refs;
  n->unused = -1;
  n->record = c;
  n->refs = reinterpret_cast<PropGenEntry *>(block + head);
  const int64_t index = bp->handler_count;
  for (int32_t e = 0; e < c->row.length && refs > 0; ++e) bndprop_fill_entry(&n->refs[e], index, c->row.ind[e]);
  if (refs > 0) bndprop_fill_entry(&n->refs[refs - 1], index, k);
  if ((st = bndprop_append_handler(bp, &n->head))) return st;
  prop_link(&n->head, bp, nullptr);
  return 0;
}

// ---------------------------------------------------------------------------
// Adding.

int check_arguments(Environment *env, Problem *lp, int32_t indicator_column, int32_t count, const int32_t *indices,
                    const double *values) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return ZRVERR_NOT_SINGLE_PROBLEM;
  if (count < 0) return ZRVERR_BAD_ARGUMENT;
  if (count > 0 && (!indices || !values)) return ZRVERR_NULL_POINTER;
  return ind_check_columns(env, lp_num_cols(lp), indicator_column, count, indices, values);
}

int add_checked(Environment *env, Problem *lp, int32_t indicator_column, int32_t complemented, int32_t count,
                double rhs, char sense, const int32_t *indices, const double *values, int32_t type,
                const char *name) {
  IndicatorConstraint *c = record_new(count + 1);
  if (!c) return ZRVERR_NO_MEMORY;
  c->row.sense = sense;
  c->row.rhs = rhs;
  c->flags = static_cast<uint8_t>((complemented ? GCIND_COMPLEMENTED : 0) | ((type & 15) << 2));
  if (indicator_column >= 0) {
    c->indicator.ind[0] = indicator_column;
    c->indicator.length = 1;
  }
  int32_t kept = 0;
  for (int32_t e = 0; e < count; ++e) {
    if (values[e] == 0.0) continue;
    c->row.ind[kept] = indices[e];
    c->row.val[kept++] = values[e];
  }
  c->row.length = kept;
  const int st = gc_add(env, lp, c, GC_KIND_INDICATOR, name);
  if (st) {
    void *p = c;
    ind_free(&p, nullptr);
  }
  return st;
}
}  // namespace

const GcHandlerTable kIndicatorHandlers = {
    .free = ind_free,
    .link = ind_link,
    .copy = ind_copy,
    .linearize = nullptr,
    .presolve = ind_presolve,
    .check = ind_check,
    .write_lp = nullptr,
};

int gc_add_indicator_internal(Environment *env, Problem *lp, int32_t indicator_column, int32_t complemented,
                              int32_t count, double rhs, char sense, const int32_t *indices, const double *values,
                              int32_t type, const char *name) {
  const int st = check_arguments(env, lp, indicator_column, count, indices, values);
  if (st) return st;
  return add_checked(env, lp, indicator_column, complemented, count, rhs, sense, indices, values, type, name);
}

int gc_add_indicator(Environment *env, Problem *lp, int32_t indicator_column, int32_t complemented, int32_t count,
                     double rhs, char sense, const int32_t *indices, const double *values, int32_t type,
                     const char *name) {
  if (env_is_valid(env) && lp_is_valid(lp)) lp_invalidate_for_change(env, lp, 11);
  return gc_add_indicator_internal(env, lp, indicator_column, complemented, count, rhs, sense, indices, values, type,
                                   name);
}

int gc_add_indicator_batch(Environment *env, Problem *lp, const IndicatorBatch *b) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!b) return ZRVERR_NULL_POINTER;
  if (b->count < 0) return ZRVERR_BAD_ARGUMENT;
  if (b->count == 0) return 0;
  if (!b->indicator_columns || !b->rhs || !b->senses || !b->beg) return ZRVERR_NULL_POINTER;
  lp_invalidate_for_change(env, lp, 11);
  int st = 0;
  // Every constraint is checked before the first is added.
  for (int32_t k = 0; k < b->count && !st; ++k) {
    const int64_t n = b->beg[k + 1] - b->beg[k];
    if (n < 0 || n > INT32_MAX) return ZRVERR_BAD_ARGUMENT;
    st = check_arguments(env, lp, b->indicator_columns[k], static_cast<int32_t>(n), b->ind ? b->ind + b->beg[k] : nullptr,
                         b->val ? b->val + b->beg[k] : nullptr);
  }
  if (st) return st;
  const int32_t before = gc_kind_count(gc_store_of(lp), GC_KIND_INDICATOR);
  for (int32_t k = 0; k < b->count && !st; ++k) {
    const int32_t n = static_cast<int32_t>(b->beg[k + 1] - b->beg[k]);
    st = add_checked(env, lp, b->indicator_columns[k], b->complemented ? b->complemented[k] : 0, n, b->rhs[k],
                     b->senses[k], n > 0 ? b->ind + b->beg[k] : nullptr, n > 0 ? b->val + b->beg[k] : nullptr,
                     b->types ? b->types[k] : 1, b->names ? b->names[k] : nullptr);
  }
  if (st) {
    const int32_t now = gc_kind_count(gc_store_of(lp), GC_KIND_INDICATOR);
    if (now > before) gc_remove_range(env, lp, GC_KIND_INDICATOR, before, now - 1);
    lp_update_type(lp);
  }
  return st;
}

// ---------------------------------------------------------------------------
// Reading.

int32_t gcind_count(const Problem *lp) {
  const GcOwner *o = gc_owner_of(lp);
  if (!o) return 0;
  if (o->store) return gc_kind_count(o->store, GC_KIND_INDICATOR);
  return o->table ? o->table->count : 0;
}

const NameSet *gcind_names(const Problem *lp) {
  const GcOwner *o = gc_owner_of(lp);
  if (!o) return nullptr;
  return o->store ? gc_kind_names(o->store, GC_KIND_INDICATOR) : o->table ? o->table->names : nullptr;
}

int gc_get_indicator(Environment *env, Problem *lp, int32_t *indicator_column, int32_t *complemented,
                     int32_t *count, double *rhs, char *sense, int32_t *indices, double *values, int32_t space,
                     int32_t *surplus, int32_t *type, int32_t which) {
  if (surplus) *surplus = 0;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  return gcind_read(lp, indicator_column, complemented, count, rhs, sense, indices, values, space, surplus, type,
                    which, lp_ticks(env));
}

int gcind_read(const Problem *lp, int32_t *indicator_column, int32_t *complemented, int32_t *count, double *rhs,
               char *sense, int32_t *indices, double *values, int32_t space, int32_t *surplus, int32_t *type,
               int32_t which, TickCounter *ticks) {
  if (surplus) *surplus = 0;
  const GcOwner *o = gc_owner_of(lp);
  const int32_t *src_ind = nullptr;
  const double *src_val = nullptr;
  int32_t nz = 0;
  static const double kOne = 1.0;
  if (o && o->store && which >= 0 && which < gc_kind_count(o->store, GC_KIND_INDICATOR)) {
    GcStore *s = o->store;
    gc_apply_column_map(&s->cols, s, ticks);
    const auto *c = static_cast<const IndicatorConstraint *>(gc_kind_data(s, GC_KIND_INDICATOR, which));
    if (indicator_column) *indicator_column = gcind_column(c);
    if (type) *type = gcind_type(c);
    if (complemented) *complemented = gcind_complemented(c) ? 1 : 0;
    if (sense) *sense = c->row.sense;
    if (rhs) *rhs = c->row.rhs;
    src_ind = c->row.ind;
    src_val = c->row.val;
    nz = c->row.length;
  } else if (o && !o->store && o->table && which >= 0 && which < o->table->count) {
    const IndicatorData *t = o->table;
    if (indicator_column) *indicator_column = t->binary_col[which];
    if (type) *type = 1;
    if (complemented) *complemented = t->state[which] <= 0 ? 1 : 0;
    if (sense) *sense = t->sense[which];
    if (rhs) *rhs = t->rhs[which];
    src_ind = &t->target_col[which];
    src_val = &kOne;
    nz = 1;
  }
  if (space == 0) {
    if (surplus) *surplus = -nz;
    return nz > 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
  }
  if (space > 0 && (!count || !indices || !values || !surplus)) return ZRVERR_NULL_POINTER;
  const int32_t copy = space < nz ? space : nz;
  if (copy > 0) {
    memcpy(indices, src_ind, sizeof(int32_t) * static_cast<size_t>(copy));
    memcpy(values, src_val, sizeof(double) * static_cast<size_t>(copy));
  }
  if (space > 0) {
    *surplus = copy - nz;
    if (*surplus < 0) return ZRVERR_ARRAY_TOO_SHORT;
  }
  if (count) *count = copy;
  return 0;
}

int gc_get_indicator_ext(Environment *env, Problem *lp, int32_t *indicator_column, int32_t *complemented,
                         int32_t *count, double *rhs, char *sense, int32_t *indices, double *values, int32_t space,
                         int32_t *surplus, int32_t *type, int32_t which) {
  if (surplus) *surplus = 0;
  if (which < 0 || which >= gcind_count(lp)) return ZRVERR_INDEX_RANGE;
  return gc_get_indicator(env, lp, indicator_column, complemented, count, rhs, sense, indices, values, space,
                          surplus, type, which);
}

int gcind_check(Environment *env, const void *record, const double *x) {
  const auto *c = static_cast<const IndicatorConstraint *>(record);
  const double eps = kParamEprhs.get(env), epint = kParamEpint.get(env);
  const double v = c->indicator.length == 1 ? x[c->indicator.ind[0]] : 0.0;
  if (std::fabs(v) > epint && std::fabs(1.0 - v) > epint) return 0;
  const bool holds = linear_part_holds(c, gc_sparse_dot(&c->row, x, lp_ticks(env)), eps);
  const double w = gcind_complemented(c) ? 1.0 - v : v;
  const int32_t type = gcind_type(c);
  if (type != 2) {
    if (w > 0.5 && !holds) return 0;
    if (type == 1) return 1;
  }
  if (holds && w < 0.5) return 0;
  return 1;
}

int gcind_append_entries(Environment *env, Problem *lp, int32_t i, int32_t n, const int32_t *ind,
                         const double *val) {
  GcStore *s = gc_store_of(lp);
  if (i < 0 || !s || i >= gc_kind_count(s, GC_KIND_INDICATOR)) return ZRVERR_INDEX_RANGE;
  auto *c = static_cast<IndicatorConstraint *>(gc_kind_data(s, GC_KIND_INDICATOR, i));
  SparseRowBuf tail{};
  tail.length = n;
  tail.ind = const_cast<int32_t *>(ind);
  int st = gc_sparse_row_append(&c->row, n, ind, val, lp_ticks(env));
  if (!st) st = gc_colref_add(&s->cols, &tail, 0, lp_ticks(env));
  return st;
}

double gcind_row_slack(Environment *env, Problem *lp, int32_t i, const double *x) {
  GcStore *s = gc_store_of(lp);
  if (i < 0 || !s || i >= gc_kind_count(s, GC_KIND_INDICATOR)) return 0.0;
  const auto *c = static_cast<const IndicatorConstraint *>(gc_kind_data(s, GC_KIND_INDICATOR, i));
  return c->row.rhs - gc_sparse_dot(&c->row, x, lp_ticks(env));
}

int32_t gcind_indicator_column(const GcStore *store, int32_t i) {
  if (i < 0 || !store || i >= gc_kind_count(store, GC_KIND_INDICATOR)) return -1;
  return gcind_column(static_cast<const IndicatorConstraint *>(gc_kind_data(store, GC_KIND_INDICATOR, i)));
}

int32_t gcind_sense(const GcStore *store, int32_t i) {
  if (i < 0 || !store || i >= gc_kind_count(store, GC_KIND_INDICATOR)) return -1;
  return static_cast<const IndicatorConstraint *>(gc_kind_data(store, GC_KIND_INDICATOR, i))->row.sense;
}

int gcind_rows_for_point(Environment *env, const GcStore *store, Problem *target, const double *x) {
  const int32_t count = gc_kind_count(store, GC_KIND_INDICATOR);
  if (count > 0 && !x) return ZRVERR_NULL_POINTER;
  const double eps = kParamEprhs.get(env);
  TickCounter *ticks = lp_ticks(env);
  for (int32_t i = 0; i < count; ++i) {
    const auto *c = static_cast<const IndicatorConstraint *>(gc_kind_data(store, GC_KIND_INDICATOR, i));
    const int32_t k = gcind_column(c);
    const double v = k >= 0 ? x[k] : 0.0;
    const double w = gcind_complemented(c) ? 1.0 - v : v;
    const int32_t type = gcind_type(c);
    const SparseRowBuf &row = c->row;
    char sense = 0;
    double rhs = 0.0;
    if ((type & 1) && w > 0.5) {
      sense = row.sense, rhs = row.rhs;
    } else if ((type & 2) && w <= 0.5) {
      // The indicator is off, so the linear part must fail: its reverse
      // with a margin of the feasibility tolerance.
      bool below = row.sense == 'G';
      if (row.sense != 'G' && row.sense != 'L') below = gc_sparse_dot(&row, x, ticks) < row.rhs;
      sense = below ? 'L' : 'G';
      rhs = below ? row.rhs - eps : row.rhs + eps;
    } else {
      continue;
    }
    const int64_t beg = 0;
    if (int st = chg_add_rows(env, target, 0, 1, row.length, &rhs, &sense, &beg, row.ind, row.val, nullptr,
                              nullptr))
      return st;
  }
  return 0;
}
