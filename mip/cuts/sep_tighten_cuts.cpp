// Separator "tighten": tightened-row cuts (see sep_tighten_cuts.h).
//
// For each model row and side (h = +1 for 'L', -1 for 'G', both for 'E'),
// the cut starts as h times the row. A fixed column leaves it at its lower
// bound; a column whose term at the LP point lies within 1% of K (the
// largest integer coefficient magnitude over the unfixed columns) of its
// value at the minimising bound leaves it at that bound. Since each term is
// at least its value at the minimising bound, the rest is a valid row. It
// must keep an integer column and two columns; row strengthening (mode 3)
// must change it; then it must cut the point off by more than
// 0.1 max(0.1, V), V its largest integer coefficient magnitude. It is then
// lifted against h times the row (fixed columns at their lower bounds) and
// handed to the pool.
//
// No parameters of its own and no state: the family's level selects it in
// the rounds. Work arrays come from the control record's scratch pool.
#include "mip/cuts/sep_tighten_cuts.h"

#include <algorithm>
#include <cmath>

#include "mip/data/mip_data.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/separation_round.h"
#include "mip/prop/cut_lifting_submip.h"
#include "mip/prop/row_entries.h"
#include "mip/prop/row_strengthening.h"
#include "mip/run/control_record.h"
#include "mip/run/row_copy.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/ticks.h"

namespace {

constexpr double kFixed = 1e-10;
constexpr double kInfinite = 1e20;
constexpr double kNearBound = 0.01;
constexpr double kViolation = 0.1;
constexpr int32_t kCutType = cut_type_code(CutType::Tighten);
constexpr uint64_t kTicksPerEntry = 4;

struct Separation {
  Environment *env;
  MipSolveRecord *rec;
  CutPoolSet *set;
  MipRowCopy view;
  const char *ctype, *sense;
  const double *rhs, *lb, *ub, *x;
  int32_t thread;
  int64_t cut_budget, nonzero_budget;
  int32_t *cut_ind, *src_ind;
  double *cut_val, *src_val;
  int32_t *cuts;
  int64_t *nonzeros;
  TickCounter *ticks;

  bool budget_left() const { return *cuts < cut_budget && *nonzeros < nonzero_budget; }
  bool fixed(int32_t j) const { return ub[j] - lb[j] < kFixed; }
  bool integer(int32_t j) const { return row_col_is_integer(ctype[j]); }

  // One side of row i (h = +1 or -1).
  int side(int32_t i, double h) {
    const int64_t begin = view.row_begin[i], end = view.row_end[i];
    if (ticks) tick_add(ticks, kTicksPerEntry * static_cast<uint64_t>(end - begin));
    double k_max = 0;
    for (int64_t p = begin; p < end; ++p) {
      const int32_t j = view.row_cols[p];
      if (integer(j) && !fixed(j)) k_max = std::max(k_max, std::fabs(view.row_values[p]));
    }
    // The cut: terms at or near their minimising bound move to the
    // right-hand side at that bound.
    int32_t n = 0;
    double b = h * rhs[i];
    bool has_integer = false;
    for (int64_t p = begin; p < end; ++p) {
      const int32_t j = view.row_cols[p];
      const double w = h * view.row_values[p];
      if (fixed(j)) {
        b -= w * lb[j];
        continue;
      }
      const double bound = w > 0 ? lb[j] : ub[j];
      if (std::fabs(bound) < kInfinite && std::fabs(w * x[j] - w * bound) < kNearBound * k_max) {
        b -= w * bound;
        continue;
      }
      cut_ind[n] = j;
      cut_val[n++] = w;
      has_integer |= integer(j);
    }
    if (!has_integer || n < 2) return 0;
    int32_t code = 0;
    if (int st = mippre_tighten_row(env, ctype, lb, ub, ROW_STRENGTHEN_ROUNDING, &n, &b, cut_ind, cut_val, nullptr,
                                    &code))
      return st;
    if (code == ROW_STRENGTHEN_UNCHANGED || n < 2) return 0;
    double largest = 0, activity = 0;
    for (int32_t k = 0; k < n; ++k) {
      if (integer(cut_ind[k])) largest = std::max(largest, std::fabs(cut_val[k]));
      activity += cut_val[k] * x[cut_ind[k]];
    }
    if (!(activity - b > kViolation * std::max(kViolation, largest))) return 0;
    // The source row: the row times h with its fixed columns moved out.
    int32_t sn = 0;
    double sb = h * rhs[i];
    for (int64_t p = begin; p < end; ++p) {
      const int32_t j = view.row_cols[p];
      const double w = h * view.row_values[p];
      if (fixed(j)) {
        sb -= w * lb[j];
        continue;
      }
      src_ind[sn] = j;
      src_val[sn++] = w;
    }
    if (int st = mip_lift_cut_submip(env, ctype, lb, ub, &n, &b, cut_ind, cut_val, sn, src_ind, src_val, sb, nullptr))
      return st;
    if (n <= 0) return 0;
    int32_t duplicate = 0, slot = -1;
    if (int st = cutpool_set_add_cut(env, set, thread, kCutType, 0, n, CutSense::Less, b, cut_ind, cut_val,
                                     &duplicate, &slot))
      return st;
    if (!duplicate && slot >= 0) {
      ++*cuts;
      *nonzeros += n;
    }
    return 0;
  }
};

}  // namespace

