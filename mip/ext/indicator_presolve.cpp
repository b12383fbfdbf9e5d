// Presolve of stored indicator constraints: activity tests, fixed indicator
// columns, binary links and dual removal of relations.
#include "mip/ext/indicator_presolve.h"

#include <cmath>
#include <vector>

#include "mip/ext/indicators.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/glue.h"
#include "modeling/gc_aux_rules.h"
#include "modeling/gc_linearize.h"
#include "modeling/gc_store.h"
#include "runtime/param_access.h"
#include "runtime/params.h"

namespace {
// Narrows the stored indicator constraints by bounds, rows and lock counts, then passes what is
// left to the linearisation. The working state is an array with one IndicatorRelation per
// constraint: type and sense start as the constraint's own, and a zero in either means nothing is
// left to build. Activity tests run over the whole array first, then fixed columns and binary
// links, and last a dual pass over shared lock counts, repeated until it removes nothing. Bound
// changes and rows can stay pending, so lp_flush_pending has to come before lp->data is read
// again.
constexpr double kLockTol = 1e-10;

const IndicatorConstraint *stored(const Problem *lp, int32_t i) {
  return static_cast<const IndicatorConstraint *>(gc_kind_data(gc_store_of(lp), GC_KIND_INDICATOR, i));
}

int set_bound(Environment *env, Problem *lp, int32_t j, char which, double v) {
  if (int st = lp_flush_pending(env, lp)) return st;
  return chg_bds(env, lp, 1, &j, &which, &v);
}

// A complemented indicator is active at zero, so the two flags together pick the bound: active and
// plain, or inactive and complemented, raises the lower bound to 1; the other two pairs lower the
// upper bound to 0.
int fix(Environment *env, Problem *lp, int32_t z, bool complemented, bool active) {
  if (z < 0) return 0;
  return active != complemented ? set_bound(env, lp, z, 'L', 1.0) : set_bound(env, lp, z, 'U', 0.0);
}

int add_row(Environment *env, Problem *lp, const SparseRowBuf *row, char sense, double rhs) {
  const int64_t beg = 0;
  return gc_add_rows(env, lp, 1, row->length, &rhs, &sense, &beg, row->ind, row->val, nullptr);
}

bool is_int_type(char t) { return t == 'B' || t == 'I' || t == 'N'; }

// The divisor of an all-integer row, 0 when the row is not.
double integer_divisor(const SparseRowBuf *row, const char *ctype, TickCounter *ticks) {
  if (!ctype || row->length == 0) return 0.0;
  for (int32_t k = 0; k < row->length; ++k)
    if (!is_int_type(ctype[row->ind[k]])) return 0.0;
  int is_int = 0;
  double g = 0.0;
  if (mipdata_row_int_gcd(row->length, row->ind, row->val, 0, nullptr, nullptr, nullptr, ctype, &is_int, &g, ticks))
    return 0.0;
  return is_int ? g : 0.0;
}

// ---------------------------------------------------------------------------
// The rule of a removed relation: z from the row at x.
int aux_values(Environment *env, void *data, double *x, int32_t *marks) {
  const auto *c = static_cast<const IndicatorConstraint *>(data);
  const int32_t z = gcind_column(c);
  const int32_t type = gcind_type(c);
  if (z < 0 || type == 0) return 0;
  gc_aux_mark_filled(marks, z);
  const double tol = kParamEprhs.get(env);
  const double a = gc_sparse_dot(&c->row, x, lp_ticks(env));
  const double L = c->row.rhs;
  const char s = c->row.sense;
  const bool holds = s == 'L' ? a <= L + tol : s == 'G' ? a >= L - tol : (a <= L + tol && a >= L - tol);
  const double on = gcind_complemented(c) ? 0.0 : 1.0;
  // The relation bits decide what may be written; when neither case applies, x[z] stays as it was.
  // For a complemented 'L' converse with right-hand side 4 and row value 3, the row holds and z
  // becomes 0.
  if (holds && (type & IND_REL_CONVERSE)) x[z] = on;
  else if (!holds && (type & IND_REL_FORWARD)) x[z] = 1.0 - on;
  return 0;
}

int aux_values_nomark(Environment *env, void *data, double *x) { return aux_values(env, data, x, nullptr); }

void aux_free(void **data, TickCounter *ticks) { kIndicatorHandlers.free(data, ticks); }

const GcAuxRuleOps kRemovedRelationOps = {.fill = aux_values, .adjust = aux_values_nomark, .free = aux_free};

// ---------------------------------------------------------------------------
struct Locks {
  // up and down count locks from costs, SOS membership, lazy rows and the indicators' rows; ind_up
  // and ind_down count those the indicators put on their own binary columns. Matrix rows are in
  // neither: dual_pass counts them when it needs them.
  std::vector<int64_t> up, down;
  std::vector<int32_t> ind_up, ind_down;
};

// The own up and down locks on z of a constraint with relation type f.
int32_t own_up(int32_t f, bool complemented) { return (f & (complemented ? IND_REL_CONVERSE : IND_REL_FORWARD)) ? 1 : 0; }
// A plain forward relation can be broken by z rising to one, a plain converse by z falling to
// zero; the complement swaps the two.
int32_t own_down(int32_t f, bool complemented) {
  return (f & (complemented ? IND_REL_FORWARD : IND_REL_CONVERSE)) ? 1 : 0;
}

void sign_lock(Locks *l, int32_t j, double a, char sense) {
  if (sense == 'E' || sense == 'R') {
    ++l->up[j], ++l->down[j];
  } else if ((sense == 'L') == (a > kLockTol)) {
    if (std::fabs(a) > kLockTol) ++l->up[j];
  } else if (std::fabs(a) > kLockTol) {
    ++l->down[j];
  }
}

// Step 1: activity tests; the sense of what is left is written to rel.
int activity_tests(Environment *env, Problem *lp, int32_t i, IndicatorRelation *rel, double tol) {
  const IndicatorConstraint *c = stored(lp, i);
  const int32_t z = gcind_column(c);
  const bool compl_ = gcind_complemented(c);
  int st = 0;
  if (z >= 0) {
    if ((st = lp_flush_pending(env, lp))) return st;
    if (lp->data->ctype && lp->data->ctype[z] != 'B') {
      const char bin = 'B';
      if ((st = mipdata_chg_ctype(env, lp, 1, &z, &bin))) return st;
      if ((st = lp_flush_pending(env, lp))) return st;
    }
  }
  if (rel->type == 0) {
    rel->sense = 0;
    return 0;
  }
  if (z < 0) return 0;
  const LpData *d = lp->data;
  const double lbz = d->lb[z], ubz = d->ub[z];
  // Bounds that cross or miss [0, 1] give no conclusion here, and the relation is kept as it is.
  if (!(lbz <= 1.0 + tol && ubz >= -tol && ubz >= lbz - tol)) return 0;
  double amin = 0.0, amax = 0.0;
  gc_row_activity_bounds(&c->row, d->lb, d->ub, d->ctype, &amin, &amax, lp_ticks(env));
  const double L = c->row.rhs;
  const int32_t type = rel->type;
  // An equality is tested as two halves, and a half the bounds already imply is dropped. With x in
  // [0, 3] and the row x = 0, amin = 0 proves the 'G' half while amax = 3 leaves the 'L' half
  // open, so the relation goes on as 'L'.
  bool has_le = rel->sense == 'L' || rel->sense == 'E', has_ge = rel->sense == 'G' || rel->sense == 'E';
  if (has_le) {
    if (amax <= L + tol) {
      // An implied 'L' row makes the converse force z active, but for an equality that must wait
      // until the 'G' half is known to hold too.
      if ((type & IND_REL_CONVERSE) && !has_ge && (st = fix(env, lp, z, compl_, true))) return st;
      has_le = false;
    } else if (amin > L + tol) {
      // The row never holds: the converse asks nothing, the forward
      // relation fixes z inactive; nothing is left either way.
      if ((type & IND_REL_FORWARD) && (st = fix(env, lp, z, compl_, false))) return st;
      rel->sense = 0;
      return 0;
    }
  }
  if (!has_ge) {
    rel->sense = has_le ? 'L' : 0;
    return 0;
  }
  if (amax < L - tol) {
    if ((type & IND_REL_FORWARD) && (st = fix(env, lp, z, compl_, false))) return st;
    rel->sense = 0;
  } else if (amin >= L - tol) {
    if ((type & IND_REL_CONVERSE) && !has_le) {
      if ((st = fix(env, lp, z, compl_, true))) return st;
      rel->sense = 0;
    } else {
      rel->sense = has_le ? 'L' : 0;
    }
  } else {
    rel->sense = has_le ? 'E' : 'G';
  }
  return 0;
}

// Step 2: fixed indicator columns and links between two binaries.
int fixed_and_links(Environment *env, Problem *lp, int32_t i, IndicatorRelation *rel, double tol, double eps,
                    double int_tol) {
  if (rel->type == 0 || rel->sense == 0) return 0;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  const IndicatorConstraint *c = stored(lp, i);
  const int32_t z = gcind_column(c);
  const bool compl_ = gcind_complemented(c);
  const LpData *d = lp->data;
  const double lbz = z >= 0 ? d->lb[z] : 0.0, ubz = z >= 0 ? d->ub[z] : 0.0;
  // A missing column counts as one at zero: without a column, a plain constraint is inactive and a
  // complemented one active.
  const bool inactive = compl_ ? (z >= 0 && lbz > 0.5) : (z < 0 || ubz < 0.5);
  const bool active = compl_ ? (z < 0 || ubz < 0.5) : (z >= 0 && lbz > 0.5);
  const SparseRowBuf *row = &c->row;
  const double L = row->rhs;
  if (inactive) {
    // An inactive converse demands that the row fail. That is a single row for 'L' and 'G' only;
    // the failure of an equality is a choice between two sides, so 'E' stays in rel for the
    // linearisation.
    if ((rel->type & IND_REL_CONVERSE) && (rel->sense == 'G' || rel->sense == 'L')) {
      const double g = integer_divisor(row, d->ctype, lp_ticks(env));
      double rhs;
      char sense;
      if (rel->sense == 'G') {
        sense = 'L';
        // For an all-integer row the limit moves to the next multiple of the divisor. With 2x + 4y
        // >= 6 and eps = 0.001 this is floor(5.999 / 2) * 2 = 4, so the added row is 2x + 4y <= 4
        // instead of <= 5.999.
        rhs = g > eps ? std::floor((L - eps) / g) * g : L - eps;
      } else {
        sense = 'G';
        rhs = g > eps ? std::ceil((L + eps) / g) * g : L + eps;
      }
      if ((st = add_row(env, lp, row, sense, rhs))) return st;
      rel->type = 0;
    }
    return 0;
  }
  if (active) {
    // The row takes the sense left by the activity tests, so an implied half is not added. A
    // converse is already met when z is active, which is why the type is cleared with or without a
    // row.
    if ((rel->type & IND_REL_FORWARD) && (st = add_row(env, lp, row, rel->sense, L))) return st;
    rel->type = 0;
    return 0;
  }
  if (row->length != 1 || !d->ctype) return 0;
  const int32_t x = row->ind[0];
  const double a = row->val[0];
  const char tx = d->ctype[x];
  if (!(tx == 'B' || (tx == 'I' && d->lb[x] >= 0.0 && d->ub[x] <= 1.0)) || a == 0.0) return 0;
  char s = rel->sense;
  // Dividing by a negative coefficient turns the sense: -2x <= -1 becomes x >= 0.5, and for a
  // binary x that means x = 1, so n = 1.
  if (a < 0.0) s = s == 'L' ? 'G' : s == 'G' ? 'L' : s;
  const double M = L / a;
  if (M < -tol || M > 1.0 + tol) return 0;
  // n is the one value of x that satisfies the row; it stays -1 when both values do or neither
  // does, and then no link is made.
  int32_t n = -1;
  if (s == 'L' && M < 1.0 - int_tol) n = 0;
  else if (s == 'G' && M > int_tol) n = 1;
  else if (s == 'E') n = M <= tol ? 0 : M >= 1.0 - tol ? 1 : -1;
  if (n < 0) return 0;
  const char link = rel->type == 3 ? 'E' : rel->type == IND_REL_FORWARD ? 'G' : rel->type == IND_REL_CONVERSE ? 'L' : 0;
  if (link) {
    if ((st = preind_add_binary_link_row(env, lp, z, link, x, compl_ ? 0 : 1, n))) return st;
  }
  rel->sense = 0;
  rel->type = 0;
  return 0;
}

void objective_and_side_locks(const Problem *lp, Locks *l) {
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  for (int32_t j = 0; j < n; ++j) {
    const double c = d->obj[j] * d->objsense;
    if (c > kLockTol) ++l->up[j];
    else if (c < -kLockTol) ++l->down[j];
    // A cost beyond the tolerance ends as a lock in both directions: a scaled cost of 5 gives up =
    // 1 and down = 0, then 1 and 1. This keeps columns with a cost from passing the lock tests of
    // dual_pass.
    l->up[j] = l->down[j] = l->up[j] + l->down[j];
  }
  if (d->sos) {
    const SosStore *s = d->sos;
    for (int64_t k = 0; k < s->begins[s->count]; ++k)
      if (s->members[k] >= 0 && s->members[k] < n) ++l->up[s->members[k]];
  }
  if (const ExtraRowSet *z = d->lazy_cons) {
    for (int32_t r = 0; r < z->count; ++r)
      for (int64_t k = z->row_starts[r]; k < z->row_starts[r + 1]; ++k)
        if (z->col_index[k] >= 0 && z->col_index[k] < n) sign_lock(l, z->col_index[k], z->values[k], z->sense[r]);
  }
}

// Step 5: removal of relations nothing else needs. 1 when something went.
int dual_pass(Environment *env, Problem *lp, IndicatorRelation *rel, int32_t count, Locks *l, const int32_t *row_mask,
              int32_t masked_rows, int *changed) {
  *changed = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!rel[i].sense || !rel[i].type) continue;
    const IndicatorConstraint *c = stored(lp, i);
    const int32_t z = gcind_column(c);
    if (z < 0) continue;
    const bool compl_ = gcind_complemented(c);
    const int32_t before = rel[i].type;
    const LpData *d = lp->data;
    int64_t up_rows = 0, down_rows = 0;
    {
      const int32_t A = own_up(rel[i].type, compl_), B = own_down(rel[i].type, compl_);
      // Matrix rows can only add locks, so the column is scanned only if the counts without them
      // already equal the constraint's own lock in one direction.
      if (A == l->up[z] + l->ind_up[z] || B == l->down[z] + l->ind_down[z]) {
        for (int64_t p = d->matbeg[z]; p < d->matbeg[z] + d->matcnt[z]; ++p) {
          const int32_t r = d->matind[p];
          // Rows added by the earlier steps lie beyond the mask, so the range test must come
          // before the mask is read.
          if (row_mask && r < masked_rows && row_mask[r]) continue;
          const double a = d->matval[p];
          const char s = d->sense[r];
          if (s == 'E' || s == 'R') ++up_rows, ++down_rows;
          else if ((s == 'L') == (a > 0.0)) ++up_rows;
          else ++down_rows;
        }
      }
    }
    // Nothing but this constraint stops z from moving up: the relation
    // that locks z down is unnecessary (and the other way round). The own
    // locks are read again after each removal.
    if (own_up(rel[i].type, compl_) == l->up[z] + l->ind_up[z] + up_rows) {
      const int32_t bit = compl_ ? IND_REL_FORWARD : IND_REL_CONVERSE;
      if (rel[i].type & bit) {
        // The relation's row locks are taken back as well, which can free other columns for later
        // constraints or the next pass. For a plain two-way relation on a z used nowhere else, own
        // up lock 1 equals total 1, so the converse goes and ind_down drops from 1 to 0; the test
        // below then finds 0 = 0 and the forward relation goes too.
        preind_count_row_locks(&c->row, bit, rel[i].sense, l->up.data(), l->down.data(), -1);
        rel[i].type &= ~bit;
        --l->ind_down[z];
      }
    }
    if (own_down(rel[i].type, compl_) == l->down[z] + l->ind_down[z] + down_rows) {
      const int32_t bit = compl_ ? IND_REL_CONVERSE : IND_REL_FORWARD;
      if (rel[i].type & bit) {
        preind_count_row_locks(&c->row, bit, rel[i].sense, l->up.data(), l->down.data(), -1);
        rel[i].type &= ~bit;
        --l->ind_up[z];
      }
    }
    const int32_t removed = before & ~rel[i].type;
    if (!removed) continue;
    void *copy = nullptr;
    if (int st = kIndicatorHandlers.copy(env, nullptr, c, &copy)) return st;
    auto *k = static_cast<IndicatorConstraint *>(copy);
    // The copy keeps only the removed relations in its type bits, and the narrowed sense, so
    // aux_values later sets z from exactly what was taken out.
    k->flags = static_cast<uint8_t>((k->flags & ~uint8_t(15 << 2)) | ((removed & 15) << 2));
    k->row.sense = rel[i].sense;
    if (int st = gc_aux_rule_append(lp, &kRemovedRelationOps, copy)) return st;
    *changed = 1;
  }
  return 0;
}

