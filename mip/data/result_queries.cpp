// The MIP data's answers about results, the incumbent, starts and orders,
// the incumbent's values for the solution queries, and the node-log header
// and status texts.
#include "mip/data/result_queries.h"

#include <cstdio>
#include <cstring>

#include "mip/incumbent/incumbent.h"
#include "mip/run/best_bound.h"
#include "mip/run/condition_statistics.h"
#include "mip/data/mip_data.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/solve_record.h"
#include "model/attached.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/checks.h"
#include "runtime/param_access.h"
#include "solution/pending.h"
#include "solution/query.h"

// Entries start out null, and the readers below test them before calling: without populate_optimal
// nothing further is proven, without mipstart_count an existing set counts as having starts.
MipPredicateHooks mip_predicate_hooks = {};

namespace {

// Null for an invalid problem, one without MIP data, or one without a solve record, so callers
// need just one test.
const MipSolveRecord *record_of(const Problem *lp) {
  return lp_is_valid(lp) && lp->mip ? lp->mip->solve : nullptr;
}

// A record alone is not enough: the status must be non-zero too. A result of 1 also guarantees
// that record_of is non-null, which later functions rely on when they dereference it.
int results_present(const Problem *lp) { return record_of(lp) && lp->solstat != 0 ? 1 : 0; }

bool status_in(int32_t status, int32_t first, int32_t last) { return status >= first && status <= last; }

// The status the user reads of the problem: a fixed problem's comes from
// its fixed sub-problem.
int32_t status_as_seen(const Problem *lp) {
  // The const is cast away because the resolver takes a plain pointer and may redirect it to the
  // sub-problem.
  Problem *use = const_cast<Problem *>(lp);
  return lp_resolve_fixed_for_query(use, &use) ? use->solstat : 0;
}

// The problem's own incumbent is tried first, and a relaxed status rules it out since its values
// belong to a relaxed model. Failing that, the hook may still vouch for optimality.
int optimality_proven(const Problem *lp) {
  if (mipdata_find_incumbent(lp) && !mipdata_status_relaxed(lp)) {
    const int32_t s = status_as_seen(lp);
    if (s == ZRV_MIP_OPTIMAL || s == ZRV_MIP_OPTIMAL_INFEAS) return 1;
  }
  return mip_predicate_hooks.populate_optimal && lp_is_valid(lp) ? mip_predicate_hooks.populate_optimal(lp) : 0;
}

// The record keeps objectives in minimization form. For a maximization an incumbent worth 42 is
// held as -42, and multiplying by -1 gives the user's value.
double sense_of(const Problem *lp) { return lp->data->objsense < 0 ? -1.0 : 1.0; }

// Copies the slacks of rows b..e of the whole incumbent vector.
int incumbent_slacks(Environment *env, Problem *lp, IncumbentState *s, double *slack, int32_t b, int32_t e) {
  // Slacks depend on the entire column vector, so an incumbent with fewer columns than the problem
  // is refused. The slacks of all rows are computed first and the requested part is then copied: b
  // = 2, e = 4 copies three values, and e < b copies none.
  const int32_t n = incumbent_get_column_count(s);
  if (n < lp->data->ncols) return ZRVERR_NO_INCUMBENT_VALUES;
  auto *x = static_cast<double *>(mem_alloc(8 * (static_cast<uint64_t>(n) + 1)));
  if (!x) return ZRVERR_NO_MEMORY;
  int st = incumbent_copy_x(env, s, x);
  double *all = nullptr;
  if (!st) st = mipdata_row_slacks(lp, x, &all, lp_ticks(env));
  if (!st && e >= b) std::memcpy(slack, all + b, 8 * static_cast<size_t>(e - b + 1));
  mem_free(&all);
  mem_free(&x);
  return st;
}

}  // namespace

