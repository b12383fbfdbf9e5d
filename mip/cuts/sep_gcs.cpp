// Separator "gcs" (see the header).
//
// Steps of a call:
// 1. Gates: budgets, rows, the kernel load, the node's infeasibilities and
//    the estimated size of the auxiliary MIP.
// 2. The auxiliary MIP in a child environment, solved and continued while
//    it stops at its solution limit; each better solution gives a literal
//    set.
// 3. The auxiliary problem as an LP, once per literal set with the set's
//    selectors fixed at 1: its row multipliers aggregate the kernel rows
//    into a base row for the kernel's cover generators.
#include "mip/cuts/sep_gcs.h"

#include <algorithm>
#include <cmath>

#include "lp/optimizer_entries.h"
#include "mip/cuts/cut_cleanup.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/data/mip_data.h"
#include "mip/data/row_activity.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/separation_round.h"
#include "mip/prop/row_strengthening.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "mip/run/submip_params.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/childenv.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/ticks.h"
#include "solution/soln.h"
#include "zarno.h"

namespace {

constexpr double kInf = 1e20;           // the LP's infinite bound
constexpr double kNearZero = 1e-5;      // a binary below is held at 0
constexpr double kNearOne = 0.99999;    // a binary above is held at 1
constexpr double kPositiveSide = 0.5000000001;  // up to here x_j is a literal
constexpr double kNegativeSide = 0.4999999999;  // from here 1 - x_j is one
constexpr double kTiny = 1e-10;
constexpr double kBoundSlack = 1e-9;
constexpr double kLiteral = 1e-5;       // a coefficient that selects its literal
constexpr double kSelectorBigM = 1000.0;
constexpr double kBestSet = 0.9;        // a set is violated when worth less
constexpr double kNoBound = 1e75;
constexpr int32_t kRowLimit = 200, kRowLimitAggressive = 800;
constexpr int32_t kColLimit = 200, kColLimitAggressive = 400;
constexpr int32_t kItlimRows = 200, kItlimCols = 200;
constexpr uint64_t kCallTicks = 21;
constexpr double kRatio = 0.5;
// Generator masks: GUB cover, knapsack cover, c-MIR, strong CG, flow cover;
// the knapsack cover alone.
constexpr uint32_t kMaskAggressive = (1u << 0) | (1u << 1) | (1u << 3) | (1u << 5) | (1u << 6);
constexpr uint32_t kMaskKnapsack = 1u << 1;
constexpr int32_t kCoversType = cut_type_code(CutType::Covers);

// Near-integral binaries: 0 free, 1 held at 0, 2 held at 1.
enum : char { kFree = 0, kAtZero = 1, kAtOne = 2 };

char hold_of(const CutKernelWork *k, const double *x, int32_t j) {
  if (k->col_type[j] != 'B') return kFree;
  if (x[j] < kNearZero) return kAtZero;
  if (x[j] > kNearOne) return kAtOne;
  return kFree;
}

// End of the structural entries of kernel row i (an inequality's slack
// entry is last).
int64_t structural_end(const CutKernelWork *k, int32_t i) {
  return k->row_end[i] - (k->sense[i] != 'E' ? 1 : 0);
}

bool aggressive_mode(const GcsCall *c) { return c->covers_level >= 2 || c->settings->landp_auto >= 2; }

// The auxiliary problem in the child, freed before the child.
struct AuxProblem {
  Environment *child;
  Problem *lp = nullptr;
  explicit AuxProblem(Environment *c) : child(c) {}
  AuxProblem(const AuxProblem &) = delete;
  AuxProblem &operator=(const AuxProblem &) = delete;
  ~AuxProblem() {
    if (lp) lp_free(child, &lp);
  }
};

// Only running out of memory is reported; any other failure ends the call quietly.
int reported(int status) { return status == ZRVERR_NO_MEMORY ? status : 0; }

// The node count the auxiliary problem reports, earlier runs of its search
// included (0 before any run).
int64_t aux_nodes(const Problem *lp) {
  const MipSolveRecord *r = lp && lp->mip ? lp->mip->solve : nullptr;
  return r ? mipdata_node_total(r) : 0;
}

}  // namespace

