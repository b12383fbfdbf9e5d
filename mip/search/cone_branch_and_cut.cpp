// A MIQCP searched by the MIP branch and cut through its cone form (see
// cone_branch_and_cut.h).
#include "mip/search/cone_branch_and_cut.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "mip/cuts/sep_cone.h"
#include "mip/data/mip_data.h"
#include "mip/data/result_queries.h"
#include "mip/ext/cone_data.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/solution_check.h"
#include "mip/lp/qcp_screen.h"
#include "mip/presolve/cone_disagg.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "mip/search/cone_form_presolve.h"
#include "mip/search/cone_form_repair.h"
#include "mip/search/cone_form_starts.h"
#include "mip/search/cone_incumbent.h"
#include "mip/search/cone_node_screen.h"
#include "mip/search/mip_optimize.h"
#include "mip/search/miqcp_search.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/ticks.h"
#include "solution/soln.h"

namespace {

constexpr int32_t kDisaggregationMembers = 4;  // distinct members of a cone that is disaggregated

// The repair the searched problem's cone data gets when its run installs
// it (cone_bc_install, called from the run this search starts on the same
// thread).
struct PendingRepair {
  const Problem *search;
  std::shared_ptr<ConeRepair> repair;
};
thread_local PendingRepair *t_pending = nullptr;

struct DisFree {
  void operator()(ConeDisaggregation *d) const { cone_disagg_free(&d); }
};

struct OwnedForm {
  Environment *env;
  Problem *p = nullptr;
  ConeFormPresolve pre{};
  ~OwnedForm() {
    cone_form_presolve_free(env, &pre);
    if (p) lp_free(env, &p);
  }
};

// The searched problem's incumbent on lp's columns (through the way back of
// the form's presolve when pre is given), offered to lp when it meets lp's
// quadratic constraints (the form's cones are held to a tenth of the
// tolerance, so a point of the form normally does). A constraint of the
// model whose scaling makes its slack far larger than the cone's violation
// may still be missed: the completion (when given) makes the model's answer
// from the point (the point itself when the model takes it, else its
// continuous columns pulled inside, or a repair from its integers), and
// only an answer the model takes is offered.
int offer_back(Environment *env, Problem *lp, Problem *search, ConeFormPresolve *pre, ConeFormCompletion *completion,
               bool *offered) {
  *offered = false;
  if (!mipdata_has_incumbent(search) || !mipdata_incumbent_has_values(search)) return 0;
  const int32_t n = lp->data->ncols, ns = search->data->ncols, nf = pre ? pre->form_cols : ns;
  std::vector<double> x(size_t(std::max({n, nf, ns})), 0.0);
  if (int st = soln_get_x(env, search, x.data(), 0, ns - 1)) return st;
  if (pre) {
    const std::vector<double> reduced(x.begin(), x.begin() + ns);
    if (int st = cone_form_uncrush(env, pre, reduced.data(), x.data())) return st;
  }
  const char *ctype = lp->data->ctype;
  for (int32_t j = 0; j < n; ++j)
    if (ctype && (ctype[j] == 'B' || ctype[j] == 'I')) x[j] = std::nearbyint(x[j]);
  if (completion) {
    std::vector<double> answer;
    bool done = false;
    if (int st = cone_form_model_answer(env, completion, x.data(), &answer, &done)) return st;
    if (!done) return 0;
    std::copy(answer.begin(), answer.end(), x.begin());
  } else if (qc_first_broken(lp, x.data(), kParamEprhs.get(env)) >= 0) {
    return 0;
  }
  int32_t accepted = 0;
  if (int st = mip_offer_checked_point(env, lp, nullptr, x.data(), lp->mip->solve->incumbent, 0, 0, nullptr, nullptr,
                                       &accepted))
    return st;
  *offered = accepted != 0;
  return 0;
}

// Whether the form's search holds an incumbent that the model's answer
// (its incumbent, after offer_back) does not reach: none, or one worse by
// more than the run's gap tolerances and the two forms' accuracy (1e-6
// relative). Both values in the minimisation form.
bool short_of_form(Environment *env, Problem *lp, Problem *search) {
  const IncumbentState *in_form = search->mip && search->mip->solve ? search->mip->solve->incumbent : nullptr;
  const IncumbentState *in_model = lp->mip->solve->incumbent;
  if (!in_form || !incumbent_exists(in_form)) return false;
  if (!incumbent_exists(in_model)) return true;
  const double form = incumbent_get_objective(in_form);
  const double model = incumbent_get_objective(in_model);
  const double size = std::fabs(form);
  const double tol = std::max({kParamEpagap.get(env), kParamEpgap.get(env) * size, 1e-6 * (1.0 + size)});
  return model - form > tol;
}

// Rows of the form that hold on every cone (the sink of the separators).
struct FormRows {
  Environment *env;
  Problem *form;
};
int add_form_row(void *context, int32_t count, const int32_t *ind, const double *val, double rhs, int *duplicate) {
  *duplicate = 0;
  auto *r = static_cast<FormRows *>(context);
  const int64_t beg = 0;
  const char sense = 'L';
  return chg_add_rows(r->env, r->form, 0, 1, count, &rhs, &sense, &beg, ind, val, nullptr, nullptr);
}

// The bound rows -h +- x_j <= 0 of every cone of the form become rows of
// its own: they hold wherever the cones do, and give every node LP a head
// no smaller than each member.
int add_initial_rows(Environment *env, Problem *form) {
  MipConeData *cones = nullptr;
  int st = mip_cone_data_build(env, form, &cones);
  int32_t rows = 0;
  FormRows target{env, form};
  const ConeCutSink sink{&target, add_form_row};
  if (!st) st = cone_initial_cuts(cones, &sink, &rows);
  mip_cone_data_free(&cones);
  return st;
}

// The form's status for a model that took none of its points: an answer
// without a solution is an error; the stop statuses take their form without
// a solution.
int status_without_solution(int status) {
  switch (status) {
    case ZRV_MIP_OPTIMAL:
    case ZRV_MIP_OPTIMAL_TOLERANCE:
    case ZRV_MIP_SOLUTION_LIMIT: return ZRV_MIP_ERROR_NO_SOLUTION;
    case ZRV_MIP_UNBOUNDED: return ZRV_MIP_INF_OR_UNBD;
    default: return mip_stop_status_without_solution(status);
  }
}

// The form's cones disaggregated in its own last columns and rows: the
// same record cone_disaggregate made there, found again from the cones.
int disaggregate(Environment *env, Problem *search, std::unique_ptr<ConeDisaggregation, DisFree> *out) {
  if (kParamConeDisaggregation.get(env) < 0) return 0;
  MipConeData *cones = nullptr;
  int st = mip_cone_data_build(env, search, &cones);
  ConeDisaggregation *dis = nullptr;
  if (!st) st = cone_disaggregate(env, cones, search, kDisaggregationMembers, &dis);
  mip_cone_data_free(&cones);
  out->reset(dis);
  if (!st && dis) search->copy_kind |= LP_COPY_CONE_DISAGGREGATED;
  return st;
}

// The violation at which a cone is cut: a tenth of the feasibility
// tolerance for linear nodes, so that a point the cuts leave behind holds to
// it; node problems that keep the cones (MIQCP strategy 1) hold them to the
// barrier's accuracy, and a cut is then only for a point that breaks one by
// the tolerance itself.
double violation_tol(Environment *env, const Problem *lp) {
  const double eprhs = kParamEprhs.get(env);
  return lp->mip->solve->miqcp_strategy == 1 ? eprhs : 0.1 * eprhs;
}

int install_disaggregated(Environment *env, Problem *lp) {
  MipConeData *data = nullptr;
  if (int st = mip_cone_data_build(env, lp, &data)) return st;
  std::unique_ptr<MipConeData, void (*)(MipConeData *)> owned(data, [](MipConeData *d) { mip_cone_data_free(&d); });
  data->violation_tol = violation_tol(env, lp);
  ConeDisaggregation *counted = nullptr, *dis = nullptr;
  int st = cone_disagg_plan(data, 0, kDisaggregationMembers, &counted);
  const int32_t added = counted ? counted->new_column_count : 0;
  cone_disagg_free(&counted);
  if (!st && added > 0 && added <= lp->data->ncols)
    st = cone_disagg_plan(data, lp->data->ncols - added, kDisaggregationMembers, &dis);
  if (st) return st;
  if (dis) data->dis = std::shared_ptr<const ConeDisaggregation>(dis, [](const ConeDisaggregation *d) {
    auto *p = const_cast<ConeDisaggregation *>(d);
    cone_disagg_free(&p);
  });
  if ((st = mipdata_set_shared_socp(env, lp->mip->solve, data))) return st;
  owned.release();
  return 0;
}

bool has_integer(const Problem *lp) {
  const char *ctype = lp->data->ctype;
  for (int32_t j = 0; ctype && j < lp->data->ncols; ++j)
    if (ctype[j] == 'B' || ctype[j] == 'I') return true;
  return false;
}

// The run's end at a limit the conversion reached.
void settle_at_limit(Problem *lp, int st) {
  const bool have = mipdata_has_incumbent(lp);
  if (st == ZRV_STAT_TIME_LIMIT) lp->solstat = have ? ZRV_MIP_TIME_LIMIT : ZRV_MIP_TIME_LIMIT_NO_SOLUTION;
  else lp->solstat = have ? ZRV_MIP_DETTIME_LIMIT : ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION;
}

// chosen: the cone search handed lp over (it must not go back to it).
int run(Environment *env, Problem *lp, const Stopwatch *total, bool chosen) {
  MipSolveRecord *solve = lp->mip ? lp->mip->solve : nullptr;
  if (!solve || !solve->incumbent) return ZRVERR_NO_PROBLEM;
  OwnedForm form{env};
  int st = miqcp_build_cone_form(env, lp, &form.p);
  // A conversion stopped by a limit, or a form this search cannot take,
  // leaves the model to the cone search, which settles either.
  const bool limit = st == ZRV_STAT_TIME_LIMIT || st == ZRV_STAT_DETTIME_LIMIT;
  if (limit && chosen) {
    settle_at_limit(lp, st);
    return 0;
  }
  if (!chosen && (limit || (!st && lp_has_qobj(form.p)))) return miqcp_search(env, lp, total);
  if (st) return st;
  if (lp_has_qobj(form.p)) return ZRVERR_UNSUPPORTED;
  Problem *p = form.p;
  const int32_t n = lp->data->ncols, nf = p->data->ncols;
  std::vector<char> ctype(size_t(nf), 'C');
  for (int32_t j = 0; j < n; ++j) ctype[j] = lp->data->ctype ? lp->data->ctype[j] : 'C';
  if ((st = mipdata_copy_ctype(env, p, ctype.data()))) return st;
  // The search wants the model's bounds on its columns, where branching,
  // propagation and presolve see them; the conversion keeps them there, and
  // the form's first columns are the model's, so they hold as they are.
  {
    std::vector<double> lb(p->data->lb, p->data->lb + nf), ub(p->data->ub, p->data->ub + nf);
    for (int32_t j = 0; j < n; ++j) {
      lb[size_t(j)] = std::max(lb[size_t(j)], lp->data->lb[j]);
      ub[size_t(j)] = std::min(ub[size_t(j)], lp->data->ub[j]);
    }
    lp_set_bounds_dense(p, nf, lb.data(), ub.data(), lp_ticks(env));
  }
  p->data->objsense = lp->data->objsense;
  p->copy_kind |= LP_COPY_CONE_FORM;
  if ((st = add_initial_rows(env, p)) || (st = lp_flush_pending(env, p))) return st;
  // The form's presolve: a proof that its rows hold no integral point is one
  // for the model (which then holds no incumbent either).
  bool infeasible = false;
  if ((st = cone_form_presolve(env, p, &form.pre, &infeasible))) return st;
  if (infeasible && !mipdata_has_incumbent(lp)) {
    lp->solstat = ZRV_MIP_INFEASIBLE;
    return 0;
  }
  // A presolve that leaves no integer column makes the reduced problem a
  // continuous one, which the branch and cut does not take: the form itself
  // is searched then.
  ConeFormPresolve *pre = form.pre.reduced && has_integer(form.pre.reduced) ? &form.pre : nullptr;
  Problem *search = pre ? pre->reduced : p;
  const int32_t form_cols = p->data->ncols;
  std::unique_ptr<ConeDisaggregation, DisFree> dis;
  if ((st = disaggregate(env, search, &dis))) return st;
  // Points of the searched problem completed from the model's integers:
  // the model's starts, and heuristic points that break a cone (the repair
  // the run's cone data holds).
  std::shared_ptr<ConeFormCompletion> completion;
  if ((st = cone_form_completion_make(env, lp, form_cols, pre, dis.get(), search,
                                      &completion)))
    return st;
  if ((st = cone_form_carry_starts(env, lp, completion.get(), search, total))) return st;
  PendingRepair pending{search, cone_form_repair_of(completion)};
  struct Restore {
    PendingRepair *kept = t_pending;
    ~Restore() { t_pending = kept; }
  } restore;
  t_pending = &pending;
  // The form's run counts the time the model's run has spent so far (the
  // conversion among it) against the limits.
  Stopwatch spent{};
  if (total) spent = *total;
  st = mip_optimize_entry(env, search, total ? &spent : nullptr, nullptr);
  // A node the branch and cut could not settle stops it: a cone relaxation
  // the barrier left without a verdict (MIQCP strategy 1), or a node of
  // fixed integers whose point no solve made one the problem takes. The
  // cone search, which takes a barrier's point short of optimality as its
  // node's value, then searches the model over cone nodes, keeping the
  // point the branch and cut had found.
  const bool unsettled = st == ZRVERR_SUBPROBLEM_FAILED;
  if (st && !unsettled) return st;
  const bool found = mipdata_has_incumbent(search) && mipdata_incumbent_has_values(search);
  bool offered = false;
  if ((st = offer_back(env, lp, search, pre, completion.get(), &offered)))
    return st;
  // Node problems of the outer approximation may be unbounded where the
  // cones are not: that verdict proves nothing for the model, which the
  // cone search then takes over cone nodes (keeping any point taken). Nor
  // does a search whose incumbent the model refused (a cone of the form
  // holds it to the form's scale, a constraint of the model not): it cut
  // off what that point's value outdid, so the cone search takes the
  // model then too. So it does when the model's answer falls short of the
  // form's incumbent: a form's point integral only within the tolerance (a
  // binary at 1e-7 under a product) may stand for no model point of its
  // value, and the form's bound, proved against it, then bounds nothing the
  // model holds.
  const bool refused = found && !offered && !mipdata_has_incumbent(lp);
  if (unsettled || refused || short_of_form(env, lp, search) || search->solstat == ZRV_MIP_UNBOUNDED ||
      search->solstat == ZRV_MIP_INF_OR_UNBD) {
    ParamRunScope cone_nodes(env);
    cone_nodes.set(kParamMiqcpstrat, 1);
    st = miqcp_search(env, lp, total);
    // A cone search that finds no point where the form found one the model
    // only just refused proves nothing either way: the run ends with the
    // form's verdict without a solution, an error.
    const bool none = lp->solstat == ZRV_MIP_INFEASIBLE || lp->solstat == ZRV_MIP_INF_OR_UNBD;
    if (!st && refused && none && !mipdata_has_incumbent(lp)) lp->solstat = status_without_solution(search->solstat);
    return st;
  }
  // The form's status, unless its incumbent was not taken (it broke the
  // model's constraints beyond the tolerance, or the model's incumbent was
  // better): without an incumbent of its own, the model gets the matching
  // status without a solution.
  lp->solstat = offered || mipdata_has_incumbent(lp) ? search->solstat : status_without_solution(search->solstat);
  const double sense = search->data->objsense < 0 ? -1.0 : 1.0;
  MipSolveRecord *from = search->mip ? search->mip->solve : nullptr;
  if (from) {
    solve->record_bound = std::max(solve->record_bound, mipdata_best_objval_of(search) * sense);
    solve->counters.nodes_done = from->counters.nodes_done;
    solve->counters.nodes_open = from->counters.nodes_open;
    solve->counters.lp_iterations = from->counters.lp_iterations;
  }
  return 0;
}

}  // namespace

