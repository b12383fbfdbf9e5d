// Separator "cliques" (see the header).
//
// Settings: ZRV_PARAM_RANDOMSEED, read once per run into the entry's state;
// the clique-cut level is the run's copy in the solve record.
#include "mip/cuts/sep_clique.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/data/mip_data.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/separation_round.h"
#include "mip/prop/clique_growth.h"
#include "mip/prop/clique_table.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/sort.h"
#include "runtime/ticks.h"
#include "runtime/util.h"
#include "solution/soln.h"

namespace {

constexpr double kViolated = 0.1;       // a candidate must be violated by at least this
constexpr double kNearlyTight = -1e-6;  // table cliques above this (up to kViolated) are trimmed
constexpr double kKeptValue = 0.05;     // a trimmed clique keeps literals of larger value
constexpr double kFineThreshold = 1e-5; // the second extension along the LP point
constexpr double kSameViolation = 1e-10;
constexpr int64_t kNoStepLimit = 2100000000;
// The generator of the single-literal phase starts from the run's seed plus
// this offset (the clique cut type's code: a stream of its own, apart from
// the run's), so the phase draws the same sequence at every call.
constexpr int64_t kCliqueCutSeedOffset = cut_type_code(CutType::Cliques);
constexpr int32_t kFirstCapacity = 100;
constexpr int32_t kMaxCapacity = 1 << 30;
constexpr double kLiftWorkFactor = 10.0;  // lifting stops at this many budgets of work
constexpr int32_t kCutType = cut_type_code(CutType::Cliques);
constexpr int32_t kCutTag = 0;

void charge(TickCounter *ticks, uint64_t n) {
  if (ticks) tick_add(ticks, n);
}

// An array of count elements: allocated the first time, then grown (null
// on failure, the old array kept).
template <class T> T *grown(T *block, uint64_t count) {
  void *p = block ? mem_realloc(block, count * sizeof(T)) : mem_alloc(count * sizeof(T));
  return static_cast<T *>(p);
}

// The candidates of one call: sizes, violations and owned sorted literal
// lists, grown by doubling.
struct CandidateList {
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t *size = nullptr;
  double *violation = nullptr;
  int32_t **literals = nullptr;

  CandidateList() = default;
  CandidateList(const CandidateList &) = delete;
  CandidateList &operator=(const CandidateList &) = delete;
  ~CandidateList() {
    for (int32_t k = 0; k < count; ++k) mem_free(&literals[k]);
    mem_free(&size);
    mem_free(&violation);
    mem_free(&literals);
  }
  // Room for one more: 0, or ZRVERR_NO_MEMORY (allocation failed or the capacity is at
  // its cap); the list stays as it was on failure.
  int reserve() {
    if (count < capacity) return 0;
    if (capacity >= kMaxCapacity) return ZRVERR_NO_MEMORY;
    const int32_t want = capacity == 0 ? kFirstCapacity : capacity * 2;
    const uint64_t w = static_cast<uint64_t>(want);
    auto *s = grown(size, w);
    if (!s) return ZRVERR_NO_MEMORY;
    size = s;
    auto *v = grown(violation, w);
    if (!v) return ZRVERR_NO_MEMORY;
    violation = v;
    auto **l = grown(literals, w);
    if (!l) return ZRVERR_NO_MEMORY;
    literals = l;
    capacity = want;
    return 0;
  }
  bool holds(int32_t n, double v, const int32_t *lits, TickCounter *ticks) const {
    for (int32_t k = 0; k < count; ++k) {
      if (size[k] != n || std::fabs(violation[k] - v) > kSameViolation) continue;
      charge(ticks, static_cast<uint64_t>(n));
      if (std::memcmp(literals[k], lits, sizeof(int32_t) * static_cast<size_t>(n)) == 0) return true;
    }
    charge(ticks, static_cast<uint64_t>(count));
    return false;
  }
  int append(int32_t n, double v, const int32_t *lits) {
    if (int st = reserve()) return st;
    auto *copy = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(std::max(n, 1))));
    if (!copy) return ZRVERR_NO_MEMORY;
    std::memcpy(copy, lits, sizeof(int32_t) * static_cast<size_t>(n));
    size[count] = n;
    violation[count] = v;
    literals[count] = copy;
    ++count;
    return 0;
  }
};

