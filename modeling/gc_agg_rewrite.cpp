// The problem rebuilt from the aggregator's graph: objective, Q, rows and
// quadratic constraints replaced by the records still in play, the
// eliminated columns kept in place, fixed at 0 and without entries.
#include <algorithm>
#include <cmath>

#include "model/edit.h"
#include "modeling/gc_aggregate.h"
#include "qp/qcstore.h"
#include "qp/qpload.h"
#include "runtime/nameset.h"
#include "runtime/status_codes.h"

int gcagg_rewrite(GcAggWorkspace *ws, Environment *env, Problem *lp) {
  const int32_t n = ws->n;
  int64_t max_quad = 0;
  int32_t max_lin = 0;
  for (int32_t i = 0; i < ws->ncons; ++i) {
    max_quad = std::max(max_quad, ws->cons[i].nquad);
    max_lin = std::max(max_lin, ws->cons[i].nlin);
  }
  // Everything is allocated before the first edit: a failure here leaves
  // the problem as it was.
  MemSlab slab;
  double *qval = nullptr, *lval = nullptr, *dense = nullptr;
  int32_t *qa = nullptr, *qb = nullptr, *qind = nullptr, *lind = nullptr, *qcnt = nullptr, *iota = nullptr;
  int64_t *qbeg = nullptr;
  double *mval = nullptr;
  char *kinds = nullptr;
  slab.add(&qval, uint64_t(max_quad));
  slab.add(&mval, uint64_t(2 * max_quad));
  slab.add(&kinds, uint64_t(n));
  slab.add(&qa, uint64_t(max_quad));
  slab.add(&qb, uint64_t(max_quad));
  slab.add(&qind, uint64_t(2 * max_quad));
  slab.add(&lval, uint64_t(std::max(max_lin, 1)));
  slab.add(&lind, uint64_t(std::max(max_lin, 1)));
  slab.add(&dense, uint64_t(n));
  slab.add(&qbeg, uint64_t(n) + 1);
  slab.add(&qcnt, uint64_t(n));
  slab.add(&iota, uint64_t(n));
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;
  for (int32_t j = 0; j < n; ++j) {
    dense[j] = 0;
    iota[j] = j;
    qcnt[j] = 0;
    qbeg[j] = 0;
  }
  qbeg[n] = 0;

  int st = n > 0 ? chg_obj(env, lp, n, iota, dense) : 0;
  if (st == 0 && lp_has_qobj(lp)) st = qp_copy_quad(env, lp, qbeg, qcnt, qind, qval);
  if (st == 0 && ws->m > 0) st = chg_del_rows(env, lp, 0, ws->m - 1);
  if (st == 0 && ws->q > 0) st = qc_delete_range(env, lp, 0, ws->q - 1, 1);

  auto dropped = [&](int32_t j) { return ws->cols[j].status == GCAGG_ELIMINATED; };
  for (int32_t i = 0; i < ws->ncons && st == 0; ++i) {
    const GcAggConstraint &c = ws->cons[i];
    if (c.flag == GCAGG_USED) continue;
    int32_t nl = 0;
    int64_t nq = 0;
    for (const GcAggLinTerm *t = c.lin; t; t = t->next)
      if (!dropped(t->col)) {
        lind[nl] = t->col;
        lval[nl++] = t->coef;
      }
    for (const GcAggQuadTerm *t = c.quad; t; t = t->next)
      if (!dropped(t->a) && !dropped(t->b)) {
        qa[nq] = t->a;
        qb[nq] = t->b;
        qval[nq++] = t->coef;
      }
    const char *name = ws->names ? nameset_get(ws->names, i) : nullptr;

    if (i == 0) {
      if (nl > 0) st = chg_obj(env, lp, nl, lind, lval);
      if (st == 0 && nq > 0) {
        // The terms are half of x'Qx: a square goes back as twice its
        // coefficient, a product on both sides of the diagonal.
        for (int64_t t = 0; t < nq; ++t) {
          qcnt[qa[t]]++;
          if (qa[t] != qb[t]) qcnt[qb[t]]++;
        }
        for (int32_t j = 0; j < n; ++j) qbeg[j + 1] = qbeg[j] + qcnt[j];
        for (int32_t j = 0; j < n; ++j) qcnt[j] = 0;
        double *out_val = mval;
        for (int64_t t = 0; t < nq; ++t) {
          int32_t a = qa[t], b = qb[t];
          if (a == b) {
            int64_t at = qbeg[a] + qcnt[a]++;
            qind[at] = a;
            out_val[at] = 2 * qval[t];
          } else {
            int64_t at = qbeg[b] + qcnt[b]++;
            qind[at] = a;
            out_val[at] = qval[t];
            at = qbeg[a] + qcnt[a]++;
            qind[at] = b;
            out_val[at] = qval[t];
          }
        }
        st = qp_copy_quad(env, lp, qbeg, qcnt, qind, out_val);
      }
      if (st == 0 && std::fabs(c.rhs) > 1e-10) {
        // The constant substitution moved into the objective, as a column
        // fixed at 1.
        double obj = -c.rhs, one = 1;
        int64_t beg = 0;
        st = chg_add_cols(env, lp, 1, 0, &obj, &beg, lind, lval, &one, &one, nullptr);
      }
      continue;
    }
    if (nq == 0) {
      int64_t beg = 0;
      double rhs = c.rhs;
      // Rows are added as 'L', 'G' or 'E'; a ranged one gets its sense and
      // range value afterwards.
      char sense = c.sense == 'R' ? 'E' : c.sense;
      st = chg_add_rows(env, lp, 0, 1, nl, &rhs, &sense, &beg, lind, lval, nullptr, name ? &name : nullptr);
      if (st == 0 && c.sense == 'R') {
        int32_t last = lp->data->nrows - 1;
        double range = c.range;
        char ranged = 'R';
        st = chg_sense(env, lp, 1, &last, &ranged);
        if (st == 0) st = chg_rngval(env, lp, 1, &last, &range);
      }
    } else if (c.sense == 'R') {
      st = qc_add(env, lp, nl, nq, 'G', lind, std::min(c.rhs, c.rhs + c.range), lval, qa, qb, qval, name);
      if (st == 0) st = qc_add(env, lp, nl, nq, 'L', lind, std::max(c.rhs, c.rhs + c.range), lval, qa, qb, qval, nullptr);
    } else {
      st = qc_add(env, lp, nl, nq, c.sense, lind, c.rhs, lval, qa, qb, qval, name);
    }
  }
  if (st) return st;

  int32_t count = 0;
  for (int32_t j = 0; j < n; ++j)
    if (dropped(j)) iota[count++] = j;
  if (count == 0) return 0;
  for (int32_t t = 0; t < count; ++t) {
    kinds[t] = 'B';
    dense[t] = 0;
  }
  return chg_bds(env, lp, count, iota, kinds, dense);
}
