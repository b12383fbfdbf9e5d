// The cone form of the reduced problem of a presolve that turned quadratic
// constraints into cones of its working problem, and the records that undo
// what that form changed.
#include "qp/qcp/socp_cone_constraints.h"

#include <new>
#include <vector>

#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "presolve/driver/presolve_cones.h"
#include "presolve/postsolve/postsolve_records.h"
#include "qp/qcp/qcp_cone_problem.h"
#include "qp/qcp/qcp_set.h"
#include "qp/qcstore.h"
#include "runtime/errors.h"

namespace {

// The records of the build's moves, newest last, in the working numbering.
int push_records(PresolveData *pd, const Problem *mid, const Problem *red, const std::vector<QcpConeMove> &moves) {
  const PresolveCones *pc = pd->cone_data;
  const LpData *md = mid->data;
  std::vector<int32_t> col_of, row_of;
  try {
    col_of.assign(static_cast<size_t>(red->data->ncols > 0 ? red->data->ncols : 1), -1);
    row_of.assign(static_cast<size_t>(red->data->nrows > 0 ? red->data->nrows : 1), -1);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t j = 0; j < pd->col_count; ++j) {
    const int32_t c = pd->col_status[j];
    if (c >= 0 && c < md->ncols && c < red->data->ncols) col_of[static_cast<size_t>(c)] = j;
  }
  for (int32_t i = 0; i < pd->row_count; ++i) {
    const int32_t r = pd->row_status[i];
    if (r >= 0 && r < md->nrows && r < red->data->nrows) row_of[static_cast<size_t>(r)] = i;
  }
  auto col = [&](int32_t c) {
    return c >= 0 && c < red->data->ncols && col_of[static_cast<size_t>(c)] >= 0 ? col_of[static_cast<size_t>(c)]
                                                                                 : pc->moved_col_base + c;
  };
  auto row = [&](int32_t r) {
    return r >= 0 && r < red->data->nrows && row_of[static_cast<size_t>(r)] >= 0 ? row_of[static_cast<size_t>(r)]
                                                                                 : pc->moved_row_base + r;
  };
  const bool duals = pd->qcp_duals != 0;
  for (const QcpConeMove &m : moves) {
    PostsolveRecord *r = nullptr;
    int st = 0;
    switch (m.kind) {
      case QCP_MOVE_SHIFT: {
        const int32_t j = col(m.col);
        st = presolve_push_record(pd, 0, &r, PSR_CONE_SHIFT, m.index >= 0 ? j : -j - 1, 0, m.value, 0.0, 0.0);
        break;
      }
      case QCP_MOVE_BOUND_ROW: {
        if (!duals) continue;
        const int32_t j = col(m.col);
        const bool lower = m.index < 0;
        st = presolve_push_record(pd, 1, &r, PSR_EXTRA_DJ, lower ? -j - 1 : j, 1, 0.0, lower ? m.value : 0.0,
                                  lower ? 0.0 : m.value);
        if (!st) {
          // The upper-bound row of a column in no cone is written -row-1.
          const int32_t at = row(m.row);
          r->ind[0] = !lower && m.outside ? -at - 1 : at;
          r->val[0] = 0.0;
        }
        break;
      }
      case QCP_MOVE_HEAD:
      case QCP_MOVE_MEMBER: {
        if (!duals) continue;
        // The cone's number before the finish.
        const int32_t k = m.index;
        const int32_t cone = k == -2 ? pc->objective_cone : k >= 0 && k < pc->qc_origin_count ? pc->qc_origin[k] : -1;
        st = presolve_push_record(pd, 2, &r, m.kind == QCP_MOVE_HEAD ? PSR_CONE_ROW_DUAL_A : PSR_CONE_ROW_DUAL_B,
                                  cone, 2, m.value, 0.0, 0.0);
        if (!st) {
          r->ind[0] = col(m.col);
          r->ind[1] = row(m.row);
          r->val[0] = r->val[1] = 0.0;
        }
        break;
      }
      default:
        return ZRVERR_UNSUPPORTED;
    }
    if (st) return st;
  }
  return 0;
}

}  // namespace

int socp_presolve_cone_constraints(Environment *env, Problem *lp, PresolveData *pd, Problem *mid) {
  PresolveCones *pc = pd->cone_data;
  if (!pc || !mid) return 0;
  const LpData *ld = lp->data;
  pc->moved_col_base = pd->col_count > ld->ncols_total ? pd->col_count : ld->ncols_total;
  pc->moved_row_base = pd->row_count > ld->nrows ? pd->row_count : ld->nrows;
  const QuadConstrData *qd = lp_qc_data(mid);
  const LpData *d = mid->data;
  const int32_t cols = d->ncols_total > d->ncols ? d->ncols_total : d->ncols;
  const int primal = (pd->reduce & 1) != 0;
  QcPresolveSet *set = nullptr;
  int st = qcp_presolve_collect(env, mid, 0, qd ? qd->count : 0, cols, &set, primal, nullptr, nullptr, nullptr);
  int obj_left = 0;
  if (!st) st = qcp_presolve_classify(env, mid, nullptr, nullptr, 0, set, nullptr, &obj_left);
  Problem *red = nullptr;
  void *cone_map = nullptr;
  std::vector<QcpConeMove> moves;
  try {
    // In MIP mode the bounds stay on the columns and nothing moves.
    const int mode = pd->is_mip ? QCP_FORM_MIP : QCP_FORM_SHIFT;
    if (!st) st = qcp_cone_problem_build(env, mid, set, pd->p1100, primal, mode, &red, &cone_map, &moves);
  } catch (const std::bad_alloc &) {
    st = ZRVERR_NO_MEMORY;
  }
  qcp_presolve_set_free(&set);
  // The way back names every reduced column and row past the working ones.
  if (!st && (static_cast<int64_t>(pc->moved_col_base) + red->data->ncols > 2147483647 ||
              static_cast<int64_t>(pc->moved_row_base) + red->data->nrows > 2147483647))
    st = ZRVERR_SIZE_LIMITS;
  if (!st) st = push_records(pd, mid, red, moves);
  if (st) {
    if (red) lp_free(env, &red);
    mem_free(&cone_map);
    return st;
  }
  // The presolve record hands out the cone form; mid stays for the way back.
  red->origin = mid->origin;
  red->opt_tol_cap = mid->opt_tol_cap;
  pd->cone_middle = mid;
  pd->reduced = red;
  mem_free(&pd->cone_work);
  pd->cone_work = cone_map;
  return 0;
}
