// Separator "implied bounds": at every round whose mask holds the global
// implied-bound family (ImpliedBounds, ZRV_PARAM_IMPLBD) or the local one
// (LocalImplied, ZRV_PARAM_LOCALIMPLBD), every non-binary column and every
// row slack gets the strongest implication of the run's implication table at
// the LP point; a violated one becomes a cut of type 8 in the thread's pool,
// or, when the node's tightened bounds make it tighter than its global form,
// a candidate of the control record's impl_candidates that the node cut
// loop turns into a node-local row.
//
// Two entries share the work: the global family's entry runs with both bits
// when the round holds both (one pass decides per column side whether it is
// local), the local family's entry runs alone only when the global one is not
// in the round. Neither keeps state. The local level's factor and switch
// come from the run's cut levels (ZRV_PARAM_LOCALIMPLBD, read once per run).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/sep_implied_bounds.h"
#include "mip/data/mip_data.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/node_local_lists.h"
#include "mip/lp/separation_round.h"
#include "mip/prop/implication_table.h"
#include "mip/run/control_record.h"
#include "mip/run/row_copy.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"

namespace {

constexpr double kInfinite = 1e20;
constexpr double kFixed = 1e-10;
constexpr double kRelativeViolation = 0.01;
constexpr double kLocalViolation = 0.01;
constexpr double kSmallCoefficient = 1e-6;
constexpr double kRowViolation = 0.05;
constexpr double kTinyEntry = 1e-13;
constexpr double kHeldZero = 1e-100;
constexpr int32_t kCutType = cut_type_code(CutType::ImpliedBounds);

bool usable_sense(char s) { return s == 'L' || s == 'G' || s == 'E'; }

// The sign of a row's slack: rhs - a x for 'L' and 'E', a x - rhs for 'G'.
double slack_sign(char s) { return s == 'G' ? -1.0 : 1.0; }

// Whether a violation passes the test relative to the bounds l and u.
bool violation_passes(double violation, double l, double u) {
  const bool lf = l > -kInfinite, uf = u < kInfinite;
  if (lf && uf) return violation > kRelativeViolation * (u - l);
  if (uf) return violation > kRelativeViolation * std::fabs(u + 1.0);
  if (lf) return violation > kRelativeViolation * std::fabs(l + 1.0);
  return false;
}

struct Separation {
  Environment *env;
  MipSolveRecord *rec;
  MipControl *control;
  const ImplicationTable *table;
  MipRowCopy view;
  const char *sense;  // per row of the MIP problem
  const double *rhs;
  const char *ctype;
  const double *x;
  const double *slacks;
  int32_t n, m;
  int32_t thread;
  int64_t cut_budget, nonzero_budget;
  int32_t *ind;  // n + 1: a substituted row plus the implied column
  double *val;
  int32_t *cuts;
  int64_t *nonzeros;
  TickCounter *ticks;

  bool budget_left() const { return *cuts < cut_budget && *nonzeros < nonzero_budget; }
  int64_t row_length(int32_t r) const { return view.row_end[r] - view.row_begin[r]; }

  // Hands one cut to the thread's pool; counted when the pool kept it.
  int add_cut(int32_t nnz, double cut_rhs) {
    if (!rec->cut_pools || nnz <= 0) return 0;
    int32_t duplicate = 0, slot = -1;
    if (int st = cutpool_set_add_cut(env, rec->cut_pools, thread, kCutType, 0, nnz, CutSense::Less, cut_rhs, ind, val,
                                     &duplicate, &slot))
      return st;
    if (duplicate == 0) {
      ++*cuts;
      *nonzeros += nnz;
    }
    return 0;
  }