bool has_quadratic_parts(const Problem *lp) { return lp_has_qobj(lp) || qc_count(lp) > 0; }
}  // namespace

// The forward relation can require the row to hold, so it counts with the row's sense; the
// converse can require it to fail, so it counts with the sense turned. Forward 'L' on 2x - 3y <= 4
// gives x an up lock and y a down lock. An amount of -1 undoes an earlier 1 only with the same
// relation bits and sense.
void preind_count_row_locks(const SparseVecBuf *row, int32_t type, char sense, int64_t *up, int64_t *down,
                            int64_t amount) {
  int32_t le = 0, ge = 0;
  if (type & IND_REL_FORWARD) {
    if (sense == 'L' || sense == 'E') ++le;
    if (sense == 'G' || sense == 'E') ++ge;
  }
  if (type & IND_REL_CONVERSE) {
    if (sense == 'G' || sense == 'E') ++le;
    if (sense == 'L' || sense == 'E') ++ge;
  }
  for (int32_t k = 0; k < row->length; ++k) {
    const int32_t j = row->ind[k];
    const bool pos = row->val[k] > 0.0;
    (pos ? up : down)[j] += amount * le;
    (pos ? down : up)[j] += amount * ge;
  }
}

int preind_add_binary_link_row(Environment *env, Problem *lp, int32_t z, char sense, int32_t x, int32_t d,
                               int32_t n) {
  // The 'G' row states that x = n is at least as true as z = d, with constants moved to the right:
  // d = 1, n = 0 gives -z - x >= -1, and d = 0, n = 1 gives z + x >= 1.
  double cz = d == 1 ? -1.0 : 1.0, rhs = d == 1 ? -1.0 : 0.0;
  const double cx = n == 0 ? -1.0 : 1.0;
  if (n == 1) rhs += 1.0;
  int32_t ind[2] = {z, x};
  double val[2] = {cz, cx};
  int64_t nz = 2;
  // A column linked to itself gets one merged coefficient, so the row does not list an index
  // twice.
  if (z == x) {
    val[0] = cz + cx;
    nz = 1;
  }
  const int64_t beg = 0;
  return gc_add_rows(env, lp, 1, nz, &rhs, &sense, &beg, ind, val, nullptr);
}

