// Search set-up of a MIP run and the cut limits.
#include "mip/run/search_setup.h"

#include <cmath>
#include <cstring>

#include "mip/run/row_copy.h"
#include "mip/incumbent/root_bound_fixing.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip/run/work_statistics.h"
#include "model/attached.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "runtime/params.h"

namespace {

// Bounds of this magnitude or more count as infinite and are neither unscaled nor rounded.
constexpr double kInfinite = 1e20;
// Fits in an int32_t, whose largest value is 2147483647.
constexpr int32_t kLimitCap = 2100000000;
constexpr int64_t kNonzeroCap = 9223372036800000000;

int32_t mip_quad_terms(const Problem *lp) {
  int32_t terms = 0;
  return lp_records_ask(lp, &kAskMipQuadTerms, &terms) ? terms : 0;
}

// Finite bounds of non-continuous columns rounded inward within the
// integrality tolerance; binaries clipped to [0, 1].
void round_int_bounds(int32_t n, const char *ctype, double *lb, double *ub, double tol, TickCounter *ticks) {
  // Without types the problem has only continuous columns and nothing is rounded.
  if (!ctype) return;
  for (int32_t j = 0; j < n; ++j) {
    if (ctype[j] == 'C') continue;
    // The tolerance keeps a bound that misses an integer by noise: with 1e-5, a lower bound of
    // 2.0000001 stays 2, where a plain ceil would give 3.
    if (lb[j] > -kInfinite) lb[j] = std::ceil(lb[j] - tol);
    if (ub[j] < kInfinite) ub[j] = std::floor(ub[j] + tol);
    if (ctype[j] == 'B') {
      if (lb[j] < 0) lb[j] = 0;
      if (ub[j] > 1) ub[j] = 1;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(n));
}

// Drops the three parts together, because build_root_bounds accepts only a complete set.
void release_root_bounds(MipSolveRecord *rec) {
  if (rec->rtbound) mipdata_rtbound_free(&rec->rtbound);
  mem_free(&rec->glob_lb);
  mem_free(&rec->glob_ub);
}

// The root bound arrays (n columns, then m row slacks) with the root bound
// record; kept while all three are present.
int build_root_bounds(Environment *env, Problem *lp, MipSolveRecord *rec, TickCounter *ticks) {
  // Keeping a complete set also keeps the tightening done so far; a partial set is released and
  // built anew from the problem.
  if (rec->glob_lb && rec->glob_ub && rec->rtbound) return 0;
  release_root_bounds(rec);
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  int st = 0;
  rec->rtbound = mipdata_rtbound_create(env, m, n, &st);
  if (!rec->rtbound) return st ? st : ZRVERR_NO_MEMORY;
  // At least one double is requested, so a null result means lack of memory even for a problem
  // without rows and columns.
  const uint64_t size = (static_cast<uint64_t>(n) + static_cast<uint64_t>(m)) * sizeof(double);
  rec->glob_lb = static_cast<double *>(mem_alloc(size > 0 ? size : sizeof(double)));
  rec->glob_ub = static_cast<double *>(mem_alloc(size > 0 ? size : sizeof(double)));
  if (!rec->glob_lb || !rec->glob_ub) {
    release_root_bounds(rec);
    return ZRVERR_NO_MEMORY;
  }
  std::memcpy(rec->glob_lb, d->lb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(rec->glob_ub, d->ub, sizeof(double) * static_cast<size_t>(n));
  for (int32_t i = 0; i < m; ++i) {
    // Slack i lies at position n + i and starts at [0, 1e75] whatever the sense of its row.
    rec->glob_lb[n + i] = 0.0;
    rec->glob_ub[n + i] = 1e75;
  }
  // The scaling must go before the rounding, since integrality holds in the column's own units: a
  // stored upper bound of 5 with scale 2 is 2.5, which becomes 2 for an integer column. Infinite
  // bounds are left out, as a division could make them look finite.
  if (lp_is_scaled(lp) && d->colscale) {
    for (int32_t j = 0; j < n; ++j) {
      if (rec->glob_lb[j] > -kInfinite) rec->glob_lb[j] /= d->colscale[j];
      if (rec->glob_ub[j] < kInfinite) rec->glob_ub[j] /= d->colscale[j];
    }
  }
  round_int_bounds(n, d->ctype, rec->glob_lb, rec->glob_ub, kParamEpint.get(env), ticks);
  rec->ncols = n;
  tick_add(ticks, 2 * static_cast<uint64_t>(n + m));
  return 0;
}

// The column types in the record's slots: n types, and n + m with 'C' for
// each row slack; kept while the first is present.
int install_type_slots(Environment *env, const Problem *lp, MipSolveRecord *rec) {
  // A record without slots is no error; there is just nothing to install.
  if (!rec->slots || rec->slots->slot[MIP_SLOT_CTYPES].content) return 0;
  const LpData *d = lp->data;
  const int64_t n = d->ncols, m = d->nrows;
  auto *types = static_cast<char *>(mem_alloc(static_cast<uint64_t>(n > 0 ? n : 1)));
  auto *ext = static_cast<char *>(mem_alloc(static_cast<uint64_t>(n + m > 0 ? n + m : 1)));
  if (!types || !ext) {
    mem_free(&types);
    mem_free(&ext);
    return ZRVERR_NO_MEMORY;
  }
  // A problem without types gets 'C' for each column, so readers of the slots need no special
  // case.
  for (int64_t j = 0; j < n; ++j) types[j] = ext[j] = d->ctype ? d->ctype[j] : 'C';
  std::memset(ext + n, 'C', static_cast<size_t>(m));
  // The slots take over the arrays and free them later. MIP_SLOT_CTYPES is set last because its
  // content marks both as installed.
  mipdata_slot_set(env, &rec->slots->slot[MIP_SLOT_CTYPES_EXT], MIP_SLOT_CTYPES_EXT, ext, n + m);
  mipdata_slot_set(env, &rec->slots->slot[MIP_SLOT_CTYPES], MIP_SLOT_CTYPES, types, n);
  return 0;
}

// The two work statistics records.
int make_work_stats(Environment *env, MipSolveRecord *rec) {
  int st = 0;
  // Makes only the missing records; after a failure the remaining ones are skipped and a later
  // call can make them.
  for (SharedWorkStats *&stats : rec->work_stats)
    if (!st && !stats) st = stats_create(env, &stats);
  return st;
}

}  // namespace

// Example: 100 rows, 500 non-zeros and 10 quadratic terms count as 130 rows and 570 non-zeros. A
// negative cuts factor with hidden_2135 below 2 gives 520 cuts; with 1000 columns the LP row limit
// rises to 1000. An nz_factor of 2 gives 1140 + 1000000 non-zeros.
CutLimits mipdata_cut_limits_for(const CutLimitInputs &in, double cuts_factor, int32_t hidden_2135,
                                 double nz_factor) {
  CutLimits out{};
  const double rows = static_cast<double>(in.rows + 3 * in.quad_terms);
  const double nonzeros = static_cast<double>(in.nonzeros + 7 * in.quad_terms);
  const double f = cuts_factor < 0 ? rows * (hidden_2135 >= 2 ? 6.0 : 4.0) : rows * cuts_factor;
  // Compared as a double before the cast, because converting a value outside the int32_t range is
  // undefined.
  if (f >= 2.1e9) {
    out.cuts = out.lp_rows = kLimitCap;
  } else {
    out.cuts = static_cast<int32_t>(std::floor(f));
    out.lp_rows = out.cuts;
    // The LP may hold as many rows as the problem has columns.
    if (cuts_factor < 0 && in.cols > out.lp_rows) out.lp_rows = in.cols > kLimitCap ? kLimitCap : int32_t(in.cols);
  }
  const double g = nonzeros * nz_factor;
  // The fixed million is part of the comparison, so the integer sum cannot overflow either.
  out.lp_nonzeros = g + 1e6 >= 9.2233720368e18 ? kNonzeroCap : static_cast<int64_t>(std::floor(g)) + 1000000;
  return out;
}

// Reads the sizes of the row-wise form, so mip_rowcopy_build must have run first, as it does in
// mipdata_search_setup.
void mipdata_cut_limits(Environment *env, Problem *lp, MipSolveRecord *rec) {
  CutLimitInputs in{rec->rw_rows, rec->rw_cols, rec->rw_nnz, mip_quad_terms(lp)};
  const CutLimits l = mipdata_cut_limits_for(in, kParamCutsfactor.get(env), kParamLandpAuto.get(env), kParamCutRowFactor.get(env));
  rec->cut_limit = l.cuts;
  rec->lp_row_limit = l.lp_rows;
  rec->lp_nz_limit = l.lp_nonzeros;
}

// The matrix is stored by columns, so one pass counts the entries of each row and remembers the
// last one seen; where the count ends at 1, that entry is the row's only one.
int mipdata_singleton_rows_to_bounds(Problem *lp, MipSolveRecord *rec, TickCounter *ticks) {
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  if (!rec->glob_lb || !rec->glob_ub || m == 0) return 0;
  // Entries per row with the column and coefficient of the last one.
  auto *count = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(m), sizeof(int32_t)));
  auto *col = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(m)));
  auto *coef = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(m)));
  // The loops test st instead of returning early, so that the work arrays are freed on one common
  // path.
  int st = count && col && coef ? 0 : ZRVERR_NO_MEMORY;
  int64_t work = 0;
  for (int32_t j = 0; !st && j < n; ++j) {
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      const int32_t i = d->matind[k];
      ++count[i];
      col[i] = j;
      coef[i] = d->matval[k];
    }
    work += d->matcnt[j];
  }
  const char *types = d->ctype;
  // The extended types begin with those of the structural columns, so index j means the same in
  // either array.
  if (rec->slots && rec->slots->slot[MIP_SLOT_CTYPES_EXT].view)
    types = static_cast<const char *>(rec->slots->slot[MIP_SLOT_CTYPES_EXT].view);
  for (int32_t i = 0; !st && i < m; ++i) {
    if (count[i] != 1 || std::fabs(coef[i]) <= 1e-10) continue;
    // For an integer x, 2x <= 7 gives r = 3.5 and the upper bound 3, while -2x <= -7 gives the
    // same r but the lower bound 4.
    const double a = coef[i], r = d->rhs[i] / a;
    const char s = d->sense[i];
    const int32_t j = col[i];
    // Dividing by a negative coefficient turns the inequality round, so 'L' and 'G' change sides;
    // 'E' bounds the column from both.
    const bool upper = (a > 0 && (s == 'L' || s == 'E')) || (a < 0 && (s == 'G' || s == 'E'));
    const bool lower = (a > 0 && (s == 'G' || s == 'E')) || (a < 0 && (s == 'L' || s == 'E'));
    const bool integral = types && types[j] != 'C';
    if (upper) {
      // The margin keeps a quotient such as 2.9999999 at 3 instead of cutting it to 2.
      const double u = integral ? std::floor(r + 1e-6) : r;
      // Bounds only ever get tighter here, so running the rows again does no harm.
      if (u < rec->glob_ub[j]) rec->glob_ub[j] = u;
    }
    if (lower) {
      const double l = integral ? std::ceil(r - 1e-6) : r;
      if (l > rec->glob_lb[j]) rec->glob_lb[j] = l;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(work + m));
  mem_free(&count);
  mem_free(&col);
  mem_free(&coef);
  return st;
}