  // Drops the entries a merge left (near) zero.
  int32_t compact(int32_t nnz) const {
    int32_t w = 0;
    for (int32_t k = 0; k < nnz; ++k)
      if (std::fabs(val[k]) > kTinyEntry) {
        ind[w] = ind[k];
        val[w++] = val[k];
      }
    return w;
  }
};

// Column phase for one side of column k.
int column_side(Separation &S, int32_t k, char side, bool local, const double *lo, const double *hi, int32_t level) {
  int64_t e = -1;
  double bound = 0.0;
  impl_strongest_bound_in(S.table, k, side, lo, hi, S.x, S.slacks, &e, &bound, 0, S.ticks);
  if (e < 0) return 0;
  const double violation = side == 'U' ? S.x[k] - bound : bound - S.x[k];
  if (!(violation > 0)) return 0;
  if (!violation_passes(violation, lo[k], hi[k]) && !(local && level >= 2 && violation > kLocalViolation)) return 0;
  int32_t premise = 0, premise_value = 0, implied = 0;
  char sense = 0;
  double f = 0.0;
  impl_get_entry(S.table, e, &premise, &premise_value, &implied, &sense, &f, nullptr);
  const double g = sense == 'U' ? hi[implied] : lo[implied];
  int32_t index[2];
  double coef[2], cut_rhs = 0.0;
  impl_bound_cut(premise, premise_value, implied, sense, index, coef, g, f, &cut_rhs);
  if (std::fabs(coef[0]) < kSmallCoefficient || std::fabs(coef[1]) < kSmallCoefficient) return 0;
  const bool row_premise = premise >= S.n;
  const int32_t q = premise - S.n;
  if (row_premise && (q >= S.m || !usable_sense(S.sense[q]))) return 0;
  if (local) {
    // Valid in the subtree only: a candidate at the tightened bound.
    if (!S.control->impl_candidates)
      if (int st = mipdata_impl_cand_create(&S.control->impl_candidates)) return st;
    if (int st = mipdata_impl_cand_add(S.control->impl_candidates, e, g)) return st;
    ++*S.cuts;
    *S.nonzeros += row_premise ? S.row_length(q) + 1 : 2;
    return 0;
  }
  int32_t nnz = 2;
  if (!row_premise) {
    S.ind[0] = index[0];
    S.ind[1] = index[1];
    S.val[0] = coef[0];
    S.val[1] = coef[1];
  } else {
    const int64_t b = S.view.row_begin[q];
    impl_row_substitute(static_cast<int32_t>(S.row_length(q)), S.view.row_cols + b, S.view.row_values + b,
                        S.sense[q], implied, coef[0], coef[1], S.rhs[q], &nnz, S.ind, S.val, &cut_rhs, S.ticks);
    nnz = S.compact(nnz);
  }
  return S.add_cut(nnz, cut_rhs);
}

// Row phase for row r: the strongest lower bound on its slack.
int row_cut(Separation &S, int32_t r, double **dense) {
  if (!usable_sense(S.sense[r])) return 0;
  int64_t e = -1;
  double bound = 0.0;
  impl_strongest_bound_in(S.table, S.n + r, 'L', S.rec->glob_lb, S.rec->glob_ub, S.x, S.slacks, &e, &bound, 0,
                          S.ticks);
  if (e < 0 || !(bound - S.slacks[r] > kRowViolation * (bound + 1.0))) return 0;
  int32_t premise = 0, v = 0, implied = 0;
  char sense = 0;
  double f = 0.0;
  impl_get_entry(S.table, e, &premise, &v, &implied, &sense, &f, nullptr);
  const double w = slack_sign(S.sense[r]);
  const int64_t b = S.view.row_begin[r], end = S.view.row_end[r];
  int32_t nnz = 0;
  double cut_rhs = w * S.rhs[r];
  if (premise < S.n) {
    // slack_r >= F z (v = 1) or F (1 - z) (v = 0).
    int32_t at = -1;
    for (int64_t p = b; p < end; ++p) {
      if (S.view.row_cols[p] == premise) at = nnz;
      S.ind[nnz] = S.view.row_cols[p];
      S.val[nnz++] = w * S.view.row_values[p];
    }
    if (at < 0) {
      at = nnz;
      S.ind[nnz] = premise;
      S.val[nnz++] = 0.0;
    }
    S.val[at] += v == 1 ? f : -f;
    if (v == 0) cut_rhs -= f;
    return S.add_cut(S.compact(nnz), cut_rhs);
  }
  const int32_t q = premise - S.n;
  if (q >= S.m || !usable_sense(S.sense[q])) return 0;
  // slack_r >= F slack_q (v = 1) or F (1 - slack_q) (v = 0), both rows
  // summed in a dense array; an entry that cancels is held as 1e-100 so
  // that it stays listed once.
  if (!*dense) {
    *dense = static_cast<double *>(mem_calloc(static_cast<uint64_t>(std::max(S.n, 1)), sizeof(double)));
    if (!*dense) return ZRVERR_NO_MEMORY;
  }
  double *d = *dense;
  const double fq = slack_sign(S.sense[q]) * f;
  const double c = v == 1 ? -fq : fq;
  auto accumulate = [&](int32_t row, double factor) {
    for (int64_t p = S.view.row_begin[row]; p < S.view.row_end[row]; ++p) {
      const int32_t j = S.view.row_cols[p];
      if (d[j] == 0.0) S.ind[nnz++] = j;
      d[j] += factor * S.view.row_values[p];
      if (d[j] == 0.0) d[j] = kHeldZero;
    }
  };
  accumulate(r, w);
  accumulate(q, c);
  int32_t kept = 0;
  for (int32_t k = 0; k < nnz; ++k) {
    const int32_t j = S.ind[k];
    const double a = d[j];
    d[j] = 0.0;
    if (std::fabs(a) <= kTinyEntry) continue;
    S.ind[kept] = j;
    S.val[kept++] = a;
  }
  cut_rhs += c * S.rhs[q];
  // v = 0: slack_r + F slack_q >= F, so the constant F leaves the side
  // whatever the premise row's sense.
  if (v == 0) cut_rhs -= f;
  return S.add_cut(kept, cut_rhs);
}

}  // namespace

