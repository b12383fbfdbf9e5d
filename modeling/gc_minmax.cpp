// Min and max expressions: the record, adding, checking, linearising and
// the auxiliary-column rule, written once for both directions.
#include "modeling/gc_minmax.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/ext/indicators.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "model/qpdata.h"
#include "modeling/gc_aux_rules.h"
#include "modeling/gc_linearize.h"
#include "runtime/checks.h"
#include "runtime/params.h"

namespace {
constexpr int32_t kIndicatorBoth = 3;  // "<->": the row holds exactly when the binary is 1

// The direction's view: min states y <= operand (rows 'G' on e - y), max
// y >= operand. sign is +1 for min and -1 for max, so that every test of
// the min form reads the same on the max form after multiplying by it.
struct Direction {
  int is_max;
  double sign() const { return is_max ? -1.0 : 1.0; }
  // No constant: c >= 1e20 (min), c <= -1e20 (max).
  bool absent(double c) const { return sign() * c >= GC_INFINITY; }
  double none() const { return sign() * GC_INFINITY; }
  double pick(double a, double b) const { return is_max ? std::max(a, b) : std::min(a, b); }
  char row_sense() const { return is_max ? 'L' : 'G'; }   // e_i - y (sense) 0
  char tie_sense() const { return is_max ? 'G' : 'L'; }   // z_i <-> e_i - y (sense) 0
};

size_t block_head() { return (sizeof(MinMaxExpression) + 15u) & ~size_t(15); }

MinMaxExpression *record_new(int32_t k) {
  const uint64_t bytes = block_head() + static_cast<uint64_t>(k > 0 ? k : 0) * sizeof(SparseVecBuf);
  auto *r = static_cast<MinMaxExpression *>(mem_calloc(1, bytes));
  if (!r) return nullptr;
  r->exprs = reinterpret_cast<SparseVecBuf *>(reinterpret_cast<char *>(r) + block_head());
  r->expr_count = k;
  r->use_binaries = 1;
  r->first_aux_column = -1;
  if (gc_index_list_init(&r->result, 1)) {
    mem_free(&r);
    return nullptr;
  }
  return r;
}

void minmax_free(void **data, TickCounter *) {
  auto *r = static_cast<MinMaxExpression *>(*data);
  if (!r) return;
  for (int32_t i = 0; i < r->expr_count; ++i) gc_sparse_buf_free(&r->exprs[i]);
  gc_index_list_free(&r->result);
  mem_free(&r);
  *data = nullptr;
}

int minmax_link(GcNode *node, void *data, TickCounter *, int32_t, GcColumnRefs *) {
  auto *r = static_cast<MinMaxExpression *>(data);
  r->result.next = nullptr;
  r->result.role = 0;
  node->lists = &r->result;
  SparseVecBuf *prev = nullptr;
  for (int32_t i = r->expr_count - 1; i >= 0; --i) {
    r->exprs[i].next = prev;
    r->exprs[i].role = 0;
    prev = &r->exprs[i];
  }
  node->exprs = prev;
  return 0;
}

int record_copy(Environment *env, const MinMaxExpression *src, MinMaxExpression **out) {
  *out = nullptr;
  MinMaxExpression *r = record_new(src->expr_count);
  if (!r) return ZRVERR_NO_MEMORY;
  r->constant = src->constant;
  r->is_max = src->is_max;
  r->use_binaries = src->use_binaries;
  r->constant_used = src->constant_used;
  r->first_aux_column = src->first_aux_column;
  int st = gc_index_list_set(&r->result, src->result.length, src->result.ind);
  for (int32_t i = 0; i < src->expr_count && !st; ++i) {
    const SparseVecBuf *e = &src->exprs[i];
    if ((st = gc_sparse_buf_init(&r->exprs[i], e->length))) break;
    st = gc_sparse_buf_copy(&r->exprs[i], e, lp_ticks(env));
  }
  if (st) {
    void *p = r;
    minmax_free(&p, nullptr);
    return ZRVERR_NO_MEMORY;
  }
  *out = r;
  return 0;
}

int minmax_copy(Environment *env, const GcNode *, const void *data, void **out) {
  MinMaxExpression *r = nullptr;
  const int st = record_copy(env, static_cast<const MinMaxExpression *>(data), &r);
  *out = r;
  return st;
}

int32_t result_column(const MinMaxExpression *r) {
  return r->result.length == 1 && r->result.ind[0] >= 0 ? r->result.ind[0] : -1;
}

int minmax_check(Environment *env, const void *data, const double *x) {
  const auto *r = static_cast<const MinMaxExpression *>(data);
  const int32_t y = result_column(r);
  if (y < 0) return 1;
  const double m = gc_minmax_value(env, r, x), eps = kParamEprhs.get(env);
  return x[y] >= m - eps && x[y] <= m + eps ? 1 : 0;
}

// The auxiliary rule. fill: with a marker array, a result column that was
// not given is computed from its operands when all of them are known; then
// the selection binaries say which operands y reaches. adjust: without
// binaries, y is moved onto the operands' value in the free direction.
bool known(const int32_t *marks, int32_t j) { return marks[j] == 1 || marks[j] == GC_AUX_FILLED; }

int minmax_aux_values(Environment *env, void *data, double *x, int32_t *marks) {
  if (!x) return 0;
  auto *r = static_cast<MinMaxExpression *>(data);
  const Direction d{r->is_max};
  const int32_t y = result_column(r);
  if (y < 0) return 0;
  TickCounter *ticks = lp_ticks(env);
  if (marks && !known(marks, y) && marks[y] != -1) {
    bool all = true;
    for (int32_t i = 0; i < r->expr_count && all; ++i)
      for (int32_t e = 0; e < r->exprs[i].length && all; ++e) all = known(marks, r->exprs[i].ind[e]);
    if (all) {
      x[y] = gc_minmax_value(env, r, x);
      gc_aux_mark_filled(marks, y);
    }
  }
  if (!r->use_binaries || r->first_aux_column < 0) return 0;
  const double eps = kParamEprhs.get(env);
  // y reaches operand v: y >= v - eps (min), y <= v + eps (max).
  auto reaches = [&](double v) { return d.sign() * (x[y] - v) >= -eps ? 1.0 : 0.0; };
  for (int32_t i = 0; i < r->expr_count; ++i) {
    const int32_t z = r->first_aux_column + i;
    x[z] = reaches(gc_sparse_dot(&r->exprs[i], x, ticks));
    gc_aux_mark_filled(marks, z);
  }
  if (r->constant_used) {
    const int32_t z = r->first_aux_column + r->expr_count;
    x[z] = reaches(r->constant);
    gc_aux_mark_filled(marks, z);
  }
  return 0;
}

int minmax_aux_adjust(Environment *env, void *data, double *x) {
  if (!x) return 0;
  auto *r = static_cast<MinMaxExpression *>(data);
  const int32_t y = result_column(r);
  if (y < 0 || r->use_binaries) return 0;
  const Direction d{r->is_max};
  double m = d.none();
  TickCounter *ticks = lp_ticks(env);
  for (int32_t i = 0; i < r->expr_count; ++i) m = d.pick(m, gc_sparse_dot(&r->exprs[i], x, ticks));
  if (r->constant_used) m = d.pick(m, r->constant);
  // Only the operands bound y (y <= each for min): it moves up to them.
  x[y] = r->is_max ? std::min(x[y], m) : std::max(x[y], m);
  return 0;
}

const GcAuxRuleOps kMinMaxRuleOps = {.fill = minmax_aux_values, .adjust = minmax_aux_adjust, .free = minmax_free};

int add_single_row(Environment *env, Problem *lp, int32_t n, const int32_t *ind, const double *val, char sense,
                   double rhs) {
  const int64_t beg = 0;
  return gc_add_rows(env, lp, 1, n, &rhs, &sense, &beg, ind, val, nullptr);
}

// e_i - y as one row: y's coefficient is merged into an entry of e_i that
// names it.
void operand_row(const SparseVecBuf *e, int32_t y, std::vector<int32_t> *ind, std::vector<double> *val) {
  ind->assign(e->ind, e->ind + e->length);
  val->assign(e->val, e->val + e->length);
  auto at = std::find(ind->begin(), ind->end(), y);
  if (at != ind->end()) {
    (*val)[static_cast<size_t>(at - ind->begin())] -= 1.0;
  } else {
    ind->push_back(y);
    val->push_back(-1.0);
  }
}

int minmax_linearize(Environment *env, Problem *lp, void *data) {
  auto *r = static_cast<MinMaxExpression *>(data);
  const Direction d{r->is_max};
  const int32_t y = result_column(r);
  if (y < 0) return 0;
  const int32_t q = lp_num_cols(lp);
  const int32_t k = r->expr_count;
  TickCounter *ticks = lp_ticks(env);
  const LpData *ld = lp->data;
  // The operands' reachable side: L = min of the expressions' minimum
  // activities for min (U = max of the maxima for max).
  double bound = -d.none();
  if (kParamPreind.get(env) != 0) {
    bound = d.none();
    for (int32_t i = 0; i < k; ++i) {
      double lo = 0.0, hi = 0.0;
      gc_row_activity_bounds(&r->exprs[i], ld->lb, ld->ub, ld->ctype, &lo, &hi, ticks);
      bound = d.pick(bound, r->is_max ? hi : lo);
    }
  }
  // Before any row of this constraint is added: they name y.
  const int s = gc_column_monotonicity(env, lp, y);
  const double c = r->constant;
  const double one = 1.0;
  int32_t m = 0;
  int st = 0;
  if (d.absent(c)) {
    if (k == 0) return add_single_row(env, lp, 1, &y, &one, 'E', d.none());
    r->constant_used = 0;
  } else {
    // The constant dominates every expression: y = c.
    if (d.sign() * (c - bound) <= 0.0) return add_single_row(env, lp, 1, &y, &one, 'E', c);
    if ((st = add_single_row(env, lp, 1, &y, &one, d.tie_sense(), c))) return st;
    r->constant_used = 1;
    m = 1;
  }
  r->first_aux_column = q;
  // Moving y towards the operands never hurts: y <= e_i alone (min, s = 1),
  // y >= e_i alone (max, s = -1), and the rule's adjust puts y on them.
  r->use_binaries = r->is_max ? (s != -1) : (s != 1);
  const int32_t nz = k + m;
  if (r->use_binaries) {
    std::vector<char> types(static_cast<size_t>(nz), 'B');
    if ((st = gc_add_columns(env, lp, nz, nullptr, nullptr, nullptr, types.data(), nullptr))) return st;
  }
  std::vector<int32_t> ind;
  std::vector<double> val;
  for (int32_t i = 0; i < k; ++i) {
    operand_row(&r->exprs[i], y, &ind, &val);
    const auto n = static_cast<int32_t>(ind.size());
    if ((st = add_single_row(env, lp, n, ind.data(), val.data(), d.row_sense(), 0.0))) return st;
    if (r->use_binaries &&
        (st = gc_add_indicator_internal(env, lp, q + i, 0, n, 0.0, d.tie_sense(), ind.data(), val.data(),
                                        kIndicatorBoth, nullptr)))
      return st;
  }
  if (r->use_binaries) {
    if (m == 1 && (st = gc_add_indicator_internal(env, lp, q + k, 0, 1, c, d.row_sense(), &y, &one, kIndicatorBoth,
                                                  nullptr)))
      return st;
    std::vector<int32_t> zs(static_cast<size_t>(nz));
    std::vector<double> ones(static_cast<size_t>(nz), 1.0);
    for (int32_t i = 0; i < nz; ++i) zs[static_cast<size_t>(i)] = q + i;
    if ((st = add_single_row(env, lp, nz, zs.data(), ones.data(), 'G', 1.0))) return st;
  }
  MinMaxExpression *copy = nullptr;
  if ((st = record_copy(env, r, &copy))) return st;
  return gc_aux_rule_append(lp, &kMinMaxRuleOps, copy);
}

int check_add(Environment *env, Problem *lp, int32_t y, int32_t k, int64_t nnz, const int64_t *beg,
              double constant, const int32_t *ind, const double *val) {
  if (k < 0 || nnz < 0) return ZRVERR_BAD_ARGUMENT;
  if ((k > 0 && !beg) || (nnz > 0 && (!ind || !val))) return ZRVERR_NULL_POINTER;
  const int32_t n = lp_num_cols(lp);
  int st = util_check_index_array(env, 'c', n, 1, &y);
  if (st) return st;
  // The checks' statuses as they give them: a negative one has been
  // reported with its message already.
  if (k > 0) {
    if ((st = util_check_ascending(env, k, beg))) return st;
    if (beg[0] < 0 || beg[k - 1] > nnz) return ZRVERR_INDEX_RANGE;
  }
  if (nnz > 0 && (st = util_check_matrix_layout(env, 'c', n, k, nnz, beg, ind))) return st;
  if (mdl_datacheck(env)) {
    if (std::isnan(constant)) return ZRVERR_NAN_ENTRY;
    if (nnz > 0 && (st = util_check_nan_array(env, nnz, val))) return st;
  }
  return 0;
}
}  // namespace