void gcs_settings_read(Environment *env, GcsSettings *out) {
  out->landp_auto = kParamLandpAuto.get(env);
  out->datacheck = kParamDatacheck.get(env);
  out->submip_nodes = kParamSubmipnodelim.get(env);
}

int gcs_estimate_size(Environment *env, const CutKernelWork *k, const double *x, double h, int32_t *rows,
                      int32_t *cols) {
  *rows = 0;
  *cols = 0;
  const int32_t n = k->ncols, m = k->nrows;
  TickCounter *ticks = lp_ticks(env);
  double *lower = nullptr, *upper = nullptr;
  char *mark = nullptr;  // 0 none, 1 excluded, 2 counted
  MemSlab slab;
  slab.add(&lower, uint64_t(n));
  slab.add(&upper, uint64_t(n));
  slab.add(&mark, uint64_t(n));
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;
  for (int32_t j = 0; j < n; ++j) {
    lower[j] = k->lb[j];
    upper[j] = k->ub[j];
    mark[j] = 0;
    const char hold = hold_of(k, x, j);
    if (hold == kAtZero) lower[j] = upper[j] = 0.0, mark[j] = 1;
    if (hold == kAtOne) lower[j] = upper[j] = 1.0, mark[j] = 1;
  }
  tick_add(ticks, uint64_t(n));
  int32_t counted_rows = 0;
  for (int32_t i = 0; i < m; ++i) {
    const int64_t begin = k->row_begin[i], end = structural_end(k, i);
    const int32_t *idx = k->col_index + begin;
    const double *val = k->value + begin;
    const char sense = k->sense[i];
    // A row that its bounds force to its least activity (on either side)
    // leaves its columns no freedom.
    bool forcing = false;
    for (int32_t negate = 0; negate <= 1 && !forcing; ++negate) {
      if (negate == 0 && sense == 'G') continue;
      if (negate == 1 && sense == 'L') continue;
      double sum = 0;
      int32_t infinite = 0;
      prop_row_min_activity(-1, end - begin, idx, val, lower, upper, negate, &sum, &infinite, ticks);
      const double b = negate ? -k->rhs[i] : k->rhs[i];
      if (infinite == 0 && sum > b - kTiny) forcing = true;
    }
    if (forcing) {
      for (int64_t p = 0; p < end - begin; ++p) mark[idx[p]] = 1;
      continue;
    }
    const double slack = sense == 'E' ? 0.0 : x[n + i];
    if (slack > h) continue;
    ++counted_rows;
    for (int64_t p = 0; p < end - begin; ++p)
      if (mark[idx[p]] == 0) mark[idx[p]] = 2;
  }
  // A column counted before a later forcing row excluded it no longer counts.
  int32_t counted_cols = 0;
  for (int32_t j = 0; j < n; ++j) counted_cols += mark[j] == 2;
  *rows = counted_rows;
  *cols = counted_cols;
  return 0;
}

