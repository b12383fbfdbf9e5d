// Relaxation columns and rows, counting binaries and the relaxation measure
// (see relax.h). Every relaxable item gets a non-negative column that
// absorbs its violation; no constraint is rewritten. Bounds are relaxed
// through a new row x_j + s >= l (x_j - s <= u) and the bound itself freed.
// The additions are made in three batches: the row columns, the bound rows
// with their columns, the group rows with their columns.
#include <cstring>

#include "analysis/relax.h"
#include "mip/ext/indicators.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "modeling/gc_store.h"
#include "qp/qpload.h"
#include "qp/qcstore.h"
#include "qp/qpqrychg.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "solution/quadqueries.h"
#include "solution/query.h"

namespace {

// The entry arrays of an empty quadratic objective.
const int32_t kNoIndex = 0;
const double kNoValue = 0.0;

constexpr int32_t kIndicatorType = 1;

// A null array means that nothing of its kind may be relaxed, and a preference of zero or less
// excludes the single item. Callers therefore form the weight 1 / pref only after this test, so
// they cannot divide by zero.
bool relaxes(const double *pref, int64_t k) { return pref && pref[k] > 0.0; }

// A problem without a type array has no semi-continuous columns, so a null ctype answers false.
bool semi_type(const Problem *lp, int32_t j) {
  const char *ct = lp->data->ctype;
  return ct && (ct[j] == 'S' || ct[j] == 'N');
}

// Without a type array each member of each group is a linear row.
char member_type(const ConstraintGroups *cg, int64_t k) { return cg->type ? char(cg->type[k]) : CONFLICT_ROW; }

// One planned column of batch A (a coefficient in an existing row).
struct RowCol {
  int32_t row;
  double coef;
};
// One planned bound row of batch B.
struct BoundRow {
  int32_t col;
  bool lower;
  bool semi;  // the lower bound of a semi-continuous or semi-integer column
  // Copied while planning, because emit_bound_rows frees the bound in the problem and
  // emit_semi_rows still needs the old value afterwards.
  double bound;
};

// One planned column of batch C: a term appended to a quadratic or an
// indicator constraint.
struct AppendCol {
  int32_t target;
  bool quadratic;
  double coef;
};

// The work list that the plan_ functions fill and the emit_ functions turn into columns. The
// arrays belong to relax_build; the kind, origin and weight arrays run parallel to their batch. An
// item's position fixes its column index: entry k of batch A becomes n + k, of batch B n + na + k,
// of batch C n + na + nb + k. So entries must not be reordered once planned.
struct Plan {
  int32_t na = 0, nb = 0, nc = 0;
  RowCol *a = nullptr;
  BoundRow *b = nullptr;
  AppendCol *c = nullptr;
  char *kind_a = nullptr, *kind_b = nullptr, *kind_c = nullptr;
  int32_t *orig_a = nullptr, *orig_b = nullptr, *orig_c = nullptr;
  double *w_a = nullptr, *w_b = nullptr, *w_c = nullptr;
};

// Appends without a bounds check: the arrays are sized from relax_size, so an item planned here
// must have been counted there too.
void add_append_col(Plan *p, int32_t target, bool quadratic, double d, char kind, int32_t origin, double w) {
  p->c[p->nc] = AppendCol{.target = target, .quadratic = quadratic, .coef = d};
  p->kind_c[p->nc] = kind;
  p->orig_c[p->nc] = origin;
  p->w_c[p->nc] = w;
  ++p->nc;
}

// The sense of quadratic constraint k ('L' or 'G'; 'L' when unreadable).
char qc_sense(Environment *env, Problem *lp, int32_t k) {
  // The entry arrays are null with capacity 0, so the query is made for the sense alone and its
  // status is dropped.
  int32_t lin = 0, lin_surplus = 0;
  int64_t quad = 0, quad_surplus = 0;
  double rhs = 0;
  char sense = 'L';
  (void)qc_get_constr(env, lp, &lin, &quad, &rhs, &sense, nullptr, nullptr, 0, &lin_surplus, nullptr, nullptr,
                      nullptr, 0, &quad_surplus, k);
  return sense;
}

// Columns for an indicator constraint's linear part, by its sense.
void plan_indicator(Plan *p, const Problem *lp, int32_t k, char kind_one, int32_t origin, double w) {
  const char s = char(gcind_sense(gc_store_of(lp), k));
  // An equality or range can be violated on both sides and gets two columns. These name the
  // constraint k itself by kind and origin, so kind_one and origin apply only to the one-sided
  // case below.
  if (s == 'E' || s == 'R') {
    add_append_col(p, k, false, 1.0, RELAX_ROW_UP, k, w);
    add_append_col(p, k, false, -1.0, RELAX_ROW_DOWN, k, w);
  } else {
    // The sign lets the column help the constraint: x >= 5 becomes x + s >= 5, and x <= 5 becomes
    // x - s <= 5. With x = 3 the first needs s = 2.
    add_append_col(p, k, false, s == 'G' ? 1.0 : -1.0, kind_one, origin, w);
  }
}

// Batch C: the new columns first, then one term each in its constraint.
int emit_append_cols(Environment *env, Problem *lp, const Plan *p, int32_t first_new) {
  if (p->nc == 0) return 0;
  MemArray<double> zero(p->nc), inf(p->nc);
  if (!zero.data || !inf.data) return ZRVERR_NO_MEMORY;
  for (int32_t k = 0; k < p->nc; ++k) zero.data[k] = 0.0, inf.data[k] = RELAX_INF;
  // The columns have to exist before a constraint can refer to them. They start with cost 0 and
  // range from 0 to RELAX_INF; first_new must equal the column count at this moment, so batches A
  // and B have to be in the problem already.
  int st = chg_new_cols(env, lp, p->nc, zero.data, zero.data, inf.data, nullptr, nullptr);
  for (int32_t k = 0; !st && k < p->nc; ++k) {
    const int32_t col = first_new + k;
    const AppendCol &c = p->c[k];
    st = c.quadratic ? qc_append_linear(env, lp, c.target, 1, &col, &c.coef)
                     : gcind_append_entries(env, lp, c.target, 1, &col, &c.coef);
  }
  return st;
}

void add_row_col(Plan *p, int32_t row, double d, char kind, int32_t origin, double w) {
  p->a[p->na] = RowCol{.row = row, .coef = d};
  p->kind_a[p->na] = kind;
  p->orig_a[p->na] = origin;
  p->w_a[p->na] = w;
  ++p->na;
}

// Adds the bound row unless the bound is infinite; false when nothing was
// added.
bool add_bound_row(Plan *p, const Problem *lp, int32_t j, bool lower, char kind, int32_t origin, double w) {
  const double bound = lower ? lp->data->lb[j] : lp->data->ub[j];
  // An infinite bound cannot be violated, so it needs neither row nor column. The false result
  // tells plan_groups that there is no new entry to refer to.
  if (lower ? bound <= -RELAX_INF : bound >= RELAX_INF) return false;
  // The semi treatment is limited to positive lower bounds: with a bound of 0 or less the value x
  // = 0 already satisfies x + s >= l at s = 0.
  p->b[p->nb] = BoundRow{.col = j, .lower = lower, .semi = lower && semi_type(lp, j) && bound > 0.0, .bound = bound};
  p->kind_b[p->nb] = kind;
  p->orig_b[p->nb] = origin;
  p->w_b[p->nb] = w;
  ++p->nb;
  return true;
}

// The rows' directions: +1 raises the activity's reach above the
// right-hand side, -1 below it.
void plan_row(Plan *p, const Problem *lp, int32_t i, char kind_one, int32_t origin, double w, bool group_both) {
  // For a range row the sign of the range value tells which end the right-hand side is. With rhs
  // 10, a range of 3 means 10 to 13, so the side at 10 is relaxed by +1; a range of -3 means 7 to
  // 10, so it is relaxed by -1. With group_both set, a range row gets both columns and the sign no
  // longer matters.
  const char s = lp->data->sense[i];
  const double r = lp->data->rngval ? lp->data->rngval[i] : 0.0;
  if (s == 'E' || (group_both && s == 'R')) {
    // Both directions stand for the row itself, also inside a group.
    add_row_col(p, i, 1.0, group_both ? RELAX_ROW_UP : kind_one, group_both ? i : origin, w);
    add_row_col(p, i, -1.0, group_both ? RELAX_ROW_DOWN : kind_one, group_both ? i : origin, w);
  } else if (s == 'G' || (s == 'R' && r >= 0.0)) {
    add_row_col(p, i, 1.0, kind_one, origin, w);
  } else {
    add_row_col(p, i, -1.0, kind_one, origin, w);
  }
}

// Batch A: one column per planned row column.
int emit_row_cols(Environment *env, Problem *lp, const Plan *p) {
  if (p->na == 0) return 0;
  MemArray<int64_t> beg(p->na);
  MemArray<int32_t> ind(p->na);
  MemArray<double> val(p->na), zero(p->na), inf(p->na);
  if (!beg.data || !ind.data || !val.data || !zero.data || !inf.data) return ZRVERR_NO_MEMORY;
  for (int32_t k = 0; k < p->na; ++k) {
    // One entry per column, so column k starts at entry k and the entry count equals the column
    // count. An equality row simply appears twice, once with +1 and once with -1.
    beg.data[k] = k;
    ind.data[k] = p->a[k].row;
    val.data[k] = p->a[k].coef;
    zero.data[k] = 0.0;
    inf.data[k] = RELAX_INF;
  }
  return chg_add_cols(env, lp, p->na, p->na, zero.data, beg.data, ind.data, val.data, zero.data, inf.data, nullptr);
}

// Batch B: x_j + s >= l or x_j - s <= u, the new column s first in the
// problem's column order; the bound is freed afterwards.
int emit_bound_rows(Environment *env, Problem *lp, const Plan *p, int32_t first_new) {
  if (p->nb == 0) return 0;
  const int32_t nb = p->nb;
  MemArray<int64_t> beg(nb);
  MemArray<int32_t> ind(2 * int64_t(nb)), cols(nb);
  MemArray<double> val(2 * int64_t(nb)), rhs(nb), free_bound(nb);
  MemArray<char> sense(nb), code(nb);
  if (!beg.data || !ind.data || !cols.data || !val.data || !rhs.data || !free_bound.data || !sense.data || !code.data)
    return ZRVERR_NO_MEMORY;
  for (int32_t k = 0; k < nb; ++k) {
    const BoundRow &b = p->b[k];
    // Two entries per row, x_j at 2k and its new column at 2k + 1.
    beg.data[k] = 2 * int64_t(k);
    ind.data[2 * k] = b.col;
    val.data[2 * k] = 1.0;
    // This column does not exist yet; the chg_add_rows call below creates nb columns along with
    // the rows. The index is right only if first_new is the column count just before that call.
    ind.data[2 * k + 1] = first_new + k;
    // A lower bound 2 becomes x + s >= 2, so x = 0 needs s = 2; an upper bound 7 becomes x - s <=
    // 7, so x = 9 needs s = 2.
    val.data[2 * k + 1] = b.lower ? 1.0 : -1.0;
    rhs.data[k] = b.bound;
    sense.data[k] = b.lower ? 'G' : 'L';
    cols.data[k] = b.col;
    code.data[k] = b.lower ? 'L' : 'U';
    // A semi-continuous column keeps its zero: its lower bound becomes 0.
    free_bound.data[k] = b.semi ? 0.0 : b.lower ? -RELAX_INF : RELAX_INF;
  }
  int st = chg_add_rows(env, lp, nb, nb, 2 * int64_t(nb), rhs.data, sense.data, beg.data, ind.data, val.data, nullptr,
                        nullptr);
  // The bounds are freed only once the rows that replace them are in place; if adding the rows
  // fails, the bounds stay as they were.
  if (!st) st = chg_bds(env, lp, nb, cols.data, code.data, free_bound.data);
  return st;
}

// Batch D, for each semi-continuous lower bound l of column x with bound
// column s: the row s - l y - z = 0 with a new binary y and a new column z,
// and the indicator y = 1 -> x = 0. Being off costs nothing (s = l y takes
// the whole bound), any other shortfall is z, the relaxation column.
// z_of[k] receives z for bound row k (-1 for the others).
int emit_semi_rows(Environment *env, Problem *lp, const Plan *p, int32_t first_bound, int32_t *z_of) {
  int32_t k = 0;
  for (int32_t q = 0; q < p->nb; ++q) {
    // Every entry is set before the early return below, because relax_build reads z_of for each
    // bound row even when no column is semi-continuous.
    z_of[q] = -1;
    if (p->b[q].semi) ++k;
  }
  if (k == 0) return 0;
  const int32_t first = query_get_numcols(lp);
  MemArray<int64_t> beg(k);
  MemArray<int32_t> ind(3 * int64_t(k)), ys(k);
  MemArray<double> val(3 * int64_t(k)), rhs(k);
  MemArray<char> sense(k), bin(k);
  if (!beg.data || !ind.data || !ys.data || !val.data || !rhs.data || !sense.data || !bin.data) return ZRVERR_NO_MEMORY;
  int32_t r = 0;
  for (int32_t q = 0; q < p->nb; ++q) {
    if (!p->b[q].semi) continue;
    // y and z are created as neighbours, y first. relax_build relies on this when it reaches y as
    // z - 1.
    const int32_t y = first + 2 * r, z = y + 1;
    beg.data[r] = 3 * int64_t(r);
    ind.data[3 * r] = first_bound + q, val.data[3 * r] = 1.0;
    // Example with l = 4, where the bound row is x + s >= 4. At x = 0, s = 4 and y = 1 give z = 4
    // - 4 = 0, so being off is free. At x = 1.5, y must be 0, and s = 2.5 gives z = 2.5, the true
    // shortfall.
    ind.data[3 * r + 1] = y, val.data[3 * r + 1] = -p->b[q].bound;
    ind.data[3 * r + 2] = z, val.data[3 * r + 2] = -1.0;
    rhs.data[r] = 0.0;
    sense.data[r] = 'E';
    ys.data[r] = y;
    bin.data[r] = 'B';
    z_of[q] = z;
    ++r;
  }
  int st = chg_add_rows(env, lp, 2 * k, k, 3 * int64_t(k), rhs.data, sense.data, beg.data, ind.data, val.data,
                        nullptr, nullptr);
  // The added columns come without a type, so the y columns are made binary here, before they
  // control an indicator.
  if (!st) st = mipdata_chg_ctype(env, lp, k, ys.data, bin.data);
  const double one = 1.0;
  r = 0;
  for (int32_t q = 0; !st && q < p->nb; ++q) {
    if (!p->b[q].semi) continue;
    const int32_t x = p->b[q].col;
    // The complement flag is 0, so the constraint x = 0 holds when y = 1. The counter r walks ys
    // in the same order in which the loop above filled it.
    st = gc_add_indicator_internal(env, lp, ys.data[r++], 0, 1, 0.0, 'E', &x, &one, kIndicatorType, nullptr);
  }
  return st;
}

// The items of the plain form, in the order rows, ranges, lower bounds,
// upper bounds.
int plan_items(const Problem *lp, const RelaxInput *in, Plan *p) {
  const int32_t m = lp->data->nrows, n = lp->data->ncols;
  for (int32_t i = 0; i < m; ++i)
    if (relaxes(in->rhs, i)) {
      const char s = lp->data->sense[i];
      const double w = 1.0 / in->rhs[i];
      if (s == 'E') {
        add_row_col(p, i, 1.0, RELAX_ROW_UP, i, w);
        add_row_col(p, i, -1.0, RELAX_ROW_DOWN, i, w);
      } else {
        // plan_row adds exactly one column here, as equalities were handled above and group_both
        // is false. The kind 0 is a placeholder that the next line replaces, using the sign of
        // that last entry.
        plan_row(p, lp, i, 0, i, w, false);
        p->kind_a[p->na - 1] = p->a[p->na - 1].coef > 0 ? RELAX_ROW_UP : RELAX_ROW_DOWN;
      }
    }
  for (int32_t i = 0; i < m; ++i)
    if (lp->data->sense[i] == 'R' && relaxes(in->rng, i)) {
      const double r = lp->data->rngval ? lp->data->rngval[i] : 0.0;
      // The range preference relaxes the end away from the right-hand side, hence the sign
      // opposite to plan_row. For 10 to 13 (rhs 10, range 3) this column has -1 and lets the
      // activity exceed 13. A row with both preferences gets both columns.
      add_row_col(p, i, r >= 0.0 ? -1.0 : 1.0, RELAX_RANGE, i, 1.0 / in->rng[i]);
    }
  for (int32_t j = 0; j < n; ++j)
    if (relaxes(in->lo, j)) add_bound_row(p, lp, j, true, RELAX_LOWER, j, 1.0 / in->lo[j]);
  for (int32_t j = 0; j < n; ++j)
    if (relaxes(in->up, j)) add_bound_row(p, lp, j, false, RELAX_UPPER, j, 1.0 / in->up[j]);
  return 0;
}

// Quadratic constraints go to batch C because the new column is a linear term appended to the
// constraint, which a column added with row entries cannot express.
void plan_quadratic(Environment *env, Problem *lp, const RelaxInput *in, Plan *p) {
  if (!in->qc) return;
  const int64_t q = gc_count_of_type(env, lp, gc_store_of(lp), CONFLICT_QC);
  for (int64_t k = 0; k < q; ++k)
    if (relaxes(in->qc, k))
      add_append_col(p, int32_t(k), true, qc_sense(env, lp, int32_t(k)) == 'G' ? 1.0 : -1.0, RELAX_QC, int32_t(k),
                     1.0 / in->qc[k]);
}

// A reference to a planned column: batch A (>= 0), batch B (-1 - k) or
// batch C (kRefC - k).
constexpr int32_t kRefC = -(1 << 30);
// References are used because the final column index depends on na and nb, which are unknown until
// planning ends; col_of in relax_build translates them. Entry 0 of batch A is 0, of batch B is -1,
// of batch C is kRefC. The ranges of B and C stay apart as long as batch B has fewer than 2^30 - 1
// entries.
inline int32_t ref_a(int32_t k) { return k; }
inline int32_t ref_b(int32_t k) { return -1 - k; }
inline int32_t ref_c(int32_t k) { return kRefC - k; }

// The groups, from the last to the first. refs receives for each relaxed
// group its planned columns (refbeg per group, in creation order).
void plan_groups(Environment *env, Problem *lp, const ConstraintGroups *cg, Plan *p, int64_t *refbeg,
                 int32_t *refs) {
  int64_t nref = 0;
  for (int64_t g = cg->g - 1; g >= 0; --g) {
    // Set for skipped groups too, since the start of group g - 1 serves as the end of group g. If
    // group 2 has two columns, group 1 is off and group 0 has three columns, refbeg is {2, 2, 0}
    // and nref ends at 5: group 2 owns 0 to 1, group 1 nothing, group 0 owns 2 to 4.
    refbeg[g] = nref;
    if (!(cg->pref[g] > 0.0)) continue;
    const int64_t b = cg->beg[g], e = groups_end(cg, g);
    // Counts members, not columns. A lone member keeps the kind and origin of its item, while
    // members of a larger group are marked RELAX_GROUP with the group's index. A lone equality row
    // still yields two columns.
    const bool many = e - b > 1;
    const int32_t origin = int32_t(g);
    for (int64_t k = b; k < e; ++k) {
      const int32_t idx = cg->ind[k];
      const char t = member_type(cg, k);
      if (t == CONFLICT_LOWER || t == CONFLICT_UPPER) {
        const bool lower = t == CONFLICT_LOWER;
        // Planned with weight 0, like the other group members: the cost sits on the group's column
        // and is set in relax_build once that column is known.
        if (add_bound_row(p, lp, idx, lower, many ? RELAX_GROUP : (lower ? RELAX_LOWER : RELAX_UPPER),
                          many ? origin : idx, 0.0))
          refs[nref++] = ref_b(p->nb - 1);
      } else if (t == CONFLICT_QC) {
        add_append_col(p, idx, true, qc_sense(env, lp, idx) == 'G' ? 1.0 : -1.0, many ? RELAX_GROUP : RELAX_QC,
                       many ? origin : idx, 0.0);
        refs[nref++] = ref_c(p->nc - 1);
      } else if (t == CONFLICT_IND) {
        const int32_t before = p->nc;
        plan_indicator(p, lp, idx, many ? RELAX_GROUP : RELAX_ROW_UP, many ? origin : idx, 0.0);
        // One member may have produced two columns, so the loop covers everything added since
        // before. A lone one-sided constraint was planned as RELAX_ROW_UP whatever its sense; a
        // negative coefficient shows that it is really the downward direction.
        for (int32_t q = before; q < p->nc; ++q) {
          if (!many && p->kind_c[q] == RELAX_ROW_UP && p->c[q].coef < 0) p->kind_c[q] = RELAX_ROW_DOWN;
          refs[nref++] = ref_c(q);
        }
      } else {
        const int32_t before = p->na;
        // Unlike the plain form, a group has no separate range preference, so group_both is set
        // and a range row is relaxed at both ends.
        plan_row(p, lp, idx, many ? RELAX_GROUP : RELAX_ROW_UP, many ? origin : idx, 0.0, true);
        for (int32_t q = before; q < p->na; ++q) {
          if (!many && p->kind_a[q] == RELAX_ROW_UP && p->a[q].coef < 0) p->kind_a[q] = RELAX_ROW_DOWN;
          refs[nref++] = ref_a(q);
        }
      }
    }
  }
  // refbeg holds the starts in walk order; the end of group g is the start
  // of the group walked after it (g - 1), or nref for group 0.
  (void)nref;
}

// Modes 2 and 3: the type becomes a MIP; 1022 for the fixed and node types.
int make_counting_type(Environment *env, Problem *lp) {
  // The quadratic part of the type is kept, so only the integer side is added; types that already
  // allow integers pass unchanged.
  switch (lp->probtype) {
    case PROBTYPE_LP:
      return qp_change_problem_type(env, lp, PROBTYPE_MILP);
    case PROBTYPE_QP:
      return qp_change_problem_type(env, lp, PROBTYPE_MIQP);
    case PROBTYPE_QCP:
      return qp_change_problem_type(env, lp, PROBTYPE_MIQCP);
    case PROBTYPE_MILP:
    case PROBTYPE_MIQP:
    case PROBTYPE_MIQCP:
      return 0;
    default:
      return RELAX_ERR_PROBLEM_TYPE;
  }
}

// The counting binaries: b = 0 forces s <= 0; b takes the weight of s.
int add_counting(Environment *env, Problem *lp, RelaxationMap *map, const int32_t *counted, int32_t k) {
  // Leaves before the type change, so a problem with nothing to count does not become a MIP.
  if (k == 0) return 0;
  int st = make_counting_type(env, lp);
  if (st) return st;
  MemArray<double> zero(k), one(k);
  MemArray<char> type(k);
  if (!zero.data || !one.data || !type.data) return ZRVERR_NO_MEMORY;
  for (int32_t q = 0; q < k; ++q) zero.data[q] = 0.0, one.data[q] = 1.0, type.data[q] = 'B';
  const int32_t first = query_get_numcols(lp);
  if ((st = chg_new_cols(env, lp, k, zero.data, zero.data, one.data, type.data, nullptr))) return st;
  const double coef = 1.0;
  for (int32_t q = 0; q < k && !st; ++q) {
    const int32_t s = counted[q], b = first + q;
    // The complement flag is 1, so the constraint s <= 0 holds when b = 0. Since s is also
    // non-negative, it can be positive only if b = 1 is paid for.
    st = gc_add_indicator_internal(env, lp, b, 1, 1, 0.0, 'L', &s, &coef, kIndicatorType, nullptr);
    map->kind[b] = RELAX_COUNT;
    // For a counting binary the origin is the relaxation column it switches, not a row or column
    // of the model; the item is found by following the origin once more.
    map->origin[b] = s;
    map->weight[b] = map->weight[s];
    // The weight moves rather than being copied, so the size of a violation no longer matters:
    // with weight 0.25, s = 7 costs 0.25 and not 1.75.
    map->weight[s] = 0.0;
  }
  map->ncols = first + k;
  return st;
}

// Replaces the objective by the measure of the mode.
int set_measure(Environment *env, Problem *lp, const RelaxationMap *map, int mode) {
  const int32_t nc = query_get_numcols(lp);
  MemArray<int32_t> idx(nc);
  MemArray<double> val(nc);
  if (!idx.data || !val.data) return ZRVERR_NO_MEMORY;
  const bool squares = relax_mode_pair(mode) == relax_mode_pair(RELAX_MODE_SQUARES);
  for (int32_t j = 0; j < nc; ++j) {
    idx.data[j] = j;
    // The problem's own columns have weight 0 from relax_map_create, so this also wipes the
    // original linear objective. In the squares modes the linear part is zero throughout and the
    // weights follow as quadratic terms.
    val.data[j] = squares || j >= map->ncols ? 0.0 : map->weight[j];
  }
  int st = 0;
  const int32_t t = lp->probtype;
  if (squares) {
    // A quadratic measure needs a type that admits a quadratic objective; the integer side of the
    // type is kept.
    if (t == PROBTYPE_LP) st = qp_change_problem_type(env, lp, PROBTYPE_QP);
    else if (t == PROBTYPE_MILP) st = qp_change_problem_type(env, lp, PROBTYPE_MIQP);
    else if (t != PROBTYPE_QP && t != PROBTYPE_MIQP && t != PROBTYPE_QCP && t != PROBTYPE_MIQCP)
      st = RELAX_ERR_PROBLEM_TYPE;
  } else if (t == PROBTYPE_QP) {
    // Dropping to the linear type disposes of the problem's own quadratic objective, which must
    // not mix with the measure.
    st = qp_change_problem_type(env, lp, PROBTYPE_LP);
  } else if (t == PROBTYPE_MIQP) {
    st = qp_change_problem_type(env, lp, PROBTYPE_MILP);
  } else if ((t == PROBTYPE_QCP || t == PROBTYPE_MIQCP) && lp_has_qobj(lp)) {
    // These types must stay because of the quadratic constraints, so the quadratic objective is
    // replaced by an empty one: starts and counts of 0 for each column.
    MemArray<int64_t> qb(nc);
    MemArray<int32_t> qc(nc);
    if (!qb.data || !qc.data) return ZRVERR_NO_MEMORY;
    std::memset(qb.data, 0, sizeof(int64_t) * uint64_t(nc));
    std::memset(qc.data, 0, sizeof(int32_t) * uint64_t(nc));
    st = qp_copy_quad(env, lp, qb.data, qc.data, &kNoIndex, &kNoValue);
  }
  if (!st) st = chg_obj(env, lp, nc, idx.data, val.data);
  // The measure is a penalty and has to be minimized, also when the problem itself maximizes.
  // Sense and offset are both overwritten, so the objective value is the measure alone.
  if (!st) st = chg_objsen(env, lp, 1);
  if (!st) st = chg_set_objoffset(env, lp, 0.0);
  if (!st && squares) {
    // The buffer is reused for the diagonal of the quadratic objective, which works because
    // chg_obj has already been given the zeros.
    for (int32_t j = 0; j < nc; ++j) val.data[j] = j < map->ncols ? map->weight[j] : 0.0;
    st = qp_copy_qpsep(env, lp, val.data);
  }
  return st;
}

}  // namespace

