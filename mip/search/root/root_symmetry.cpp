// The root's symmetry steps (see root_symmetry.h).
#include "mip/search/root/root_symmetry.h"

#include "mip/branch/ordered_partition_rows.h"
#include "mip/branch/symmetry_fixing.h"
#include "mip/data/mip_data.h"
#include "mip/data/symmetry_patterns.h"
#include "mip/prop/orbit_probing.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "mip/symmetry/pattern_search.h"
#include "mip/symmetry/symmetry_detection.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/params.h"
#include "runtime/ticks.h"
#include "solution/soln.h"

namespace {

// Symmetry at the root runs as one pass through mip_root_symmetry: it reads the settings once, has
// patterns sought if the MIP data holds none, then tries fixing, the block fixing mode and orbit
// probing in that order. The steps here share the pattern set through the MIP data's
// symmetry_view, so the search must come before everything that uses patterns. A nonzero status
// ends the pass at once.
constexpr int32_t kPatternSearchLevel = 2;
constexpr int32_t kFixingLevel = 4;
constexpr int32_t kBlockFixingLevel = 5;
constexpr int32_t kSymmetricProbeRounds = 20;

const SymmPatternSet *current_set(const Problem *lp) { return lp->mip ? lp->mip->symmetry_view : nullptr; }

}  // namespace

// Levels 0 to 2 give false. Level 1 therefore starts no search at all, yet patterns already
// present can still be probed at that level.
bool root_symmetry_group_level(int32_t level) { return level == -1 || level > kPatternSearchLevel; }

void root_symmetry_settings(Environment *env, Problem *lp, const MipControl *control, RootSymmetrySettings *out) {
  out->level = kParamSymmetry.get(env);
  // Lazy rows that arrive later need not respect the symmetry of the present rows, so a stored
  // lazy row or a lazy callback switches everything off. A null control counts as having no
  // callback.
  out->allowed = kParamPruneWithIncumbent.get(env) != 0 && kParamReduce.get(env) == 3 && lazy_count(lp) <= 0 &&
                 !(control && control->lazy_cb);
  out->probing = kParamSymmetricProbing.get(env);
  out->products = kParamSymmetryBlockProducts.get(env);
}

int mip_root_find_symmetry(Environment *env, Problem *lp, MipSolveRecord *solve, const RootSymmetrySettings *s) {
  // An existing symmetry record is kept, so a repeated call does not search again.
  if (!s->allowed || !lp->mip || lp->mip->symmetry) return 0;
  if (root_symmetry_group_level(s->level)) {
    // The hit flag is dropped; callers learn whether patterns exist from symmetry_view.
    int32_t hit = 0;
    return symm_detect_mip(env, lp, solve, 0, &hit);
  }
  if (s->level == kPatternSearchLevel) return symm_find_patterns(env, lp, nullptr);
  return 0;
}

int mip_root_symmetry_fixing(Environment *env, Problem *lp, Problem *node_lp, MipSolveRecord *solve,
                             const RootSymmetrySettings *s, int32_t *changed) {
  *changed = 0;
  const SymmPatternSet *set = current_set(lp);
  if (!s->allowed || s->level != kFixingLevel || !symm_has_symmetry(set)) return 0;
  // The fixing reads the LP point, so without an optimal solution it is skipped, which is not an
  // error.
  if (node_lp->solstat != ZRV_STAT_OPTIMAL) return 0;
  const int32_t n = lp->data->ncols;
  MemArray<double> x(n);
  if (!x.data) return ZRVERR_NO_MEMORY;
  if (int st = soln_get_x(env, node_lp, x.data, 0, n - 1)) return st;
  int64_t fixed = 0;
  if (int st = symm_pattern_fixing(env, lp, solve, set, x.data, &fixed)) return st;
  *changed = fixed > 0;
  return 0;
}

int mip_root_symmetry(Environment *env, Problem *lp, Problem *node_lp, MipSolveRecord *solve, MipControl *control,
                      int32_t *changed) {
  *changed = 0;
  RootSymmetrySettings s;
  root_symmetry_settings(env, lp, control, &s);
  // Level 0 also skips the probing below, whatever its own setting says.
  if (!s.allowed || s.level == 0) return 0;
  if (int st = mip_root_find_symmetry(env, lp, solve, &s)) return st;
  const SymmPatternSet *set = current_set(lp);
  if (!symm_has_symmetry(set)) return 0;
  if (int st = mip_root_symmetry_fixing(env, lp, node_lp, solve, &s, changed)) return st;
  // Block fixing in node presolve replaces the images in branching and the
  // spreading of bounds; it needs blocks no ordered-partition row links.
  if (s.level == kBlockFixingLevel && mipdata_sos_count(env, lp) == 0 && !mip_partition_row_of_columns(solve))
    control->symmetry_mode = kBlockFixingLevel;
  // Probing on the orbits of every symmetric integer column (this mode
  // reads no LP point).
  if (s.probing < 0 || solve->probing_level < 0) return 0;
  const int32_t rounds = s.probing == 1 ? kSymmetricProbeRounds : 1;
  // The stopwatch is set up once, outside the loop, so the rounds share it.
  Stopwatch watch;
  timer_init(&watch);
  // The first round that counts nothing ends the loop: counts of 5, 2 and 0 at setting 1 make
  // three rounds of the possible 20. The flag is only raised here, never cleared, so an earlier
  // fixing stays reported, and it may already be 1 when a later round fails.
  for (int32_t round = 0; round < rounds; ++round) {
    int64_t count = 0;
    if (int st = probe_orbits(env, lp, solve, control, nullptr, 0, &watch, &count)) return st;
    if (count == 0) break;
    *changed = 1;
  }
  return 0;
}
