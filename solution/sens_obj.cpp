// Objective ranging (solution/sens.h): a nonbasic column's interval is one
// reduced cost; a basic column's is a ratio test along its row of the
// tableau B^-1 [A | slacks] against the reduced costs of the nonbasic
// variables that can move. The two workers differ only in how they get the
// tableau entries: a row of B^-1 per basic column, or a column of the
// tableau per nonbasic variable.
#include <algorithm>
#include <cmath>

#include "runtime/errors.h"
#include "simplex/common/records.h"
#include "solution/sens.h"
#include "solution/sens_basis.h"
#include "solution/soln.h"
#include "solution/solnutil.h"

namespace {

// What both workers read: the basis, the duals and structural reduced costs
// in the caller's units, the objective sense and the position of each basic
// variable.
struct ObjRanging {
  SensBasis b;
  double sense = 1;
  bool relaxed = false;
  double *pi = nullptr;
  double *dj = nullptr;
  int32_t *position = nullptr;  // by internal variable, -1 when nonbasic
  int32_t vars = 0;
};

void obj_close(ObjRanging *o) {
  sens_basis_close(&o->b);
  mem_free(&o->pi);
  mem_free(&o->dj);
  mem_free(&o->position);
}

// The common start of both workers: 0, 1001, or the negated (already
// printed) failure of the solution query.
int obj_open(Environment *env, Problem *lp, ObjRanging *o) {
  const LpData *d = lp->data;
  o->vars = std::max(std::max(d->ncols_slack, d->ref_cols), d->ncols_total) + d->nrows;
  o->pi = static_cast<double *>(mem_alloc(uint64_t(std::max(1, d->nrows)) * sizeof(double)));
  o->dj = static_cast<double *>(mem_alloc(uint64_t(std::max(1, d->ncols)) * sizeof(double)));
  o->position = static_cast<int32_t *>(mem_alloc(uint64_t(std::max(1, o->vars)) * sizeof(int32_t)));
  if (!o->pi || !o->dj || !o->position || sens_basis_open(env, lp, &o->b, false)) {
    obj_close(o);
    return ZRVERR_NO_MEMORY;
  }
  if (int st = soln_solution(env, lp, nullptr, nullptr, nullptr, o->pi, nullptr, o->dj)) {
    obj_close(o);
    return sens_printed(env, st);
  }
  o->sense = d->objsense < 0 ? -1.0 : 1.0;
  o->relaxed = lp->solstat == 2;
  std::fill(o->position, o->position + o->vars, -1);
  for (int32_t p = 0; p < o->b.m; p++)
    if (o->b.head[p] >= 0 && o->b.head[p] < o->vars) o->position[o->b.head[p]] = p;
  return 0;
}

// A nonbasic variable k whose reduced cost limits the basic columns' costs:
// structural and range columns that are not fixed, and the slacks of the
// 'L' and 'G' rows.
bool can_move(const ObjRanging *o, int32_t k) {
  const SensBasis &b = o->b;
  if (b.status[k] == SPLX_BASIC) return false;
  if (k < b.ntot) return std::fabs(b.d->ub[k] - b.d->lb[k]) >= SENS_ZERO;
  return k < b.nslack;
}

// One ratio of a basic column's test: the tableau entry alpha at nonbasic k
// narrows (Lo, Up).
void obj_ratio(const ObjRanging *o, int32_t k, double alpha, double *Lo, double *Up) {
  if (std::fabs(alpha) < SENS_ZERO) return;
  const SensBasis &b = o->b;
  const LpData *d = b.d;
  double r;
  if (k < b.n) {
    r = o->dj[k] * o->sense / (alpha * sens_col_factor(&b, k));
  } else if (k < b.ntot) {
    const int32_t q = soln_range_row(d, k);
    const double v = d->matval[d->matbeg[k]];
    r = -(o->pi[q] * o->sense * v) / (alpha * sens_col_factor(&b, k));
  } else {
    const int32_t q = d->ineq_rows[k - b.ntot];
    const double e = d->ineq_coef[k - b.ntot];
    r = -(e * o->sense * o->pi[q] * sens_row_factor(&b, q)) / alpha;
  }
  const bool at_upper = b.status[k] == SPLX_AT_UPPER;
  if ((alpha > 0) != at_upper) *Up = std::min(*Up, r);
  else *Lo = std::max(*Lo, r);
}

// The caller's objective coefficient of column j.
double caller_cost(const ObjRanging *o, int32_t j) { return o->b.d->obj[j] * sens_col_factor(&o->b, j); }

// The interval of basic column j from its ratio test's (Lo, Up).
void obj_basic_result(const ObjRanging *o, int32_t j, double Lo, double Up, double *lower, double *upper) {
  if (!o->relaxed) {
    Lo = std::min(Lo, 0.0);
    Up = std::max(Up, 0.0);
  }
  const double F = sens_col_factor(&o->b, j);
  if (Lo > -SENS_HUGE) Lo *= F;
  if (Up < SENS_HUGE) Up *= F;
  if (o->relaxed && Up + SENS_ZERO < Lo) {
    *lower = SENS_INF;
    *upper = -SENS_INF;
    return;
  }
  const double c = caller_cost(o, j);
  if (o->sense > 0) {
    *lower = Lo < -SENS_HUGE ? -SENS_INF : c + Lo;
    *upper = Up > SENS_HUGE ? SENS_INF : c + Up;
  } else {
    *lower = Up > SENS_HUGE ? -SENS_INF : c - Up;
    *upper = Lo < -SENS_HUGE ? SENS_INF : c - Lo;
  }
}

// The interval of nonbasic column j: one reduced cost.
void obj_nonbasic_result(const ObjRanging *o, int32_t j, double *lower, double *upper) {
  const double l = o->b.d->lb[j], u = o->b.d->ub[j], c = caller_cost(o, j);
  if (l > -SENS_INF && u < SENS_INF && std::fabs(l - u) < SENS_ZERO) {
    *lower = -SENS_INF, *upper = SENS_INF;
  } else if (l <= -SENS_INF && u >= SENS_INF) {
    *lower = *upper = c;
  } else {
    const double sigma = o->b.status[j] == SPLX_AT_UPPER ? -1.0 : 1.0;
    if (sigma * o->sense == 1.0) *lower = c - o->dj[j], *upper = SENS_INF;
    else *lower = -SENS_INF, *upper = c - o->dj[j];
  }
}

}  // namespace

