// Robust counterpart construction (see robustcp.h).
//
// A protected row r of sense 'L' becomes
//   a x + G_r z_r + sum q <= b,   z_r + q >= |v| x+  (or |v| (-x-))
// with one protection column q >= 0 per uncertain datum and the budget G_r;
// a 'G' row the same with the signs turned. The objective of a minimisation
// gets G_0 z_0 + sum q the same way. The right-hand side counts as one more
// uncertain datum of its row.
#include "analysis/robustcp.h"

#include "model/edit.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "solution/query.h"

namespace {

constexpr double kInf = 1e20;

struct Builder {
  Environment *env;
  Problem *lp;
  int32_t n, m;
  int objsen;
  int32_t *split;

  int32_t ncols() const { return query_get_numcols(lp); }

  // A protection column of the objective (coefficient obj) or of row r
  // (entry coef), then its row z + q + part_coef * part >= rhs.
  int protect(int32_t z, int32_t part, double part_coef, double obj, int32_t r, double coef, double rhs) {
    const int32_t q = ncols();
    const double lo = 0.0, up = kInf;
    int st;
    if (r < 0) {
      st = chg_new_cols(env, lp, 1, &obj, &lo, &up, nullptr, nullptr);
    } else {
      const double zero = 0.0;
      const int64_t beg = 0;
      st = chg_add_cols(env, lp, 1, 1, &zero, &beg, &r, &coef, &lo, &up, nullptr);
    }
    if (st) return st;
    const int32_t ind[3] = {z, q, part};
    const double val[3] = {1.0, 1.0, part_coef};
    const int64_t beg = 0;
    const char g = 'G';
    return chg_add_rows(env, lp, 0, 1, part >= 0 ? 3 : 2, &rhs, &g, &beg, ind, val, nullptr, nullptr);
  }

  // The protection of deviation d of column j on its positive part (or its
  // negative part): nothing where the bounds rule that part out.
  int term(int32_t j, double d, bool positive, int32_t z, double obj, int32_t r, double coef) {
    int32_t part = -1;
    if (int st = robust_sign_parts(env, lp, j, positive ? &part : nullptr, positive ? nullptr : &part, split))
      return st;
    if (part < 0) return 0;
    const double a = d < 0 ? -d : d;
    return protect(z, part, positive ? -a : a, obj, r, coef, 0.0);
  }

  // An objective deviation d of column j; upper tells the problem.
  int objective_term(int32_t j, double d, bool upper) {
    // Minimisation: an upward deviation hurts where x > 0, a downward one
    // where x < 0; maximisation the other way round.
    return term(j, d, upper == (objsen > 0), n, objsen > 0 ? 1.0 : -1.0, -1, 0.0);
  }

  // A matrix deviation v of column j in row r.
  int row_term(int32_t j, int32_t r, double v, bool upper, char sense) {
    if (sense == 'E') {
      // No protection can absorb it: the column must be 0.
      double lb = 0, ub = 0;
      int st = query_get_lb(env, lp, &lb, j, j);
      if (!st) st = query_get_ub(env, lp, &ub, j, j);
      const double zero = 0.0;
      const char kl = 'L', ku = 'U';
      if (!st && lb < 0) st = chg_bds(env, lp, 1, &j, &kl, &zero);
      if (!st && ub > 0) st = chg_bds(env, lp, 1, &j, &ku, &zero);
      return st;
    }
    if (sense != 'L' && sense != 'G') return 0;
    // Upward deviations hurt an 'L' row where x > 0, downward ones where
    // x < 0; a 'G' row the other way round.
    return term(j, v, upper == (sense == 'L'), n + 1 + r, 0.0, r, sense == 'L' ? 1.0 : -1.0);
  }
};

}  // namespace

int robust_sign_parts(Environment *env, Problem *lp, int32_t j, int32_t *positive, int32_t *negative,
                      int32_t *split) {
  if (positive) *positive = -1;
  if (negative) *negative = -1;
  double lb = 0, ub = 0;
  int st = query_get_lb(env, lp, &lb, j, j);
  if (!st) st = query_get_ub(env, lp, &ub, j, j);
  if (st) return st;
  if (lb >= 0) {
    if (positive) *positive = j;
    return 0;
  }
  if (ub <= 0) {
    if (negative) *negative = j;
    return 0;
  }
  if (split[j] < 0) {
    // x_j = x_c + x_(c+1) with x_c >= 0 >= x_(c+1).
    const int32_t c = query_get_numcols(lp);
    const double obj[2] = {0, 0}, lo[2] = {0, -kInf}, up[2] = {kInf, 0};
    if ((st = chg_new_cols(env, lp, 2, obj, lo, up, nullptr, nullptr))) return st;
    const int32_t ind[3] = {j, c, c + 1};
    const double val[3] = {1, -1, -1}, zero = 0;
    const int64_t beg = 0;
    const char e = 'E';
    if ((st = chg_add_rows(env, lp, 0, 1, 3, &zero, &e, &beg, ind, val, nullptr, nullptr))) return st;
    split[j] = c;
  }
  if (positive) *positive = split[j];
  if (negative) *negative = split[j] + 1;
  return 0;
}

