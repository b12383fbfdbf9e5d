// Separator "covers" (see the header).
//
// Three entries share one call per round: the knapsack family's entry runs
// with every cover bit the round holds, the GUB family's entry only when the
// knapsack family is not in the round, the local family's entry only when
// neither is. All three read the same settings once per run.
#include "mip/cuts/sep_cover.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/cut_cleanup.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/cuts/row_pairs.h"
#include "mip/data/mip_data.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/separation_round.h"
#include "mip/prop/binary_row_knapsacks.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/row_strengthening.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"

namespace {

constexpr double kRatio = 0.5;
// Sits just above 1 so that a multiplier of 1 or -1 carrying rounding noise counts as a unit and
// leaves the pair unscaled.
constexpr double kUnitMultiplier = 1.0000000001;
constexpr uint64_t kLcgMultiplier = 6364136223846793005ull;
constexpr uint64_t kLcgIncrement = 1442695040888963407ull;
// Ticks granted on top of the share of node-LP work, so automatic GUB covers get some room even
// while the node-LP total is still zero.
constexpr uint64_t kGubWorkAllowance = 500000000;
// Generator mask bits: code 0 GUB cover, code 1 knapsack cover.
constexpr uint32_t kGenGub = 1u << 0;
constexpr uint32_t kGenKnapsack = 1u << 1;
// This code has no mask bit: it is handed straight to a single generator, whereas the mask lets
// the kernel choose among several.
constexpr int32_t kLocalCoverCode = 2;
constexpr int32_t kCoversType = cut_type_code(CutType::Covers);
constexpr int32_t kLocalCoversType = cut_type_code(CutType::LocalCovers);
// The node-local pool: one cut and 20 non-zeros to start, node-local mode.
constexpr int32_t kLocalPoolCuts = 1;
constexpr int64_t kLocalPoolNonzeros = 20;
constexpr int32_t kLocalPoolMode = -2;

// Unsigned arithmetic wraps modulo 2^64, and the generator relies on that; a signed type would
// make the overflow undefined.
uint64_t lcg_next(uint64_t s) { return s * kLcgMultiplier + kLcgIncrement; }

// State of one call, shared by both phases. The pointers are borrowed, and `gub` and `knapsack`
// only ever go from true to false once the phases run. `cuts` and `nonzeros` are the caller's own
// counters, so whatever was counted before an error return stays visible.
struct CoverCall {
  Environment *env;
  MipSolveRecord *rec;
  CutKernelWork *kernel;
  CutRow *base;
  CutPool *pool;        // the thread's
  CutPool *local_pool;  // the node's; null: no local covers
  int64_t cut_budget, nonzero_budget;
  int32_t *cuts;
  int64_t *nonzeros;
  bool gub;             // GUB covers still allowed
  bool knapsack;
  bool gub_automatic;   // the GUB level is automatic: the work limit applies
  uint64_t gub_deadline;
  TickCounter *ticks;