int impl_separate_cuts(Environment *env, Problem *node_problem, Problem *problem, MipSolveRecord *rec,
                       CutKernelWork *kernel, MipControl *control, int64_t cut_budget, int64_t nonzero_budget,
                       uint32_t flags, int32_t thread, int32_t *cuts, int64_t *nonzeros, const double *x) {
  if (!cuts || !nonzeros) return ZRVERR_NULL_POINTER;
  *cuts = 0;
  *nonzeros = 0;
  const ImplicationTable *table = impl_table_of(rec);
  if (!table || impl_count(table) == 0 || cut_budget <= 0 || nonzero_budget <= 0) return 0;
  if (!(flags & (kImplFlagGlobal | kImplFlagLocal))) return 0;
  if (!x && control) x = control->node_x;
  if (!problem || !problem->data || !control || !x || !rec->glob_lb || !rec->glob_ub) return 0;
  const LpData *d = problem->data;
  const int32_t n = table->column_count, m = table->row_count;
  Separation S{};
  mip_rowcopy_view(rec, &S.view);
  // The table, the row copy and the problem must describe the same model
  // (a scaled problem's rows are not the copy's).
  if (n != d->ncols || n != rec->ncols || m > d->nrows || !S.view.row_begin || S.view.ncols != n ||
      S.view.nrows < m || lp_is_scaled(problem) || control->ncols < n)
    return 0;
  S.env = env;
  S.rec = rec;
  S.control = control;
  S.table = table;
  S.sense = d->sense;
  S.rhs = d->rhs;
  S.ctype = d->ctype;
  S.x = x;
  S.n = n;
  S.m = m;
  S.thread = thread;
  S.cut_budget = cut_budget;
  S.nonzero_budget = nonzero_budget;
  S.cuts = cuts;
  S.nonzeros = nonzeros;
  S.ticks = env ? env_counter(env) : nullptr;

  MemArray<double> slacks(m);
  MemArray<int32_t> ind(int64_t{n} + 1);
  MemArray<double> val(int64_t{n} + 1);
  MemArray<uint8_t> used(m);
  if (!slacks.data || !ind.data || !val.data || !used.data) return ZRVERR_NO_MEMORY;
  S.ind = ind.data;
  S.val = val.data;
  // Slacks of the rows some implication names.
  std::memset(used.data, 0, static_cast<size_t>(std::max(m, 1)));
  for (int64_t e = 0; e < table->entry_count; ++e) {
    const int32_t p = table->premise[e] - n, y = table->implied[e] - n;
    if (p >= 0 && p < m) used.data[p] = 1;
    if (y >= 0 && y < m) used.data[y] = 1;
  }
  for (int32_t r = 0; r < m; ++r)
    slacks.data[r] = used.data[r] && usable_sense(S.sense[r])
                         ? impl_row_slack(rec, r, S.sense[r], S.x, S.ticks, S.rhs[r])
                         : 0.0;
  S.slacks = slacks.data;

  // The node's tightened bounds (columns, then slacks) for the local sides.
  const double *node_lb = nullptr, *node_ub = nullptr;
  const bool local = (flags & kImplFlagLocal) && kernel && node_problem;
  if (local) {
    if (!control->impl_candidates)
      if (int st = mipdata_impl_cand_create(&control->impl_candidates)) return st;
    if (int st = cut_kernel_load(env, kernel, problem, node_problem, rec, control)) return st;
    if (int st = cut_kernel_load_node_bounds(env, kernel, rec, node_problem, control)) return st;
    if (kernel->ncols != n) return 0;
    node_lb = kernel->node_lb;
    node_ub = kernel->node_ub;
  }
  const double factor = rec->cut.local_implied_factor > 0 ? rec->cut.local_implied_factor : 1.0;
  const int32_t level = rec->cut.local_implied;
  const double *glb = rec->glob_lb, *gub = rec->glob_ub;

  for (int32_t k = 0; k < n && S.budget_left(); ++k) {
    if (S.ctype && S.ctype[k] == 'B') continue;
    const double l = glb[k], u = gub[k];
    if (u - l <= kFixed) continue;
    if (local && node_ub[k] - node_lb[k] <= kFixed) continue;
    for (char side : {'L', 'U'}) {
      if (!S.budget_left()) break;
      bool is_local = false;
      if (local)
        is_local = side == 'L' ? node_lb[k] > l + std::max(0.01, std::fabs(l)) * factor
                               : node_ub[k] < u - std::max(0.01, std::fabs(u)) * factor;
      if (!is_local && !(flags & kImplFlagGlobal)) continue;
      const double *lo = is_local ? node_lb : glb, *hi = is_local ? node_ub : gub;
      if (int st = column_side(S, k, side, is_local, lo, hi, level)) return st;
    }
  }

  if (!(flags & kImplFlagGlobal)) return 0;
  double *dense = nullptr;
  int st = 0;
  for (int32_t r = 0; r < m && S.budget_left() && !st; ++r) st = row_cut(S, r, &dense);
  mem_free(&dense);
  return st;
}