// Puts the environment's generator back to the state it had when the guard
// was made.
struct RandomStateGuard {
  Environment *env;
  int64_t saved;
  explicit RandomStateGuard(Environment *e) : env(e), saved(rand_get_state(e, nullptr)) {}
  RandomStateGuard(const RandomStateGuard &) = delete;
  RandomStateGuard &operator=(const RandomStateGuard &) = delete;
  ~RandomStateGuard() { rand_set_state(env, static_cast<uint64_t>(saved)); }
};

struct CliqueCall {
  Environment *env;
  MipSolveRecord *rec;
  const CliqueTable *table;
  const double *x;
  const double *lb, *ub;  // the root bounds
  int32_t n;
  int32_t level;
  double budget;
  double work = 0.0;  // W
  int32_t *list = nullptr;   // 2n literals
  int32_t *marks = nullptr;  // 2n, -1 between uses
  double *keys = nullptr;    // 2n
  int32_t *clique_marks = nullptr;  // one per table clique, 0 between uses
  CandidateList candidates;
  TickCounter *ticks;

  // Extends the list of *length literals along the LP point (thresholds
  // 0.05, then 1e-5), adding the entries read to *w.
  void extend_along_point(int32_t *length, double *w) {
    clique_extend_for_cut(env, table, lb, ub, list, length, kKeptValue, kNoStepLimit, x, nullptr, keys, marks,
                          clique_marks, w, ticks);
    clique_extend_for_cut(env, table, lb, ub, list, length, kFineThreshold, kNoStepLimit, x, nullptr, keys, marks,
                          clique_marks, w, ticks);
  }
  // Checks and stores the candidate in the list's first length entries:
  // 0, or ZRVERR_NO_MEMORY when it could not be stored.
  int store(int32_t length) {
    const double v = clique_lp_excess(length, list, x, ticks);
    if (v < kViolated) return 0;
    sort_int_asc(length, list, ticks);
    if (candidates.holds(length, v, list, ticks)) return 0;
    return candidates.append(length, v, list);
  }
};

// Table cliques, while fewer candidates than max_cuts are stored.
int table_phase(CliqueCall &C, int32_t max_cuts) {
  const int32_t count = clique_table_count(C.table);
  for (int32_t i = 0; i < count && C.candidates.count < max_cuts; ++i) {
    const int32_t size = clique_table_size_of(C.table, i);
    if (size < 2 || size > 2 * C.n) continue;
    int32_t length = clique_cut_table_candidate(C.x, size, clique_table_literals_of(C.table, i), C.list, C.ticks);
    if (length == 0) continue;
    if (C.budget > C.work) C.extend_along_point(&length, &C.work);
    if (int st = C.store(length)) return st;
  }
  charge(C.ticks, static_cast<uint64_t>(count));
  return 0;
}

// Cliques grown from single literals; stops quietly when the list cannot
// grow. The generator runs from the seed plus the offset and is restored.
void literal_phase(CliqueCall &C, int64_t seed) {
  RandomStateGuard keep(C.env);
  rand_set_state(C.env, static_cast<uint64_t>(seed + kCliqueCutSeedOffset));
  double own_work = 0.0;
  for (int32_t j = 0; j < C.n; ++j) {
    for (int32_t k = 0; k < 2; ++k) {
      if (!(std::fabs(C.x[j] - k) > kViolated)) continue;
      if (clique_table_incidence_count(C.table, j, k) <= 0) continue;
      C.list[0] = clique_literal_of(j, k == 0);
      int32_t length = 1;
      C.extend_along_point(&length, &own_work);
      if (C.store(length)) return;
    }
  }
  charge(C.ticks, 2 * static_cast<uint64_t>(C.n));
}