int robust_build_counterpart(Environment *env, Problem *lp, Problem *dev_lower, Problem *dev_upper,
                             const double *budgets, double obj_budget) {
  const int32_t n = query_get_numcols(lp), m = query_get_numrows(lp);
  MemArray<int32_t> split(n), ind(m + 1);
  MemArray<char> sense(m);
  MemArray<double> val(m + 1), rhs(m);
  if (!split.data || !ind.data || !sense.data || !val.data || !rhs.data) return ZRVERR_NO_MEMORY;
  for (int32_t j = 0; j < n; ++j) split.data[j] = -1;
  int st = m > 0 ? query_get_sense(env, lp, sense.data, 0, m - 1) : 0;
  if (st) return st;
  Builder b{env, lp, n, m, lp->data->objsense < 0 ? -1 : 1, split.data};
  // z_0, then one budget column per row. Only an 'L' or 'G' row with a
  // budget above 0 takes its z: anywhere else z would be a free slack that
  // relaxes the row.
  {
    const double obj = b.objsen * obj_budget, lo = 0.0, up = kInf;
    if ((st = chg_new_cols(env, lp, 1, &obj, &lo, &up, nullptr, nullptr))) return st;
  }
  if (m > 0) {
    MemArray<int64_t> beg(m);
    MemArray<int32_t> rows(m);
    MemArray<double> coef(m), zero(m), lo(m), up(m);
    if (!beg.data || !rows.data || !coef.data || !zero.data || !lo.data || !up.data) return ZRVERR_NO_MEMORY;
    int64_t nz = 0;
    for (int32_t i = 0; i < m; ++i) {
      beg.data[i] = nz;
      zero.data[i] = lo.data[i] = 0.0;
      up.data[i] = kInf;
      if (budgets[i] > 0 && (sense.data[i] == 'L' || sense.data[i] == 'G')) {
        rows.data[nz] = i;
        coef.data[nz++] = sense.data[i] == 'G' ? -budgets[i] : budgets[i];
      }
    }
    if ((st = chg_add_cols(env, lp, m, nz, zero.data, beg.data, rows.data, coef.data, lo.data, up.data, nullptr)))
      return st;
  }
  // The uncertain objective coefficients and matrix entries, column by
  // column: the upper problem's first.
  const int32_t nu = query_get_numcols(dev_upper), nl = query_get_numcols(dev_lower);
  for (int32_t j = 0; j < n; ++j) {
    for (int pass = 0; pass < 2; ++pass) {
      const bool upper = pass == 0;
      Problem *dev = upper ? dev_upper : dev_lower;
      if (j >= (upper ? nu : nl)) continue;
      double d = 0.0;
      if ((st = query_get_obj(env, dev, &d, j, j))) return st;
      if (obj_budget > 0 && d != 0.0 && (st = b.objective_term(j, d, upper))) return st;
      int64_t cnt = 0, cbeg = 0, surplus = 0;
      if ((st = query_get_cols(env, dev, &cnt, &cbeg, ind.data, val.data, m + 1, &surplus, j, j))) return st;
      for (int64_t q = 0; q < cnt; ++q) {
        const int32_t r = ind.data[q];
        if (r < 0 || r >= m || !(budgets[r] > 0) || val.data[q] == 0.0) continue;
        if ((st = b.row_term(j, r, val.data[q], upper, sense.data[r]))) return st;
      }
    }
  }
  // Uncertain right-hand sides.
  for (int pass = 0; pass < 2; ++pass) {
    const bool upper = pass == 1;
    Problem *dev = upper ? dev_upper : dev_lower;
    const int32_t k = query_get_numrows(dev) < m ? query_get_numrows(dev) : m;
    if (k > 0 && (st = query_get_rhs(env, dev, rhs.data, 0, k - 1))) return st;
    for (int32_t i = 0; i < k; ++i) {
      const double delta = rhs.data[i];
      if (!(budgets[i] > 0) || delta == 0.0) continue;
      if (sense.data[i] == 'E') {
        lp->solstat = 3;
        return 0;
      }
      // A lower right-hand side hurts an 'L' row, a higher one a 'G' row.
      if (sense.data[i] != (upper ? 'G' : 'L')) continue;
      if ((st = b.protect(n + 1 + i, -1, 0.0, 0.0, i, upper ? -1.0 : 1.0, delta < 0 ? -delta : delta))) return st;
    }
  }
  return 0;
}