// Computes capacities, not exact sizes: nc and nr include the existing columns and rows. It has to
// count at least as much as the plan_ functions add, since those write without checking; a new
// kind of relaxation column must be added in both places.
int relax_size(Environment *env, Problem *lp, const RelaxInput *in, int64_t *nc, int64_t *nr, double *max_weight) {
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  int64_t c = 0, r = m;
  double w = 0.0;
  // Tracks the largest weight, which comes from the smallest preference: preferences 4 and 0.5
  // give 2.
  auto note = [&](double p) {
    if (p > 0.0 && 1.0 / p > w) w = 1.0 / p;
  };
  if (!in->groups) {
    for (int32_t i = 0; i < m; ++i) {
      if (relaxes(in->rhs, i)) c += d->sense[i] == 'E' ? 2 : 1, note(in->rhs[i]);
      if (d->sense[i] == 'R' && relaxes(in->rng, i)) ++c, note(in->rng[i]);
    }
    for (int32_t j = 0; j < n; ++j) {
      if (relaxes(in->lo, j) && d->lb[j] > -RELAX_INF) {
        ++c, ++r, note(in->lo[j]);
        // The additional row of emit_semi_rows with its two columns y and z.
        if (semi_type(lp, j) && d->lb[j] > 0.0) c += 2, ++r;
      }
      if (relaxes(in->up, j) && d->ub[j] < RELAX_INF) ++c, ++r, note(in->up[j]);
    }
    if (in->qc) {
      const int64_t q = gc_count_of_type(env, lp, gc_store_of(lp), CONFLICT_QC);
      for (int64_t k = 0; k < q; ++k)
        if (relaxes(in->qc, k)) ++c, note(in->qc[k]);
    }
  } else {
    const ConstraintGroups *cg = in->groups;
    // The member types are checked up front because plan_groups treats a type it does not
    // recognize as a linear row.
    for (int64_t k = 0; k < cg->m; ++k) {
      const char t = member_type(cg, k);
      if (t != CONFLICT_LOWER && t != CONFLICT_UPPER && t != CONFLICT_ROW && t != CONFLICT_QC && t != CONFLICT_IND)
        return ZRVERR_CONSTRAINT_TYPE;
    }
    for (int64_t g = 0; g < cg->g; ++g) {
      const int64_t b = cg->beg[g], e = groups_end(cg, g);
      // Reserves a sum row and a group column for each non-empty group, though relax_build adds
      // them only where a group has more than one column. Members of groups that are off and
      // infinite bounds are counted as well, which merely reserves more.
      if (e > b) ++c, ++r;
      const bool on = cg->pref[g] > 0.0;
      if (on) note(cg->pref[g]);
      for (int64_t k = b; k < e; ++k) {
        const char t = member_type(cg, k);
        const int32_t idx = cg->ind[k];
        if (t == CONFLICT_QC) {
          ++c;
        } else if (t == CONFLICT_IND) {
          const char s = char(gcind_sense(gc_store_of(lp), idx));
          c += s == 'E' || s == 'R' ? 2 : 1;
        } else if (t == CONFLICT_LOWER) {
          ++c, ++r;
          if (semi_type(lp, idx) && d->lb[idx] > 0.0) c += 2, ++r;
        } else if (t == CONFLICT_UPPER) {
          ++c, ++r;
        } else {
          c += d->sense[idx] == 'E' || d->sense[idx] == 'R' ? 2 : 1;
        }
      }
    }
  }
  if (relax_mode_pair(in->mode) == relax_mode_pair(RELAX_MODE_COUNT)) {
    // Room for one binary per relaxation column. The row count then grows by the doubled figure: 3
    // columns become 6, and r rises by 6.
    c *= 2;
    r += c;
  }
  *nc = c + n;
  *nr = r;
  *max_weight = w;
  return 0;
}