// Lifts and hands over the candidates.
int hand_over_phase(CliqueCall &C, Problem *node_lp, MipControl *control, int32_t thread, int32_t max_cuts,
                    int64_t max_nonzeros, int32_t *cuts, int64_t *nonzeros) {
  ScratchArray<int32_t> index(control, C.n, mip_scratch_get_int, mip_scratch_put_int);
  if (!index.data) return ZRVERR_NO_MEMORY;
  // The absolute reduced costs order lifting when the node LP has them.
  const double *priorities = nullptr;
  const bool duals = lp_has_dual_values(node_lp);
  ScratchArray<double> dj(control, duals ? C.n : 0, mip_scratch_get_dbl, mip_scratch_put_dbl);
  if (duals) {
    if (!dj.data) return ZRVERR_NO_MEMORY;
    if (node_lp->data && node_lp->data->ncols >= C.n &&
        soln_extract(C.env, node_lp, nullptr, nullptr, nullptr, nullptr, nullptr, dj.data, 0, -1, 0, C.n - 1) == 0) {
      for (int32_t j = 0; j < C.n; ++j) dj.data[j] = std::fabs(dj.data[j]);
      charge(C.ticks, static_cast<uint64_t>(C.n));
      priorities = dj.data;
    }
  }
  double *value = C.keys;  // free once a candidate is lifted
  for (int32_t c = 0; c < C.candidates.count && *cuts < max_cuts && *nonzeros < max_nonzeros; ++c) {
    int32_t length = C.candidates.size[c];
    std::memcpy(C.list, C.candidates.literals[c], sizeof(int32_t) * static_cast<size_t>(length));
    if (C.work < kLiftWorkFactor * C.budget) {
      const int64_t limit = clique_cut_lift_limit(C.level, C.work, C.budget);
      clique_extend_for_cut(C.env, C.table, C.lb, C.ub, C.list, &length, 0.0, limit, nullptr, priorities, C.keys,
                            C.marks, C.clique_marks, &C.work, C.ticks);
    }
    // One entry per column: a column with both literals in the list keeps
    // their sum (0), and each complemented literal lowers the right-hand
    // side by 1.
    double rhs = 1.0;
    int32_t nnz = 0;
    for (int32_t k = 0; k < length; ++k) {
      const int32_t L = C.list[k], j = clique_literal_column(L);
      const double a = L > 0 ? 1.0 : -1.0;
      if (L < 0) rhs -= 1.0;
      if (C.marks[j] < 0) {
        C.marks[j] = nnz;
        index.data[nnz] = j;
        value[nnz++] = a;
      } else {
        value[C.marks[j]] += a;
      }
    }
    int32_t kept = 0;
    for (int32_t e = 0; e < nnz; ++e) {
      C.marks[index.data[e]] = -1;
      if (value[e] != 0.0) {
        index.data[kept] = index.data[e];
        value[kept++] = value[e];
      }
    }
    charge(C.ticks, 2 * static_cast<uint64_t>(length));
    if (kept == 0) continue;
    int32_t duplicate = 0, slot = -1;
    if (int st = cutpool_set_add_cut(C.env, C.rec->cut_pools, thread, kCutType, kCutTag, kept, CutSense::Less, rhs,
                                     index.data, value, &duplicate, &slot))
      return st;
    if (duplicate == 0) {
      ++*cuts;
      *nonzeros += kept;
    }
  }
  return 0;
}

}  // namespace

void clique_cut_settings(Environment *env, CliqueCutSettings *settings) {
  settings->random_seed = kParamRandomseed.get(env);
}

double clique_cut_work_budget(int32_t level, int32_t n) {
  const double c = static_cast<double>(std::max(n, 0));
  switch (level) {
    case 0: return 1000.0 * c + 1e9;
    case 1: return 1000.0 * c + 1e10;
    case 2: return 10000.0 * c + 1e10;
    case 3: return 1000000.0 * c + 1e11;
    default: return 0.0;
  }
}

int64_t clique_cut_lift_limit(int32_t level, double work, double budget) {
  if (work >= budget) return 20;
  if (level <= 1) return 1000;
  if (level == 2) return 3000;
  return 10000;
}

