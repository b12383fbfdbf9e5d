// The quadratic simplex's work record on a KKT problem and the driver of a
// solve (qp/qpsplx.h).
#include "qp/qpsplx.h"

#include <cmath>
#include <cstring>

#include "model/edit.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "qp/qpfactor.h"
#include "qp/qpkkt.h"
#include "qp/qpsloop.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "simplex/pricing/bias_weights.h"
#include "simplex/safeguards/perturbation.h"

namespace {

constexpr double kStallErrorRate = 1e-6;
constexpr int64_t kCheckpointSlack = 10;  // checkpoint interval: trunc(c^(2/3)) + this

// (rows below, value) steps of the size-dependent settings; the last value
// holds above every step.
struct Step {
  int64_t below;
  int64_t value;
};
template <size_t N> int64_t by_size(const Step (&steps)[N], int64_t size, int64_t above) {
  for (const Step &s : steps)
    if (size < s.below) return s.value;
  return above;
}

constexpr Step kCandidateSteps[] = {{100, 5}, {500, 10}, {1000, 15}, {5000, 20}, {10000, 25}, {100000, 30}};
constexpr int64_t kCandidateAbove = 35;
constexpr Step kPrimalStallSteps[] = {{1000, 400},  {5000, 500},  {7500, 600},  {10000, 700},
                                      {15000, 900}, {20000, 1100}, {30000, 1600}, {40000, 2100}};
constexpr int64_t kPrimalStallAbove = 2600;
constexpr int64_t kDualStallLargeCols = 1000;
constexpr int32_t kDualStallLarge = 100;
constexpr int32_t kDualStallSmall = 50;
constexpr Step kCheckSteps[] = {{5000, 501}, {10000, 1000}, {50000, 2000}, {100000, 10000}};
constexpr int64_t kCheckAbove = 20000;

template <class T> bool alloc_into(T **p, int64_t n) {
  *p = static_cast<T *>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), sizeof(T)));
  return *p != nullptr;
}

// The head block: the record, the weight storage, the two trial lists and
// the selector's storage, each starting on a 16-byte boundary.
struct HeadLayout {
  uint64_t record, weights, cand, heap, total;
};
bool head_layout(int32_t pairs, int32_t cands, HeadLayout *h) {
  const int64_t wbytes = bias_block_size(pairs);
  const int64_t hbytes = heap_minsel_bytes(pairs);
  if (wbytes < 0 || hbytes < 0) return false;
  auto r16 = [](uint64_t b) { return (b + 15) / 16 * 16; };
  h->record = 0;
  h->weights = r16(sizeof(QpSimplexWork));
  h->cand = h->weights + r16(static_cast<uint64_t>(wbytes));
  const uint64_t list = r16(sizeof(int32_t) * (static_cast<uint64_t>(cands) + 1));
  h->heap = h->cand + 2 * list;
  h->total = h->heap + r16(static_cast<uint64_t>(hbytes));
  return true;
}

void free_arrays(QpSimplexWork *w) {
  mem_free(&w->checkpoint_status);
  mem_free(&w->lb);
  mem_free(&w->ub);
  mem_free(&w->by_row);
  mem_free(&w->basis_pos);
  mem_free(&w->dj);
  mem_free(&w->by_pair_b);
  mem_free(&w->mark_a);
  mem_free(&w->mark_b);
  mem_free(&w->pending);
  qp_ratio_work_free(&w->ratio_work);
}

}  // namespace

int32_t qp_candidate_count(int32_t kkt_rows) {
  return static_cast<int32_t>(by_size(kCandidateSteps, kkt_rows, kCandidateAbove));
}

int32_t qp_default_stall_limit(int method, int32_t kkt_rows, int32_t kkt_cols) {
  if (method == kQpMethodDual) return kkt_cols >= kDualStallLargeCols ? kDualStallLarge : kDualStallSmall;
  return static_cast<int32_t>(by_size(kPrimalStallSteps, kkt_rows, kPrimalStallAbove));
}

int64_t qp_stall_check_interval(int32_t kkt_rows) { return by_size(kCheckSteps, kkt_rows, kCheckAbove); }