  // Either budget alone ends the phase. It is tested before a row or pair begins, not between the
  // two sides of a row, so work already begun is finished.
  bool budget_spent() const { return *cuts >= cut_budget || *nonzeros >= nonzero_budget; }
  // Switches GUB covers off for the rest of the call once the counter is strictly past the
  // deadline. With a non-automatic level, or without a tick counter, the deadline has no effect.
  void check_gub_work() {
    if (gub && gub_automatic && ticks && ticks->count > gub_deadline) gub = false;
  }
  // The base row: t times kernel row i.
  void set_row(int32_t i, double t) {
    // Adding a kernel row accumulates into the base, which is reused for every row and side, so it
    // has to be emptied first.
    cut_row_clear(base, ticks);
    cut_row_add_kernel_row(base, kernel, i, ticks, t);
  }
  // The best cut of the mask's generators on the base row (passes 0: as
  // given, 1: also negated) into the thread's pool.
  int best(uint32_t mask, int32_t passes, int32_t cut_type) {
    // The kernel reports the generator code, divisor and violation here, but this caller drops
    // them; only the two counters carry the result on.
    int32_t code = -1;
    double divisor = 0, violation = 0;
    return cut_kernel_separate_row(env, rec, kernel, pool, base, passes, kRatio, kCutTolDefault, kernel->x,
                                   kernel->incumbent, kernel->lb, kernel->ub, kernel->reduced_cost, kernel->basis,
                                   nullptr, mask, cut_type, &code, &divisor, &violation, cuts, nonzeros, nullptr);
  }
  int local_cover() {
    double divisor = 0, violation = 0;
    return cut_kernel_run_generator(env, rec, kernel, local_pool, base, kernel->x, kRatio, kCutTolDefault,
                                    kernel->reduced_cost, kernel->basis, nullptr, kLocalCoverCode, kLocalCoversType,
                                    &divisor, &violation, cuts, nonzeros);
  }
  // One side of row i: t = 1 its <= side, -1 its >= side.
  int side(int32_t i, double t, uint32_t mask, bool local) {
    // The counter runs over the whole call, so a snapshot is needed to tell whether this
    // particular side produced a cut.
    const int32_t before = *cuts;
    if (mask) {
      set_row(i, t);
      if (int st = best(mask, 0, kCutTypeClassify)) return st;
    }
    if (local && local_pool && *cuts == before) {
      // Built afresh: with an empty mask the base still holds an earlier row, and otherwise the
      // kernel has already worked on it.
      set_row(i, t);
      if (int st = local_cover()) return st;
    }
    return 0;
  }
};

int poll(Environment *env) { return limit_status_to_mip_nosol(limit_check_termination(env)); }

// Visits each row once, cyclically from `start`: with n = 5 and start = 3 the order is 3, 4, 0, 1,
// 2. A spent budget ends the phase with status 0, a termination status is passed up.
int row_phase(CoverCall &C, const int32_t *flag_words, int32_t n, int32_t start) {
  for (int32_t k = 0; k < n; ++k) {
    if (C.budget_spent()) return 0;
    if (int st = poll(C.env)) return st;
    C.check_gub_work();
    // The sum is taken in 64 bits because start + k can exceed the int32 range when n is large.
    const int32_t h = static_cast<int32_t>((int64_t{start} + k) % n);
    // Relaxed: other workers rewrite a word's knapsack level bits meanwhile.
    const int32_t w = flag_words ? __atomic_load_n(&flag_words[h], __ATOMIC_RELAXED) : 0;
    // Both masks come from one read of the word, so the two sides agree even if it changes
    // meanwhile. Without flag words w is 0 and neither side asks for anything.
    uint32_t le = 0, ge = 0;
    if (C.gub && (w & ROW_GUB_LE)) le |= kGenGub;
    // A knapsack side also marked small is kept from the knapsack generator but still counts for
    // the local one below. With only those two bits set, `le` stays 0 and side() goes straight to
    // the local cover.
    if (C.knapsack && (w & ROW_KNAPSACK_LE) && !(w & ROW_KNAPSACK_LE_SMALL)) le |= kGenKnapsack;
    if (C.gub && (w & ROW_GUB_GE)) ge |= kGenGub;
    if (C.knapsack && (w & ROW_KNAPSACK_GE) && !(w & ROW_KNAPSACK_GE_SMALL)) ge |= kGenKnapsack;
    if (int st = C.side(h, 1.0, le, (w & ROW_KNAPSACK_LE) != 0)) return st;
    if (int st = C.side(h, -1.0, ge, (w & ROW_KNAPSACK_GE) != 0)) return st;
  }
  return 0;
}

int pair_phase(CoverCall &C, const RowPairList *list, int32_t n, int32_t start) {
  const int32_t count = list->count;
  for (int32_t k = 0; k < count; ++k) {
    if (C.budget_spent()) return 0;
    if (int st = poll(C.env)) return st;
    const int32_t e = static_cast<int32_t>((int64_t{start} + k) % count);
    const int32_t a = list->first[e], b = list->second[e];
    // The list may name rows beyond the first n, which this call does not cover; such pairs are
    // skipped.
    if (a < 0 || b < 0 || a >= n || b >= n) continue;
    const double lambda = list->multiplier[e];
    // Brings each row to its <= form before adding: a 'G' row is negated, other senses keep their
    // sign.
    double fa = C.kernel->sense[a] == 'G' ? -1.0 : 1.0;
    double fb = C.kernel->sense[b] == 'G' ? -lambda : lambda;
    // Only an equation may enter with a negative multiple of its <= form
    // (a 'G' row's kernel factor carries the sign of its negation).
    if (lambda < 0 && C.kernel->sense[b] != 'E') continue;
    // Scales the pair so that its larger factor has size 1. For a <= row a, a 'G' row b and lambda
    // = 4, the factors 1 and -4 become 0.25 and -1. Dividing by the absolute value is positive
    // scaling, so the direction of the inequality holds.
    if (std::fabs(lambda) > kUnitMultiplier) {
      fa /= std::fabs(lambda);
      fb /= std::fabs(lambda);
    }
    C.check_gub_work();
    const uint32_t mask = (C.gub ? kGenGub : 0) | (C.knapsack ? kGenKnapsack : 0);
    // The flags never come back on, so once both are off no later pair can yield a cut.
    if (!mask) return 0;
    cut_row_clear(C.base, C.ticks);
    cut_row_add_kernel_row(C.base, C.kernel, a, C.ticks, fa);
    cut_row_add_kernel_row(C.base, C.kernel, b, C.ticks, fb);
    // Works on the aggregated row in place, so it must follow both additions and precede the
    // separation.
    if (int st = cut_row_tighten(C.env, C.base, C.kernel, ROW_STRENGTHEN_ROUNDING)) return st;
    if (int st = C.best(mask, 1, kCoversType)) return st;
  }
  return 0;
}

}  // namespace

