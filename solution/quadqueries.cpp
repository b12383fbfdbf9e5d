// The queries of the quadratic parts (solution/quadqueries.h).
#include "solution/quadqueries.h"

#include "model/edit.h"
#include "model/qpdata.h"

int (*qc_get_constr_hook)(Environment *, Problem *, int32_t *, int64_t *, double *, char *, int32_t *, double *,
                          int32_t, int32_t *, int32_t *, int32_t *, double *, int64_t, int64_t *, int32_t) = nullptr;
int (*qp_get_quad_hook)(Environment *, Problem *, int64_t *, int64_t *, int32_t *, double *, int64_t, int64_t *,
                        int32_t, int32_t) = nullptr;

int qc_get_constr(Environment *env, Problem *lp, int32_t *lin_count, int64_t *quad_count, double *rhs, char *sense,
                  int32_t *lin_ind, double *lin_val, int32_t lin_space, int32_t *lin_surplus, int32_t *quad_row,
                  int32_t *quad_col, double *quad_val, int64_t quad_space, int64_t *quad_surplus, int32_t i) {
  if (!qc_get_constr_hook) return ZRVERR_UNSUPPORTED;
  return qc_get_constr_hook(env, lp, lin_count, quad_count, rhs, sense, lin_ind, lin_val, lin_space, lin_surplus,
                            quad_row, quad_col, quad_val, quad_space, quad_surplus, i);
}

int qp_get_quad(Environment *env, Problem *lp, int64_t *nzcnt, int64_t *beg, int32_t *ind, double *val,
                int64_t space, int64_t *surplus, int32_t begin, int32_t end) {
  if (!qp_get_quad_hook) return ZRVERR_UNSUPPORTED;
  return qp_get_quad_hook(env, lp, nzcnt, beg, ind, val, space, surplus, begin, end);
}

namespace {
// The problem up to date and holding Q, or null (*status says why).
const QMatrix *current_q(Environment *env, Problem *lp, int *status) {
  if (status) *status = lp_is_valid(lp) ? 0 : ZRVERR_NO_PROBLEM;
  if (!lp_is_valid(lp) || !lp->qp || !lp->qp->qmat) return nullptr;
  if (int st = lp_flush_pending(env, lp)) {
    if (status) *status = st;
    return nullptr;
  }
  return lp->qp ? lp->qp->qmat : nullptr;
}
}  // namespace

int32_t qp_get_numquad(Environment *env, Problem *lp, int *status) {
  const QMatrix *q = current_q(env, lp, status);
  return q ? q->qcols : 0;
}

int64_t qp_get_numqpnz(Environment *env, Problem *lp, int *status) {
  return current_q(env, lp, status) ? qp_entry_count(lp) : 0;
}
