// Dominated columns by lock signatures (see dominated_columns.h): the
// candidates, the side bytes of the rows, the four lock classes of a column
// (built when first needed), the partner search through j's shortest
// locking row and the exact walk over the partner's column.
#include <algorithm>
#include <cmath>

#include "mip/presolve/dominated_columns.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "runtime/status_codes.h"

namespace {

constexpr double kTol = 1e-10;
constexpr double kInfBound = 1e20;
constexpr int32_t kLongestRow = 2001;        // a locking row used must have fewer live entries
constexpr double kBudgetCap = 100.0;         // largest allowance factor
constexpr double kBudgetPerFixing = 20.0;    // allowance per fixing and direction tried
constexpr double kBudgetFloor = 0.01;
constexpr double kUnitsPerColumn = 1000.0;   // counter units of the allowance per column
constexpr double kUnitsBase = 10000000.0;

// Row side bytes: the sides a live row has, and while j is tested whether
// j locks the row in the tested direction or has an entry that does not.
constexpr unsigned char kLe = 1, kGe = 2, kLocks = 4, kFreeEntry = 16;

// One lock class of a column: bit (i mod 32) for each row i, and the count.
struct LockClass {
  uint32_t sig;
  int32_t count;
};
struct ColumnLocks {
  LockClass wu, wd, su, sd;  // weak and strong up- and down-locks
};

bool subset(uint32_t a, uint32_t b) { return (a & ~b) == 0; }

// The <= side holds whatever the rest does once this entry gives up m.
bool weak_for_le(int32_t max_inf, double max_act, double rhs, double m) {
  return max_inf == 0 && max_act - m <= rhs + kTol;
}
bool weak_for_ge(int32_t min_inf, double min_act, double rhs, double m) {
  return min_inf == 0 && rhs - kTol <= min_act + m;
}

void add_lock(LockClass *c, int32_t row) {
  c->sig |= uint32_t{1} << (static_cast<uint32_t>(row) & 31u);
  ++c->count;
}

struct LockRun {
  Environment *env = nullptr;
  PresolveData *pd = nullptr;
  TickCounter *ticks = nullptr;
  MemSlab slab;
  int32_t *cand = nullptr;
  unsigned char *side = nullptr;
  double *dir = nullptr;           // j's directed coefficient a*w while j is tested
  ColumnLocks *locks = nullptr;
  unsigned char *locks_ready = nullptr;
  int32_t ncand = 0;
};

// A column that may move or serve as a partner: integer type (everything
// but 'C'), live, free of restriction bits, with room to move.
bool movable(const PresolveData *pd, int32_t j) {
  return pd->col_type[j] != 'C' && pd->col_active[j] > 0 && (!pd->col_keep || (pd->col_keep[j] & PRE_KEEP_ANY) == 0) &&
         pd->col_ub[j] - pd->col_lb[j] > kTol;
}

const ColumnLocks &column_locks(LockRun &run, int32_t j) {
  ColumnLocks &L = run.locks[j];
  if (run.locks_ready[j]) return L;
  run.locks_ready[j] = 1;
  L = ColumnLocks{};
  const PresolveData *pd = run.pd;
  for (int64_t k = pd->col_beg[j]; k < pd->col_end[j]; ++k) {
    const int32_t i = pd->col_ind[k];
    const unsigned char s = run.side[i];
    const double a = pd->col_val[k];
    if (s == 0 || a == 0.0) continue;
    const double m = std::fabs(a);
    if (s & kLe) {
      const bool weak = weak_for_le(pd->row_max_inf[i], pd->row_max_act[i], pd->row_rhs[i], m);
      add_lock(a > 0.0 ? (weak ? &L.wu : &L.su) : (weak ? &L.wd : &L.sd), i);
    }
    if (s & kGe) {
      const bool weak = weak_for_ge(pd->row_min_inf[i], pd->row_min_act[i], pd->row_rhs[i], m);
      add_lock(a > 0.0 ? (weak ? &L.wd : &L.sd) : (weak ? &L.wu : &L.su), i);
    }
  }
  tick_add(run.ticks, 4 * static_cast<uint64_t>(pd->col_end[j] - pd->col_beg[j]) + 1);
  return L;
}

// One direction of candidate j: w = -1 pushes j up, w = 1 down.
struct Direction {
  int32_t j;
  double w;
  uint32_t X, Y;    // signatures of j's locks in this direction, and of its strong opposite locks
  int32_t nX, nY;
  bool prepared = false;
};

// j's locking row with the fewest live entries (first in column order),
// -1 when there is none below kLongestRow. *equation is set when one of
// j's locking rows is an equation: no partner can take that lock.
int32_t locking_row(const LockRun &run, const Direction &d, bool *equation) {
  const PresolveData *pd = run.pd;
  int32_t best = -1;
  *equation = false;
  for (int64_t k = pd->col_beg[d.j]; k < pd->col_end[d.j]; ++k) {
    const int32_t i = pd->col_ind[k];
    const unsigned char s = run.side[i];
    const double c = pd->col_val[k] * d.w;
    if (!((s & kLe) && c < 0.0) && !((s & kGe) && c > 0.0)) continue;
    if ((s & kLe) && (s & kGe)) *equation = true;
    if (pd->row_active[i] >= kLongestRow) continue;
    if (best < 0 || pd->row_active[i] < pd->row_active[best]) best = i;
  }
  return best;
}

// Writes j's directed coefficients and the lock bits into j's rows.
void prepare(LockRun &run, Direction &d) {
  const PresolveData *pd = run.pd;
  for (int64_t k = pd->col_beg[d.j]; k < pd->col_end[d.j]; ++k) {
    const int32_t i = pd->col_ind[k];
    unsigned char &s = run.side[i];
    if (s == 0) continue;
    const double c = pd->col_val[k] * d.w;
    run.dir[i] = c;
    if (s & kLe) s |= c < 0.0 ? kLocks : kFreeEntry;
    if (s & kGe) s |= c > 0.0 ? kLocks : kFreeEntry;
  }
  d.prepared = true;
  tick_add(run.ticks, 2 * static_cast<uint64_t>(pd->col_end[d.j] - pd->col_beg[d.j]) + 1);
}

void unprepare(LockRun &run, Direction &d) {
  if (!d.prepared) return;
  const PresolveData *pd = run.pd;
  for (int64_t k = pd->col_beg[d.j]; k < pd->col_end[d.j]; ++k) {
    const int32_t i = pd->col_ind[k];
    run.side[i] &= static_cast<unsigned char>(kLe | kGe);
    run.dir[i] = 0.0;
  }
  d.prepared = false;
  tick_add(run.ticks, static_cast<uint64_t>(pd->col_end[d.j] - pd->col_beg[d.j]) + 1);
}

// Partner k stepping one unit down (rho -1) or up (rho 1) takes every lock
// of j in direction d: the objective of both steps does not get worse, each
// locking row of j becomes redundant by k's step, and wherever k's step
// hurts a side, j's own move gives back at least as much.
bool partner_takes_locks(LockRun &run, Direction &d, int32_t k, double rho) {
  const PresolveData *pd = run.pd;
  const double sigma = pd->obj_sense;
  if (d.w * pd->col_obj[d.j] * sigma - rho * pd->col_obj[k] * sigma < -kTol) return false;
  const ColumnLocks &K = column_locks(run, k);
  const LockClass &room = rho < 0 ? K.wu : K.wd;   // rows k's step makes redundant
  const LockClass &hurt = rho < 0 ? K.sd : K.su;   // rows k's step hurts for good
  if (!subset(d.X, room.sig) || d.nX > room.count || !subset(hurt.sig, d.Y) || hurt.count > d.nY) return false;
  if (!d.prepared) prepare(run, d);
  int32_t matches = 0;
  bool ok = true;
  int64_t e = pd->col_beg[k];
  for (; e < pd->col_end[k] && ok; ++e) {
    const int32_t i = pd->col_ind[e];
    const unsigned char s = run.side[i];
    if ((s & (kLe | kGe)) == 0) continue;
    const double o = rho * pd->col_val[e];
    if (s & kLocks) {
      if (s & kLe) {
        ok = o < 0.0 && pd->row_max_inf[i] == 0 && pd->row_rhs[i] + kTol >= pd->row_max_act[i] + o;
        matches += ok;
      }
      if (ok && (s & kGe)) {
        ok = o > 0.0 && pd->row_min_inf[i] == 0 && pd->row_min_act[i] + o >= pd->row_rhs[i] - kTol;
        matches += ok;
      }
      if (!ok) break;
    }
    if (((s & kLe) && o > 0.0) || ((s & kGe) && o < 0.0)) {
      ok = (s & kFreeEntry) != 0;
      if (ok && (s & kLe)) ok = run.dir[i] >= o - kTol;
      if (ok && (s & kGe)) ok = run.dir[i] <= o + kTol;
    }
  }
  tick_add(run.ticks, 3 * static_cast<uint64_t>(e - pd->col_beg[k]) + 1);
  return ok && e == pd->col_end[k] && matches == d.nX;
}

// Tries one direction of j; *fixed is set when j was fixed.
int try_direction(LockRun &run, int32_t j, bool up, bool *fixed) {
  PresolveData *pd = run.pd;
  *fixed = false;
  const ColumnLocks &J = column_locks(run, j);
  Direction d{j, up ? -1.0 : 1.0, 0, 0, 0, 0};
  d.X = up ? (J.wu.sig | J.su.sig) : (J.wd.sig | J.sd.sig);
  d.nX = up ? J.wu.count + J.su.count : J.wd.count + J.sd.count;
  d.Y = up ? J.sd.sig : J.su.sig;
  d.nY = up ? J.sd.count : J.su.count;
  bool equation = false;
  const int32_t h = locking_row(run, d, &equation);
  tick_add(run.ticks, static_cast<uint64_t>(pd->col_end[j] - pd->col_beg[j]) + 1);
  if (h < 0 || equation) return 0;
  bool found = false;
  for (int64_t e = pd->row_beg[h]; e < pd->row_end[h] && !found; ++e) {
    const int32_t k = pd->row_ind[e];
    if (k == j || !movable(pd, k)) continue;
    found = partner_takes_locks(run, d, k, -1.0) || partner_takes_locks(run, d, k, 1.0);
  }
  tick_add(run.ticks, 2 * static_cast<uint64_t>(pd->row_end[h] - pd->row_beg[h]) + 1);
  unprepare(run, d);
  if (!found) return 0;
  int st = presolve_fix_column(pd, j, up ? pd->col_ub[j] : pd->col_lb[j]);
  if (!st) st = presolve_fix_column_at_bound(run.env, pd, j, up ? 1 : 0);
  *fixed = st == 0;
  return st;
}

int collect_candidates(LockRun &run) {
  PresolveData *pd = run.pd;
  int valid = 0;
  if (pd->wl_mode != 0 && pd->wl_b_cols) {
    if (int st = presolve_neighbour_list(&valid, &run.ncand, run.cand, pd->col_count, pd->row_count,
                                         pd->wl_b_col_pos, pd->wl_b_cols, pd->col_beg, pd->col_end, pd->col_ind,
                                         pd->row_beg, pd->row_end, pd->row_ind, pd->col_active, pd->row_active, 0,
                                         run.ticks))
      return st;
  }
  int32_t n = 0;
  if (valid) {
    for (int32_t t = 0; t < run.ncand; ++t)
      if (movable(pd, run.cand[t])) run.cand[n++] = run.cand[t];
  } else {
    for (int32_t j = 0; j < pd->col_count; ++j)
      if (movable(pd, j)) run.cand[n++] = j;
  }
  run.ncand = n;
  tick_add(run.ticks, static_cast<uint64_t>(pd->col_count) / 4 + 1);
  return 0;
}

}  // namespace