// Uses bits 32 to 62 of s, since the low bits of a generator modulo a power of two repeat with
// short periods. For s = 7 * 2^32 and n = 5 the result is 7 % 5 = 2. It lies in [0, n), or is 0
// when n is not positive.
int32_t cover_start_row(uint64_t s, int32_t n) {
  return n > 0 ? static_cast<int32_t>(((s >> 32) & 0x7fffffffull) % static_cast<uint64_t>(n)) : 0;
}

// One more generator step keeps the pair start from simply following the row start, which is drawn
// from the same s.
int32_t cover_start_pair(uint64_t s, int32_t count) { return cover_start_row(lcg_next(s), count); }

void cover_separator_settings(Environment *env, CoverSeparatorSettings *settings) {
  settings->random_seed = kParamRandomseed.get(env);
  settings->landp_auto = kParamLandpAuto.get(env);
}

int cover_separate(Environment *env, Problem *node_problem, Problem *problem, MipSolveRecord *rec,
                   CutKernelWork *kernel, MipControl *control, int32_t n, int64_t cut_budget, int64_t nonzero_budget,
                   int32_t thread, const CoverSeparatorSettings *settings, uint32_t flags, int32_t *cuts,
                   int64_t *nonzeros) {
  if (!cuts || !nonzeros) return ZRVERR_NULL_POINTER;
  *cuts = 0;
  *nonzeros = 0;
  // Tested before the other pointers, so a call with nothing to do succeeds with zero counts even
  // if those are null.
  if (cut_budget <= 0 || nonzero_budget <= 0 || n <= 0) return 0;
  if (!env || !rec || !kernel || !settings || !problem || !problem->data) return ZRVERR_NULL_POINTER;
  if (!(flags & (kCoverFlagKnapsack | kCoverFlagGub | kCoverFlagLocal))) return 0;
  CoverCall C{};
  C.env = env;
  C.rec = rec;
  C.kernel = kernel;
  C.cut_budget = cut_budget;
  C.nonzero_budget = nonzero_budget;
  C.cuts = cuts;
  C.nonzeros = nonzeros;
  C.knapsack = (flags & kCoverFlagKnapsack) != 0;
  // Without cliques the GUB generator is off for the whole call, whatever the flags say.
  C.gub = (flags & kCoverFlagGub) && rec->cliques && clique_table_count(rec->cliques) > 0;
  C.gub_automatic = rec->cut.gub_covers == 0;
  C.ticks = env_counter(env);

  // Has to come before the row bound and the array checks below, which read what the kernel holds
  // after loading.
  if (int st = cut_kernel_load(env, kernel, problem, node_problem, rec, control)) return st;
  // The flag words and the model rows the kernel holds bound the rows.
  n = std::min({n, kernel->model_rows, kernel->nrows, problem->data->nrows});
  if (n <= 0 || !kernel->x || !kernel->lb || !kernel->ub) return 0;
  // The node's pool is created on first need and stays with the control record, so it is not freed
  // here and later calls add to the same pool. When this block is skipped, `local_pool` stays null
  // and side() leaves local covers out.
  if ((flags & kCoverFlagLocal) && control) {
    if (!control->pending_cuts)
      if (int st = cutpool_create(env, kLocalPoolCuts, kLocalPoolNonzeros, kLocalPoolMode, 0, nullptr,
                                  &control->pending_cuts))
        return st;
    if (int st = cut_kernel_load_node_bounds(env, kernel, rec, node_problem, control)) return st;
    C.local_pool = control->pending_cuts;
  }
  C.pool = rec->cut_pools ? cutpool_set_get_pool(rec->cut_pools, thread) : nullptr;
  // Without the thread's pool only local covers have somewhere to go.
  if (!C.pool) C.knapsack = C.gub = false;
  CutRow *base = nullptr;
  if (int st = cut_row_create(&base, kernel, C.ticks)) return st;
  C.base = base;

  // Other workers of an opportunistic search add to both counters meanwhile.
  const uint64_t node_lp_ticks = __atomic_load_n(&rec->nodelp_ticks, __ATOMIC_RELAXED);
  const int64_t iterations = __atomic_load_n(&rec->counters.lp_iterations, __ATOMIC_RELAXED);
  // Example: a counter at 2,000,000,000 and 3,000,000,000 node-LP ticks give 2,000,000,000 +
  // 300,000,000 + 500,000,000 = 2,800,000,000.
  C.gub_deadline = (C.ticks ? C.ticks->count : 0) + node_lp_ticks / 10 + kGubWorkAllowance;
  // The same seed and iteration total give the same start positions. The casts make a negative
  // seed wrap instead of overflowing.
  const uint64_t s = lcg_next(static_cast<uint64_t>(iterations) + static_cast<uint64_t>(settings->random_seed));

  // From here the status is held in `st` rather than returned, so that every outcome reaches the
  // release of the base row.
  int st = row_phase(C, rec->row_flags, n, cover_start_row(s, n));
  // Pairs get GUB covers only when the automatic level asks for them.
  if (!st && C.gub_automatic && settings->landp_auto < 2) C.gub = false;
  const RowPairList *pairs = mip_solve_row_pairs(rec);
  if (!st && pairs && pairs->count > 0 && (C.gub || C.knapsack))
    st = pair_phase(C, pairs, n, cover_start_pair(s, pairs->count));
  cut_row_free(&base);
  return st;
}

