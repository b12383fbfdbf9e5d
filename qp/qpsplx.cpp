// The quadratic simplex's work record on a KKT problem and the driver of a
// solve (qp/qpsplx.h).
#include "qp/qpsplx.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "model/edit.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "qp/qpfactor.h"
#include "qp/qpkkt.h"
#include "qp/qppreso.h"
#include "qp/qpsloop.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "factor/lu_factor.h"
#include "lp/presolved_start.h"
#include "model/glue.h"
#include "model/lpcomp.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/unpresolve.h"
#include "runtime/errors.h"
#include "runtime/param_overlay.h"
#include "runtime/ticks.h"
#include "runtime/util.h"
#include "simplex/dual/dual_simplex.h"
#include "simplex/primal/primal_simplex.h"
#include "runtime/param_access.h"
#include "simplex/pricing/bias_weights.h"
#include "simplex/safeguards/perturbation.h"

namespace {

constexpr double kStallErrorRate = 1e-6;
constexpr int32_t kAnyPresolveKey = 2100000000;  // presolve data matched for any method
constexpr double kDefaultMarkowitz = 0.01;       // the threshold numerical emphasis raises
constexpr double kEmphasisMarkowitz = 0.9;
// Change events of the derived-data release.
constexpr int kEventBeforePresolve = 62;
constexpr int kEventReducedSolved = 58;
constexpr int kEventMappedBack = 43;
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

int qp_remove_fixed(Problem *kkt, QpFixedRemoval *fx) {
  *fx = QpFixedRemoval{};
  const KktLayout *lay = qp_kkt_layout(kkt);
  if (!lay) return ZRVERR_NO_PROBLEM;
  LpData *d = kkt->data;
  const int32_t pairs = lay->pair_count, m = lay->orig_rows, rows = d->nrows;
  int32_t count = 0;
  for (int32_t j = 0; j < pairs; ++j)
    if (d->ub[j] - d->lb[j] < kQpFixedGap) ++count;
  if (count == 0) return 0;
  QpFixedRemoval f{};
  if (!alloc_into(&f.cols, count) || !alloc_into(&f.lb, count) || !alloc_into(&f.ub, count) ||
      !alloc_into(&f.saved_rhs, rows)) {
    mem_free(&f.cols);
    mem_free(&f.lb);
    mem_free(&f.ub);
    mem_free(&f.saved_rhs);
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t j = 0; j < pairs; ++j)
    if (d->ub[j] - d->lb[j] < kQpFixedGap) f.cols[f.count++] = j;
  std::memcpy(f.saved_rhs, d->rhs, sizeof(double) * static_cast<size_t>(rows));
  f.saved_offset = d->objoffset;
  // The stationarity row of primal variable j is row m + j. Over the fixed
  // columns in increasing order, the constant gathers sigma (c_j v_j, the
  // diagonal term v_j^2 Q_jj / 2 and each cross term v_j v_k Q_jk once, from
  // the later column's entry in the earlier one's row).
  std::vector<int32_t> listed(static_cast<size_t>(pairs), -1);
  for (int32_t t = 0; t < f.count; ++t) listed[f.cols[t]] = t;
  long double constant = 0.0L;
  for (int32_t t = 0; t < f.count; ++t) {
    const int32_t j = f.cols[t];
    const double v = d->lb[j];
    f.lb[t] = d->lb[j];
    f.ub[t] = d->ub[j];
    d->lb[j] = d->ub[j] = 0.0;
    if (v == 0.0) continue;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      const int32_t i = d->matind[k];
      const double a = d->matval[k];
      d->rhs[i] -= a * v;
      const int32_t owner = i - m;  // primal variable of a stationarity row
      if (owner == j) constant -= 0.5L * v * v * a;
      else if (owner > j && owner < pairs && listed[owner] >= 0) constant -= static_cast<long double>(d->lb[owner]) * v * a;
    }
    constant += static_cast<long double>(v) * f.saved_rhs[m + j];
  }
  d->objoffset = f.saved_offset + static_cast<double>(d->objsense * constant);
  f.kkt = kkt;
  *fx = f;
  return 0;
}