int relax_map_create(Problem *lp, int64_t nc, const RelaxInput *in, RelaxationMap *map) {
  // Cleared first, so a map whose creation failed can still be handed to relax_map_free.
  std::memset(map, 0, sizeof *map);
  if (nc > INT32_MAX) return ZRVERR_NO_MEMORY;
  map->n = lp->data->ncols;
  map->m = lp->data->nrows;
  map->ncols = map->n;
  map->cap = int32_t(nc);
  const int64_t groups = in->groups ? in->groups->g : 0;
  // One block: weights, origins, group columns, kinds.
  auto round16 = [](uint64_t b) { return (b + 15) & ~uint64_t(15); };
  // Each part is rounded up to 16 bytes so that the next one starts aligned. With nc = 5 the
  // weights take 48 bytes and the origins 24, rounded to 32. The kinds are single bytes and come
  // last.
  const uint64_t wbytes = round16((uint64_t(nc) + 1) * sizeof(double));
  const uint64_t obytes = round16((uint64_t(nc) + 1) * sizeof(int32_t));
  const uint64_t gbytes = round16((uint64_t(groups) + 1) * sizeof(int32_t));
  auto *block = static_cast<unsigned char *>(mem_alloc(wbytes + obytes + gbytes + uint64_t(nc) + 1));
  if (!block) return ZRVERR_NO_MEMORY;
  map->weight = reinterpret_cast<double *>(block);
  map->origin = reinterpret_cast<int32_t *>(block + wbytes);
  map->group_col = reinterpret_cast<int32_t *>(block + wbytes + obytes);
  map->kind = reinterpret_cast<char *>(block + wbytes + obytes + gbytes);
  // Marks the full capacity as the problem's own columns with weight 0; relax_build overwrites the
  // entries of the columns it adds.
  for (int32_t j = 0; j < map->cap; ++j) {
    map->kind[j] = RELAX_OWN;
    map->origin[j] = j;
    map->weight[j] = 0.0;
  }
  // -1 means that the group has no relaxation column, either because it is off or because nothing
  // in it could be relaxed.
  for (int64_t g = 0; g < groups; ++g) map->group_col[g] = -1;
  return 0;
}

