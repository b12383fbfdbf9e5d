// The queries of the quadratic parts (solution/quadqueries.h).
#include "solution/quadqueries.h"

#include "model/edit.h"
#include "model/qcdata.h"
#include "model/qpdata.h"

#include <cstring>

// Null until the owner of Q assigns it. qp_get_quad tests it on each call, so a query made before
// that gets a status instead of a jump through a null pointer.
int (*qp_get_quad_hook)(Environment *, Problem *, int64_t *, int64_t *, int32_t *, double *, int64_t, int64_t *,
                        int32_t, int32_t) = nullptr;

// Works in three stages: clear the outputs, settle for each part whether it is a size query or a
// copy, then copy. Both parts are checked before either is copied, so a missing quadratic output
// also stops the linear copy; rhs and sense have been written by then.
int qc_get_constr(Environment *env, Problem *lp, int32_t *lin_count, int64_t *quad_count, double *rhs, char *sense,
                  int32_t *lin_ind, double *lin_val, int32_t lin_space, int32_t *lin_surplus, int32_t *quad_row,
                  int32_t *quad_col, double *quad_val, int64_t quad_space, int64_t *quad_surplus, int32_t i) {
  // Cleared ahead of every check, so a caller that gets an error status reads zero counts and
  // surpluses rather than old values.
  if (lin_surplus) *lin_surplus = 0;
  if (lin_count) *lin_count = 0;
  if (quad_surplus) *quad_surplus = 0;
  if (quad_count) *quad_count = 0;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  // Pending changes go in before the container is fetched, so the index test and the copy see the
  // current constraints.
  if (int st = lp_flush_pending(env, lp)) return st;
  const QuadConstrData *d = lp_qc_data(lp);
  if (!d || i < 0 || i >= d->count) return ZRVERR_INDEX_RANGE;
  const QuadConstr *c = d->constraints[i];
  if (rhs) *rhs = c->rhs;
  if (sense) *sense = c->sense;
  int st = 0;
  if (lin_space == 0) {
    // With 3 linear entries and a space of 0 the surplus becomes -3 and the status 1207; with no
    // entries it is 0 and the status stays 0.
    if (lin_surplus) *lin_surplus = -c->lin_count;
    if (c->lin_count > 0) st = ZRVERR_ARRAY_TOO_SHORT;
  } else if (!lin_count || !lin_ind || !lin_val || !lin_surplus) {
    return ZRVERR_NULL_POINTER;
  }
  if (quad_space == 0) {
    if (quad_surplus) *quad_surplus = -c->quad_count;
    if (c->quad_count > 0) st = ZRVERR_ARRAY_TOO_SHORT;
  } else if (!quad_count || !quad_row || !quad_col || !quad_val || !quad_surplus) {
    return ZRVERR_NULL_POINTER;
  }
  if (lin_space != 0) {
    // With 5 entries and a space of 3, take is 3, the surplus -2 and the status 1207. With a space
    // of 8, take is 5, the surplus 3 and the status is left alone.
    const int32_t take = lin_space < c->lin_count ? lin_space : c->lin_count;
    if (take > 0) {
      memcpy(lin_ind, c->lin_ind, sizeof(int32_t) * static_cast<size_t>(take));
      memcpy(lin_val, c->lin_val, sizeof(double) * static_cast<size_t>(take));
    }
    *lin_surplus = lin_space - c->lin_count;
    *lin_count = take;
    if (*lin_surplus < 0) st = ZRVERR_ARRAY_TOO_SHORT;
  }
  if (quad_space != 0) {
    const int64_t take = quad_space < c->quad_count ? quad_space : c->quad_count;
    if (take > 0) {
      memcpy(quad_row, c->quad_row, sizeof(int32_t) * static_cast<size_t>(take));
      memcpy(quad_col, c->quad_col, sizeof(int32_t) * static_cast<size_t>(take));
      memcpy(quad_val, c->quad_val, sizeof(double) * static_cast<size_t>(take));
    }
    *quad_surplus = quad_space - c->quad_count;
    *quad_count = take;
    // The status is only ever raised here, never reset, so a linear part that was too short is
    // still reported when the quadratic part fits.
    if (*quad_surplus < 0) st = ZRVERR_ARRAY_TOO_SHORT;
  }
  tick_add(lp_ticks(env), static_cast<uint64_t>(c->lin_count) + static_cast<uint64_t>(c->quad_count) + 1);
  return st;
}

int qp_get_quad(Environment *env, Problem *lp, int64_t *nzcnt, int64_t *beg, int32_t *ind, double *val,
                int64_t space, int64_t *surplus, int32_t begin, int32_t end) {
  if (!qp_get_quad_hook) return ZRVERR_UNSUPPORTED;
  return qp_get_quad_hook(env, lp, nzcnt, beg, ind, val, space, surplus, begin, end);
}

namespace {
// The problem up to date and holding Q, or null (*status says why).
const QMatrix *current_q(Environment *env, Problem *lp, int *status) {
  // The status is set even when the problem merely has no Q: that case gives null with status 0,
  // which lets callers tell an empty answer from a failure.
  if (status) *status = lp_is_valid(lp) ? 0 : ZRVERR_NO_PROBLEM;
  if (!lp_is_valid(lp) || !lp->qp || !lp->qp->qmat) return nullptr;
  if (int st = lp_flush_pending(env, lp)) {
    if (status) *status = st;
    return nullptr;
  }
  // The pointer is read again after the flush instead of being kept from the test above, because
  // applying changes can alter what the problem holds.
  return lp->qp ? lp->qp->qmat : nullptr;
}
}  // namespace

int32_t qp_get_numquad(Environment *env, Problem *lp, int *status) {
  const QMatrix *q = current_q(env, lp, status);
  return q ? q->qcols : 0;
}

int64_t qp_get_numqpnz(Environment *env, Problem *lp, int *status) {
  // The matrix pointer serves only as a gate: the entries are counted from the problem once it is
  // up to date and known to hold Q.
  return current_q(env, lp, status) ? qp_entry_count(lp) : 0;
}