void qp_restore_fixed(QpFixedRemoval *fx) {
  if (!fx || !fx->kkt) return;
  LpData *d = fx->kkt->data;
  for (int32_t t = 0; t < fx->count; ++t) {
    d->lb[fx->cols[t]] = fx->lb[t];
    d->ub[fx->cols[t]] = fx->ub[t];
  }
  std::memcpy(d->rhs, fx->saved_rhs, sizeof(double) * static_cast<size_t>(d->nrows));
  d->objoffset = fx->saved_offset;
  mem_free(&fx->cols);
  mem_free(&fx->lb);
  mem_free(&fx->ub);
  mem_free(&fx->saved_rhs);
  *fx = QpFixedRemoval{};
}

namespace {

// The run's view of the environment: the parameters the driver changes for
// it live in a run scope, and the random generator's state is put back,
// on every return path.
struct DriverRun {
  Environment *env;
  ParamRunScope params;
  int64_t rand_state;
  explicit DriverRun(Environment *e) : env(e), params(e), rand_state(rand_get_state(e, nullptr)) {}
  ~DriverRun() { rand_set_state(env, static_cast<uint64_t>(rand_state)); }
  DriverRun(const DriverRun &) = delete;
  DriverRun &operator=(const DriverRun &) = delete;
};

double run_markowitz(Environment *env) {
  const double m = kParamEpmrk.get(env);
  return kParamNumericalemphasis.get(env) && m == kDefaultMarkowitz ? kEmphasisMarkowitz : m;
}

// Every quadratic column fixed: Q adds a constant only, and its convexity
// does not matter.
bool quadratic_columns_fixed(const Problem *lp) {
  const QMatrix *q = lp->qp->qmat;
  for (int32_t j = 0; j < lp->data->ncols; ++j) {
    const bool quad = q->separable ? (q->diag && q->diag[j] != 0.0) : (q->qcnt && q->qcnt[j] > 0);
    if (quad && lp->data->lb[j] != lp->data->ub[j]) return false;
  }
  return true;
}

// The convexity check of the direct path: 0, an error, or -5002 with the
// message written.
int check_convex(Environment *env, Problem *lp) {
  if (quadratic_columns_fixed(lp)) return 0;
  QpData *qp = lp->qp;
  if (!qp->qmat->separable && !qp->qfactor) {
    if (int st = qp_factor_q(env, qp, lp->data->objsense)) return presolve_limit_error(st);
  }
  if (!qp_convex_necessary_test(lp, 1, lp_ticks(env))) {
    msg_printf(env->chan_error, err_get_message(env, ZRVERR_NONCONVEX), "objective");
    return -ZRVERR_NONCONVEX;
  }
  return 0;
}

// Builds the KKT problem of lp and runs the loop on it; the KKT problem's
// status becomes lp's. The KKT problem is built afresh for every solve: a
// kept one may miss an edit of the QP made since, and the start of the run
// comes from the QP's own basis, not from the KKT problem.
int run_on(Environment *env, Problem *lp, Stopwatch *sw, const int64_t counters[3], double *markowitz, int aborted,
           int method, int network_start, int extended) {
  if (int st = qp_kkt_problem(env, lp, 0)) return st;
  Problem *kkt = lp->qp->kkt;
  const int st = qp_simplex_loop(env, lp, kkt, counters[0], counters[1], counters[2], sw, markowitz, aborted, method,
                                 network_start, extended);
  if (lp->qp && lp->qp->kkt) lp->solstat = lp->qp->kkt->solstat;
  return st;
}

// The outcome of a solve of the reduced problem, for the final pass.
struct ReducedOutcome {
  int64_t counters[3] = {0, 0, 0};
  int aborted = 0;
  int extended = 0;
  bool mapped_back = false;
  bool finished = false;  // the reduced run's values are the answer: no final pass
};

// A reduced run stopped by a limit while a pair had both members basic
// keeps no basis to map back. The values it reached are mapped back without
// one and stand as the answer, with the run's status and counters; a final
// pass would instead stop at once at its own start and report that point.
bool stopped_without_basis(const Problem *r) {
  if (lp_has_basis(r) || !r->solution) return false;
  return lp_stat_is_itlim(r) || lp_stat_is_timelim(r) || lp_stat_is_dettimelim(r) || lp_stat_is_aborted(r);
}

int finish_without_basis(Environment *env, Problem *lp, const Problem *r, const ReducedOutcome *out) {
  if (int st = lp_solution_replace(lp, SPLX_METHOD_NO_BASIS, lp_ticks(env))) return st;
  if (int st = qp_unpresolve_solution(env, lp)) {
    lp_free_solution(lp);
    return st;
  }
  SolutionRecord *s = lp->solution;
  s->method = r->solution->method;
  s->present = 1;
  s->itcnt = out->counters[0];
  s->phase1_cnt = out->counters[1];
  s->extra_count = out->counters[2];
  // A basis kept from an earlier solve is not this run's.
  lp_free_start(lp);
  lp->solstat = r->solstat;
  return 0;
}

// The presolve path: presolve (unless its data is kept), the reduced
// problem solved by the quadratic simplex or, when presolve took Q out, by
// the LP simplex of the method, and its solution mapped back as the start of
// the final pass. 0 or an error that ends the run.
int presolve_path(DriverRun *run, Problem *lp, Stopwatch *sw, double *markowitz, int method, int network_start,
                  ReducedOutcome *out) {
  Environment *env = run->env;
  lp_invalidate_for_change(env, lp, kEventBeforePresolve);
  lp_unscale(env, lp);
  if (!lp->presolve) {
    int st = presolve_lp(env, lp, method);
    if (st == SPLX_NOT_BUILT) st = 0;  // without presolve the problem itself is solved
    if (st == ZRVERR_NO_MEMORY) {
      msg_printf(mdl_warning(env), "Insufficient memory for presolve.\n");
      st = 0;
    }
    if (st) return st;
  }
  if (!lp->presolve) return 0;
  if (presolve_is_dualized(lp)) {
    // The quadratic simplex works on the primal form only.
    presolve_free_data(env, lp);
    return 0;
  }
  Problem *r = presolve_reduced(lp);
  bool usable = true;  // presolve removed everything: the solution is its own
  if (r) {
    const bool compress = splx_compression_wanted(env, lp);
    CompressionHolder holder{};
    if (compress) lp_compress_matrix(env, lp, &holder);
    int st = 0;
    const bool qp = lp_is_qp(r) != 0;
    if (qp) {
      const int64_t zero[3] = {0, 0, 0};
      st = run_on(env, r, nullptr, zero, markowitz, 0, method, network_start, 0);
    } else {
      int restart = 1;
      st = method == kQpMethodDual
               ? dual_simplex_main(env, r, 0, 0, 0, nullptr, kParamDpriind.get(env), markowitz, 0, &restart, 0)
               : primal_simplex_main(env, r, 0, 0, 0, nullptr, kParamPpriind.get(env), markowitz, 0, &restart, 0);
    }
    (void)sw;
    out->extended = lp->factor ? reinterpret_cast<const LuFactorBase *>(lp->factor)->extended : 0;
    if (compress) {
      if (int d = lp_decompress_matrix(env, lp, &holder)) return d;
    }
    if (st && st != ZRVERR_NO_MEMORY) return st;
    out->aborted = lp_stat_is_aborted(r);
    usable = st == 0 && (qp ? lp_has_qp_simplex_solution_status(r) : lp_has_basic_solution_status(r));
    if (r->solution) {
      if (kParamPollTermination.get(env) == 0) run->params.set_int(kParamPollTermination.number, -1);
      out->counters[0] = r->solution->itcnt;
      out->counters[1] = r->solution->phase1_cnt;
      out->counters[2] = r->solution->extra_count;
    }
    if (!lp_needs_solve(r)) lp_invalidate_for_change(env, r, kEventReducedSolved);
  }
  if (usable && r && lp_is_qp(r) && stopped_without_basis(r)) {
    const int st = finish_without_basis(env, lp, r, out);
    presolve_free_data(env, lp);
    if (st) return st;
    out->finished = true;
    return 0;
  }
  if (!usable) {
    presolve_free_data(env, lp);
    lp_free_solution(lp);
  } else if (unpresolve_solution(env, lp, 0) != 0) {
    presolve_free_data(env, lp);
  } else {
    out->mapped_back = true;
    if (lp->qp && lp->qp->kkt) lp_invalidate_for_change(env, lp->qp->kkt, kEventMappedBack);
  }
  if (lp->presolve && !presolve_run_active(lp) && presolve_reduced(lp) &&
      !lp_presolve_should_run(presolve_reduced(lp)))
    presolve_free_data(env, lp);
  if (out->mapped_back) run->params.set(kParamAdvind, 1);
  return 0;
}

int driver_body(DriverRun *run, Problem *lp, Stopwatch *sw, int method, int network_start) {
  Environment *env = run->env;
  Problem *use = lp;
  if (!lp_resolve_fixed_for_solve(lp, &use)) return ZRVERR_NO_PROBLEM;
  lp = use;
  if (method != kQpMethodPrimal && method != kQpMethodDual) return ZRVERR_BAD_METHOD;
  if (int st = lp_flush_pending(env, lp)) return st;
  if (lp_is_qcp(lp)) return ZRVERR_NOT_FOR_QCP;
  if (!lp_is_qp(lp) || !lp->qp || !lp->qp->qmat) return ZRVERR_NOT_QP;
  if (lp_is_mip(lp)) return ZRVERR_NOT_FOR_MIP;
  double markowitz = run_markowitz(env);

  // Presolve choice: kept presolve data only while it matches the settings.
  const int32_t preind = kParamPreind.get(env);
  const bool advind = kParamAdvind.get(env) != 0;
  const bool has_basis = lp_has_basis(lp) != 0;
  bool presolve = true, advanced = false;
  if (lp->presolve) {
    Problem *pre = presolve_reduced(lp);
    const int32_t key = has_basis || (pre && lp_has_basis(pre)) ? kAnyPresolveKey : method;
    if (!lp_presolve_matches_params(env, lp, key) || preind == 0) presolve_free_data(env, lp);
  }
  if (lp->presolve) {
    Problem *pre = presolve_reduced(lp);
    if (advind && has_basis && !(pre && lp_has_basis(pre))) {
      presolve_free_data(env, lp);
      presolve = false;
    }
  } else if (preind == 0 || (advind && has_basis)) {
    presolve = false;
  }
  advanced = !presolve && advind && has_basis;
  if (kParamSimdisplay.get(env) == 0) run->params.set(kParamPresolveDisplay, 0);

  ReducedOutcome red;
  if (presolve) {
    if (int st = presolve_path(run, lp, sw, &markowitz, method, network_start, &red)) return st;
  }
  lp_unscale(env, lp);
  if (int st = check_convex(env, lp)) return st;
  if (red.finished) return 0;
  if (!red.mapped_back) red = ReducedOutcome{};
  int st = run_on(env, lp, sw, red.counters, &markowitz, red.aborted, method, network_start, red.extended);
  if (st == ZRVERR_SINGULAR && advanced && (!lp->solution || lp->solution->itcnt == 0)) {
    // The user's basis is singular and no iteration was made: once more
    // from the default start.
    if (kParamSimdisplay.get(env) != 0) msg_printf(env->chan_warning, "Advanced basis is singular.\n");
    lp_free_start(lp);
    lp_free_solution(lp);
    if (lp->qp->kkt) lp_free_solution(lp->qp->kkt);
    markowitz = run_markowitz(env);
    const int64_t zero[3] = {0, 0, 0};
    st = run_on(env, lp, sw, zero, &markowitz, red.aborted, method, network_start, red.extended);
  }
  if (lp->presolve && !presolve_run_active(lp) && presolve_reduced(lp) &&
      !lp_presolve_should_run(presolve_reduced(lp)))
    presolve_free_data(env, lp);
  return st;
}

}  // namespace

int qp_simplex_driver(Environment *env, Problem *lp, Stopwatch *sw, int method, int network_start) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  int st;
  {
    DriverRun run(env);
    st = driver_body(&run, lp, sw, method, network_start);
  }
  if (st) {
    Problem *use = lp;
    if (lp_resolve_fixed_for_solve(lp, &use)) st = presolve_status_from_error(env, use, st, lp_ticks(env));
  }
  return st;
}