int mipimpr_separate_tighten_cuts(Environment *env, Problem *mip_problem, MipData *mip, MipSolveRecord *rec,
                                  int64_t cut_budget, int64_t nonzero_budget, CutPoolSet *set, int32_t thread,
                                  int32_t *cuts, int64_t *nonzeros, const double *x) {
  if (!cuts || !nonzeros) return ZRVERR_NULL_POINTER;
  *cuts = 0;
  *nonzeros = 0;
  if (cut_budget < 1 || nonzero_budget < 1) return 0;
  if (!lp_is_valid(mip_problem) || !mip || !mip->control || !rec || !set || !rec->glob_lb || !rec->glob_ub)
    return 0;
  MipControl *control = mip->control;
  if (!x) x = control->node_x;
  const LpData *d = mip_problem->data;
  Separation S{};
  mip_rowcopy_view(rec, &S.view);
  const int32_t n = d->ncols, m = std::min(d->nrows, S.view.nrows);
  // The row copy and the bounds must describe this problem's columns (a
  // scaled problem's rows are not the copy's).
  if (m < 1 || !x || !d->ctype || !S.view.row_begin || S.view.ncols != n || rec->ncols != n ||
      lp_is_scaled(mip_problem))
    return 0;
  ScratchArray<int32_t> cut_ind(control, n, mip_scratch_get_int, mip_scratch_put_int);
  ScratchArray<int32_t> src_ind(control, n, mip_scratch_get_int, mip_scratch_put_int);
  ScratchArray<double> cut_val(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  ScratchArray<double> src_val(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  if (!cut_ind.data || !src_ind.data || !cut_val.data || !src_val.data) return ZRVERR_NO_MEMORY;
  S.env = env;
  S.rec = rec;
  S.set = set;
  S.ctype = d->ctype;
  S.sense = d->sense;
  S.rhs = d->rhs;
  S.lb = rec->glob_lb;
  S.ub = rec->glob_ub;
  S.x = x;
  S.thread = thread;
  S.cut_budget = cut_budget;
  S.nonzero_budget = nonzero_budget;
  S.cut_ind = cut_ind.data;
  S.src_ind = src_ind.data;
  S.cut_val = cut_val.data;
  S.src_val = src_val.data;
  S.cuts = cuts;
  S.nonzeros = nonzeros;
  S.ticks = env ? env_counter(env) : nullptr;
  for (int32_t i = 0; i < m && S.budget_left(); ++i) {
    const char s = S.sense[i];
    if (s == 'L' || s == 'E')
      if (int st = S.side(i, 1.0)) return st;
    if ((s == 'G' || s == 'E') && S.budget_left())
      if (int st = S.side(i, -1.0)) return st;
  }
  return 0;
}

namespace {

int separate(MipSepRound *round, const void *, int32_t *cuts, int64_t *nonzeros) {
  CutPoolSet *set = round->solve ? round->solve->cut_pools : nullptr;
  return mipimpr_separate_tighten_cuts(round->env, round->mip_problem, round->mip, round->solve, round->cut_limit,
                                       round->nonzero_limit, set, round->thread, cuts, nonzeros, round->x);
}

constexpr SeparatorEntry kTighten = {"tighten", CutType::Tighten, kSeparatorPriorityTighten, 1, nullptr, separate, nullptr, nullptr};

struct Register {
  Register() { mip_separator_register(&kTighten); }
} register_entry;

}  // namespace