int gcs_build_aux_mip(Environment *env, Environment *child, const CutKernelWork *k, Problem **out, const double *x,
                      double h) {
  *out = nullptr;
  const int32_t n = k->ncols, m = k->nrows;
  const GcsLayout L{n, m};
  const int32_t ncols = L.columns();
  TickCounter *ticks = lp_ticks(env);
  const double *l = k->lb, *u = k->ub;
  int64_t row_entries = 0;
  for (int32_t i = 0; i < m; ++i) row_entries += structural_end(k, i) - k->row_begin[i];
  // Rows: a balance per column, two links and a pair row per binary, the
  // normalisation; entries: the included rows once in the balances and
  // once in the normalisation, four per balance, six per binary's links,
  // three per column in the normalisation.
  const int64_t row_cap = 4 * int64_t{n} + 1;
  const int64_t entry_cap = row_entries + int64_t{m} + 13 * int64_t{n} + 1;

  char *hold = nullptr, *ctype = nullptr, *used = nullptr, *sense = nullptr;
  uint8_t *included = nullptr;
  int32_t *free_count = nullptr, *single_col = nullptr, *ind = nullptr, *col_start = nullptr, *col_row = nullptr;
  int64_t *beg = nullptr;
  double *reduced_rhs = nullptr, *single_coef = nullptr, *obj = nullptr, *lo = nullptr, *hi = nullptr;
  double *lower_from_rows = nullptr, *upper_from_rows = nullptr, *val = nullptr, *rhs = nullptr;
  double *col_value = nullptr;
  MemSlab slab;
  slab.add(&hold, uint64_t(n));
  slab.add(&used, uint64_t(n));
  slab.add(&ctype, uint64_t(ncols));
  slab.add(&free_count, uint64_t(m));
  slab.add(&single_col, uint64_t(m));
  slab.add(&reduced_rhs, uint64_t(m));
  slab.add(&single_coef, uint64_t(m));
  slab.add(&included, uint64_t(m));
  slab.add(&obj, uint64_t(ncols));
  slab.add(&lo, uint64_t(ncols));
  slab.add(&hi, uint64_t(ncols));
  slab.add(&lower_from_rows, uint64_t(n));
  slab.add(&upper_from_rows, uint64_t(n));
  slab.add(&col_start, uint64_t(n) + 1);
  slab.add(&col_row, uint64_t(row_entries));
  slab.add(&col_value, uint64_t(row_entries));
  slab.add(&beg, uint64_t(row_cap));
  slab.add(&sense, uint64_t(row_cap));
  slab.add(&rhs, uint64_t(row_cap));
  slab.add(&ind, uint64_t(entry_cap));
  slab.add(&val, uint64_t(entry_cap));
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;

  // The near-integral binaries.
  int32_t fractional = 0;
  for (int32_t j = 0; j < n; ++j) {
    hold[j] = hold_of(k, x, j);
    used[j] = 0;
    lower_from_rows[j] = -kNoBound;
    upper_from_rows[j] = kNoBound;
    if (hold[j] == kFree && k->col_type[j] == 'B') ++fractional;
  }
  // Per row its free columns and the right-hand side with the columns held
  // at 1 moved over; rows without a free column or with a slack above h
  // are left out.
  for (int32_t i = 0; i < m; ++i) {
    const int64_t end = structural_end(k, i);
    double b = k->rhs[i];
    int32_t count = 0;
    for (int64_t p = k->row_begin[i]; p < end; ++p) {
      const int32_t j = k->col_index[p];
      if (hold[j] == kAtOne) b -= k->value[p];
      else if (hold[j] == kFree) ++count, single_col[i] = j, single_coef[i] = k->value[p];
    }
    tick_add(ticks, uint64_t(end - k->row_begin[i]));
    free_count[i] = count;
    reduced_rhs[i] = b;
    const double slack = k->sense[i] == 'E' ? 0.0 : x[n + i];
    included[i] = count > 0 && slack <= h;
  }
  if (fractional == 0) return 0;

  // Columns: continuous in [0, inf) with objective 0, the selectors binary.
  for (int32_t c = 0; c < ncols; ++c) obj[c] = 0.0, lo[c] = 0.0, hi[c] = kInf, ctype[c] = 'C';
  for (int32_t i = 0; i < m; ++i) {
    if (!included[i]) hi[L.u(i)] = 0.0;
    else if (k->sense[i] == 'E') lo[L.u(i)] = -kInf;
  }
  hi[L.objective_row()] = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    ctype[L.e(j)] = ctype[L.f(j)] = 'B';
    hi[L.c(j)] = hi[L.d(j)] = hi[L.e(j)] = hi[L.f(j)] = 0.0;
  }
  // The included rows by column: s_r a_rj for each free column, with
  // s_r = -1 for an 'L' row (its multiplier combines -a x >= -b).
  for (int32_t j = 0; j <= n; ++j) col_start[j] = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (!included[i]) continue;
    for (int64_t p = k->row_begin[i]; p < structural_end(k, i); ++p)
      if (hold[k->col_index[p]] == kFree) ++col_start[k->col_index[p] + 1];
  }
  for (int32_t j = 0; j < n; ++j) {
    used[j] = col_start[j + 1] > 0;
    col_start[j + 1] += col_start[j];
  }
  for (int32_t i = 0; i < m; ++i) {
    if (!included[i]) continue;
    const double s = k->sense[i] == 'L' ? -1.0 : 1.0;
    for (int64_t p = k->row_begin[i]; p < structural_end(k, i); ++p) {
      const int32_t j = k->col_index[p];
      if (hold[j] != kFree) continue;
      const int32_t q = col_start[j]++;
      col_row[q] = L.u(i);
      col_value[q] = s * k->value[p];
    }
  }
  // col_start[j] now ends column j; column j starts where j - 1 ends.

  // Rows: per used free column its balance, then per fractional binary the
  // links of coefficients and selectors, then the normalisation.
  int32_t rows = 0;
  int64_t entries = 0;
  auto open_row = [&](char s, double b) {
    beg[rows] = entries;
    sense[rows] = s;
    rhs[rows] = b;
    ++rows;
  };
  auto put = [&](int32_t column, double v) {
    ind[entries] = column;
    val[entries] = v;
    ++entries;
  };
  for (int32_t j = 0; j < n; ++j) {
    if (hold[j] != kFree || !used[j]) {
      hi[L.a(j)] = hi[L.b(j)] = 0.0;
      continue;
    }
    open_row('E', 0.0);
    for (int32_t q = j > 0 ? col_start[j - 1] : 0; q < col_start[j]; ++q) put(col_row[q], col_value[q]);
    if (l[j] > -kInf) put(L.a(j), 1.0);
    else hi[L.a(j)] = 0.0;
    if (u[j] < kInf) put(L.b(j), -1.0);
    else hi[L.b(j)] = 0.0;
    if (k->col_type[j] == 'B') put(L.c(j), -1.0), put(L.d(j), 1.0);
  }
  for (int32_t j = 0; j < n; ++j) {
    if (k->col_type[j] != 'B' || hold[j] != kFree) continue;
    const bool positive = x[j] <= kPositiveSide, negative = x[j] >= kNegativeSide;
    // A fractional binary outside every included row has no literal.
    const bool live = used[j] != 0;
    if (positive) {
      if (live) hi[L.c(j)] = kInf, hi[L.e(j)] = 1.0;
      if (x[j] > kNearZero) obj[L.e(j)] = x[j];
      open_row('L', 0.0);
      put(L.c(j), 1.0), put(L.e(j), -kSelectorBigM);
    }
    if (negative) {
      if (live) hi[L.d(j)] = kInf, hi[L.f(j)] = 1.0;
      if (1.0 - x[j] > kNearZero) obj[L.f(j)] = 1.0 - x[j];
      open_row('L', 0.0);
      put(L.d(j), 1.0), put(L.f(j), -kSelectorBigM);
    }
    if (positive && negative) {
      open_row('L', 1.0);
      put(L.e(j), 1.0), put(L.f(j), 1.0);
    }
  }

  // Bounds a row of one free column implies: a row that cannot bind the
  // column needs no multiplier, a bound a row implies none of its own.
  for (int32_t i = 0; i < m; ++i) {
    if (!included[i] || free_count[i] != 1) continue;
    const int32_t j = single_col[i];
    const bool eq = k->sense[i] == 'E';
    const double a = k->sense[i] == 'G' ? -single_coef[i] : single_coef[i];
    const double c = k->sense[i] == 'G' ? -reduced_rhs[i] : reduced_rhs[i];
    if (std::fabs(a) <= kTiny) continue;
    const double q = c / a;
    if (!eq && ((a > 0 && q > u[j] - kBoundSlack) || (a < 0 && q < l[j] + kBoundSlack))) {
      lo[L.u(i)] = hi[L.u(i)] = 0.0;
      continue;
    }
    if (a < 0 || eq) lower_from_rows[j] = std::max(lower_from_rows[j], q);
    if (a > 0 || eq) upper_from_rows[j] = std::min(upper_from_rows[j], q);
  }
  for (int32_t j = 0; j < n; ++j) {
    if (hold[j] != kFree) continue;
    if (lower_from_rows[j] > l[j] + kBoundSlack) hi[L.a(j)] = 0.0;
    if (upper_from_rows[j] < u[j] - kBoundSlack) hi[L.b(j)] = 0.0;
  }

  // Normalisation: the combination's right-hand side plus the negative
  // literals' coefficients is 1.
  open_row('E', 1.0);
  for (int32_t i = 0; i < m; ++i) {
    if (!included[i] || std::fabs(reduced_rhs[i]) <= kTiny) continue;
    put(L.u(i), (k->sense[i] == 'L' ? -1.0 : 1.0) * reduced_rhs[i]);
  }
  for (int32_t j = 0; j < n; ++j) {
    if (hold[j] != kFree) continue;
    if (l[j] > -kInf && std::fabs(l[j]) > kTiny) put(L.a(j), l[j]);
    if (u[j] < kInf && std::fabs(u[j]) > kTiny) put(L.b(j), -u[j]);
    if (k->col_type[j] == 'B') put(L.d(j), 1.0);
  }
  tick_add(ticks, uint64_t(entries) + uint64_t(ncols));

  int st = 0;
  Problem *lp = lp_create_named(child, &st, "");
  if (!lp) return st ? st : ZRVERR_NO_MEMORY;
  st = chg_new_cols(child, lp, ncols, obj, lo, hi, ctype, nullptr);
  if (!st) st = chg_add_rows(child, lp, 0, rows, entries, rhs, sense, beg, ind, val, nullptr, nullptr);
  if (st) {
    lp_free(child, &lp);
    return st;
  }
  *out = lp;
  return 0;
}