int32_t clique_cut_table_candidate(const double *x, int32_t size, const int32_t *literals, int32_t *out,
                                   TickCounter *ticks) {
  if (!x || !literals || !out || size < 1) return 0;
  const double v = clique_lp_excess(size, literals, x, ticks);
  if (v > kViolated) {
    std::memcpy(out, literals, sizeof(int32_t) * static_cast<size_t>(size));
    return size;
  }
  if (!(v > kNearlyTight)) return 0;
  int32_t kept = 0;
  for (int32_t k = 0; k < size; ++k) {
    const int32_t L = literals[k];
    const double xj = x[clique_literal_column(L)];
    if (L > 0 ? xj > kKeptValue : xj < 1.0 - kKeptValue) out[kept++] = L;
  }
  charge(ticks, static_cast<uint64_t>(size));
  return kept >= 2 ? kept : 0;
}

int clique_cuts_separate(Environment *env, Problem *mip_problem, Problem *node_lp, MipSolveRecord *rec,
                         MipControl *control, const double *x, const CliqueCutSettings *settings, int32_t max_cuts,
                         int64_t max_nonzeros, int32_t thread, int32_t *cuts, int64_t *nonzeros,
                         CliqueCutCounts *counts) {
  if (counts) *counts = {};
  if (!cuts || !nonzeros) return ZRVERR_NULL_POINTER;
  *cuts = 0;
  *nonzeros = 0;
  // No room for a cut: the phases would store candidates only to hand none
  // over, and the generator ends where it started.
  if (max_cuts < 1 || max_nonzeros < 1) return 0;
  if (!env || !rec || !mip_problem || !mip_problem->data || !node_lp || !x || !settings) return ZRVERR_NULL_POINTER;
  const CliqueTable *table = rec->cliques;
  const int32_t n = mip_problem->data->ncols;
  if (!table || clique_table_count(table) <= 0 || n <= 0 || clique_table_column_count(table) != n) return 0;
  if (!rec->cut_pools || !cutpool_set_get_pool(rec->cut_pools, thread)) return 0;
  if (!rec->glob_lb || !rec->glob_ub) return ZRVERR_NULL_POINTER;

  CliqueCall C{};
  C.env = env;
  C.rec = rec;
  C.table = table;
  C.x = x;
  C.lb = rec->glob_lb;
  C.ub = rec->glob_ub;
  C.n = n;
  C.level = rec->cut.cliques;
  C.budget = clique_cut_work_budget(C.level, n);
  C.ticks = env_counter(env);
  MemSlab slab;
  const uint64_t two_n = 2 * static_cast<uint64_t>(n);
  slab.add(&C.list, two_n);
  slab.add(&C.marks, two_n);
  slab.add(&C.keys, two_n);
  // The extensions read the owner's cliques.
  const uint64_t table_cliques = static_cast<uint64_t>(clique_table_owner(table)->clique_count);
  slab.add(&C.clique_marks, table_cliques);
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;
  std::fill(C.marks, C.marks + two_n, -1);
  std::fill(C.clique_marks, C.clique_marks + table_cliques, 0);
  charge(C.ticks, two_n + table_cliques);

  int st = table_phase(C, max_cuts);
  if (!st) literal_phase(C, settings->random_seed);
  if (!st && C.candidates.count > 0)
    st = hand_over_phase(C, node_lp, control, thread, max_cuts, max_nonzeros, cuts, nonzeros);
  if (counts) *counts = {C.candidates.count, C.work};
  return st;
}

namespace {

using State = SeparatorSettingsState<CliqueCutSettings, clique_cut_settings>;

int separate(MipSepRound *round, const void *state, int32_t *cuts, int64_t *nonzeros) {
  *cuts = 0;
  *nonzeros = 0;
  if (!round->mip_problem || !round->solve || !round->lp || !round->x) return 0;
  CliqueCutSettings own{};
  const CliqueCutSettings *settings = State::of(round->env, state, &own);
  MipControl *control = round->mip ? round->mip->control : nullptr;
  return clique_cuts_separate(round->env, round->mip_problem, round->lp, round->solve, control, round->x, settings,
                              round->cut_limit, round->nonzero_limit, round->thread, cuts, nonzeros);
}

constexpr SeparatorEntry kCliques = {"cliques", CutType::Cliques, kSeparatorPriorityCliques, 1, State::init, separate,
                                     nullptr, State::exit};

struct Register {
  Register() { mip_separator_register(&kCliques); }
} register_entry;

}  // namespace