// Works in minimization form, where a larger bound is tighter, and applies the sense only on
// return. Without results the answer is -1e75 for a minimization and 1e75 for a maximization.
double mipdata_best_objval_of(const Problem *lp) {
  constexpr double kNoBound = -1e75, kNoValue = 1e75;
  const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
  const MipSolveRecord *r = lp->mip ? lp->mip->solve : nullptr;
  if (!mipdata_has_mip_results(lp) || !r) return sense * kNoBound;
  double bound = r->record_bound;
  if (r->bestbound) {
    const double b = mipdata_bestbound_get(r->bestbound);
    if (b > bound) bound = b;
  }
  // Nodes pruned at the cutoff may leave a bound above the incumbent; the
  // best bound of the search is then the incumbent's own value.
  if (r->incumbent) {
    // For example, a bound of 12 with an incumbent of 10 is reported as 10. A value of 1e75 or
    // more means no objective is known and leaves the bound alone.
    const double v = incumbent_get_objective(r->incumbent);
    if (v < kNoValue && bound > v) bound = v;
    // A search that ended optimal proved its incumbent's value: a bound
    // some thread's slot kept below it is not the search's final word.
    if (v < kNoValue && lp->solstat == ZRV_MIP_OPTIMAL) bound = v;
  }
  return sense * bound;
}

int mipdata_find_incumbent(const Problem *lp) {
  return results_present(lp) && incumbent_exists(record_of(lp)->incumbent) ? 1 : 0;
}

// Looks at the problem's own status, whereas lp_status_relaxed first resolves a fixed problem to
// its sub-problem and tests a range with another upper end.
int mipdata_status_relaxed(const Problem *lp) {
  return results_present(lp) && status_in(lp->solstat, ZRV_MIP_RELAXED_SUM_FEASIBLE, ZRV_MIP_FEASIBLE) ? 1 : 0;
}

int lp_status_relaxed(const Problem *lp) {
  Problem *use = const_cast<Problem *>(lp);
  return lp_resolve_fixed_for_query(use, &use) &&
                 status_in(use->solstat, ZRV_MIP_RELAXED_SUM_FEASIBLE, ZRV_MIP_RELAXED_SQUARES_OPTIMAL)
             ? 1
             : 0;
}

int mipdata_has_mipstarts(const Problem *lp) {
  Problem *use = const_cast<Problem *>(lp);
  if (!lp_resolve_fixed_for_query(use, &use) || !use->mip || !use->mip->starts) return 0;
  if (!mip_predicate_hooks.mipstart_count) return 1;
  return mip_predicate_hooks.mipstart_count(use->mip->starts) > 0 ? 1 : 0;
}

int mipdata_has_order(const Problem *lp) {
  Problem *use = const_cast<Problem *>(lp);
  return lp_resolve_fixed_for_query(use, &use) && use->mip && use->mip->order ? 1 : 0;
}

// Each failure, from a bad environment to a missing incumbent, becomes -1; no error code reaches
// the caller. Pending changes are flushed before the incumbent is looked up, so the answer belongs
// to the current model.
int64_t mipdata_incumbent_node_number(Environment *env, Problem *lp) {
  Problem *use = lp;
  if (env_check_lp_query(env, lp, &use) || !lp_is_mip(use) || lp_flush_pending(env, use)) return -1;
  if (!mipdata_find_incumbent(use)) return -1;
  return incumbent_get_node_number(record_of(use)->incumbent);
}

// Ranges are inclusive, and null outputs are skipped. Only upper ends are tested here, so rbegin
// and cbegin must already be non-negative. The objective is written before the range test and may
// be set even when an error is returned.
int mipdata_read_incumbent_solution(Environment *env, Problem *lp, double *obj, double *x, double *slack,
                                    int32_t rbegin, int32_t rend, int32_t cbegin, int32_t cend) {
  const MipSolveRecord *r = record_of(lp);
  IncumbentState *s = r ? r->incumbent : nullptr;
  if (!incumbent_exists(s)) return ZRVERR_NO_SOLUTION;
  if (obj) *obj = sense_of(lp) * incumbent_get_objective(s);
  if ((x && cend >= incumbent_get_column_count(s)) || (slack && rend >= lp->data->nrows))
    return ZRVERR_INDEX_RANGE;
  if (x && cend >= cbegin)
    if (int st = incumbent_copy_x_range(env, s, x, cbegin, cend)) return st;
  if (slack) return incumbent_slacks(env, lp, s, slack, rbegin, rend);
  return 0;
}