int sens_objsa_by_rows(Environment *env, Problem *lp, int32_t begin, int32_t end, double *lower, double *upper) {
  ObjRanging o;
  if (int st = obj_open(env, lp, &o)) return sens_printed(env, st);
  SensBasis &b = o.b;
  const LpData *d = b.d;
  SolnScratch<double> row(b.m);
  PackedSparseVector rho{};
  if (!row.p || util_spvec_alloc(&rho, b.m) != 0) {
    obj_close(&o);
    return sens_printed(env, ZRVERR_NO_MEMORY);
  }
  std::fill(row.p, row.p + b.m, 0.0);
  for (int32_t j = begin; j <= end; j++) {
    if (b.status[j] != SPLX_BASIC) {
      obj_nonbasic_result(&o, j, &lower[j - begin], &upper[j - begin]);
      continue;
    }
    // Row p of B^-1, then its product with every movable column.
    btran_unit(b.factor, &rho, o.position[j], b.ticks);
    util_spvec_scatter(row.p, &rho, b.ticks);
    double Lo = -SENS_INF, Up = SENS_INF;
    uint64_t work = 0;
    for (int32_t k = 0; k < b.nslack; k++) {
      if (!can_move(&o, k)) continue;
      double alpha = 0;
      if (k < b.ntot) {
        const int64_t e = d->matbeg[k] + d->matcnt[k];
        for (int64_t x = d->matbeg[k]; x < e; x++) alpha += row.p[d->matind[x]] * d->matval[x];
        work += uint64_t(d->matcnt[k]);
      } else {
        alpha = row.p[d->ineq_rows[k - b.ntot]] * d->ineq_coef[k - b.ntot];
      }
      obj_ratio(&o, k, alpha, &Lo, &Up);
    }
    for (int32_t x = 0; x < rho.count; x++) row.p[rho.indices[x]] = 0.0;
    tick_add(b.ticks, work + 2 * uint64_t(b.nslack) + 1);
    obj_basic_result(&o, j, Lo, Up, &lower[j - begin], &upper[j - begin]);
  }
  util_spvec_free(&rho);
  obj_close(&o);
  return 0;
}

int sens_objsa_by_columns(Environment *env, Problem *lp, int32_t begin, int32_t end, double *lower,
                          double *upper) {
  ObjRanging o;
  if (int st = obj_open(env, lp, &o)) return sens_printed(env, st);
  SensBasis &b = o.b;
  SolnScratch<int32_t> listed(b.m);
  SolnScratch<double> Lo(b.m), Up(b.m);
  SolnScratch<uint8_t> wanted(b.m);
  if (!listed.p || !Lo.p || !Up.p || !wanted.p) {
    obj_close(&o);
    return sens_printed(env, ZRVERR_NO_MEMORY);
  }
  int32_t count = 0;
  std::fill(wanted.p, wanted.p + b.m, 0);
  for (int32_t p = 0; p < b.m; p++)
    if (b.head[p] >= begin && b.head[p] <= end) listed.p[count++] = p, wanted.p[p] = 1;
  for (int32_t j = begin; j <= end; j++)
    if (b.status[j] != SPLX_BASIC) obj_nonbasic_result(&o, j, &lower[j - begin], &upper[j - begin]);
  if (count > 0) {
    std::fill(Lo.p, Lo.p + b.m, -SENS_INF);
    std::fill(Up.p, Up.p + b.m, SENS_INF);
    // Column k of the tableau holds the entry of every basic row at k.
    for (int32_t k = 0; k < b.nslack; k++) {
      if (!can_move(&o, k)) continue;
      sens_solve_column(&b, k);
      sens_each(&b, [&](int32_t p, double alpha) {
        if (wanted.p[p]) obj_ratio(&o, k, alpha, &Lo.p[p], &Up.p[p]);
      });
    }
    for (int32_t x = 0; x < count; x++) {
      const int32_t p = listed.p[x], j = b.head[p];
      obj_basic_result(&o, j, Lo.p[p], Up.p[p], &lower[j - begin], &upper[j - begin]);
    }
  }
  obj_close(&o);
  return 0;
}

int sens_objsa(Environment *env, Problem *lp, int32_t begin, int32_t end, double *lower, double *upper) {
  int st = (!lower || !upper) ? ZRVERR_NULL_POINTER : sens_check(env, lp, begin, end, SENS_OBJ);
  if (st) return st == ZRVERR_INDEX_RANGE ? -st : sens_printed(env, st);
  int32_t basic = 0;
  for (int32_t j = begin; j <= end; j++) basic += lp->solution->status_all[j] == SPLX_BASIC;
  if (basic > lp->data->nrows / 4) return sens_objsa_by_columns(env, lp, begin, end, lower, upper);
  return sens_objsa_by_rows(env, lp, begin, end, lower, upper);
}