// The order matters: the cut limits need the row copy's sizes, the singleton rows need the bound
// arrays, and the components' hooks run once all of these are in place. The first failure skips
// the later steps.
int mipdata_search_setup(Environment *env, Problem *lp, MipSolveRecord *rec) {
  if (!lp_is_valid(lp) || !rec) return ZRVERR_NULL_POINTER;
  TickCounter *ticks = lp_ticks(env);
  int st = 0;
  // A negative row count marks a row copy that is not built yet.
  if (rec->rw_rows < 0) st = mip_rowcopy_build(lp, rec, ticks);
  if (!st) st = build_root_bounds(env, lp, rec, ticks);
  if (!st) st = mipdata_singleton_rows_to_bounds(lp, rec, ticks);
  if (!st) st = install_type_slots(env, lp, rec);
  if (!st) mipdata_cut_limits(env, lp, rec);
  // The hook is optional; components run in list order until one fails.
  for (MipSolveComponent *c = rec->components; !st && c; c = c->next)
    if (c->ops->search_setup) st = c->ops->search_setup(env, lp, rec, c->data);
  if (!st) st = make_work_stats(env, rec);
  tick_add(ticks, 1);
  return st;
}

void mipdata_load_cut_params(Environment *env, MipSolveRecord *rec) { mipdata_cut_levels_from_params(env, &rec->cut); }

void mipdata_load_cut_params_aux(Environment *env, MipSolveRecord *rec) {
  mipdata_load_cut_params(env, rec);
  rec->probing_level = mipdata_probing_level_from_params(env);
  rec->summary.search_method = kParamMipsearch.get(env);
  rec->summary.pump_setting = kParamFpheur.get(env);
  rec->summary.decay_count = kParamRestartCheckpoint.get(env);
  // A fixed value, unlike the fields above, which follow the parameters.
  rec->summary.factor = 0.3;
}

void mipdata_count_int_bin(Environment *env, Problem *lp, MipSolveRecord *rec) {
  const LpData *d = lp->data;
  int32_t nbin = 0, nint = 0;
  // Without types the loop ends at once and both counts become 0; columns of other types enter
  // neither count.
  for (int32_t j = 0; d->ctype && j < d->ncols; ++j) {
    nbin += d->ctype[j] == 'B';
    nint += d->ctype[j] == 'I';
  }
  rec->nbin = nbin;
  rec->nint = nint;
  tick_add(lp_ticks(env), static_cast<uint64_t>(d->ncols));
}