namespace {

using State = SeparatorSettingsState<CoverSeparatorSettings, cover_separator_settings>;

int separate(MipSepRound *round, const void *state, uint32_t flags, int32_t *cuts, int64_t *nonzeros) {
  *cuts = 0;
  *nonzeros = 0;
  if (!round->kernel || !round->mip_problem || !round->mip_problem->data || !round->solve) return 0;
  CoverSeparatorSettings own{};
  const CoverSeparatorSettings *settings = State::of(round->env, state, &own);
  // A round without a MIP passes a null control, which turns local covers off but leaves the other
  // families working.
  MipControl *control = round->mip ? round->mip->control : nullptr;
  return cover_separate(round->env, round->lp, round->mip_problem, round->solve, round->kernel, control,
                        round->mip_problem->data->nrows, round->cut_limit, round->nonzero_limit, round->thread,
                        settings, flags, cuts, nonzeros);
}

constexpr uint32_t kAllCovers = kCoverFlagKnapsack | kCoverFlagGub | kCoverFlagLocal;

int separate_covers(MipSepRound *round, const void *state, int32_t *cuts, int64_t *nonzeros) {
  return separate(round, state, round->mask & kAllCovers, cuts, nonzeros);
}

int separate_gub(MipSepRound *round, const void *state, int32_t *cuts, int64_t *nonzeros) {
  // The knapsack entry has already been given the GUB and local bits of this round; running here
  // too would go over the same rows twice.
  if (round->mask & kCoverFlagKnapsack) {
    *cuts = 0;
    *nonzeros = 0;
    return 0;
  }
  return separate(round, state, round->mask & (kCoverFlagGub | kCoverFlagLocal), cuts, nonzeros);
}

int separate_local(MipSepRound *round, const void *state, int32_t *cuts, int64_t *nonzeros) {
  // With GUB and local bits but no knapsack bit, the GUB entry does the local covers as well and
  // this one reports zero.
  if (round->mask & (kCoverFlagKnapsack | kCoverFlagGub)) {
    *cuts = 0;
    *nonzeros = 0;
    return 0;
  }
  return separate(round, state, kCoverFlagLocal, cuts, nonzeros);
}

constexpr SeparatorEntry kCovers = {"covers", CutType::Covers, kSeparatorPriorityCovers, 1, State::init,
                                    separate_covers, nullptr, State::exit};
constexpr SeparatorEntry kGubCovers = {"gub covers", CutType::GubCovers, kSeparatorPriorityCovers, 1, State::init,
                                       separate_gub, nullptr, State::exit};
constexpr SeparatorEntry kLocalCovers = {"local covers", CutType::LocalCovers, kSeparatorPriorityCovers, 1,
                                         State::init,    separate_local,       nullptr,                  State::exit};

// The constructor runs during static initialization, so linking the file in is enough to register
// the entries. They are constexpr objects of static storage, hence ready before it runs and valid
// for the whole program.
struct Register {
  Register() {
    mip_separator_register(&kCovers);
    mip_separator_register(&kGubCovers);
    mip_separator_register(&kLocalCovers);
  }
} register_entries;

}  // namespace