// Min and max share one set of operations: the record holds the direction.
const GcHandlerTable kMinMaxExprHandlers = {
    .free = minmax_free,
    .link = minmax_link,
    .copy = minmax_copy,
    .linearize = minmax_linearize,
    .presolve = nullptr,
    .check = minmax_check,
    .write_lp = nullptr,
};

double gc_minmax_value(Environment *env, const MinMaxExpression *r, const double *x) {
  const Direction d{r->is_max};
  double m = d.absent(r->constant) ? d.none() : r->constant;
  TickCounter *ticks = lp_ticks(env);
  for (int32_t i = 0; i < r->expr_count; ++i) m = d.pick(m, gc_sparse_dot(&r->exprs[i], x, ticks));
  return m;
}

int gc_add_minmax_expr(Environment *env, Problem *lp, int is_max, int32_t y, int32_t k, int64_t nnz,
                       const int64_t *beg, double constant, const int32_t *ind, const double *val, const char *name) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  lp_invalidate_for_change(env, lp, 11);
  int st = check_add(env, lp, y, k, nnz, beg, constant, ind, val);
  if (st) return st;
  MinMaxExpression *r = record_new(k);
  if (!r) return ZRVERR_NO_MEMORY;
  r->constant = constant;
  r->is_max = is_max ? 1 : 0;
  r->result.ind[0] = y;
  r->result.length = 1;
  TickCounter *ticks = lp_ticks(env);
  for (int32_t i = 0; i < k && !st; ++i) {
    const int64_t from = beg[i], to = i + 1 < k ? beg[i + 1] : nnz;
    const auto len = static_cast<int32_t>(to > from ? to - from : 0);
    if (!(st = gc_sparse_buf_init(&r->exprs[i], len)) && len > 0)
      st = gc_sparse_buf_set(&r->exprs[i], len, ind + from, val + from, ticks);
  }
  if (!st) st = gc_add(env, lp, r, is_max ? GC_KIND_MAX : GC_KIND_MIN, name);
  if (st) {
    void *p = r;
    minmax_free(&p, ticks);
  }
  return st;
}