int qp_simplex_work_init(Environment *env, Problem *kkt, int method) {
  const KktLayout *layout = qp_kkt_layout(kkt);
  QpSimplexWork **slot = qp_kkt_work_slot(kkt);
  if (!layout || !slot) return ZRVERR_NO_PROBLEM;
  const LpData *d = kkt->data;
  const int32_t r = d->nrows, c = d->ncols_total, p = layout->pair_count;
  const int32_t t = qp_candidate_count(r);
  TickCounter *ticks = lp_ticks(env);
  const int off = kParamPivotStrategy.get(env) == 0 ? 1 : 0;

  QpSimplexWork *w = *slot;
  const bool fresh = w == nullptr;
  if (fresh) {
    HeadLayout h{};
    if (!head_layout(p, t, &h)) return ZRVERR_NO_MEMORY;
    auto *block = static_cast<unsigned char *>(mem_calloc(1, h.total));
    if (!block) return ZRVERR_NO_MEMORY;
    w = reinterpret_cast<QpSimplexWork *>(block);
    bias_init(&w->weights, block + h.weights, p, r, c, off, ticks);
    w->cand_a = reinterpret_cast<int32_t *>(block + h.cand);
    w->cand_b = w->cand_a + (t + 1);
    heap_minsel_init(&w->heap, block + h.heap, p, &w->weights.weights);
    w->ratio_work = nullptr;
    w->cand_cap = t;
  } else {
    bias_init(&w->weights, nullptr, p, r, c, off, ticks);
  }

  w->phase = 0;
  w->tighten_count = 0;
  w->rejected_count = 0;
  w->reset_mark = 0;
  perturb_record_init(&w->perturb, env);
  w->force_pair = w->last_leaving = w->drop_candidate = -1;
  w->singular_restarts = 0;
  w->checkpoint_interval = static_cast<int64_t>(std::trunc(std::pow(static_cast<double>(c), 2.0 / 3.0))) +
                           kCheckpointSlack;
  w->checkpoint_iter = 0;
  w->from_pending = w->list_b_count = w->list_a_count = 0;
  const double eprhs = kParamEprhs.get(env);
  w->feas_tol = eprhs;
  w->total = 0;
  w->price_mode = 0.0;
  w->tol_b = w->tol_c = d->work_tol_a > 0 && d->work_tol_a < eprhs ? d->work_tol_a : eprhs;
  w->entering_pos = -1;
  const int32_t perlim = kParamPerlim.get(env);
  w->stall = StallMonitor{
      .reference = 0.0,
      .start_iter = 0,
      .progress_iter = 0,
      .phase_seen = 0,
      .stall_limit = perlim > 0 ? perlim : qp_default_stall_limit(method, r, c),
      .check_interval = qp_stall_check_interval(r),
      .error_rate = kStallErrorRate,
  };

  if (fresh) {
    int st = 0;
    const bool ok = alloc_into(&w->checkpoint_status, p) && alloc_into(&w->lb, c) && alloc_into(&w->ub, c) &&
                    alloc_into(&w->by_row, r) && alloc_into(&w->basis_pos, c) && alloc_into(&w->dj, p) &&
                    alloc_into(&w->by_pair_b, p) && alloc_into(&w->mark_a, p) && alloc_into(&w->mark_b, p) &&
                    alloc_into(&w->pending, p) && (w->ratio_work = qp_ratio_work_alloc(r, &st)) != nullptr;
    if (!ok) {
      qp_simplex_work_free(&w);
      return ZRVERR_NO_MEMORY;
    }
    w->ratio_work->col_nnz = d->matcnt;
    *slot = w;
  }
  return 0;
}

QpSimplexWork *qp_simplex_work(const Problem *kkt) {
  QpSimplexWork **slot = qp_kkt_work_slot(kkt);
  return slot ? *slot : nullptr;
}

void qp_simplex_work_free(QpSimplexWork **work) {
  if (!work || !*work) return;
  free_arrays(*work);
  mem_free(work);
}

int qp_simplex_driver(Environment *env, Problem *lp, Stopwatch *sw, int method, int network_start) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  Problem *use = lp;
  if (!lp_resolve_fixed_for_solve(lp, &use)) return ZRVERR_NO_PROBLEM;
  lp = use;
  if (method != 1 && method != 2) return ZRVERR_BAD_METHOD;
  if (int st = lp_flush_pending(env, lp)) return st;
  if (lp_is_qcp(lp)) return ZRVERR_NOT_FOR_QCP;
  if (!lp_is_qp(lp)) return ZRVERR_NOT_QP;
  if (lp_is_mip(lp)) return ZRVERR_NOT_FOR_MIP;
  lp_unscale(env, lp);
  QpData *qp = lp->qp;
  const QMatrix *q = qp ? qp->qmat : nullptr;
  if (!q) return ZRVERR_NOT_QP;
  // A Q whose every quadratic column is fixed adds a constant only: its
  // convexity does not matter.
  bool all_fixed = true;
  for (int32_t j = 0; j < lp->data->ncols && all_fixed; ++j) {
    const bool quad = q->separable ? (q->diag && q->diag[j] != 0.0) : (q->qcnt && q->qcnt[j] > 0);
    if (quad && lp->data->lb[j] != lp->data->ub[j]) all_fixed = false;
  }
  if (!all_fixed) {
    if (!q->separable && !qp->qfactor) {
      if (int st = qp_factor_q(env, qp, lp->data->objsense)) return st;
    }
    if (!qp_convex_necessary_test(lp, 1, lp_ticks(env))) {
      msg_printf(env->chan_error, err_get_message(env, ZRVERR_NONCONVEX), "objective");
      return -ZRVERR_NONCONVEX;
    }
  }
  // The KKT problem is built afresh for every solve: a kept one may miss an
  // edit of the QP made since (a bound change does not release it), and the
  // start of the run comes from the QP's own basis, not from the KKT problem.
  if (int st = qp_kkt_problem(env, lp, 0)) return st;
  double markowitz = 0.0;
  return qp_simplex_loop(env, lp, qp->kkt, 0, 0, 0, sw, &markowitz, 0, method, network_start, 0);
}