bool cone_bc_takes(Environment *env, const Problem *lp) {
  const int32_t strategy = kParamMiqcpstrat.get(env);
  return (strategy == 2 || strategy == 1) && cone_bc_takes_chosen(env, lp);
}

bool cone_bc_takes_chosen(Environment *env, const Problem *lp) {
  return kParamConeBranchAndCut.get(env) == 1 && miqcp_search_takes(lp) && !(lp->copy_kind & LP_COPY_CONE_FORM);
}

bool cone_bc_is_cone_form(const Problem *lp) {
  return lp_is_valid(lp) && (lp->copy_kind & LP_COPY_CONE_FORM) && lp_is_qcp(lp);
}

int cone_bc_search(Environment *env, Problem *lp, const Stopwatch *total) {
  try {
    return run(env, lp, total, false);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}

int cone_bc_search_chosen(Environment *env, Problem *lp, const Stopwatch *total) {
  try {
    return run(env, lp, total, true);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}

int cone_bc_install(Environment *env, Problem *lp) {
  if (!cone_bc_is_cone_form(lp) || !lp->mip || !lp->mip->solve) return 0;
  int st = 0;
  if (!(lp->copy_kind & LP_COPY_CONE_DISAGGREGATED)) {
    st = mip_cone_data_install(env, lp->mip->solve, lp, violation_tol(env, lp));
  } else {
    try {
      st = install_disaggregated(env, lp);
    } catch (const std::bad_alloc &) {
      st = ZRVERR_NO_MEMORY;
    }
  }
  // Cone nodes (strategy 1) are screened by their linear outer
  // approximation before the barrier solves them.
  if (!st && lp->mip->solve->miqcp_strategy == 1) {
    QcpScreen *screen = cone_node_screen_make();
    st = screen ? mip_qcp_screen_install(env, lp->mip->solve, screen) : ZRVERR_NO_MEMORY;
  }
  // The record is the run's own until its workers start: the repair of the
  // search that made lp goes onto it.
  if (!st && t_pending && t_pending->search == lp)
    if (auto *data = const_cast<MipConeData *>(mip_cone_data_of(lp->mip->solve)))
      data->repair = t_pending->repair;
  return st;
}
