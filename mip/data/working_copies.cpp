// The node problem and the fixed problem of a MIP, and the rounding of
// integer bounds they share.
#include "mip/data/working_copies.h"

#include <cmath>

#include "mip/data/mip_data.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/nodelink.h"
#include "model/problem.h"
#include "qp/qcstore.h"
#include "qp/qpload.h"
#include "runtime/channel.h"
#include "runtime/param_access.h"

namespace {

constexpr double kInf = 1e20;

// A new sub-problem holding the problem's model in user units, without
// growth room, with its start and objective constant.
int make_copy(Environment *env, Problem *lp, const char *name, Problem **out) {
  int st = 0;
  Problem *copy = lp_create_named(env, &st, name);
  if (!copy) return st ? st : ZRVERR_NO_MEMORY;
  if (!st) st = lp_copy_model_exact(env, copy, lp);
  if (!st) st = lp_flush_pending(env, copy);
  if (!st && lp_is_scaled(copy)) lp_unscale(env, copy);
  if (st) {
    lp_free(env, &copy);
    return st;
  }
  *out = copy;
  return 0;
}

// The start and the objective constant come last, once the bounds are final.
void finish_copy(Environment *env, Problem *lp, Problem *copy) {
  if (lp_has_start(lp)) (void)lp_copy_start(env, lp, copy);
  copy->data->objoffset = lp->data->objoffset;
}

}  // namespace

int mipdata_round_int_bounds(Environment *env, double *lower, double *upper, const char *ctype, int32_t ncols) {
  if (!lower || !upper || !ctype) return 0;
  const double t = std::fmax(1e-9, kParamEpint.get(env));
  bool moved = false;
  for (int32_t j = 0; j < ncols; ++j) {
    if (ctype[j] == 'C' || ctype[j] == 'S') continue;
    const double l = lower[j], u = upper[j];
    if (l > -kInf && l != 0) {
      lower[j] = std::ceil(l - t);
      moved = moved || std::fabs(lower[j] - l) > t;
    }
    if (u < kInf && u != 0) {
      upper[j] = std::floor(u + t);
      moved = moved || std::fabs(upper[j] - u) > t;
    }
  }
  if (moved && env) msg_printf(env->chan_warning, "Warning:  Non-integral bounds for integer variables rounded.\n");
  return moved ? 1 : 0;
}

int mipdata_create_node_problem(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (lp_qp_extra_record(lp)) {
    if (int st = lp_flush_pending(env, lp)) return st;
    lp_free_node_lp(env, lp);
    return ZRVERR_UNSUPPORTED;
  }
  return mipdata_create_node_copy(env, lp);
}

int mipdata_create_node_copy(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, lp)) return st;
  if (lp_is_scaled(lp)) lp_unscale(env, lp);
  lp_free_node_lp(env, lp);
  // The node problem of a cone form holds its linear rows, and the run's
  // cone data brings the cones to it as cuts; at MIQCP strategy 1 it keeps
  // the cones themselves (a QCP the barrier solves at every node). Other
  // quadratic constraints are copied by owners this build lacks: a copy
  // without them would be a different model.
  const bool cone_form = (lp->copy_kind & LP_COPY_CONE_FORM) && !lp_qp_extra_record(lp) && lp->mip &&
                         lp->mip->solve && mipdata_slot_view<const void>(lp->mip->solve, MIP_SLOT_CONE);
  if ((qc_count(lp) > 0 || lp_has_qc_data(lp)) && !cone_form) return ZRVERR_UNSUPPORTED;
  const bool cone_nodes = cone_form && qc_count(lp) > 0 && lp->mip->solve->miqcp_strategy == 1;
  Problem *node = nullptr;
  int st = make_copy(env, lp, "", &node);
  if (!st && cone_form && !cone_nodes && qc_count(node) > 0) st = qc_delete_range(env, node, 0, qc_count(node) - 1, 0);
  if (!st && cone_nodes && qc_count(node) == 0) st = qc_data_copy(env, node, lp);
  // The node problem carries the quadratic objective in user units, as the
  // copy of the model is.
  if (!st && lp->qp) st = qp_data_copy(env, node, lp);
  if (st) {
    lp_free(env, &node);
    return st;
  }
  node->copy_kind = lp->copy_kind;
  const LpData *d = lp->data;
  MipData *mip = lp->mip;
  if (d->ctype && mip && mip->solve && mip->control) {
    auto *link = static_cast<HeurRecord *>(mem_calloc(1, sizeof(HeurRecord)));
    if (!link) {
      lp_free(env, &node);
      return ZRVERR_NO_MEMORY;
    }
    // The pricing row copy reads a node problem's global bound arrays through
    // the link's two pointers; the run's bounds change and move with its
    // records, so none are lent: each copy is counted from the node's own
    // fixings.
    *link = {node->data->ncols, -1, nullptr, nullptr};
    node->heur_record = link;
  }
  if (d->ctype && d->nint > 0)
    mipdata_round_int_bounds(env, node->data->lb, node->data->ub, d->ctype, node->data->ncols);
  finish_copy(env, lp, node);
  node->probtype = cone_nodes ? PROBTYPE_NODEQCP : lp->qp ? PROBTYPE_NODEQP : PROBTYPE_NODELP;
  lp->node = node;
  return 0;
}

int mipdata_create_fixed_problem(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, lp)) return st;
  if (lp_is_scaled(lp)) lp_unscale(env, lp);
  lp_free_fixed_lp(env, lp);
  // The quadratic constraints are copied with the model; the search's own
  // records of a quadratic objective are not.
  if (lp_qp_extra_record(lp)) return ZRVERR_UNSUPPORTED;
  Problem *fixed = nullptr;
  int st = make_copy(env, lp, lp->data->name, &fixed);
  if (!st) st = chg_copy_objname(env, fixed, lp->data->objname);
  // The fixed problem of a MIQP keeps the quadratic objective in user units.
  if (!st && lp->qp) st = qp_data_copy(env, fixed, lp);
  if (!st && lp_has_qc_data(lp)) st = qc_data_copy(env, fixed, lp);
  if (st) {
    lp_free(env, &fixed);
    return st;
  }
  const LpData *d = lp->data;
  if (d->ctype && d->nint > 0) {
    double *lb = fixed->data->lb, *ub = fixed->data->ub;
    for (int32_t j = 0; j < fixed->data->ncols; ++j) {
      if (d->ctype[j] != 'B') continue;
      if (lb[j] <= -kInf || ub[j] >= kInf || ub[j] - lb[j] > 1e-10) {
        lb[j] = 0;
        ub[j] = 1;
      }
    }
    mipdata_round_int_bounds(env, lb, ub, d->ctype, fixed->data->ncols);
  }
  finish_copy(env, lp, fixed);
  lp->fixed = fixed;
  return 0;
}