namespace {

// The child's settings for the whole call, in one run scope.
int child_settings(const GcsCall *c, Environment *child, ParamRunScope *scope) {
  const int32_t n = c->kernel->ncols, m = c->kernel->nrows;
  int st = scope->set(kParamCutpass, int64_t{-1});
  if (!st) st = scope->set(kParamProbe, -1);
  if (!st) st = scope->set(kParamRepeatpresolve, 0);
  if (!st) st = scope->set(kParamSlackPass, -1);
  if (!st) st = scope->set(kParamThreads, 1);
  if (!st && c->settings->datacheck != 0) st = scope->set(kParamDatacheck, 1);
  if (!st) st = scope->set(kParamEprhs, 1e-9);
  if (!st) st = scope->set(kParamEpint, 0.0);
  // A nested search prints nothing into the parent's log.
  if (!st) st = scope->set(kParamMipdisplay, 0);
  if (st) return st;
  const int64_t nodes = c->settings->submip_nodes;
  const int64_t itlim = 10 * (nodes + std::min(m / 2, kItlimRows)) + 2 * int64_t{std::min(n / 2, kItlimCols)};
  st = scope->set(kParamIntsollim, int64_t{1});
  if (!st) st = scope->set(kParamNodelim, nodes);
  if (!st) st = scope->set(kParamItlim, itlim);
  if (!st) st = scope->set(kParamCutup, kBestSet);
  if (st) return st;
  heur_submip_base_params(child, scope);
  submip_no_solution_pool(child);
  return 0;
}

bool found_solution(int status) {
  return status == ZRV_MIP_OPTIMAL || status == ZRV_MIP_OPTIMAL_TOLERANCE || status == ZRV_MIP_SOLUTION_LIMIT;
}

// The work of one call after the auxiliary MIP is built: the literal sets
// (set s holds literal[begin[s] .. begin[s + 1]), j for x_j and n + j for
// 1 - x_j) and the arrays of the solution reads and bound changes.
struct GcsWork {
  int32_t count = 0;
  int32_t *begin = nullptr;    // kGcsMaxSets + 1
  int32_t *literal = nullptr;  // kGcsMaxSets * n
  double *values = nullptr;    // max(4n, m): the A, B, C, D blocks, or the row multipliers
  int32_t *index = nullptr;    // 4n
  char *kind = nullptr;        // 4n
  double *bound = nullptr;     // 4n
  MemSlab slab;
  bool allocate(int32_t n, int32_t m) {
    slab.add(&begin, uint64_t(kGcsMaxSets) + 1);
    slab.add(&literal, uint64_t(kGcsMaxSets) * uint64_t(n));
    slab.add(&values, uint64_t(std::max<int64_t>(4 * int64_t{n}, m)));
    slab.add(&index, 4 * uint64_t(n));
    slab.add(&kind, 4 * uint64_t(n));
    slab.add(&bound, 4 * uint64_t(n));
    if (!slab.allocate()) return false;
    begin[0] = 0;
    return true;
  }
};

// Runs the auxiliary MIP and collects the literal set of every solution
// better than the last. A failing optimisation or query ends the runs with
// its status; the sets found stay.
int find_sets(const GcsCall *c, Environment *child, ParamRunScope *scope, Problem *aux, GcsWork *w) {
  const CutKernelWork *k = c->kernel;
  const int32_t n = k->ncols;
  const GcsLayout L{n, k->nrows};
  const int64_t limit = c->settings->submip_nodes;
  double best = kBestSet;
  for (int32_t run = 0; run < kGcsMaxSets; ++run) {
    if (run > 0) {
      // The continued search gets the nodes left; out of range (nodes
      // spent) leaves the last limit.
      scope->set(kParamNodelim, limit - aux_nodes(aux));
    }
    if (limit_check_termination(c->env)) return 0;
    if (int st = entry_mip_optimize(child, aux, nullptr)) return st;
    const int status = aux->solstat;
    if (!found_solution(status)) return 0;
    double value = 0;
    if (int st = soln_get_objval(child, aux, &value)) return st;
    if (value < best) {
      best = value;
      if (int st = soln_get_x(child, aux, w->values, L.a(0), L.d(n - 1))) return st;
      const double *A = w->values, *B = A + n, *C = B + n, *D = C + n;
      int32_t *set = w->literal + w->begin[w->count];
      int32_t size = 0;
      for (int32_t j = 0; j < n; ++j) {
        if (k->col_type[j] != 'B') continue;
        if (C[j] > kLiteral && !(k->lb[j] == 0.0 && C[j] - A[j] < kLiteral)) set[size++] = j;
        else if (D[j] > kLiteral && !(k->ub[j] == 1.0 && D[j] - B[j] < kLiteral)) set[size++] = n + j;
      }
      w->begin[w->count + 1] = w->begin[w->count] + size;
      ++w->count;
    }
    if (status != ZRV_MIP_SOLUTION_LIMIT) return 0;
  }
  return 0;
}

// The aggregation of literal set s: the LP with the set's selectors fixed
// at 1 and the others at 0, its row multipliers into the base row, the base
// row into the kernel. An LP that does not end optimal skips the set.
int aggregate_set(const GcsCall *c, Environment *child, Problem *aux, GcsWork *w, int32_t s, CutRow *base,
                  CutPool *pool, uint32_t mask, int32_t *cuts, int64_t *nonzeros) {
  CutKernelWork *k = c->kernel;
  const int32_t n = k->ncols, m = k->nrows;
  const GcsLayout L{n, m};
  TickCounter *ticks = lp_ticks(c->env);
  for (int32_t j = 0; j < n; ++j) {
    w->index[2 * j] = L.e(j), w->index[2 * j + 1] = L.f(j);
    w->kind[2 * j] = w->kind[2 * j + 1] = 'B';
    w->bound[2 * j] = w->bound[2 * j + 1] = 0.0;
  }
  if (int st = chg_bds(child, aux, 2 * int64_t{n}, w->index, w->kind, w->bound)) return st;
  const int32_t size = w->begin[s + 1] - w->begin[s];
  const int32_t *set = w->literal + w->begin[s];
  for (int32_t q = 0; q < size; ++q) {
    w->index[q] = set[q] < n ? L.e(set[q]) : L.f(set[q] - n);
    w->bound[q] = 1.0;
  }
  for (char side : {'L', 'U'}) {
    for (int32_t q = 0; q < size; ++q) w->kind[q] = side;
    if (size > 0)
      if (int st = chg_bds(child, aux, size, w->index, w->kind, w->bound)) return st;
  }
  if (int st = entry_lp_optimize(child, aux, nullptr)) return st;
  if (aux->solstat != ZRV_STAT_OPTIMAL) return 0;
  double *u = w->values;
  if (int st = soln_get_x(child, aux, u, 0, m - 1)) return st;
  int32_t count = 0;
  double largest = 0;
  for (int32_t r = 0; r < m; ++r) {
    if (std::fabs(u[r]) <= kTiny) u[r] = 0.0;
    else ++count, largest = std::max(largest, std::fabs(u[r]));
  }
  // One row alone is a row of the node, no aggregation.
  const double scale = count > 1 ? 1.0 / largest : 0.0;
  cut_row_clear(base, ticks);
  for (int32_t r = 0; r < m; ++r) {
    const double t = u[r] * scale;
    if (std::fabs(t) <= kTiny) continue;
    cut_row_add_kernel_row(base, k, r, ticks, k->sense[r] == 'L' ? t : -t);
  }
  tick_add(ticks, uint64_t(m));
  if (cut_row_nnz(base) == 0) return 0;
  if (int st = cut_row_tighten(c->env, base, k, ROW_STRENGTHEN_ROUNDING)) return st;
  int32_t code = -1;
  double divisor = 0, violation = 0;
  return cut_kernel_separate_row(c->env, c->solve, k, pool, base, 0, kRatio, kCutTolDefault, k->x, k->incumbent,
                                 k->lb, k->ub, k->reduced_cost, k->basis, nullptr, mask, kCoversType, &code,
                                 &divisor, &violation, cuts, nonzeros, nullptr);
}

// The call after its gates: the child, the sets and their aggregations.
int separate_with_child(const GcsCall *c, double threshold, int32_t *cuts, int64_t *nonzeros) {
  CutKernelWork *k = c->kernel;
  const int32_t n = k->ncols, m = k->nrows;
  const GcsLayout L{n, m};
  CutPool *pool = c->solve->cut_pools ? cutpool_set_get_pool(c->solve->cut_pools, c->thread) : nullptr;
  if (!pool) return 0;
  GcsWork w;
  if (!w.allocate(n, m)) return ZRVERR_NO_MEMORY;
  int st = 0;
  ClonedEnv owned(c->env, &st);
  Environment *child = owned.env;
  if (!child) return st ? st : ZRVERR_NO_MEMORY;
  ParamRunScope scope(child);
  if ((st = child_settings(c, child, &scope))) return st;
  AuxProblem aux(child);
  if ((st = gcs_build_aux_mip(c->env, child, k, &aux.lp, k->x, threshold))) return st;
  if (!aux.lp) return 0;
  st = find_sets(c, child, &scope, aux.lp, &w);
  if (st || w.count == 0) return st;

  // The LP: least literal coefficients with the selectors fixed.
  if ((st = mipdata_change_problem_type(child, aux.lp, PROBTYPE_LP, nullptr))) return st;
  for (int32_t j = 0; j < n; ++j) {
    const double on = k->col_type[j] == 'B' ? 1.0 : 0.0;
    int32_t *column = w.index + 4 * int64_t{j};
    double *cost = w.bound + 4 * int64_t{j};
    column[0] = L.c(j), column[1] = L.d(j), column[2] = L.e(j), column[3] = L.f(j);
    cost[0] = cost[1] = on, cost[2] = cost[3] = 0.0;
  }
  if ((st = chg_obj(child, aux.lp, 4 * int64_t{n}, w.index, w.bound))) return st;

  CutRow *base = nullptr;
  if ((st = cut_row_create(&base, k, lp_ticks(c->env)))) return st;
  const uint32_t mask = aggressive_mode(c) ? kMaskAggressive : kMaskKnapsack;
  for (int32_t s = 0; !st && s < w.count; ++s) {
    if (limit_check_termination(c->env)) break;
    st = aggregate_set(c, child, aux.lp, &w, s, base, pool, mask, cuts, nonzeros);
  }
  cut_row_free(&base);
  return st;
}

}  // namespace