// Questions are recognized by the address of their constant, not by content. The result tells
// whether there is an answer; a question not listed here gives 0.
int mipdata_answer_question(const Problem *lp, const RecordQuestion *question, void *answer) {
  if (question == &kAskMipResults) return results_present(lp);
  if (question == &kAskKappa) {
    const MipSolveRecord *r = record_of(lp);
    // Filled locally first, so the caller's answer stays untouched when no kappa figures exist.
    RecordKappa k{};
    if (!r || !mip_kappa_figures(mip_kappa_of(r), k.values)) return 0;
    if (answer) *static_cast<RecordKappa *>(answer) = k;
    return 1;
  }
  if (question == &kAskIncumbent) {
    if (!mipdata_find_incumbent(lp)) return 0;
    if (auto *a = static_cast<RecordIncumbent *>(answer)) {
      IncumbentState *s = record_of(lp)->incumbent;
      // Having values and being valid are separate: an incumbent may have an objective but no
      // current x, and one from a relaxed status keeps its values while being marked invalid.
      a->has_values = incumbent_has_x(s) && !incumbent_x_is_stale(s) ? 1 : 0;
      a->valid = mipdata_status_relaxed(lp) ? 0 : 1;
      a->dual_feasible = a->valid ? optimality_proven(lp) : 0;
    }
    return 1;
  }
  if (question == &kAskIncumbentValues) {
    if (!mipdata_find_incumbent(lp)) return 0;
    // Unlike the other questions this one needs a non-null answer, since it also carries the
    // ranges and target arrays in. A return of 1 only says an incumbent exists; whether the read
    // worked is in v->status.
    auto *v = static_cast<RecordIncumbentValues *>(answer);
    Problem *p = const_cast<Problem *>(lp);
    v->status = mipdata_read_incumbent_solution(p->env, p, v->obj, v->x, v->slack, v->rbegin, v->rend,
                                                v->cbegin, v->cend);
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Node log.

void mip_node_log_header(Environment *env) {
  if (kParamMipdisplay.get(env) > 1) {
    msg_printf(env->chan_results, "\n        Nodes                                         Cuts/\n");
    msg_printf(env->chan_results,
               "   Node  Left     Objective  IInf  Best Integer    Best Bound    ItCnt     Gap");
    // These extra titles go to the log channel only, while the line break that follows goes to the
    // results channel.
    if (kParamMipsearch.get(env) == 1) msg_printf(env->chan_log, "         Variable B NodeID Parent  Depth");
    msg_printf(env->chan_results, "\n\n");
    return;
  }
  msg_printf(env->chan_results, "\nNode log . . .\n");
}

// The buffer must hold width + 1 characters, as the terminator is written at buf[width]. A
// negative width is taken as 0 and gives an empty string.
void mip_nodelog_status_text(Environment *env, int status, char *buf, int32_t width) {
  if (!buf) return;
  if (width < 0) width = 0;
  // Wide enough for any text of the table and the right-aligned form.
  char text[QUERY_STATSTRING_SIZE + 16];
  char shown[QUERY_STATSTRING_SIZE + 16];
  if (status == 0 || status == 12 || status == 22) {
    std::snprintf(shown, sizeof shown, "%13s", status == 0 ? "no solution" : "cutoff");
  } else {
    // Status 10 is shown with the text of status 6. Widths above 20 use the long text, others the
    // short one.
    const int code = status == 10 ? 6 : status;
    if (width > 20) query_get_statstring(env, code, text);
    else query_get_statstring_short(code, text);
    // Texts of up to 13 characters are right-aligned in 13, longer ones get two leading blanks. At
    // width 20 an 18-character text fills the field exactly, while "cutoff" becomes seven blanks,
    // the word and seven more blanks.
    if (static_cast<size_t>(width) < std::strlen(text)) text[width] = '\0';
    if (std::strlen(text) <= 13) std::snprintf(shown, sizeof shown, "%13s", text);
    else std::snprintf(shown, sizeof shown, "  %s", text);
  }
  // Padded with blanks to exactly width characters, cut there.
  const size_t have = std::strlen(shown);
  for (int32_t i = 0; i < width; ++i) buf[i] = static_cast<size_t>(i) < have ? shown[i] : ' ';
  buf[width] = '\0';
}