int preind_reduce_indicators(Environment *env, Problem *lp, IndicatorRelation *rel, const int32_t *row_mask) {
  const int32_t count = gc_kind_count(gc_store_of(lp), GC_KIND_INDICATOR);
  const double tol = kParamEprhs.get(env), eps = kParamIndicatorComplementMargin.get(env),
               int_tol = kParamEpint.get(env);
  if (int st = lp_flush_pending(env, lp)) return st;
  // Read before the steps below add rows, because row_mask has entries only for the rows present
  // now.
  const int32_t masked_rows = lp->data->nrows;
  for (int32_t i = 0; i < count; ++i) {
    const IndicatorConstraint *c = stored(lp, i);
    rel[i] = IndicatorRelation{.type = gcind_type(c), .sense = c->row.sense};
  }
  for (int32_t i = 0; i < count; ++i)
    if (int st = activity_tests(env, lp, i, &rel[i], tol)) return st;
  for (int32_t i = 0; i < count; ++i)
    if (int st = fixed_and_links(env, lp, i, &rel[i], tol, eps, int_tol)) return st;
  if (int st = lp_flush_pending(env, lp)) return st;
  // A dual argument needs every lock of the model: the quadratic parts and
  // further kinds of general constraints are not counted, so with them
  // nothing is removed.
  const GcStore *s = gc_store_of(lp);
  if (has_quadratic_parts(lp) || (s && s->total != count)) return 0;
  const int32_t n = lp->data->ncols;
  Locks l;
  try {
    l.up.assign(static_cast<size_t>(n), 0);
    l.down.assign(static_cast<size_t>(n), 0);
    l.ind_up.assign(static_cast<size_t>(n), 0);
    l.ind_down.assign(static_cast<size_t>(n), 0);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  objective_and_side_locks(lp, &l);
  for (int32_t i = 0; i < count; ++i) {
    const IndicatorConstraint *c = stored(lp, i);
    const int32_t z = gcind_column(c);
    if (!rel[i].type || !rel[i].sense || z < 0) continue;
    // Counted with the narrowed type and sense, so that dual_pass later subtracts exactly what was
    // added here.
    preind_count_row_locks(&c->row, rel[i].type, rel[i].sense, l.up.data(), l.down.data(), 1);
    const bool compl_ = gcind_complemented(c);
    l.ind_up[z] += own_up(rel[i].type, compl_);
    l.ind_down[z] += own_down(rel[i].type, compl_);
  }
  // A pass that reports a change has cleared at least one type bit and nothing sets one again, so
  // the loop ends.
  int changed = 1;
  while (changed)
    if (int st = dual_pass(env, lp, rel, count, &l, row_mask, masked_rows, &changed)) return st;
  return 0;
}

int preind_presolve_indicators(Environment *env, Problem *lp, const int32_t *row_mask) {
  const GcStore *s = gc_store_of(lp);
  if (!s) return 0;
  const int32_t count = gc_kind_count(s, GC_KIND_INDICATOR);
  const int32_t reduce = kParamReduce.get(env);
  if (kParamPreind.get(env) == 1 && kParamIndicatorLevel.get(env) != 0 && (reduce == 2 || reduce == 3)) {
    std::vector<IndicatorRelation> rel;
    try {
      rel.resize(static_cast<size_t>(count));
    } catch (...) {
      return ZRVERR_NO_MEMORY;
    }
    if (int st = preind_reduce_indicators(env, lp, rel.data(), row_mask)) return st;
    return preind_linearize_indicators(env, lp, rel.data());
  }
  return preind_linearize_indicators(env, lp, nullptr);
}