int gcs_separate(const GcsCall *c, int32_t *cuts, int64_t *nonzeros) {
  if (!cuts || !nonzeros) return ZRVERR_NULL_POINTER;
  *cuts = 0;
  *nonzeros = 0;
  if (!c || !c->env || !c->kernel || !c->solve || !c->lp || !c->lp->data || !c->settings) return 0;
  if (c->cut_budget < 1 || c->nonzero_budget < 1) return 0;
  if (c->lp->data->nrows <= 0) return 0;
  tick_add(lp_ticks(c->env), kCallTicks);
  CutKernelWork *k = c->kernel;
  if (int st = cut_kernel_load(c->env, k, c->mip_problem, c->lp, c->solve, c->control)) return reported(st);
  if (!k->x || !k->lb || !k->ub || k->nrows <= 0 || k->ncols <= 0) return 0;
  if (c->infeasibilities > kGcsMaxInfeasibilities) return 0;

  const bool aggressive = aggressive_mode(c);
  const int32_t n = k->ncols, m = k->nrows;
  const int32_t row_limit = std::min(m / 2, aggressive ? kRowLimitAggressive : kRowLimit);
  const int32_t col_limit = std::min(n / 2, aggressive ? kColLimitAggressive : kColLimit);
  double threshold = kGcsWholeSlack;
  int32_t rows = 0, cols = 0;
  if (int st = gcs_estimate_size(c->env, k, k->x, threshold, &rows, &cols)) return st;
  if (rows > row_limit || cols > col_limit) {
    if (!aggressive) return 0;
    threshold = kGcsTightSlack;
    if (int st = gcs_estimate_size(c->env, k, k->x, threshold, &rows, &cols)) return st;
    if (rows > row_limit || cols > col_limit) return 0;
  }
  return reported(separate_with_child(c, threshold, cuts, nonzeros));
}