namespace {

int separate(MipSepRound *round, uint32_t flags, int32_t *cuts, int64_t *nonzeros) {
  MipControl *control = round->mip ? round->mip->control : nullptr;
  return impl_separate_cuts(round->env, round->lp, round->mip_problem, round->solve, round->kernel, control,
                            round->cut_limit, round->nonzero_limit, flags, round->thread, cuts, nonzeros, round->x);
}

int separate_implied(MipSepRound *round, const void *, int32_t *cuts, int64_t *nonzeros) {
  uint32_t flags = kImplFlagGlobal;
  if (round->mask & cut_family_bit(CutType::LocalImplied)) flags |= kImplFlagLocal;
  return separate(round, flags, cuts, nonzeros);
}

int separate_local(MipSepRound *round, const void *, int32_t *cuts, int64_t *nonzeros) {
  *cuts = 0;
  *nonzeros = 0;
  // With both families in the round the global entry did both.
  if (round->mask & cut_family_bit(CutType::ImpliedBounds)) return 0;
  return separate(round, kImplFlagLocal, cuts, nonzeros);
}

constexpr SeparatorEntry kImpliedBounds = {"implied bounds", CutType::ImpliedBounds, kSeparatorPriorityImpliedBounds, 1, nullptr,
                                           separate_implied, nullptr,               nullptr};
constexpr SeparatorEntry kLocalImpliedBounds = {
    "local implied bounds", CutType::LocalImplied, kSeparatorPriorityImpliedBounds, 1, nullptr, separate_local, nullptr, nullptr};

struct Register {
  Register() {
    mip_separator_register(&kImpliedBounds);
    mip_separator_register(&kLocalImpliedBounds);
  }
} register_entries;

}  // namespace