void relax_map_free(RelaxationMap *map) {
  // weight is the start of the one block, so freeing it releases the other three arrays; they are
  // only cleared.
  mem_free(&map->weight);
  map->origin = nullptr;
  map->kind = nullptr;
  map->group_col = nullptr;
}

// Expects a map made by relax_map_create for this problem, with the capacity from relax_size, and
// the problem still at map->n columns. On failure it returns with whatever was already added still
// in the problem, so the caller needs a way back, such as a ProblemSnapshot.
int relax_build(Environment *env, Problem *lp, const RelaxInput *in, RelaxationMap *map) {
  const int32_t n = map->n;
  // How many columns may be added, plus one. Each batch gets the full room because their split is
  // not known in advance.
  const int64_t room = map->cap - n + 1;
  Plan p;
  MemArray<RowCol> a(room);
  MemArray<BoundRow> b(room);
  MemArray<char> ka(room), kb(room);
  MemArray<int32_t> oa(room), ob(room);
  MemArray<double> wa(room), wb(room);
  MemArray<AppendCol> c(room);
  MemArray<char> kc(room);
  MemArray<int32_t> oc(room);
  MemArray<double> wc(room);
  if (!a.data || !b.data || !ka.data || !kb.data || !oa.data || !ob.data || !wa.data || !wb.data || !c.data ||
      !kc.data || !oc.data || !wc.data)
    return ZRVERR_NO_MEMORY;
  p.a = a.data, p.b = b.data, p.kind_a = ka.data, p.kind_b = kb.data;
  p.orig_a = oa.data, p.orig_b = ob.data, p.w_a = wa.data, p.w_b = wb.data;
  p.c = c.data, p.kind_c = kc.data, p.orig_c = oc.data, p.w_c = wc.data;
  const ConstraintGroups *cg = in->groups;
  const int64_t groups = cg ? cg->g : 0;
  MemArray<int64_t> refbeg(groups + 1);
  MemArray<int32_t> refs(room);
  if (!refbeg.data || !refs.data) return ZRVERR_NO_MEMORY;
  if (cg) {
    plan_groups(env, lp, cg, &p, refbeg.data, refs.data);
  } else {
    plan_items(lp, in, &p);
    plan_quadratic(env, lp, in, &p);
  }
  const int64_t nref = int64_t(p.na) + p.nb + p.nc;
  // The order is fixed: each call assumes that the earlier batches already occupy the columns
  // before its own first index. The semi rows come last because they refer to the bound columns.
  int st = emit_row_cols(env, lp, &p);
  if (!st) st = emit_bound_rows(env, lp, &p, n + p.na);
  if (!st) st = emit_append_cols(env, lp, &p, n + p.na + p.nb);
  MemArray<int32_t> z_of(p.nb);
  if (!st && !z_of.data) st = ZRVERR_NO_MEMORY;
  if (!st) st = emit_semi_rows(env, lp, &p, n + p.na, z_of.data);
  if (st) return st;
  auto col_of = [&](int32_t ref) {
    if (ref >= 0) return n + ref;
    if (ref > kRefC) {
      const int32_t k = -1 - ref;
      // For a semi-continuous lower bound the violation is z; s would charge the column for being
      // off.
      return z_of.data[k] >= 0 ? z_of.data[k] : n + p.na + k;
    }
    return n + p.na + p.nb + (kRefC - ref);
  };
  for (int32_t k = 0; k < p.na; ++k) {
    map->kind[n + k] = p.kind_a[k];
    map->origin[n + k] = p.orig_a[k];
    map->weight[n + k] = p.w_a[k];
  }
  for (int32_t k = 0; k < p.nb; ++k) {
    map->kind[n + p.na + k] = p.kind_b[k];
    map->origin[n + p.na + k] = p.orig_b[k];
    map->weight[n + p.na + k] = p.w_b[k];
  }
  for (int32_t k = 0; k < p.nc; ++k) {
    map->kind[n + p.na + p.nb + k] = p.kind_c[k];
    map->origin[n + p.na + p.nb + k] = p.orig_c[k];
    map->weight[n + p.na + p.nb + k] = p.w_c[k];
  }
  map->ncols = n + p.na + p.nb + p.nc;
  for (int32_t k = 0; k < p.nb; ++k) {
    const int32_t z = z_of.data[k];
    if (z < 0) continue;
    // z stands for the bound; s and y are auxiliary.
    const int32_t s_col = n + p.na + k;
    map->kind[z] = map->kind[s_col];
    map->origin[z] = map->origin[s_col];
    map->weight[z] = map->weight[s_col];
    // RELAX_GROUP with weight 0 keeps s and y out of the measure; their origin is the column whose
    // bound is relaxed.
    map->kind[s_col] = map->kind[z - 1] = RELAX_GROUP;
    map->origin[s_col] = map->origin[z - 1] = p.b[k].col;
    map->weight[s_col] = map->weight[z - 1] = 0.0;
    if (z + 1 > map->ncols) map->ncols = z + 1;
  }
  if (cg) {
    // Group rows: the sum of the group's columns minus the group column is
    // 0, for groups with more than one column.
    int32_t rows = 0;
    int64_t nz = 0;
    for (int64_t g = 0; g < groups; ++g) {
      // The groups were walked backwards, so the end of group g is the start of group g - 1. An
      // empty or switched-off group yields a count of 0.
      const int64_t e = g > 0 ? refbeg.data[g - 1] : nref;
      const int64_t cnt = cg->pref[g] > 0.0 ? e - refbeg.data[g] : 0;
      if (cnt > 1) ++rows, nz += cnt + 1;
    }
    MemArray<int64_t> beg(rows);
    MemArray<int32_t> ind(nz);
    MemArray<double> val(nz), rhs(rows);
    MemArray<char> sense(rows);
    if (!beg.data || !ind.data || !val.data || !rhs.data || !sense.data) return ZRVERR_NO_MEMORY;
    int32_t r = 0;
    int64_t q = 0;
    // Taken after the z columns were included in map->ncols, so the group columns follow them.
    const int32_t first_new = map->ncols;
    for (int64_t g = 0; g < groups; ++g) {
      if (!(cg->pref[g] > 0.0)) continue;
      const int64_t s = refbeg.data[g], e = g > 0 ? refbeg.data[g - 1] : nref;
      // A single column serves as the group's column itself and needs no sum row. Groups without a
      // column keep -1.
      if (e - s == 1) map->group_col[g] = col_of(refs.data[s]);
      if (e - s <= 1) continue;
      beg.data[r] = q;
      for (int64_t k = s; k < e; ++k) ind.data[q] = col_of(refs.data[k]), val.data[q++] = 1.0;
      // A group with columns s1 and s2 gets s1 + s2 - t = 0, so t is the group's total violation
      // and the one column that carries its weight.
      ind.data[q] = first_new + r, val.data[q++] = -1.0;
      rhs.data[r] = 0.0;
      sense.data[r] = 'E';
      map->group_col[g] = first_new + r;
      map->kind[first_new + r] = RELAX_GROUP;
      map->origin[first_new + r] = int32_t(g);
      ++r;
    }
    if (rows > 0 &&
        (st = chg_add_rows(env, lp, rows, rows, nz, rhs.data, sense.data, beg.data, ind.data, val.data, nullptr,
                           nullptr)))
      return st;
    map->ncols = first_new + rows;
    for (int64_t g = 0; g < groups; ++g)
      if (map->group_col[g] >= 0) map->weight[map->group_col[g]] = 1.0 / cg->pref[g];
  }
  if (relax_mode_pair(in->mode) == relax_mode_pair(RELAX_MODE_COUNT)) {
    MemArray<int32_t> counted(map->ncols - n + 1);
    if (!counted.data) return ZRVERR_NO_MEMORY;
    int32_t k = 0;
    if (cg) {
      // One binary per group: a group counts once however many of its members are violated.
      for (int64_t g = 0; g < groups; ++g)
        if (map->group_col[g] >= 0) counted.data[k++] = map->group_col[g];
    } else {
      // Takes in the auxiliary s and y of semi-continuous bounds as well; their weight is 0, so
      // their binaries cost nothing.
      for (int32_t j = n; j < map->ncols; ++j) counted.data[k++] = j;
    }
    if ((st = add_counting(env, lp, map, counted.data, k))) return st;
    if (cg)
      for (int64_t g = 0, q = 0; g < groups; ++g)
        if (map->group_col[g] >= 0) map->group_col[g] = map->ncols - k + int32_t(q++);
  }
  // Comes last, since it reads the final weights after they have moved to group columns or
  // binaries.
  return set_measure(env, lp, map, in->mode);
}