namespace {

using State = SeparatorSettingsState<GcsSettings, gcs_settings_read>;

int separate(MipSepRound *round, const void *state, int32_t *cuts, int64_t *nonzeros) {
  *cuts = 0;
  *nonzeros = 0;
  if (!round->solve || !round->kernel) return 0;
  // The covers of this thread come first: none found since the counts were
  // reset is what leaves room for the auxiliary MIP.
  if (round->solve->cut_pools &&
      cutpool_set_thread_type_count(round->solve->cut_pools, round->thread, kCoversType) > 0)
    return 0;
  GcsSettings read{};
  const GcsSettings *settings = State::of(round->env, state, &read);
  MipControl *control = round->mip ? round->mip->control : nullptr;
  GcsCall call{};
  call.env = round->env;
  call.mip_problem = round->mip_problem;
  call.lp = round->lp;
  call.control = control;
  call.solve = round->solve;
  call.kernel = round->kernel;
  call.thread = round->thread;
  call.infeasibilities = control ? control->infeas_total : 0;
  call.cut_budget = round->cut_limit;
  call.nonzero_budget = round->nonzero_limit;
  call.covers_level = round->solve->cut.covers;
  call.settings = settings;
  return gcs_separate(&call, cuts, nonzeros);
}

constexpr SeparatorEntry kGcs = {"gcs", CutType::Gcs, kSeparatorPriorityGcs, 1, State::init, separate, nullptr,
                                 State::exit};

struct Register {
  Register() { mip_separator_register(&kGcs); }
} register_entry;

}  // namespace