int mippre_dominated_by_locks(Environment *env, PresolveData *pd) {
  if (!pd) return ZRVERR_NO_PROBLEM;
  if (!pd->col_type || pd->col_count <= 0) return 0;
  LockRun run;
  run.env = env;
  run.pd = pd;
  run.ticks = lp_ticks(env);
  const uint64_t start = __atomic_load_n(&run.ticks->count, __ATOMIC_RELAXED);
  const uint64_t C = static_cast<uint64_t>(pd->col_count), R = static_cast<uint64_t>(pd->row_count);
  run.slab.add(&run.cand, C);
  run.slab.add(&run.locks, C);
  run.slab.add(&run.locks_ready, C);
  run.slab.add(&run.side, R);
  run.slab.add(&run.dir, R);
  if (!run.slab.allocate()) return ZRVERR_NO_MEMORY;
  std::fill(run.locks_ready, run.locks_ready + C, static_cast<unsigned char>(0));
  std::fill(run.dir, run.dir + R, 0.0);
  for (int32_t i = 0; i < pd->row_count; ++i) {
    const char s = pd->row_sense[i];
    run.side[i] = pd->row_active[i] < 1 ? 0 : s == 'L' ? kLe : s == 'G' ? kGe : static_cast<unsigned char>(kLe | kGe);
  }
  tick_add(run.ticks, R / 2 + 1);
  if (int st = collect_candidates(run)) return st;

  const double allowance = kUnitsPerColumn * pd->col_count + kUnitsBase;
  int64_t fixings = 0, tried = 0;
  for (int32_t t = 0; t < run.ncand; ++t) {
    if (tried > 0) {
      const double used = static_cast<double>(__atomic_load_n(&run.ticks->count, __ATOMIC_RELAXED) - start);
      const double factor = std::min(kBudgetCap, (kBudgetPerFixing * fixings + 1) / tried + kBudgetFloor);
      if (used > factor * allowance) break;
    }
    const int32_t j = run.cand[t];
    if (!movable(pd, j)) continue;
    const double c = pd->col_obj[j] * pd->obj_sense;
    bool fixed = false;
    if (pd->col_ub[j] < kInfBound && c <= 0.0) {
      ++tried;
      if (int st = try_direction(run, j, true, &fixed)) return st;
    }
    if (!fixed && pd->col_lb[j] > -kInfBound && c >= 0.0) {
      ++tried;
      if (int st = try_direction(run, j, false, &fixed)) return st;
    }
    fixings += fixed;
  }
  return 0;
}