int gc_add_min_expr(Environment *env, Problem *lp, int y, int k, int64_t nnz, const int64_t *beg, double constant,
                    const int *ind, const double *val, const char *name) {
  return gc_add_minmax_expr(env, lp, 0, y, k, nnz, beg, constant, ind, val, name);
}

int gc_add_max_expr(Environment *env, Problem *lp, int y, int k, int64_t nnz, const int64_t *beg, double constant,
                    const int *ind, const double *val, const char *name) {
  return gc_add_minmax_expr(env, lp, 1, y, k, nnz, beg, constant, ind, val, name);
}

int gc_column_monotonicity(Environment *env, Problem *lp, int32_t j) {
  if (kParamIndicatorLevel.get(env) == 0) return 0;
  if (gc_column_refcount(lp, j) > 1) return 0;
  // The matrix as it stands: rows a linearisation has pending name only the
  // columns of its own constraint (each named twice then) or new columns.
  const LpData *d = lp->data;
  if (j < 0 || j >= d->ncols) return 0;
  // Only a continuous column may move freely between its operands.
  if (d->ctype && d->ctype[j] != 'C') return 0;
  if (d->obj[j] != 0.0) return 0;  // also NaN
  // Quadratic parts, sets and extra rows: not looked into, so not free.
  if (qp_entry_count(lp) > 0 || qc_count(lp) > 0) return 0;
  if (const SosStore *sos = d->sos) {
    for (int64_t p = 0; p < (sos->count > 0 ? sos->begins[sos->count] : 0); ++p)
      if (sos->members[p] == j) return 0;
  }
  if ((d->lazy_cons && d->lazy_cons->count > 0) || (d->user_cuts && d->user_cuts->count > 0)) return 0;
  int64_t hurts = 0, helps = 0;
  const int64_t b = d->matbeg[j];
  for (int64_t p = b; p < b + d->matcnt[j]; ++p) {
    const double a = d->matval[p];
    const char sense = d->sense[d->matind[p]];
    if (sense != 'G' && sense != 'L') return 0;
    if (a == 0.0) continue;
    // Raising j hurts where it lowers the slack of the row.
    const bool up_hurts = sense == 'G' ? a < 0.0 : a > 0.0;
    if (up_hurts) ++hurts;
    else ++helps;
  }
  tick_add(lp_ticks(env), static_cast<uint64_t>(d->matcnt[j]) + 1);
  if (hurts == 0) return d->ub[j] >= GC_INFINITY ? 1 : 0;
  if (helps == 0) return d->lb[j] <= -GC_INFINITY ? -1 : 0;
  return 0;
}
